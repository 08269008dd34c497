"""The storyboard session as a person meets it: a click the UI takes goes to
nothing under it, the stage stays in view beside the dialogs, a mistake on
the command line is one line, a storyboard's faulty documents are named
block by block and the session goes on, captions and timeline labels keep
to their places."""
import os
import shutil
import wave
from pathlib import Path

import pygame
import pytest

from helpers.media_files import decoded_frames
from helpers.disks import mounted_tmpfs
from helpers.demos import demo_scenario
from helpers.session import HAS_ESPEAK, RUNNER, ROLES, SHOTS, make_story, session_scenario
from ui_driving import post_button

ROOT = Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"
ROLE_COLOUR = (230, 120, 60)  # the first role's figure


@pytest.fixture
def examples(monkeypatch):
    monkeypatch.syspath_prepend(str(EXAMPLES))


# -- clicks the UI takes ----------------------------------------------------------------------

ON, BESIDE = (160, 120), (400, 400)


@pytest.mark.parametrize("gesture, taken", [
    ([(pygame.MOUSEBUTTONDOWN, ON), (pygame.MOUSEBUTTONUP, ON)], [True, True]),
    ([(pygame.MOUSEBUTTONDOWN, BESIDE), (pygame.MOUSEBUTTONUP, BESIDE)], [False, False]),
    # a release belongs to whoever took its press
    ([(pygame.MOUSEBUTTONDOWN, ON), (pygame.MOUSEBUTTONUP, BESIDE)], [True, True]),
    ([(pygame.MOUSEBUTTONDOWN, BESIDE), (pygame.MOUSEBUTTONUP, ON)], [False, False]),
], ids=["on the button", "beside it", "pressed on it", "released on it"])
def test_poll_marks_the_events_the_ui_took(screen, examples, gesture, taken):
    import pygame_gui
    from host import UiEvents

    pygame_gui.elements.UIButton(pygame.Rect(100, 100, 120, 40), "按钮", manager=screen.ui_manager)
    events = UiEvents(screen)
    events.poll()  # the window's own events
    for kind, pos in gesture:
        post_button(kind, pos)
    got = [(e.类型, t) for e, t in events.poll() if e.类型 in (pygame.MOUSEBUTTONDOWN, pygame.MOUSEBUTTONUP)]
    assert got == [(kind, t) for (kind, _), t in zip(gesture, taken)]
    # the manager still acts on what it took: a click on the button presses it
    pressed = [e for e, _ in events.poll() if e.类型 == pygame_gui.UI_BUTTON_PRESSED]
    assert len(pressed) == (gesture[0][1] == ON and gesture[1][1] == ON)


# -- the session, narrated once for the tests below (the narrated fixture) -------------------------


@pytest.mark.slow
def test_clicks_the_ui_takes_never_reach_the_timeline(narrated):
    """素材生成 shows its box with the loading overlay over it until the
    element list has come: a click meanwhile lands on the overlay, and 取消
    takes clicks only once the overlay is gone. The list is held until the
    scenario lets it fail (no service runs here), so neither click races the
    request."""
    cases, lines = session_scenario("clicks_under_the_ui", narrated)
    assert cases == [["素材生成 loading", True, [False, True, False], None],  # taken by the overlay
                     ["素材生成", True, [False, False, False], None],  # closed by 取消, nothing selected
                     ["素材配置", True, [False, False, False], None],
                     ["导出视频", True, [False, False, True], None],  # the dialog stays open
                     ["direct", 0]]
    assert not any(line.startswith("选中") for line in lines[:-1])
    assert "选中 分镜1" in lines[-1]


@pytest.mark.slow
def test_stage_layers_stay_in_view_beside_the_dialogs(narrated, cloud_service):
    cases, _ = session_scenario("stage_beside_dialogs", narrated, colour=ROLE_COLOUR)
    assert cases == [["打开素材", True, True], ["导出视频", True, True], ["云库与图层", True, True]]


@pytest.mark.slow
def test_names_in_the_picture_lists_stay_readable(narrated, cloud_service):
    """打开素材 lists the session's pictures (caption strips among them);
    the library lists the service's materials beside their 打开图层
    buttons, over the shot list at the stage's top right."""
    cases, _ = session_scenario("names_in_picture_lists", narrated)
    assert cases == [["打开素材", True, []], ["云库", True, []], ["分镜列表", True, []]]


@pytest.mark.slow
def test_esc_closes_the_topmost_panel_and_quits_only_when_none_is_open(narrated, cloud_service):
    cases, _ = session_scenario("esc_through_the_panels", narrated)
    assert cases == [
        ["打开素材", "导出视频", "素材配置", "素材生成", "云库", "图层"],
        # as drawn: the layer manager over everything, then the file dialogs, the boxes, the library
        [["打开素材", "导出视频", "素材配置", "素材生成", "云库"], False],
        [["打开素材", "素材配置", "素材生成", "云库"], False],
        [["素材配置", "素材生成", "云库"], False],
        [["素材配置", "云库"], False],
        [["云库"], False],
        [[], False],
        ["canvas active", True],
        True,  # nothing open: Esc quits
    ]


@pytest.mark.slow
def test_the_library_button_opens_and_closes_the_library(narrated, cloud_service):
    cases, _ = session_scenario("library_button", narrated)
    assert cases == [["云库"], [], [[], True]]


@pytest.mark.slow
@pytest.mark.parametrize("items", ["气球，风筝", None], ids=["items", "no items"])
def test_the_shot_box_opens_with_the_shot_and_an_unchanged_ok_keeps_it(narrated, items):
    cases, _ = session_scenario("shot_box_unchanged", narrated, items=items)
    assert cases == [[items or "", "街道"], [True, False]]


@pytest.mark.slow
def test_a_confirmed_shot_edit_shows_at_once_and_is_saved(narrated):
    """素材配置's 确定 lays the shot's items and backdrop again from the new
    texts: the new gem and the new backdrop's hills show on the paused
    stage, and storyboard.json holds the texts as last confirmed."""
    cases, _ = session_scenario("shot_edit_confirmed", narrated)
    assert cases == [["before", True, True, ["", "街道"]], ["edited", True, True, ["书", "森林"]],
                     ["again", True, True, ["", "街道"]]]


@pytest.mark.slow
def test_the_build_after_narration_goes_a_step_a_frame_and_answers_meanwhile(tmp_path):
    """Each frame of the build acts on the clicks it gets, or says why not."""
    shots = "\n".join(f"序号：{n}\n{'类型：静音' if n % 3 == 0 else '角色：甲'}\n文案：第{n}句。\n背景：街道\n"
                      f"物品：气球，风筝\n动作：开始_1，走_1\n" for n in range(1, 7))
    story = make_story(tmp_path / "story", shots=shots)
    result, lines = session_scenario("build_answers", story=str(story), work=str(tmp_path / "work"))
    assert result["cases"] == [[True, True]] * 6, lines[-40:]
    built = result["built"]
    assert built[:3] == ["播放", 6, 6]
    assert built[3] >= built[4] - 6 * 3, built  # a frame for each layer sprite, less those the clicks had


@pytest.mark.slow
def test_backdrop_clips_are_probed_where_they_are_made(tmp_path):
    """ffprobe sizes each backdrop clip on the task that makes it, before
    the frames get it: no frame of the build or the playback waits for a
    process start and a decode of the clip."""
    real = shutil.which("ffprobe")
    if real is None:
        pytest.skip("ffprobe not installed")
    programs, log = tmp_path / "bin", tmp_path / "ffprobe.log"
    programs.mkdir()
    # the clip is handed over as an open file: what it names is logged too
    (programs / "ffprobe").write_text(
        f'#!/bin/sh\necho "$*" >> "{log}"\nfor a; do case "$a" in *"/proc/self/fd/"*) '
        f'readlink "/proc/$$/fd/${{a##*/}}" >> "{log}";; esac; done\nexec "{real}" "$@"\n')
    (programs / "ffprobe").chmod(0o755)
    story = make_story(tmp_path / "story")
    (clips, unprobed), _ = session_scenario("probed_where_made", story=str(story), work=str(tmp_path / "work"),
                                            log=str(log), env={"PATH": f"{programs}{os.pathsep}{os.environ['PATH']}",
                                                               "DRUV_ESPEAK": shutil.which("false") or "/bin/false"})
    assert clips and unprobed == [], (clips, unprobed)


# -- exports ----------------------------------------------------------------------------------


@pytest.mark.slow
@pytest.mark.parametrize("pause", ["before", "during", "never"],
                         ids=["paused, then 导出视频", "paused while it records", "playing"])
def test_an_export_records_one_pass_from_its_start_whatever_the_pause(narrated, tmp_path, pause):
    (most, whole, *rest), _ = session_scenario("export_one_pass", narrated, pause=pause, folder=str(tmp_path),
                                               session={"headless": False}, env={"TMPDIR": str(tmp_path)})
    assert most == whole and rest == ["播放", False, 0]  # the window plays on
    assert decoded_frames(tmp_path / "一遍.mp4") == whole


@pytest.mark.slow
def test_a_second_export_while_one_is_made_starts_nothing(narrated, tmp_path):
    """The second 导出视频 opens no dialog and says why on the stage, while
    the first video is recorded and while it is encoded (held here until
    the scenario has pressed)."""
    cases, lines = session_scenario("second_export", narrated, folder=str(tmp_path), session={"headless": False},
                                    env={"TMPDIR": str(tmp_path)})
    assert cases == [
        ["recording", False, 1], ["said", "视频正在录制", 1],
        ["encoding", False, 1], ["said", "视频正在编码：完成后才能再导出", 1],
        ["done", 0, 0, True]]
    said = [line for line in lines if line.startswith("视频正在录制（")]
    assert len(said) == 1 and said[0].endswith("帧）：录完并编码后才能再导出")
    assert sorted(p.name for p in tmp_path.glob("*.mp4")) == ["first.mp4"]


@pytest.mark.slow
@pytest.mark.parametrize("opener", ["open", "closed by its own button"])
def test_the_save_dialog_names_its_video_whatever_the_open_dialog_did(narrated, tmp_path, opener):
    """An open dialog, still open or closed by its own close button (its
    facade then waits for the session's 关闭), takes no name typed into
    the save dialog: the export starts."""
    cases, _ = session_scenario("save_dialog_over_an_open_dialog", narrated, opener=opener, folder=str(tmp_path),
                                session={"headless": False}, env={"TMPDIR": str(tmp_path)})
    assert cases == [opener == "open", True]  # the open dialog alive; the export records


@pytest.mark.slow
def test_an_export_that_cannot_be_written_is_refused_before_it_records(narrated, tmp_path):
    """The save dialog's name is a video file of the folder it shows, taken
    and refused as --files takes and refuses a name, with the same lines: a
    name that leaves the folder, a blank one, one of no video kind, a
    folder: the stage says why at once, and no pass is recorded for a video
    that could never be written. A name without a suffix becomes an MP4;
    one with spaces at its ends is refused with the line --video gives it."""
    from host import save_path
    from host.options import VIDEO_SUFFIXES

    folder = tmp_path / "out"
    (folder / "子.mp4").mkdir(parents=True)
    refused = ["../escape.mp4", "无/片", "   ", "子.mp4", "片.gif", "片.mp4 ", " 片.mp4"]
    cases, _ = session_scenario("exports_refused", narrated, folder=str(folder), names=refused + ["好"],
                                session={"headless": False}, env={"TMPDIR": str(tmp_path)})
    expected = [[name, save_path(str(folder), name, VIDEO_SUFFIXES, ".mp4")[1]] for name in refused]
    assert all(why.startswith("保存失败：") for _, why in expected), expected
    assert expected[-2][1] == "保存失败：文件名前后不能有空格：「片.mp4 」", expected
    assert cases == expected + [["好", "recording"]]
    assert sorted(p.name for p in tmp_path.rglob("*.mp4")) == ["好.mp4", "子.mp4"]


@pytest.mark.slow
def test_an_export_over_a_file_the_session_did_not_make_asks_first(narrated, tmp_path):
    """Replace or cancel, in a dialog over the window; Esc cancels too, and
    a question cancelled stays answered whatever other dialog is confirmed
    later. A video the session itself wrote is saved over without a
    question."""
    (tmp_path / "旧.mp4").write_bytes(b"the user's own")
    (tmp_path / "temp").mkdir()
    cases, _ = session_scenario("export_over_a_file", narrated, out=str(tmp_path), session={"headless": False},
                                env={"TMPDIR": str(tmp_path / "temp")})
    assert cases == [
        ["asked", True, False, True], ["cancelled", False, False, True], ["another confirmed", False, False, True],
        ["Esc", False, False, False, True], ["replaced", False, True], ["written", False, True],
        ["again", False, True], ["closed", True, 0]]


@pytest.mark.slow
def test_the_room_for_an_export_weighs_the_pictures_put_on_the_stage(narrated, tmp_path):
    """A 1280 x 540 picture of noise put on the stage with 打开素材 makes
    every frame of the video several times larger (about 320 KB here, the
    stage alone under 100 KB): with a 16 MB temporary folder the pass is
    refused before a frame is recorded, not cut short when the folder
    fills."""
    import numpy
    from PIL import Image

    noise = numpy.random.default_rng(7).integers(0, 256, (540, 1280, 3), dtype=numpy.uint8)
    Image.fromarray(noise).save(tmp_path / "noise.png")
    with mounted_tmpfs(tmp_path / "temp", "16m") as temp:
        (said, recorded, _, frames), lines = session_scenario(
            "export_with_a_picture", narrated, picture=str(tmp_path / "noise.png"), folder=str(tmp_path),
            session={"headless": False}, env={"TMPDIR": str(temp)})
        assert list(temp.iterdir()) == []
    assert (said, recorded) == ("导出失败", False), lines[-20:]
    assert frames > 60 and not (tmp_path / "带图.mp4").exists()


@pytest.mark.slow
@pytest.mark.parametrize("full", ["temporary folder", "target"])
def test_a_failed_export_says_so_on_the_stage_and_in_the_exit_status(narrated, tmp_path, full):
    """The frames' folder full: the recording ends at the first frame that
    cannot be written. The target full: the encode fails. Either way the
    stage says so, as it says a written video's path, and the window plays
    on; the session's status stays 1 after a later export that works."""
    # the frames' folder has room for the whole pass when it starts (else it
    # is refused before recording), then fills up
    written = full == "target"  # every frame was written; the encode then failed
    with mounted_tmpfs(tmp_path / "disk", "512k" if written else "32m") as small_disk:
        temp, target = (small_disk, tmp_path) if full == "temporary folder" else (tmp_path / "temp", small_disk)
        Path(temp).mkdir(exist_ok=True)
        result, lines = session_scenario("failed_export", narrated, disk=str(small_disk), target=str(target),
                                         full=full, roomy=str(tmp_path / "roomy"), session={"headless": False},
                                         env={"TMPDIR": str(temp)})
        assert sorted(p.name for p in Path(target).glob("*.mp4")) == ["好.mp4"]
    assert result["cases"] == [
        ["failed", written, not written, "视频未生成", "播放", False, 0, 0, 1], ["good", True, 1, 0, []]], lines[-30:]
    assert ("写帧失败" in result["said"]) == (not written), result["said"]
    if not written:  # why, and what to do about it
        assert "No space left on device" in result["said"] and "TMPDIR" in result["said"], result["said"]


@pytest.mark.slow
def test_an_export_refused_for_space_is_said_whole_and_fails_the_session(narrated, tmp_path):
    """The line says how much the pass needs, how much is free and what to
    do, in lines that each fit the stage; a window session whose only
    export was refused exits 1 as one whose export failed."""
    with mounted_tmpfs(tmp_path / "disk", "256k") as small:
        result, lines = session_scenario("export_refused_for_space", narrated, folder=str(tmp_path),
                                         session={"headless": False}, env={"TMPDIR": str(small)})
    recording, said, drawn, stage, status = result
    assert not recording and said.startswith("导出失败：录制") and said.endswith("或把 TMPDIR 设到更大的盘"), said
    assert len(drawn) > 1 and all(width <= stage for (width,) in drawn), (drawn, stage)
    assert status == 1


@pytest.mark.slow
def test_the_export_dialog_lists_videos_not_the_sessions_own_files(narrated):
    """The work folder holds the session's lock and records: the export
    dialog, opened there, lists its folders and the videos a name may
    replace."""
    rows, _ = session_scenario("export_dialog_rows", narrated, video="旧.mp4")
    assert "旧.mp4" in rows and "声音" in rows, rows
    assert not [row for row in rows if row.startswith(".") or row.endswith((".json", ".lock"))], rows


@pytest.mark.slow
def test_a_file_that_is_no_picture_is_said_on_the_stage(narrated, tmp_path):
    (tmp_path / "假.png").write_text("not a picture")
    said, _ = session_scenario("picture_that_does_not_open", narrated, path=str(tmp_path / "假.png"))
    assert said[0].startswith("打开失败：假.png：") and said[1:] == [False, 0], said


@pytest.mark.slow
@pytest.mark.parametrize("ending, env, status, says, frames", [
    ("esc", {}, 0, "视频只录了分镜的 {frames}/40 帧", "short"),
    ("close", {}, 0, "视频只录了分镜的 {frames}/40 帧", "short"),
    ("close tk", {}, 0, "视频只录了分镜的 {frames}/40 帧", "short"),
    ("esc while encoding", {}, 0, "正在完成视频导出，之后结束", 40),
    ("esc while encoding, raising", {}, 1, "视频未生成：RuntimeError: encoder gone", None),
    ("again", {}, 0, "视频正在录制（", 40),
    ("none", {"PATH": "{tmp}/bin:" + os.environ["PATH"]}, 1, "视频未生成", None),  # an ffmpeg that fails
    ("none tk", {"PATH": "{tmp}/bin:" + os.environ["PATH"]}, 1, "视频未生成", None),
    ("raise", {}, 1, "视频未生成：会话出错，录下的帧已删除", None),
], ids=["Esc while it records", "the close button while it records", "the Tk window closed while it records",
        "Esc while it encodes", "Esc while an encode that raises runs", "a second export", "a failed encode", "a failed encode in the Tk window",
        "an exception"])
def test_no_frame_folder_outlives_the_session(request, narrated, tmp_path, ending, env, status, says, frames):
    """However the run ends, what was recorded becomes the video or is
    said lost, and nothing of it stays in the temporary folder. The run is
    headless: the user exports a video, and once ten frames are recorded
    the run is ended one way or another (session_runner.ending_tour)."""
    story, work = narrated
    shell = ["--headless"]
    if ending.endswith(" tk"):
        shell, env = ["--tk"], {**env, "DISPLAY": f"{request.getfixturevalue('xvfb')}.0", "SDL_VIDEODRIVER": "x11"}
    out, temp = tmp_path / "out", tmp_path / "temp"
    out.mkdir()
    temp.mkdir()
    (tmp_path / "bin").mkdir()
    (tmp_path / "bin" / "ffmpeg").write_text("#!/bin/sh\necho 'no encoder here' >&2\nexit 1\n")
    (tmp_path / "bin" / "ffmpeg").chmod(0o755)
    env = {name: value.format(tmp=tmp_path) for name, value in env.items()}
    argv = [*shell, "--frames", "40", "--story", str(story), "--folder", str(work)]
    ended, _, lines, stderr = demo_scenario(RUNNER, "ended", {"argv": argv, "out": str(out), "ending": ending},
                                            cwd=tmp_path, env={"TMPDIR": str(temp), **env}, timeout=180)
    said = "\n".join(lines[-60:])
    assert ended == status, said + stderr[-3000:]
    assert os.listdir(temp) == []  # no frame folder, no work folder
    assert len([line for line in lines if line.startswith("导出到：")]) == 1
    assert not any("NOT DRAWN" in line for line in lines), said
    # a whole pass is never said to be cut short
    assert any(line.startswith("视频只录了") for line in lines) == (frames == "short"), said
    video = out / "半途.mp4"
    if frames is None:
        assert not video.exists() and any(line.startswith(says) for line in lines), said
        assert ("boom" in stderr) == (ending == "raise")
        return
    assert video.exists(), said
    if frames == "short":  # the frames recorded until then, and said so
        frames = decoded_frames(video)
        assert 10 <= frames < 40
    assert decoded_frames(video) == frames
    assert any(line.startswith(says.format(frames=frames)) for line in lines), said


# -- the command line -------------------------------------------------------------------------


@pytest.mark.slow
@pytest.mark.parametrize("args, says", [
    (["--story", "{tmp}/missing"], "--story {tmp}/missing：没有这个文件夹"),
    (["--story", "{tmp}/story/角色.txt"], "这是文件"),
    (["--story", "{tmp}"], "里面没有 角色.txt"),
    (["--story", "{tmp}/roles-only"], "里面没有分镜文档"),
    (["--story", "{tmp}/empty-shots"], "--story {tmp}/empty-shots：分镜文档（分镜.txt）里没有分镜"),
    (["--frames", "0"], "参数 --frames：0 太小：要 1 或更大的整数"),
    (["--frames", "-4"], "参数 --frames：-4 太小"),
    (["--frames", "many"], "参数 --frames：'many' 不是整数"),
    (["--frames"], "参数 --frames 后面要跟一个值"),
    (["--fps", "0"], "参数 --fps：0 太小"),
    (["--bogus"], "不认识的参数：--bogus"),
    (["--folder", "{tmp}/missing/work"], "文件夹 {tmp}/missing 不存在"),
    (["--folder", "{tmp}/story/角色.txt"], "这是文件，要给一个文件夹"),
    (["--out", "{tmp}/missing/last.png"], "文件夹 {tmp}/missing 不存在"),
    (["--out", "{tmp}"], "这是文件夹，要给出其中的文件名"),
    (["--out", "/proc/last.png"], "不能在 /proc 里建文件"),  # nobody writes there, root included
    (["--video", "{tmp}/missing/story.mp4"], "文件夹 {tmp}/missing 不存在"),
    (["--video", "/proc/story.mp4"], "不能在 /proc 里建文件"),
    (["--video", "{tmp}/story-video"], "文件名要以 .mp4"),
    (["--video", "{tmp}/story.mp4 "], "文件名前后不能有空格：「story.mp4 」"),
    (["--video", "{tmp}/ story.mp4"], "文件名前后不能有空格：「 story.mp4」"),
    (["--basics", "--video", "{tmp}/missing/basics.mp4"], "文件夹 {tmp}/missing 不存在"),
    (["--basics", "--folder", "{tmp}"], "--basics 不接受 --folder"),
])
def test_bad_command_line_is_one_line_and_nothing_runs(run_demo, tmp_path, args, says):
    make_story(tmp_path / "story")
    (tmp_path / "roles-only").mkdir()
    (tmp_path / "roles-only" / "角色.txt").write_text(ROLES, encoding="utf-8")
    make_story(tmp_path / "empty-shots", shots="# 这里还没有分镜\n")
    before = sorted(tmp_path.rglob("*"))
    r = run_demo("--headless", *[a.format(tmp=tmp_path) for a in args], cwd=tmp_path, timeout=120)
    assert r.returncode == 2
    assert r.stdout == "" and r.stderr.count("\n") == 1 and "Traceback" not in r.stderr
    assert r.stderr.startswith("demo.py：") and says.format(tmp=tmp_path) in r.stderr, r.stderr
    assert sorted(tmp_path.rglob("*")) == before  # nothing narrated, played or written


# -- the storyboard's documents ---------------------------------------------------------------


@pytest.mark.parametrize("roles, shots, notices", [
    (ROLES, "序号：1\n文案：好。\n动作：开始_1，走_1\n这一行没有冒号\n",
     ["分镜.txt 第1块：「这一行没有冒号」不是「键：值」行（接在「动作」之后），已跳过"]),
    (ROLES, "序号：1\n演员：甲\n文案：好。\n",
     ["分镜.txt 第1块：键「演员」不认识，已跳过（可用的键：序号、类型、角色、文案、物品、背景、动作）"]),
    (ROLES, "文案：没有序号。\n\n序号：1\n文案：好。\n\n序号：1\n文案：又一个一。\n",
     ["分镜.txt 第1块：没有「序号」，编为 1", "分镜.txt 第2块：序号「1」和分镜.txt 第1块重复，编为 2",
      "分镜.txt 第3块：序号「1」和分镜.txt 第1块重复，编为 3"]),
    (ROLES, "序号：1\n角色：乙\n文案：好。\n",
     ["分镜.txt 第1块：角色「乙」不在 角色.txt 里，用默认声音"]),
    (ROLES, "序号：1\n角色：甲，乙\n文案：好。\n",
     ["分镜.txt 第1块：角色「乙」不在 角色.txt 里，已跳过"]),
    (ROLES, "序号：1\n文案：好。\n动作：开始_1，走_1，走_1，跳_快，停_0\n",
     ["分镜.txt 第1块：动作「走_1」重复，已跳过", "分镜.txt 第1块：动作「跳_快」没有份数（名字_份数），按 1 份",
      "分镜.txt 第1块：动作「停_0」的份数要大于 0，按 1 份：停_1"]),
    ("角色：甲\n语速：快\n音调：高\n\n别名：无名\n", "序号：1\n角色：甲\n文案：好。\n",
     ["角色.txt 第1块（甲）：语速「快」不是大于 0 的数字（1 是正常语速），改用默认值",
      "角色.txt 第1块（甲）：音调「高」不是数字（0 是正常音调，-1 到 1），改用默认值",
      "角色.txt 第2块：没有「角色」（名字），整块跳过"]),
    pytest.param("角色：甲\n音色：nosuchvoice\n", "序号：1\n角色：甲\n文案：好。\n",
                 ["角色.txt 第1块（甲）：音色「nosuchvoice」espeak-ng 没有，改用默认声音（espeak-ng --voices 列出有的）"],
                 marks=pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")),
    (ROLES + "\n角色：乙\n音色：cmn+m3\n\n角色：丙\n音色：zh-CN-XiaoxiaoNeural\n\n角色：丁\n音色：女声\n",
     SHOTS, []),  # the example's own forms: nothing to tell
    # a name is whole before it is split: a separator in it is part of it
    ("角色：Bob/../x\n\n角色：Mary Ann\n", "序号：1\n角色：Bob/../x\n文案：hi.\n\n序号：2\n角色：Mary Ann\n文案：hi.\n",
     []),
], ids=["not a field line", "unknown key", "序号 missing or taken", "speaker not a role", "one of two speakers",
        "action keys", "role values", "unknown voice", "a sound storyboard", "names holding separators"])
def test_document_problems_are_told_once_and_left_out(animation, tmp_path, examples, roles, shots, notices):
    from host import demo_settings
    from storyboard_session.documents import read_story

    story = make_story(tmp_path / "story", roles, shots)
    told = []
    records, role_records = read_story(str(story), demo_settings(str(tmp_path / "work")),
                                       say=lambda line, flush: told.append(line))
    assert told == ["注意：" + n for n in notices]
    # narration reads working copies without what was told; the story is as it was
    assert (story / "分镜.txt").read_text(encoding="utf-8") == shots
    numbers = [r.获取("序号") for r in records]
    assert len(set(numbers)) == len(numbers) and all(numbers)
    for record in list(records) + list(role_records):
        assert all("\n" not in v for k, v in record.items() if k != "文案")
    assert all(r.获取("角色") for r in role_records)


@pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")
@pytest.mark.parametrize("name", ["Bob/../x", "Mary Ann", "小明（旁白）"])
def test_a_role_whose_name_holds_a_separator_is_the_shots_speaker(animation, tmp_path, examples, name):
    from host import demo_settings
    from storyboard_session.documents import read_story, speaker

    settings = demo_settings(str(tmp_path / "work"))
    story = make_story(tmp_path / "story", f"角色：{name}\n音色：en-us\n\n角色：乙\n",
                       f"序号：1\n角色：{name}\n文案：hi.\n")
    shots, _ = read_story(str(story), settings, say=lambda line, flush: None)
    assert speaker(settings, shots[0]) == name
    assert animation.获取分镜主角(settings, shots[0]).获取("音色") == "en-us"  # narration speaks with its voice


def test_espeak_that_fails_is_no_missing_voice(animation, tmp_path, examples, monkeypatch):
    """An espeak-ng that fails lists no voice: the documents do not say
    every voice is missing (the narration says the failure, shot by
    shot)."""
    from host import demo_settings
    from storyboard_session.documents import read_story

    monkeypatch.setenv("DRUV_ESPEAK", shutil.which("false") or "/bin/false")
    told = []
    read_story(str(make_story(tmp_path / "story", "角色：甲\n音色：cmn\n", "序号：1\n角色：甲\n文案：好。\n")),
               demo_settings(str(tmp_path / "work")), say=lambda line, flush: told.append(line))
    assert told == []


@pytest.mark.slow
def test_a_faulty_storyboard_plays_on_after_its_notices(run_demo, tmp_path):
    shots = SHOTS.replace("背景：街道\n动作：站_1，跳_2", "背景：街道\n动作：站_1，跳_2，跳_2\n镜头：特写")
    story = make_story(tmp_path / "story", ROLES.replace("语速：1.3", "语速：很快"), shots)
    r = run_demo("--headless", "--frames", 4, "--story", story, cwd=tmp_path, timeout=240)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    notices = [line for line in r.stdout.splitlines() if line.startswith("注意：")]
    assert notices == ["注意：角色.txt 第1块（甲）：语速「很快」不是大于 0 的数字（1 是正常语速），改用默认值",
                       "注意：分镜.txt 第2块：键「镜头」不认识，已跳过（可用的键：序号、类型、角色、文案、物品、背景、动作）",
                       "注意：分镜.txt 第2块：动作「跳_2」重复，已跳过"]
    assert "分镜 2 个，图层 6 个" in r.stdout and "Traceback" not in r.stderr
    # a temporary work folder: no records path to point to, no picture in the working folder
    assert "记录：" not in r.stdout and "最后一帧未保存（--out PATH 保存它）" in r.stdout
    assert sorted(p.name for p in tmp_path.iterdir()) == ["story"]


@pytest.mark.slow
@pytest.mark.parametrize("shots, env, silent, said", [
    (SHOTS.replace("序号：2\n", "序号：2\n类型：静音\n"), {}, [False, True], []),
    (SHOTS.replace("序号：1\n", "序号：1\n类型：静音\n").replace("序号：2\n", "序号：2\n类型：静音\n"), {}, [True, True],
     []),
    (SHOTS, {"DRUV_ESPEAK": shutil.which("false") or "/bin/false"}, [True, True],
     ["分镜1朗读失败，按静音播放：RuntimeError: espeak-ng failed: exit status 1",
      "分镜2朗读失败，按静音播放：RuntimeError: espeak-ng failed: exit status 1"]),
], ids=["a 静音 shot", "two 静音 shots in a row", "narration that fails"])
def test_a_shot_without_narration_plays_silent_for_2_s(run_demo, tmp_path, shots, env, silent, said):
    """Neither waits for anything: a failed narration is said once, and the
    run goes on at once (a headless one would otherwise wait for minutes)."""
    if not silent[0] and not HAS_ESPEAK:
        pytest.skip("espeak-ng not installed")
    story, work = make_story(tmp_path / "story", shots=shots), tmp_path / "work"
    r = run_demo("--headless", "--frames", 3, "--story", story, "--folder", work, cwd=tmp_path, env=env, timeout=120)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    import json

    records = json.loads((work / "storyboard.json").read_text(encoding="utf-8"))["分镜"]
    assert [shot["声音"] is None for shot in records] == silent
    assert [shot["时长"] for shot, quiet in zip(records, silent) if quiet] == [2.0] * sum(silent)
    assert [line for line in r.stdout.splitlines() if "朗读失败" in line] == said
    assert "任务执行失败" not in r.stdout + r.stderr
    assert not list((work / "声音").glob("*出发*"))
    if not said:  # not narrated at all
        assert "正在给分镜2" not in r.stdout


@pytest.mark.parametrize("ratio", [1.0, 0.625, 0.5])
def test_the_progress_label_stays_on_its_panel(make_screen, examples, ratio):
    """The longest step's label, on a window at each fit ratio: drawn
    wholly on its panel, the panel on the stage."""
    from storyboard_session.indicators import Progress

    screen = make_screen(1280, 720, desktop_size=(int(1280 * ratio), int(720 * ratio)))
    progress = Progress(screen)
    progress.show("布置分镜：正在制作 12 个分镜的图片和片段", None)
    progress.draw(0.0)
    label = progress.label.矩形.to_rect()
    # the panel's colour just past each end of the label, inside the window
    ends = [(label.left - 2, label.centery), (label.right + 1, label.centery)]
    assert all(screen.screen.get_rect().collidepoint(p) for p in ends), (label, ends)
    assert [tuple(screen.screen.get_at(p))[:3] for p in ends] == [(16, 20, 30)] * 2, label


@pytest.mark.slow
def test_a_caption_is_in_place_in_the_first_second_of_a_long_shot(animation, screen, tmp_path, examples):
    from host import demo_settings
    from storyboard_session.design import CAPTION
    from storyboard_session.documents import read_story
    from storyboard_session.layout import Studio, build_story, render

    work = str(tmp_path / "work")
    settings = demo_settings(work)
    shots, roles = read_story(str(make_story(tmp_path / "story")), settings)
    sounds = [write_wav(tmp_path / "long.wav", 74.0), write_wav(tmp_path / "short.wav", 0.5)]
    story = build_story(Studio(screen, work, settings, shots), shots, roles, work, sounds)
    px = screen.标准数据转实际画板
    for shot in story:
        playback = animation.列表()
        render(story, shot.start + min(1.0, shot.length / 2), screen, playback)
        (caption,) = [icon for icon in playback if os.path.basename(icon.文件).startswith("caption")]
        assert (caption.x, caption.y) == (px(CAPTION[0]), px(CAPTION[1])), shot.record.获取("序号")


@pytest.mark.parametrize("key, value, spoken", [
    ("语速", ".5", 0.5), ("语速", " 2. ", 2.0), ("语速", "+10%", 1.1), ("语速", "-50%", 0.5),
    ("语速", "0", None), ("语速", "-100%", None), ("语速", "1.2倍", None), ("语速", "1e3", None),
    ("音调", "-.3", -0.3), ("音调", "30%", 0.3), ("音调", "0.3x", None), ("音调", "高", None),
])
def test_a_role_number_is_read_alike_by_the_check_and_by_speech(animation, tmp_path, examples, monkeypatch, key,
                                                                 value, spoken):
    """What the document check lets pass without a notice is what speech
    uses; what it tells of is what speech would ignore."""
    import subprocess

    from druv._media import speech
    from host import demo_settings
    from storyboard_session.documents import read_story

    told = []
    story = make_story(tmp_path / "story", f"角色：甲\n{key}：{value}\n", "序号：1\n角色：甲\n文案：好。\n")
    read_story(str(story), demo_settings(str(tmp_path / "work")), say=lambda line, flush: told.append(line))
    assert bool(told) == (spoken is None), told

    commands = []

    def espeak(cmd, **kwargs):  # a stand-in for espeak-ng: its options, and a WAV on its output
        import io

        commands.append(cmd)
        out = io.BytesIO()
        with wave.open(out, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(b"\0\0" * 800)
        return subprocess.CompletedProcess(cmd, 0, out.getvalue(), b"")

    monkeypatch.setattr(speech, "_tool", lambda *args: "espeak-ng")
    monkeypatch.setattr(speech, "_espeak_voice", lambda exe, voice: "cmn")
    monkeypatch.setattr(speech, "_run_child", espeak)
    animation.朗读("好", 保存位置=str(tmp_path / "x.wav"), **{key: value})
    option, number = ("-s", 175 * (spoken or 1.0)) if key == "语速" else ("-p", 50 + 50 * (spoken or 0.0))
    assert commands[0][commands[0].index(option) + 1] == str(round(number))


# -- captions and timeline labels ---------------------------------------------------------------


@pytest.mark.parametrize("text, lines", [
    ("分镜1 · 甲：早上好。", 1),
    ("分镜2 · 甲：" + "今天是个好日子我们出发吧" * 3, 2),
    ("分镜3 · 甲：" + "很长的一段话" * 20, 2),
])
def test_captions_wrap_and_end_with_an_ellipsis(mix, examples, text, lines):
    from PIL import ImageFont

    from storyboard_session.design import CAPTION
    from storyboard_session.media import wrap

    font = ImageFont.truetype(mix.font_file(), 30)
    width = CAPTION[2] - 40
    got = wrap(text, font, width)
    assert len(got) == lines and all(font.getlength(line) <= width for line in got)
    assert "".join(got) == text or (got[-1].endswith("…") and text.startswith("".join(got)[:-1]))


@pytest.mark.parametrize("name, starts", [
    ("甲", "分镜1 · 甲：今天"),
    (None, "分镜1：今天"),  # a shot without 角色
    ("长" * 200, "分镜1 · " + "长" * 12 + "…：今天"),
], ids=["a role", "no role", "a 200-character name"])
def test_a_caption_shows_what_is_spoken_whoever_speaks(mix, examples, name, starts):
    from PIL import ImageFont

    from druv.media import 字典
    from storyboard_session.design import CAPTION
    from storyboard_session.media import caption_text, wrap

    font = ImageFont.truetype(mix.font_file(), 30)
    shown = "".join(wrap(caption_text(字典({"序号": "1", "文案": "今天是个好日子"}), name), font, CAPTION[2] - 40))
    assert shown.startswith(starts) and "今天是个好日子" in shown, shown


def test_caption_names_the_role_as_its_figure_does(animation, tmp_path, examples):
    from host import demo_settings
    from storyboard_session.design import CAPTION, PIECE_LIST
    from storyboard_session.documents import read_story, speaker
    from storyboard_session.media import make_media

    settings = demo_settings(str(tmp_path / "work"))
    shots, roles = read_story(str(make_story(tmp_path / "story")), settings)
    assert [speaker(settings, shot) for shot in shots] == ["甲", "甲"]  # 阿甲 is 甲's alias
    paths = make_media(str(tmp_path / "media"), shots, roles, animation.font_file(), 1.0,
                       {shot.获取("序号"): speaker(settings, shot) for shot in shots})
    plain = make_media(str(tmp_path / "plain"), shots, roles, animation.font_file(), 1.0,
                       {shot.获取("序号"): "甲" for shot in shots})
    for number in ("1", "2"):
        caption = pygame.image.load(paths["caption", number])
        assert caption.get_width() == CAPTION[2]
        assert pygame.image.tobytes(caption, "RGBA") == pygame.image.tobytes(
            pygame.image.load(plain["caption", number]), "RGBA")
    # the caption ends before the piece list, which stands over the stage's top right
    assert CAPTION[0] + CAPTION[2] < PIECE_LIST[0]


NO_FONT = "\U0010fffd"  # a private-use character: no font draws it


def boxes_drawn(caption_path, font_file):
    """Where the caption shows the box a font draws for a character it
    lacks: its picture searched for the CJK font's box, white on the
    caption's ground as the caption draws its text."""
    import cv2
    import numpy
    from PIL import Image, ImageDraw, ImageFont

    font = ImageFont.truetype(font_file, 30)
    left, top, right, bottom = font.getbbox(NO_FONT)
    mark = Image.new("RGBA", (right + 4, bottom + 4), (10, 12, 20, 190))
    ImageDraw.Draw(mark).text((2, 2), NO_FONT, font=font, fill=(250, 250, 250, 255))
    mark = mark.crop((left + 1, top + 1, right + 3, bottom + 3))
    grey = [numpy.asarray(im.convert("L"), numpy.float32) for im in (Image.open(caption_path), mark)]
    found = cv2.matchTemplate(grey[0], grey[1], cv2.TM_SQDIFF_NORMED)
    return int((found < 0.02).sum())


@pytest.mark.parametrize("text, unshown", [
    ("مرحبا بالعالم", 0), ("שלום עולם", 0), ("早上好😀👍", 0), (f"早上好{NO_FONT}", 1),
], ids=["Arabic", "Hebrew", "emoji", "a character no font has"])
def test_a_caption_draws_no_box_for_what_the_cjk_font_lacks(animation, tmp_path, examples, capsys, text, unshown):
    """What the CJK font lacks is drawn in a font that has it (the machine
    has one for Arabic and Hebrew); what no font has is left out, and the
    caption says how many characters it left."""
    from druv.media import 字典
    from storyboard_session.media import make_media

    font = animation.font_file()
    shot = 字典({"序号": "1", "角色": "甲", "文案": text})
    paths = make_media(str(tmp_path / "media"), [shot], [], font, 1.0)
    assert boxes_drawn(paths["caption", "1"], font) == 0
    said = [line for line in capsys.readouterr().out.splitlines() if "无法显示" in line]
    # what the machine's fonts lack besides is said too, in the same one line
    assert len(said) == 1 if unshown else len(said) <= 1


def write_wav(path, seconds, rate=8000):
    import numpy

    t = numpy.arange(int(seconds * rate)) / rate
    samples = (8000 * numpy.sin(2 * numpy.pi * 220 * t) * (t % 0.5)).astype("<i2")
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())
    return str(path)


def test_timeline_labels_stand_above_the_waveforms(animation, screen, tmp_path, examples):
    from host.timeline import Timeline

    rows = [(animation.字典({"序号": str(k)}), write_wav(tmp_path / f"{k}.wav", s))
            for k, s in enumerate((3.0, 1.0, 0.1), 1)]
    timeline = Timeline(screen, rows, row=(40, 400, 700, 84), list_at=(500, 10, 200, 100), hint=False)
    buttons = [b.矩形.to_rect() for b in timeline.buttons]
    labels = [label and label.矩形.to_rect() for label in timeline.labels]
    assert labels[0] is not None and labels[1] is not None  # in full, or the shot's name alone
    assert labels[2] is None  # a sliver of a piece has no room for one
    for button, label in zip(buttons, labels):
        if label is not None:  # over its own button, in the strip above it
            assert button.left <= label.left and label.right <= button.right
            assert label.bottom == button.top and label.top >= screen.标准数据转实际画板(400) - 4


SILENT = "序号：{n}\n类型：静音\n文案：……\n"
SPOKEN = "序号：{n}\n文案：好。\n"


@pytest.mark.parametrize("kinds", ["___s", "__", "s_s", "s"],
                         ids=["three silent shots, then a spoken one", "silent shots only", "silent between spoken",
                              "one spoken"])
def test_the_timeline_has_a_piece_for_every_shot_under_the_play_head(animation, screen, tmp_path, examples, kinds):
    """Each shot's piece stands where the play head is while that shot
    plays; a silent one has no waveform."""
    from host import demo_settings
    from storyboard_session.documents import read_story
    from storyboard_session.layout import Studio
    from storyboard_session.story import Storyboard

    work = str(tmp_path / "work")
    settings = demo_settings(work)
    shots = "\n".join((SPOKEN if kind == "s" else SILENT).format(n=n) for n, kind in enumerate(kinds, 1))
    records, roles = read_story(str(make_story(tmp_path / "story", shots=shots)), settings)
    sounds = [write_wav(tmp_path / f"{n}.wav", 0.78) if kind == "s" else None for n, kind in enumerate(kinds, 1)]
    storyboard = Storyboard(screen, Studio(screen, work, settings, records), records, roles, work, False,
                            pygame.Rect(0, 0, 800, 400))
    storyboard.build(sounds)
    timeline = storyboard.timeline
    assert [p["分镜"] for p in timeline.pieces] == [f"分镜{n}" for n in range(1, len(kinds) + 1)]
    for shot, button in zip(storyboard.shots, timeline.buttons):
        rect = button.矩形.to_rect()
        for t in (shot.start + 0.05, shot.start + shot.length / 2, shot.start + shot.length - 0.05):
            assert rect.left <= storyboard.head_x(t) <= rect.right, (shot.record.获取("序号"), t)
        assert bool(button.柱子信息) == (shot.wav is not None)  # a silent shot shows no waveform


# -- the work folder at exit --------------------------------------------------------------------


def test_the_temporary_work_folder_goes_past_what_it_cannot_remove(examples, tmp_path, monkeypatch, capsys):
    """A file that cannot be removed (in a folder made read-only, say) is
    passed over and said once; the rest goes, and a named path that is a
    link stays as the link, what it points to untouched."""
    import tempfile

    from storyboard_session.launch import Scratch

    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    elsewhere = tmp_path / "elsewhere.mp4"
    elsewhere.write_bytes(b"the user's video")
    remove = os.remove

    def stuck(path, *args, **kwargs):
        if os.path.basename(path) == "stuck.png":
            raise PermissionError(13, "Permission denied", path)
        return remove(path, *args, **kwargs)

    with Scratch() as scratch:
        root = Path(scratch.path)
        for name in ("声音/a.wav", "素材/stuck.png", "素材/z.gif", "storyboard.json"):
            (root / name).parent.mkdir(exist_ok=True)
            (root / name).write_bytes(b"x")
        (root / "我的.mp4").symlink_to(elsewhere)
        scratch.kept = lambda: [str(root / "我的.mp4")]
        monkeypatch.setattr(os, "remove", stuck)
    assert sorted(str(p.relative_to(root)) for p in root.rglob("*")) == ["我的.mp4", "素材", "素材/stuck.png"]
    assert (root / "我的.mp4").is_symlink() and elsewhere.read_bytes() == b"the user's video"
    said = capsys.readouterr().out.splitlines()
    assert len(said) == 1 and said[0].startswith("临时文件夹没有删干净（1 处删不掉）") and "stuck.png" in said[0]


@pytest.mark.slow
def test_the_storyboard_is_laid_out_behind_running_frames(narrated):
    """Making the storyboard's media and layers takes a while once the
    narration is in: it is done on a background task, the frames running
    on meanwhile, and the storyboard plays once it is done."""
    said, lines = session_scenario("held_media", narrated, timeout=240)
    # meanwhile the progress bar moves: how long the media take, nothing tells
    assert said == {"held": [["task"], "朗读", True], "after": ["播放", True]}, lines[-30:]


@pytest.mark.slow
def test_playback_frames_make_no_icon_and_show_what_icons_made_on_the_frame_show(tmp_path):
    """The build saves the records and makes the icons every shot shows as
    it starts (a second backdrop's video opens its file) in frames of their
    own, before the storyboard plays: no playback frame saves or makes an
    icon, and each shot starts on the stage as it does with its icons made
    by that frame."""
    if not HAS_ESPEAK:
        pytest.skip("espeak-ng not installed")
    shots = "".join(f"序号：{n}\n角色：甲\n文案：第{n}句。\n背景：{place}\n动作：开始_1，走_1\n\n"
                    for n, place in enumerate(["街道", "森林", "街道"], 1))
    narrated = make_story(tmp_path / "story", shots=shots), tmp_path / "work"
    session_scenario("narrated", narrated, timeout=240)
    ahead, lines = session_scenario("shot_starts", narrated, ahead=True, timeout=240)
    left, _ = session_scenario("shot_starts", narrated, ahead=False, timeout=240)
    assert ahead["saved"] == ["朗读"], lines[-20:]
    assert ahead["made"] == [] and len(left["made"]) >= 2, (ahead, left)
    assert len(ahead["stages"]) == 3 and ahead["stages"] == left["stages"], (ahead, left)
