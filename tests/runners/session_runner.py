"""Storyboard sessions run apart from the tests: test_demo_session.py (and
test_demo_panels.py, test_session_files.py, test_storyboard.py) start each scenario here by name in a fresh
interpreter, which has a pygame display of its own and the TMPDIR and environment the test gave it. A
scenario that runs examples/demo.py (helpers.demos.run_example) returns its exit status.

    python session_runner.py SCENARIO JSON-KEYWORDS

The scenario gets the JSON object's members as keyword arguments. A scenario
in a session (in_session) gets the session opened on `story` in the work
folder `work` with the Session's own arguments `session`, narrated and
paused at its first frame, and a Driver of its frames. What the session prints comes first on
standard output, then what the scenario returned (helpers.processes.say_result).
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import json
import os
import pathlib
import subprocess
import sys
import threading
import time

import pygame

from helpers import EXAMPLES
from helpers.demos import run_example
from helpers.processes import say_result
from ui_driving import Driver, post_click, post_esc, post_quit

sys.path.insert(0, str(EXAMPLES))  # storyboard_session and the host it runs on

SCENARIOS = {}


def open_session(story, folder, session):
    """The Session on `story` in the work folder `folder` with its own
    arguments `session`, once narrated, paused at its first frame (the
    speaker of the first shot stands at the left) -> (it, its Driver)."""
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    from druv import mix
    from storyboard_session import Session
    from storyboard_session.design import DESIGN

    mix.开始游戏()
    screen = mix.游戏屏幕(*DESIGN)
    s = Session(screen, story, folder, **session)
    drive = Driver(s.step)
    # a host paces its frames; the narration runs meanwhile
    drive.until(lambda: s.playback.phase != "朗读", 120, pause=0.01)
    assert s.playback.phase == "播放", "the narration did not finish"
    s.playback.toggle()
    return s, drive


def in_session(body):
    """Registers body(s, drive, **arguments) as a scenario run in a session
    opened on `story` in the work folder `work`."""

    def run(story, work, session=None, **arguments):
        s, drive = open_session(story, work, session or {"headless": True, "frames": 400})
        return body(s, drive, **arguments)

    SCENARIOS[body.__name__] = run
    return body


def scenario(work):
    SCENARIOS[work.__name__] = work
    return work


@in_session
def narrated(s, drive):
    """Nothing more: the narration's WAVs are in the work folder now."""


def stage_pixels(s, colour, tolerance):
    """Pixels of the stage (every other one each way) within `tolerance` of
    `colour`."""
    area = s.screen.screen.subsurface(s.stage_rect)
    return sum(max(abs(a - b) for a, b in zip(area.get_at((x, y))[:3], colour)) <= tolerance
               for x in range(0, area.get_width(), 2) for y in range(0, area.get_height(), 2))


# -- clicks, dialogs and panels ------------------------------------------------------------------


@in_session
def clicks_under_the_ui(s, drive):
    """A click on each box and dialog over the timeline: whether the
    timeline lies under it, what is open after it, what is selected."""
    from druv import mix

    answer = threading.Event()

    class HeldService:
        def cast_movie(self, postfix="", data=None):
            answer.wait()
            raise ConnectionError("no service")

    mix.union_cast_handler = HeldService
    timeline, bar, cases = s.storyboard.timeline, s.bar, []

    def case(name, target):
        under = [b.矩形.to_rect().collidepoint(target.center) for b in timeline.buttons]
        drive.click(target.center)
        shown = [bool(b.可见) for b in bar.boxes or ()] + [bar.saver is not None]
        cases.append([name, any(under), shown, timeline.selected])

    bar.buttons["素材生成"].command()
    drive.steps()
    box = bar.boxes[1]
    case("素材生成 loading", box.取消按钮.clip.rect)
    answer.set()
    box.loading.请求线程.join()
    drive.steps()  # the frame's 更新 lifts the overlay and hands the failure to the box
    case("素材生成", box.取消按钮.clip.rect)
    bar.buttons["素材配置"].command()
    drive.steps()
    case("素材配置", bar.boxes[0].取消按钮.clip.rect)
    bar.buttons["导出视频"].command()
    drive.steps()
    case("导出视频", timeline.buttons[-1].矩形.to_rect())  # the save dialog where it covers the timeline's last piece
    bar.close_dialog(bar.saver)
    drive.click(timeline.buttons[0].矩形.to_rect().center)  # nothing over it: the click selects
    cases.append(["direct", timeline.selected])
    return cases


@in_session
def stage_beside_dialogs(s, drive, colour, tolerance=16):
    """For each dialog opened: whether the stage still shows nine tenths of
    the speaker's pixels, and whether there were enough of them to tell."""
    drive.steps()
    alone, cases = stage_pixels(s, colour, tolerance), []
    for opener in ("打开素材", "导出视频", "云库与图层"):
        s.bar.buttons[opener].command()
        drive.steps(5)
        cases.append([opener, stage_pixels(s, colour, tolerance) >= alone * 9 // 10, alone > 300])
        for facade in (s.bar.opener, s.bar.saver):
            if facade is not None:
                s.bar.close_dialog(facade)
        if s.bar.library is not None:
            s.bar.library.library.关闭()
        drive.steps()
    return cases


@in_session
def names_in_picture_lists(s, drive):
    """打开素材's pictures and the library's materials: whether they are
    there, and the names hidden; the shot list under the library."""
    from ui_driving import drawn_area, hidden_names

    screen, cases = s.screen, []
    s.bar.buttons["打开素材"].command()
    drive.steps(5)
    listing = s.bar.opener.clip.file_selection_list
    pictures = [r["text"] for r in listing.item_list if r.get("image_element")]
    cases.append(["打开素材", any(name.startswith("caption") for name in pictures), hidden_names(screen, [listing])])
    s.bar.close_dialog(s.bar.opener)
    drive.steps()

    s.bar.buttons["云库与图层"].command()
    dialog = s.bar.library.library.clip

    def downloaded():
        rows = [r for column in dialog.file_selection_lists for r in column.item_list]
        return len(rows) == 3 and all(r.get("image_element") for r in rows) and dialog.event_queue.empty()

    drive.until(downloaded, 60)
    drive.steps()
    cases.append(["云库", downloaded(), hidden_names(screen, dialog.file_selection_lists)])

    sprites = screen.ui_manager.get_sprite_group().sprites()
    shots = s.storyboard.timeline.list.clip
    over = [e for e in sprites[sprites.index(dialog) + 1:]
            if (e is shots or getattr(e, "parent_element", None) is shots)
            and drawn_area(e).colliderect(drawn_area(dialog))]
    cases.append(["分镜列表", drawn_area(shots).colliderect(drawn_area(dialog)), [repr(e) for e in over]])
    return cases


@in_session
def layer_manager_in_window(s, drive):
    """The library's material 101 opened by its 打开图层: [the layer
    manager shown, its parts outside the window]."""
    s.bar.buttons["云库与图层"].command()
    dialog = s.bar.library.library.clip

    def row():
        rows = [r for column in dialog.file_selection_lists for r in column.item_list]
        return next((r["action_button"] for r in rows if r["object_id"] == 101 and r.get("image_element")), None)

    drive.until(lambda: row() and dialog.event_queue.empty(), 60)
    drive.click(row().rect.center)  # 打开图层
    manager = dialog.layer_manager
    window = s.screen.screen.get_rect()
    return [manager.visible, [name for name in ("folder_list", "layer_list_panel", "insert_button", "preview_image")
                              if not window.contains(getattr(manager, name).rect)]]


def open_panels(s):
    """The names of what is open over the stage."""
    bar = s.bar
    library = bar.library.library if bar.library else None
    manager = library.clip.layer_manager if library else None
    return [name for name, on in [
        ("打开素材", bar.opener is not None), ("导出视频", bar.saver is not None),
        ("素材配置", bar.boxes and bar.boxes[0].可见), ("素材生成", bar.boxes and bar.boxes[1].可见),
        ("云库", library is not None and library.visible), ("图层", manager is not None and manager.visible)] if on]


@in_session
def esc_through_the_panels(s, drive):
    """Every panel opened, then Esc after Esc: what is open after each,
    whether the window closed."""
    for opener in ("云库与图层", "打开素材", "导出视频", "素材配置", "素材生成"):
        s.bar.buttons[opener].command()  # the open dialog covers some of the buttons
        drive.steps()
    s.bar.library.library.启动动作定制器("101", "猫")  # a material's 打开图层: the layer manager over the library
    drive.steps()
    cases = [open_panels(s)]
    while open_panels(s) and not s.loop.closed:
        drive.esc()
        cases.append([open_panels(s), s.loop.closed])
    cases.append(["canvas active", s.canvas.画布激活])
    drive.esc()
    cases.append(s.loop.closed)
    return cases


@in_session
def library_button(s, drive):
    """云库与图层 clicked twice, then again over a layer manager: what is
    open after each, and whether the canvas is active at the end."""
    cases = []
    for _ in range(2):
        drive.click(s.bar.buttons["云库与图层"].clip.rect.center)
        cases.append(open_panels(s))
    drive.click(s.bar.buttons["云库与图层"].clip.rect.center)
    s.bar.library.library.启动动作定制器("101", "猫")
    drive.steps()
    drive.click(s.bar.buttons["云库与图层"].clip.rect.center)  # the layer manager goes with its library
    cases.append([open_panels(s), s.canvas.画布激活])
    return cases


@in_session
def shot_box_unchanged(s, drive, items):
    """素材配置 on the first shot (its 物品 set to `items` first, unless
    None), then 确定: the texts it showed; whether the record is unchanged
    and the box still shown."""
    record = s.storyboard.shots[0].record
    if items is not None:
        record.填写("物品", items)
    before = dict(record)
    s.bar.buttons["素材配置"].command()
    drive.steps()
    box = s.bar.boxes[0]
    shown = [box.物品输入框.获取文本(), box.背景输入框.获取文本()]
    drive.click(box.完成按钮.clip.rect.center)
    return [shown, [dict(record) == before, bool(box.可见)]]


@in_session
def shot_edit_confirmed(s, drive):
    """素材配置 confirmed with a gem and a forest, then as it was: whether
    they show on the stage, and what storyboard.json holds, each time."""
    from storyboard_session.media import _tint

    def saved():
        with open(os.path.join(s.folder, "storyboard.json"), encoding="utf-8") as f:
            first = json.load(f)["分镜"][0]
        return [first.get("物品"), first.get("背景")]

    def configure(items, backdrops):
        drive.click(s.bar.buttons["素材配置"].clip.rect.center)
        box = s.bar.boxes[0]
        box.物品输入框.设置文本(items)
        box.背景输入框.设置文本(backdrops)
        drive.click(box.完成按钮.clip.rect.center)

    gem, hills = _tint("书"), _tint("森林", 1)

    def shows(colour):
        return stage_pixels(s, colour, 18)

    cases = [["before", shows(gem) < 40, shows(hills) < 40, saved()]]  # a few pixels of an edge, at most
    configure("书", "森林")
    cases.append(["edited", shows(gem) > 200, shows(hills) > 2000, saved()])
    configure("", "街道")
    cases.append(["again", shows(gem) < 40, shows(hills) < 40, saved()])
    return cases


@in_session
def records_unsaved(s, drive):
    """A confirmed shot edit while storyboard.json's place is taken by a
    folder -> [[what the stage said, the session's status], [whether the
    records are as before, the temporary files left beside them]]."""
    records = os.path.join(s.folder, "storyboard.json")
    with open(records, "rb") as f:
        before = f.read()
    os.replace(records, records + ".kept")
    os.mkdir(records)
    try:
        drive.click(s.bar.buttons["素材配置"].clip.rect.center)
        box = s.bar.boxes[0]
        box.物品输入框.设置文本("书")
        drive.click(box.完成按钮.clip.rect.center)
        said = [s.notice.shown, s.status]
    finally:
        os.rmdir(records)
        os.replace(records + ".kept", records)
    with open(records, "rb") as f:
        kept = f.read() == before
    return [said, [kept, sorted(n for n in os.listdir(s.folder) if "tmp" in n)]]


@in_session
def export_refused_for_space(s, drive, folder):
    """An export through the dialog into `folder` whose frames cannot fit
    in the temporary folder -> [whether it records, the stage's lines
    (each as the notice draws it: [its text, its width]), the stage's
    width, the session's status]."""
    s.playback.toggle()
    export(s, drive, "大", folder)
    drive.steps(2)
    notice = s.notice
    drawn = [[label.矩形.to_rect().width] for label in getattr(notice, "labels", None) or [notice.label]]
    return [s.playback.recorder is not None, notice.shown, drawn, s.stage_rect.width, s.status]


@in_session
def export_dialog_rows(s, drive, video):
    """A video named `video` put into the work folder, then 导出视频 (its
    dialog opens in the work folder) -> the rows the dialog lists."""
    with open(os.path.join(s.folder, video), "wb") as f:
        f.write(b"a video of the user's")
    s.bar.buttons["导出视频"].command()
    drive.steps()
    return [row[0] if isinstance(row, (tuple, list)) else row for row in s.bar.saver.clip.current_file_list]


@in_session
def picture_that_does_not_open(s, drive, path):
    """打开素材, then `path` picked in its dialog as the dialog posts a
    pick -> [the stage's line, the dialog left open, the pictures put on
    the canvas]."""
    import pygame_gui

    s.bar.buttons["打开素材"].command()
    drive.steps()
    pygame.event.post(pygame.event.Event(pygame_gui.UI_FILE_DIALOG_PATH_PICKED, text=path,
                                         ui_element=s.bar.opener.clip, ui_object_id="#file_dialog"))
    drive.steps()
    return [s.notice.shown, s.bar.opener is not None, len(s.bar.extra)]


# -- the build after narration ------------------------------------------------------------------


@scenario
def build_answers(story, work):
    """A session whose narration is a stand-in (a short WAV per spoken
    shot), built with no share of a frame to spare, so each frame takes one
    step of the build: a user's click each few frames meanwhile. For each,
    whether it came during the build and got its answer; then the phase,
    the shots, the timeline's pieces, the frames the build took after the
    clicks and the sprites laid out."""
    import wave

    os.environ["SDL_VIDEODRIVER"] = "dummy"
    import storyboard_session.narration as narration
    from druv import mix
    from storyboard_session import Session
    from storyboard_session.design import DESIGN

    def narrate_shot(settings, shot):
        path = os.path.join(settings.声音文件夹, f"shot{shot.获取('序号')}.wav")
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(bytes(2 * 4000))
        return path

    narration.narrate_shot = narrate_shot
    Session.BUILD_SHARE = 0
    mix.开始游戏()
    screen = mix.游戏屏幕(*DESIGN)
    s = Session(screen, story, work, headless=True, frames=400)
    drive = Driver(s.step, pause=0.01)  # the media's task runs between frames
    while s.narration.pending:
        drive.steps(1)

    def building():  # narrated, not playing yet
        return s.playback.phase == "朗读"

    def press(label):
        post_click(s.bar.buttons[label].clip.rect.center)

    cases = []
    for action, outcome in [
            (lambda: press("打开素材"), lambda: s.bar.opener is not None),
            (post_esc, lambda: s.bar.opener is None and not s.loop.closed),
            (lambda: press("素材配置"), lambda: s.notice.text == "分镜还在布置：布置完成后才能配置素材"),
            (lambda: press("播放/暂停"), lambda: s.playback.paused),
            (lambda: press("导出视频"),
             lambda: s.notice.text == "分镜还在布置：布置完成后才能导出" and s.bar.saver is None),
            (lambda: press("播放/暂停"), lambda: not s.playback.paused)]:
        during = building()
        action()
        drive.steps()
        cases.append([during and building(), outcome()])
    count = 0
    while building():
        drive.steps(1)
        count += 1
    built = [s.playback.phase, len(s.storyboard.shots), len(s.storyboard.timeline.pieces), count,
             sum(len(shot.sprites) for shot in s.storyboard.shots)]
    return {"cases": cases, "built": built}


# -- exports ------------------------------------------------------------------------------------


def video_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames", "-of", "json", str(path)], capture_output=True, text=True)
    return int(json.loads(out.stdout)["streams"][0]["nb_read_frames"]) if out.returncode == 0 else None


def frame_folders():
    return len(list(pathlib.Path(os.environ["TMPDIR"]).glob("druv-frames-*")))


def export(s, drive, name, folder):
    """导出视频, the name typed into its dialog in `folder`, OK; False when
    no dialog opened."""
    drive.click(s.bar.buttons["导出视频"].clip.rect.center)
    saver = s.bar.saver
    if saver is None:
        return False
    saver.clip._change_directory_path(pathlib.Path(folder))
    saver.clip.file_name.set_text(name)
    drive.click(saver.clip.ok_button.rect.center)
    return True


def encoded(s, drive):
    while s.playback.phase == "导出":
        drive.steps(1)
        time.sleep(0.01)


def recorded(s, drive, limit):
    """Frames until the recording ends (at most `limit`) -> the most frames
    it held meanwhile."""
    most = 0
    for _ in range(limit):
        recorder = s.playback.recorder
        if recorder is None:
            break
        drive.steps(1)
        most = max(most, recorder.captured)
    return most


@in_session
def export_one_pass(s, drive, pause, folder):
    """A video exported into `folder` with the pause `pause` ("before":
    paused, then 导出视频; "during": paused while it records; "never") ->
    [the most frames it held, a pass's frames, the phase, paused, frame
    folders left]."""
    playback = s.playback
    if pause != "before":
        playback.toggle()  # the session starts paused at its first frame
    drive.steps(30)
    export(s, drive, "一遍", folder)
    whole = playback.pass_frames()
    most = recorded(s, drive, whole // 2)
    if pause == "during":
        playback.toggle()
        most = max(most, recorded(s, drive, 40))  # paused: the same frame of the pass all along
        playback.toggle()
    most = max(most, recorded(s, drive, 3 * whole))
    encoded(s, drive)
    return [most, whole, playback.phase, playback.paused, frame_folders()]


@in_session
def second_export(s, drive, folder):
    """A second export tried while the first records and while it encodes
    (the encode held until then)."""
    from druv import mix

    release, encode = threading.Event(), mix.render_video

    def held(*args):
        release.wait()
        return encode(*args)

    mix.render_video = held
    playback = s.playback
    playback.toggle()
    export(s, drive, "first", folder)
    drive.steps(10)
    cases = [["recording", export(s, drive, "second", folder), frame_folders()],
             ["said", s.notice.shown.split("（")[0], playback.recordings]]
    recorded(s, drive, 3 * playback.pass_frames())
    cases += [["encoding", export(s, drive, "second", folder), frame_folders()],
              ["said", s.notice.shown, playback.recordings]]
    release.set()
    encoded(s, drive)
    cases.append(["done", playback.recordings, frame_folders(),
                  playback.made == [os.path.join(folder, "first.mp4")]])
    return cases


@in_session
def save_dialog_over_an_open_dialog(s, drive, opener, folder):
    """打开素材 open (or closed by its own button when `opener` is not
    "open"), then a name typed into the save dialog and OK -> [whether
    the open dialog is alive, whether the export records]."""
    s.playback.toggle()
    drive.click(s.bar.buttons["打开素材"].clip.rect.center)
    drive.steps()
    if opener != "open":
        drive.click(s.bar.opener.clip.close_window_button.rect.center)
        drive.steps()
    alive = s.bar.opener is not None and s.bar.opener.clip.alive()
    s.bar.buttons["导出视频"].command()  # the button may lie under the open dialog
    drive.steps()
    saver = s.bar.saver
    saver.clip._change_directory_path(pathlib.Path(folder))
    saver.clip.file_name.set_text("named")
    drive.click(saver.clip.ok_button.rect.center)  # the save dialog opened last: on top
    return [alive, s.playback.recorder is not None]


@in_session
def exports_refused(s, drive, folder, names):
    """Exports named `names` in `folder`, one after the other -> for each,
    what the stage said, or "recording" (the video then made)."""
    cases = []
    for name in names:
        export(s, drive, name, folder)
        drive.steps(2)
        recorder = s.playback.recorder
        cases.append([name, s.notice.text if recorder is None else "recording"])
        if recorder is not None:
            recorded(s, drive, 3 * s.playback.pass_frames())
            encoded(s, drive)
        s.notice.text = None
    return cases


@in_session
def export_over_a_file(s, drive, out):
    """Exports over 旧.mp4 in `out`, the user's own: cancelled, another
    dialog confirmed, Esc, replaced, saved over again, closed while it
    records."""
    from pygame_gui.windows import UIConfirmationDialog

    bar, playback = s.bar, s.playback

    def asked():
        return bar.question is not None and bar.question.open

    def answer(button):
        if asked():
            drive.click(getattr(bar.question.dialog, button).rect.center)

    def mine():
        with open(os.path.join(out, "旧.mp4"), "rb") as f:
            return f.read() == b"the user's own"

    def recording():
        return playback.recorder is not None

    playback.toggle()
    export(s, drive, "旧", out)
    cases = [["asked", asked(), recording(), mine()]]
    answer("cancel_button")
    cases.append(["cancelled", asked(), recording(), mine()])
    other = UIConfirmationDialog(pygame.Rect(100, 100, 300, 200), "另一个问题", s.screen.ui_manager)
    drive.steps()
    drive.click(other.confirm_button.rect.center)
    cases.append(["another confirmed", other.alive(), recording(), mine()])
    export(s, drive, "旧", out)
    drive.esc()
    cases.append(["Esc", asked(), s.loop.closed, recording(), mine()])
    export(s, drive, "旧", out)
    answer("confirm_button")
    cases.append(["replaced", asked(), recording()])
    recorded(s, drive, 3 * playback.pass_frames())
    encoded(s, drive)
    cases.append(["written", mine(), video_frames(os.path.join(out, "旧.mp4")) == playback.pass_frames()])
    export(s, drive, "旧", out)
    cases.append(["again", asked(), recording()])
    s.close()  # quit while it records: the frames recorded are encoded, their folder removed
    cases.append(["closed", playback.recorder is None, frame_folders()])
    return cases


@in_session
def failed_export(s, drive, disk, target, full, roomy):
    """An export whose frames' folder (`full` "temporary folder") or
    target fills up; then, room made and frames put in `roomy`, one that
    works. -> what the session says and holds after each, and what the
    stage said of the failed one."""
    import tempfile

    filler = os.path.join(disk, "filler")

    def fill():
        stat = os.statvfs(disk)
        with open(filler, "wb") as f:  # room for a frame or two, or for no video
            f.write(bytes(stat.f_bavail * stat.f_frsize - (96 if full == "temporary folder" else 8) * 1024))

    playback = s.playback
    playback.toggle()
    # the frames' folder fills once the recording has begun (a pass that
    # could not fit there from the start is refused before it records)
    if full == "temporary folder":
        export(s, drive, "坏", target)
        fill()
    else:
        fill()
        export(s, drive, "坏", target)
    whole = playback.pass_frames()
    most = recorded(s, drive, 3 * whole)  # a frame or two fit; then the one that failed and the few queued behind it
    encoded(s, drive)
    failed = ["failed", most == whole, most < 12, (s.notice.text or "").split("：")[0], playback.phase,
              playback.paused, playback.recordings, frame_folders(), s.status]
    said = s.notice.text
    os.remove(filler)  # room made, and for frames elsewhere
    tempfile.tempdir = roomy
    os.mkdir(tempfile.tempdir)
    export(s, drive, "好", target)
    recorded(s, drive, 3 * whole)
    encoded(s, drive)
    good = ["good", s.notice.text == "视频：" + os.path.join(target, "好.mp4"), s.status, frame_folders(),
            os.listdir(tempfile.tempdir)]
    return {"cases": [failed, good], "said": said}


@in_session
def export_with_a_picture(s, drive, picture, folder):
    """The picture `picture` put on the stage through 打开素材, then a video
    exported into `folder` -> [what the stage said first (its first part),
    whether it recorded, the largest frame written, the pass's frames]."""
    s.bar.open_picture()
    s.bar.add_picture(picture)
    s.playback.toggle()
    drive.steps(2)
    export(s, drive, "带图", folder)
    drive.steps(2)
    frames = pathlib.Path(s.playback.recorder.frames_dir) if s.playback.recorder else None
    largest = 0
    while s.playback.recorder is not None:
        drive.steps(1)
        if frames is not None:
            largest = max([largest] + [p.stat().st_size for p in frames.glob("*.png") if p.exists()])
    encoded(s, drive)
    return [(s.notice.text or "").split("：")[0], frames is not None, largest, s.playback.pass_frames()]


# -- the storyboard laid out behind running frames, and the button bar ------------------------------


def _session(story, work):
    """A headless Session on `story` in the work folder `work`, not yet stepped."""
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    from druv import mix
    from storyboard_session import Session
    from storyboard_session.design import DESIGN

    mix.开始游戏()
    return Session(mix.游戏屏幕(*DESIGN), story, work, headless=True, frames=400)


@scenario
def probed_where_made(story, work, log):
    """A session built with an ffprobe that logs what it is given: when the
    media task hands its files to the frames -> [the backdrop clips it
    made, those ffprobe had not been given by then]."""
    s, seen = _session(story, work), {}
    result = s.storyboard.result

    def taken(value, extra):
        paths, _ = value
        seen["clips"] = sorted(path for (kind, _), path in paths.items() if kind == "backdrop")
        seen["probed"] = pathlib.Path(log).read_text() if os.path.exists(log) else ""
        result(value, extra)

    s.storyboard.result = taken
    Driver(s.step).until(lambda: s.storyboard.shots, 240, pause=0.01)
    return [seen["clips"], [clip for clip in seen["clips"] if clip not in seen["probed"]]]


@scenario
def shot_starts(story, work, ahead):
    """A whole pass of a headless session, the shots' icons made ahead by
    the build (`ahead`) or left to the frames that first show them ->
    {"saved": [the phase after each frame that saved the records],
    "made": [the time of each playback frame that made an icon],
    "stages": [[the time, the stage's pixels' digest] of the first frame
    and of each shot's first]}."""
    import hashlib

    from druv import animation
    from storyboard_session import story as storyboard

    if not ahead:
        storyboard.make_icons_ahead = lambda shot, screen, playback: None
    made, saving, saved, made_at, stages = [], [], [], [], []

    class Counted(animation.图标):
        def __init__(self, *args, **kwargs):
            made.append(1)
            super().__init__(*args, **kwargs)

    animation.图标 = Counted
    save, render = storyboard.Storyboard.save_records, storyboard.Storyboard.render

    def saving_records(self, *args):
        saving.append(1)
        return save(self, *args)

    def rendering(self, t):
        before, shot = len(made), None if not stages else self.shot_at(stages[-1][0])
        render(self, t)
        if len(made) > before:
            made_at.append(round(t, 4))
        if self.shot_at(t) is not shot:
            stage = self.screen.screen.subsurface(s.stage_rect)
            stages.append([t, hashlib.sha256(pygame.image.tobytes(stage, "RGB")).hexdigest()])

    storyboard.Storyboard.save_records, storyboard.Storyboard.render = saving_records, rendering
    s = _session(story, work)
    while True:
        before = len(saving)
        going = s.step()
        if len(saving) > before:
            saved.append(s.playback.phase)
        if not going:
            break
        if s.waiting:  # as the host's loop paces: frames run flat out would starve the background task
            time.sleep(0.01)
    s.close()
    return {"saved": saved, "made": made_at, "stages": [[round(t, 4), digest] for t, digest in stages]}


@scenario
def held_media(story, work):
    """The session whose storyboard media take until the scenario lets them
    go -> {"held": [the threads that began making them, the phase after 20
    frames more, whether the stage changed meanwhile], "after": [the phase
    once they are made, whether the storyboard has shots]}."""
    from storyboard_session import story as storyboard

    gate, made = threading.Event(), []
    make = storyboard.make_media

    def held(*args, **kwargs):
        made.append("main" if threading.current_thread() is threading.main_thread() else "task")
        gate.wait(10)
        return make(*args, **kwargs)

    storyboard.make_media = held
    s = _session(story, work)
    drive = Driver(s.step)
    drive.until(lambda: made, 120, pause=0.01)
    looks = set()
    for _ in range(20):  # what the stage shows while they are made
        drive.steps(1)
        looks.add(pygame.image.tobytes(s.screen.screen.subsurface(s.stage_rect), "RGB"))
    held = [made, s.playback.phase, len(looks) > 1]
    gate.set()
    drive.until(lambda: s.playback.phase != "朗读", 120, pause=0.01)
    return {"held": held, "after": [s.playback.phase, len(s.storyboard.shots) > 0]}


@scenario
def button_bar(story, work):
    """Each of the bar's buttons called as pygame_gui calls it when clicked,
    then a picture picked in the open dialog as the dialog posts it ->
    {"opened": [the opener's and the saver's class names, whether the two
    boxes and the library show], "inserted": [the icons added, the opener
    left, whether the icon shows the picture]}."""
    import pygame_gui

    s = _session(story, work)
    drive = Driver(s.step)
    # a host paces its frames; the narration runs meanwhile
    assert drive.until(lambda: s.playback.phase != "朗读", 60, pause=0.01), "the narration did not finish in 60 s"
    for label in ("打开素材", "导出视频", "素材配置", "素材生成", "云库与图层"):
        s.bar.buttons[label].command()
        drive.steps()
    config, generation = s.bar.boxes
    opened = [type(s.bar.opener).__name__, type(s.bar.saver).__name__, config.可见, generation.可见,
              s.bar.library.library.visible]
    picture = os.path.join(work, "素材", "role0.png")
    pygame.event.post(pygame.event.Event(pygame_gui.UI_FILE_DIALOG_PATH_PICKED, text=picture,
                                         ui_element=s.bar.opener.clip, ui_object_id="#file_dialog"))
    drive.steps()
    return {"opened": opened, "inserted": [len(s.bar.extra), s.bar.opener, s.bar.extra[0].文件.endswith("role0.png")]}


# -- a run of the whole program ended one way or another -----------------------------------------


def ending_tour(out, ending):
    """Installed before examples/demo.py runs headless: the user presses
    导出视频, names the video 半途 in `out` and presses OK, and once ten
    frames are recorded the run is ended as `ending` says (Esc, the close
    button, the Tk window closed, an exception, a second export, or none;
    "esc while encoding": Esc once the export encodes, the encode held
    until a frame after it is drawn)."""
    import host
    from druv import mix
    from helpers.session import export_steps
    from storyboard_session import Session

    release, encode = threading.Event(), mix.render_video

    def held(*args):  # the encode waits until the run has been ended, and frames drawn since
        if ending.startswith("esc while encoding") and not release.wait(60):
            print("NOT DRAWN: no frame came after the Esc to let the encode go", flush=True)
        if ending == "esc while encoding, raising":
            raise RuntimeError("encoder gone")
        return encode(*args)

    mix.render_video = held

    def tour(self, frames):
        def ten_frames():
            if ending.startswith("esc while encoding"):
                return self.playback.phase == "导出"
            return self.playback.recorder is not None and self.playback.recorder.captured >= 10

        def end():
            if ending.startswith("esc"):
                post_esc()
            elif ending == "close":
                post_quit()
            elif ending == "close tk":  # the window manager's close: the Tk window destroyed
                import tkinter
                tkinter._default_root.after_idle(tkinter._default_root.destroy)
            elif ending == "raise":
                raise RuntimeError("boom")
            elif ending == "again":
                host.press(self.bar.buttons["导出视频"].clip)
            if not ending.startswith("esc while encoding"):
                release.set()
            return True

        def drawn():  # a frame after the end's: the window is drawn while the encode is waited for
            release.set()
            return True

        return host.Tour([*export_steps(self, "半途", out), ten_frames, end, drawn], every=2)

    Session.tour = tour


@scenario
def ended(out, ending, argv):
    """examples/demo.py run with these arguments, ended as ending_tour's
    `ending` says -> its exit status."""
    ending_tour(out, ending)
    return {"status": run_example(argv)}


@scenario
def tk_geometry(argv):
    """examples/demo.py run in Tk with these arguments -> its exit status,
    "window": [x, y, width, height] of the Tk window on its screen,
    "desktop": [width, height], "display": the pygame display's size,
    "button": [x, width] of the Tk column's 播放/暂停 in the window."""
    import host

    found, drive = {}, host.drive_tk

    def measured(window, loop, delay, each_frame=None, at_end=None):
        def each():
            if each_frame is not None:
                each_frame()
            if "window" not in found and loop.count >= 2:
                root = window.root
                root.update()
                found["window"] = [root.winfo_rootx(), root.winfo_rooty(), root.winfo_width(), root.winfo_height()]
                found["desktop"] = [root.winfo_screenwidth(), root.winfo_screenheight()]
                found["display"] = list(pygame.display.get_surface().get_size())
                button = next(w for w in root.winfo_children() if getattr(w, "cget", None)
                              and w.winfo_class() == "Button")
                found["button"] = [button.winfo_x(), button.winfo_width()]

        return drive(window, loop, delay, each, at_end)

    host.drive_tk = measured
    return {"status": run_example(argv), **found}


# -- examples/demo.py in a window, as a person sees it --------------------------------------------


@scenario
def in_a_window(argv, until, keep, click_after=None):
    """examples/demo.py run in a window with these arguments (SDL's dummy
    driver standing in for a display), every text the window draws seen
    as a person sees it: once a text holding `until` has been drawn and
    `click_after` frames more shown, the person clicks in the window (None:
    never) -> its exit status, "drawn": the texts drawn that hold one of
    `keep`, and those drawn with or after the first holding `until`, in
    order, each once, "after": the frames shown after the first that drew
    `until`, "clicked": whether the person clicked, "played": the
    storyboard's time on the stage at each frame that drew it."""
    os.environ.setdefault("DISPLAY", ":druv-test")  # a display named: the demo opens a window on the driver
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    drawn, seen = [], {"after": None, "clicked": False}
    font = pygame.font.Font

    class Seen(font):
        def render(self, text, *args, **kwargs):
            text_shown = str(text)
            if until in text_shown and seen["after"] is None:
                seen["after"] = 0
            if (seen["after"] is not None or any(k in text_shown for k in keep)) and text_shown not in drawn:
                drawn.append(text_shown)
            return super().render(text, *args, **kwargs)

    pygame.font.Font = Seen
    update = pygame.display.update

    def shown(*args):
        update(*args)
        if seen["after"] is None:
            return
        seen["after"] += 1
        if click_after is not None and seen["after"] >= click_after and not seen["clicked"]:
            seen["clicked"] = True
            centre = pygame.display.get_surface().get_rect().center
            post_click(centre)

    pygame.display.update = shown
    from storyboard_session import story

    render, played = story.Storyboard.render, []

    def rendered(self, t):  # the storyboard's time each frame shows
        played.append(round(t, 4))
        return render(self, t)

    story.Storyboard.render = rendered
    return {"status": run_example(argv), "drawn": drawn, "played": played, **seen}


# -- examples/demo.py run with a user's tour or a host's records -----------------------------------


@scenario
def shots_played(argv, escape):
    """examples/demo.py run with these arguments; where `escape`, each
    shot's text ends in a byte that was no UTF-8 (a surrogate escape), as a
    host's records may carry one -> its exit status."""
    import storyboard_session.session as session

    read = session.read_story

    def read_with_escape(story, settings, say=print):
        shots, roles = read(story, settings, say)
        for shot in shots:
            shot.填写("文案", shot.获取("文案") + "\udcff")
        return shots, roles

    if escape:
        session.read_story = read_with_escape
    return {"status": run_example(argv)}


@scenario
def exported_through_the_dialog(argv, navigate):
    """examples/demo.py run with these arguments, its tour a user's who
    presses 导出视频 once the storyboard plays, names the video 我的视频
    (in the session's own work folder, where `navigate`) and presses OK ->
    its exit status."""
    import host
    from helpers.session import export_steps
    from storyboard_session import Session

    def tour(self, frames):
        return host.Tour(export_steps(self, "我的视频", self.folder if navigate else None), every=2)

    Session.tour = tour
    return {"status": run_example(argv)}


if __name__ == "__main__":
    say_result(SCENARIOS[sys.argv[1]](**json.loads(sys.argv[2])))
