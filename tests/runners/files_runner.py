"""The file dialogs demo run apart from the tests: test_demo_files.py starts
a scenario here in a fresh interpreter, a FilesDemo on its folder in a
headless host loop of its own, driven a frame at a time as a user drives
it.

    python files_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what the window showed, as JSON
(helpers.processes.say_result); saved_where_it_opens runs examples/demo.py
(helpers.demos.run_example) and says its exit status.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import json
import os
import sys

import pygame
import pygame_gui

from helpers import EXAMPLES
from helpers.demos import run_example
from helpers.processes import say_result
from ui_driving import Driver

sys.path.insert(0, str(EXAMPLES))  # the demos and their host

SCENARIOS = {}


def scenario(run):
    SCENARIOS[run.__name__] = run
    return run


class Files:
    """A FilesDemo on `folder` (the demo's pictures made in it) and the
    user's acts on it; `exports`: where its saves go (None: the demo's
    own choice)."""

    def __init__(self, folder, exports=None):
        import demo_files
        import host

        demo_files.make_folder(folder)
        self.folder, self.screen = folder, host.open_screen("files")
        self.demo = demo_files.FilesDemo(self.screen, folder, **({"export_folder": exports} if exports else {}))
        loop = host.Loop(self.screen, self.demo, headless=True, tour=host.Tour())
        self.drive = Driver(loop.step)

    def press(self, element):
        self.drive.click(element.rect.center)

    def told(self):
        """The line the window's strip shows, or None."""
        from host.notices import _strips

        strip = _strips.get(self.screen.ui_manager)
        return strip.text if strip is not None and strip.visible else None

    def pick(self, path):
        """What the open dialog posts on a double click on `path`."""
        pygame.event.post(pygame.event.Event(pygame_gui.UI_FILE_DIALOG_PATH_PICKED, text=path,
                                             ui_element=self.demo.opener.clip, ui_object_id="#file_dialog"))
        self.drive.steps()

    def save_as(self, name, where=None):
        """The save dialog opened, `name` typed (in the folder `where`, if
        given), 确定."""
        self.press(self.demo.save_button.clip)
        self.demo.saver.clip.file_name.set_text(name)
        if where is not None:
            self.demo.saver.clip.current_directory_path = where
        self.press(self.demo.saver.clip.ok_button)

    def asked(self):
        question = getattr(self.demo, "question", None)
        return question is not None and question.open


@scenario
def replace_or_cancel(folder):
    """晨光.png saved over, the question answered 取消, then 替换, then a
    save over what this run saved -> [[case, asked, 晨光.png unchanged]]."""
    f = Files(folder)
    picture = os.path.join(folder, "晨光.png")
    with open(picture, "rb") as file:
        before = file.read()

    def kept():
        with open(picture, "rb") as file:
            return file.read() == before

    def answer(button):
        if f.asked():
            f.press(getattr(f.demo.question.dialog, button))

    said = []
    f.save_as("晨光.png")
    said.append(["asked", f.asked(), kept()])
    answer("cancel_button")
    said.append(["cancelled", f.asked(), kept()])
    f.save_as("晨光.png")
    answer("confirm_button")
    said.append(["replaced", f.asked(), kept()])
    f.save_as("晨光.png")
    said.append(["again", f.asked()])
    return said


@scenario
def open_each(folder, names):
    """The open dialog opened, each of `names` picked in turn -> [[name,
    pictures placed, the line the window shows]]."""
    f = Files(folder, os.path.join(folder, "导出"))
    f.press(f.demo.open_button.clip)
    said = []
    for name in names:
        f.pick(os.path.join(folder, name))
        said.append([name, len(f.demo.placed), f.told()])
    return said


@scenario
def listed(folder):
    """The open dialog opened on `folder`, its thumbnails made -> the lines
    the window's strip shows."""
    from host.notices import _strips

    f = Files(folder, os.path.join(folder, "导出"))
    f.press(f.demo.open_button.clip)
    f.drive.steps(30)
    return _strips.get(f.screen.ui_manager).lines


@scenario
def save_each(folder, names):
    """Each of `names` typed in the save dialog, 导出 holding a folder
    子文件夹.png -> [[name, files made in 导出, the first 4 bytes of the
    one made (hex), the line the window shows]]."""
    exports = os.path.join(folder, "导出")
    f = Files(folder, exports)
    os.mkdir(os.path.join(exports, "子文件夹.png"))
    said = []
    for name in names:
        before = set(os.listdir(exports))
        f.save_as(name)
        made = sorted(set(os.listdir(exports)) - before)
        head = b""
        if made:
            with open(os.path.join(exports, made[0]), "rb") as file:
                head = file.read(4)
        said.append([name, made, head.hex(), f.told()])
    return said


@scenario
def replace_then_fail(folder):
    """画面.png saved in 导出/去 where it is, a folder put in its place
    before 替换, then 后来.png saved -> [asked, the line the window shows,
    后来.png written]."""
    exports = os.path.join(folder, "导出")
    f = Files(folder, exports)
    into = os.path.join(exports, "去")
    os.mkdir(into)
    open(os.path.join(into, "画面.png"), "wb").close()
    f.save_as("画面.png", where=into)
    asked = f.demo.question is not None and f.demo.question.open
    os.remove(os.path.join(into, "画面.png"))
    os.mkdir(os.path.join(into, "画面.png"))
    f.press(f.demo.question.dialog.confirm_button)
    told = f.told()
    f.save_as("后来.png")
    return [asked, told, os.path.exists(os.path.join(exports, "后来.png"))]


@scenario
def opened_beside_the_dialog(folder):
    """Nine pictures opened -> [[inside the window, clear of the open
    dialog]] for each placed."""
    f = Files(folder, os.path.join(folder, "导出"))
    f.press(f.demo.open_button.clip)
    for name in ["晨光.png", "湖水.JPG", "森林.png"] * 3:
        f.pick(os.path.join(folder, name))
    dialog, window = f.demo.opener.clip.rect, f.screen.screen.get_rect()
    said = []
    for picture in f.demo.placed:
        r = picture.矩形
        area = pygame.Rect(r.左, r.上, r.右 - r.左, r.下 - r.上)
        said.append([window.contains(area), not dialog.colliderect(area)])
    return said


@scenario
def dragged_off(folder):
    """Each dialog let go past each edge of the window -> whether a title
    bar's worth of it (40 x 20) stays in reach, each time."""
    f = Files(folder, os.path.join(folder, "导出"))
    window = f.screen.screen.get_rect()
    f.press(f.demo.open_button.clip)
    f.press(f.demo.save_button.clip)
    said = []
    for dialog in (f.demo.opener.clip, f.demo.saver.clip):
        for to in [(-5000, 100), (5000, 100), (100, -5000), (100, 5000)]:
            dialog.set_position(to)
            f.drive.steps(1)
            bar = pygame.Rect(dialog.rect.x, dialog.rect.y, dialog.rect.width, 30).clip(window)
            said.append(bar.width >= 40 and bar.height >= 20)
    return said


@scenario
def saved_where_it_opens(argv):
    """examples/demo.py run with these arguments, the files demo's tour a
    user's, who opens the save dialog, says where it opened (a printed
    line), types 我的画面.png and presses 确定 -> the demo's exit status."""
    import demo_files
    import host
    from host import press

    def tour(self, frames):
        def named():
            print("保存对话框:", self.saver.clip.current_directory_path, flush=True)
            self.saver.clip.file_name.set_text("我的画面.png")
            return True

        return host.Tour([lambda: press(self.save_button.clip), lambda: self.saver is not None, named,
                          lambda: press(self.saver.clip.ok_button), lambda: not self.saver.active], patient=True)

    demo_files.FilesDemo.tour = tour
    return {"status": run_example(argv)}


if __name__ == "__main__":
    say_result(SCENARIOS[sys.argv[1]](**json.loads(sys.argv[2])))
