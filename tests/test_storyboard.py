"""The storyboard session end to end: shot texts in, narration WAVs, layer
sprites played, an H.264 video and the host's records out; and the session
in a real window under Xvfb."""
import json
import shutil
import subprocess
import wave
from pathlib import Path

import pytest
from PIL import Image

from helpers.demos import demo_scenario
from helpers import RUNNERS
from helpers.processes import run_scenario

RUNNER = RUNNERS / "session_runner.py"
STAGE_COLOUR = (52, 70, 96)
ROLE_COLOUR = (230, 120, 60)  # the first role's figure
BAR_COLOUR = (0, 200, 255)  # the timeline buttons' waveform bars
PLAY_HEAD = (250, 200, 60)

# fresh interpreters throughout
pytestmark = [pytest.mark.slow,
              pytest.mark.skipif(shutil.which("espeak-ng") is None, reason="espeak-ng not installed")]

ROLES = "角色：甲\n音色：cmn\n语速：1.3\n"
# two shots, three layers each: the backdrop clip, the role's figure and the caption
SHOTS = """序号：1
角色：甲
文案：早上好。
背景：街道
动作：开始_1，走_1

序号：2
角色：甲
文案：我们走吧<s>出发！
背景：街道
动作：站_1，跳_2
"""


@pytest.fixture
def tiny_story(tmp_path):
    story = tmp_path / "story"
    story.mkdir()
    (story / "角色.txt").write_text(ROLES, encoding="utf-8")
    (story / "分镜.txt").write_text(SHOTS, encoding="utf-8")
    return story


def shows(picture, colour, tolerance=16):
    """Pixels near `colour` (scaling and blending move a colour a little)."""
    return sum(n for n, c in picture.getcolors(1 << 22) if max(abs(a - b) for a, b in zip(c, colour)) <= tolerance)


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,nb_read_frames", "-of", "json", str(path)],
                         capture_output=True, text=True, timeout=60, check=True)
    return json.loads(out.stdout)["streams"][0]


def test_shot_texts_to_narrated_video(run_demo, tmp_path, tiny_story):
    work, video = tmp_path / "work", tmp_path / "story.mp4"
    r = run_demo("--headless", "--frames", 9, "--video", video, "--story", tiny_story,
                 "--folder", work, "--out", tmp_path / "last.png", cwd=tmp_path, timeout=240)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    assert "分镜 2 个，图层 6 个" in r.stdout and f"视频：{video}" in r.stdout
    # said before it is recorded: 9 frames hold the whole storyboard, played fast
    length = next(line for line in r.stdout.splitlines() if line.startswith("视频：9 帧"))
    assert length.startswith("视频：9 帧，0.3 秒（30 fps）；分镜长 ") and "--frames 9 把它快放 " in length
    records = json.loads((work / "storyboard.json").read_text(encoding="utf-8"))

    # the video: every played frame, the stage's size, H.264
    stream = probe(video)
    width, height = records["画面"]
    assert stream["codec_name"] == "h264" and int(stream["nb_read_frames"]) == 9
    assert (stream["width"], stream["height"]) == (width + width % 2, height + height % 2)
    assert (width, height) == (1024, 432)  # SDL's dummy display is a 1024 x 768 desktop: the design fitted at 0.8

    # one WAV per shot; its length is the shot's length on the storyboard clock
    start = 0.0
    for shot in records["分镜"]:
        with wave.open(shot["声音"]) as w:
            seconds = w.getnframes() / w.getframerate()
        assert seconds > 0.3 and shot["时长"] == pytest.approx(seconds, abs=1e-3)
        assert shot["开始"] == pytest.approx(start)
        start += seconds
    assert records["分镜"][1]["时长"] > records["分镜"][0]["时长"]  # two clauses and a pause

    # each action key holds one icon record per layer, readable by the host:
    # the files resolve from the working folder, the speaker's last key has its two states
    first, second = records["分镜"]
    assert list(first["动作键"]) == ["开始_1", "走_1"] and list(second["动作键"]) == ["站_1", "跳_2"]
    for shot in records["分镜"]:
        for key, layer_records in shot["动作键"].items():
            assert len(layer_records) == 3
            kinds = [Path(r["文件"]).suffix for r in layer_records]
            assert kinds == [".avi", ".png", ".png"]
            assert all((tmp_path / r["文件"]).is_file() for r in layer_records)
        figure = list(shot["动作键"].values())[-1][1]
        assert len(figure["状态列表"]) == 2
        assert figure["状态列表"][0]["纵坐标"] < figure["纵坐标"]  # the hop's top
    # a sprite per layer; backdrop and figure are the same icons in both shots, each caption its own
    assert [[s["编号"] for s in shot["精灵"]] for shot in records["分镜"]] == [[1, 2, 3], [1, 2, 4]]
    # the figure moves between the two keys of a shot
    a, b = (k[1] for k in first["动作键"].values())
    assert (a["横坐标"], a["缩放比例"]) != (b["横坐标"], b["缩放比例"])

    # the last frame played: the layers on the stage, the play head at the timeline's end
    frame = Image.open(tmp_path / "last.png").convert("RGB")
    stage = frame.crop((0, 0, width, height))
    assert shows(stage, ROLE_COLOUR) > 1000
    ratio = width / 1280  # the session's design is 1280 wide
    head = [x for x in range(frame.width) for y in range(int(556 * ratio), int(640 * ratio), 4)
            if frame.getpixel((x, y)) == PLAY_HEAD]
    assert head and min(head) >= int(1230 * ratio), head  # the timeline's row ends at 1240


def test_a_second_run_reuses_the_narration(run_demo, tmp_path, tiny_story):
    work = tmp_path / "work"
    for _ in range(2):
        r = run_demo("--headless", "--frames", 3, "--story", tiny_story, "--folder", work, cwd=tmp_path, timeout=240)
        assert r.returncode == 0, r.stderr[-3000:]
    assert "正在给分镜" not in r.stdout  # the WAVs were there: nothing synthesised again
    assert len(list((work / "声音").glob("*.wav"))) == 2


SENTENCE = "清晨的阳光洒在小镇的街道上，孩子们背着书包走向学校，路边的小猫懒洋洋地伸着懒腰，面包店飘出阵阵香"


@pytest.mark.parametrize("texts, escape", [
    (((SENTENCE * 5)[:200], SENTENCE[:45], "早上好"), False),
    # the shots' texts get a byte that was no UTF-8 (a surrogate escape), as a host's records may carry one
    (("路线/地图在左边", "向右/再向左"), True),
], ids=["long and short", "separator and surrogate escape"])
def test_every_shot_plays_with_its_narration(tmp_path, texts, escape):
    story = tmp_path / "story"
    story.mkdir()
    (story / "角色.txt").write_text(ROLES, encoding="utf-8")
    (story / "分镜.txt").write_text("\n\n".join(f"序号：{k}\n角色：甲\n文案：{text}" for k, text in enumerate(texts, 1)),
                                   encoding="utf-8")
    work = tmp_path / "work"
    argv = ["--headless", "--frames", "3", "--story", str(story), "--folder", str(work)]
    status, _, lines, stderr = demo_scenario(RUNNER, "shots_played", {"argv": argv, "escape": escape}, cwd=tmp_path,
                                             timeout=240)
    assert status == 0, "\n".join(lines[-30:]) + stderr[-3000:]
    records = json.loads((work / "storyboard.json").read_text(encoding="utf-8"))["分镜"]
    assert len(records) == len(texts)
    for shot in records:
        assert shot["声音"] is not None, shot["序号"]
        with wave.open(str(tmp_path / shot["声音"])) as w:
            assert shot["时长"] == pytest.approx(w.getnframes() / w.getframerate(), abs=1e-3)
    assert len({shot["声音"] for shot in records}) == len(texts)


@pytest.mark.parametrize("navigate", [False, True], ids=["where the dialog opens", "into the work folder"])
def test_a_video_saved_through_the_dialog_outlives_the_session(tmp_path, tiny_story, navigate):
    """The user presses 导出视频 once the storyboard plays, names the video
    (moved into the session's own work folder first, or not) and presses
    OK (session_runner.exported_through_the_dialog)."""
    status, _, lines, stderr = demo_scenario(
        RUNNER, "exported_through_the_dialog",
        {"argv": ["--headless", "--frames", "12", "--story", str(tiny_story)], "navigate": navigate},
        cwd=tmp_path, timeout=240)
    assert status == 0, "\n".join(lines[-30:]) + stderr[-3000:]
    (saved,) = [Path(line.split("：", 1)[1]) for line in lines if line.startswith("导出到：")]
    assert saved.parent == tmp_path or navigate  # the folder the session was started from
    assert saved.name == "我的视频.mp4" and int(probe(saved)["nb_read_frames"]) == 12
    assert not (saved.parent / "storyboard.json").exists()  # the temporary work folder's own files are gone
    if navigate:
        assert list(saved.parent.iterdir()) == [saved]
        shutil.rmtree(saved.parent)  # the session leaves it for the video


@pytest.mark.parametrize("shell", [[], ["--tk"]], ids=["pygame", "tk"])
def test_window_shows_canvas_and_timeline(xvfb, run_demo, tmp_path, tiny_story, shell):
    shot = tmp_path / "window.png"
    # in a window --frames ends the session before the storyboard's end: the video holds what was played
    video = [] if shell else ["--video", tmp_path / "window.mp4"]
    r = run_demo(*shell, "--frames", 6, *video, "--story", tiny_story, "--folder", tmp_path / "work", "--out", shot,
                 cwd=tmp_path, env={"DISPLAY": f"{xvfb}.0", "SDL_VIDEODRIVER": "x11"}, timeout=240)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    if video:
        stream = probe(video[1])
        assert "--frames 6 在分镜" in r.stdout and int(stream["nb_read_frames"]) == 6
        assert (stream["width"], stream["height"]) == (1280, 540)  # a desktop larger than the design: full size
    records = json.loads((tmp_path / "work" / "storyboard.json").read_text(encoding="utf-8"))
    width, height = records["画面"]
    picture = Image.open(shot).convert("RGB")
    assert picture.width >= width and picture.height > height
    stage = picture.crop((0, 0, width, height))
    assert shows(stage, ROLE_COLOUR) > 1000  # the figure
    assert shows(stage, STAGE_COLOUR, 0) < stage.width * stage.height // 10  # the backdrop covers the stage
    # below the stage, the timeline: a button per shot with its waveform bars
    strip = picture.crop((0, height, width, height + height // 5))
    assert shows(strip, BAR_COLOUR, 0) > 1000


def test_button_bar_reaches_dialogs_boxes_and_library(tmp_path, tiny_story, cloud_service):
    said, _ = run_scenario(RUNNER, "button_bar", {"story": str(tiny_story), "work": str(tmp_path / "work")},
                           cwd=tmp_path, timeout=180)
    assert said == {"opened": ["文件管理器", "文件保存器", True, True, True], "inserted": [1, None, True]}
