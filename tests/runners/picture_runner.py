"""Pictures loaded, scaled and turned apart from the tests: the picture
tests start a scenario here in a fresh interpreter, where a decoded bomb
shows in the process's own peak (or fails against its memory cap) instead
of taking the machine, and where a file that would block its reader ends
with the process's time-out.

    python picture_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what the entry points made of the pictures, as JSON
(helpers.processes.say_result); what they print comes before.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import contextlib
import io
import os
import resource
from types import SimpleNamespace

from helpers.processes import memory, peak_of, scenario_main
from helpers.records import icon_record
from helpers.service import settle


def picture_world(folder):
    """A screen and the host's canvas (for icons and layer sprites), its
    files under `folder`."""
    import pygame

    import druv.animation as an  # loaded before anything is measured
    import druv.mix as mix
    from host.board import Canvas

    pygame.init()
    screen = mix.游戏屏幕(800, 600)
    return SimpleNamespace(folder=folder, good=os.path.join(folder, "good.png"), screen=screen, animation=an,
                           canvas=Canvas(screen, os.path.join(folder, "canvas-tmp")))


def kept(c):
    """What a refused load must leave as it was."""
    return c.image, c.origin_image, c.image_path, c.x, c.y, c.scale_ratio, c.rotate_angle


def swapped(c, swap):
    """swap() on c, which loads another picture -> ("refused", "") when it
    said False and left c as it was, else ("ok" when it said True, or
    "bad") and what it said."""
    before = kept(c)
    made = swap()
    after = kept(c)
    if made is False and all(a is b or a == b for a, b in zip(before, after)):
        return "refused", ""
    return ("ok" if made is True else "bad"), f"{made}, kept: {before == after}"


# What makes the picture at a path into what an entry point makes of it:
# each takes the world and gives work(path) -> ("ok", detail) when it made
# what it makes of the picture; a pygame.error it raises, or ("refused", "")
# from swapped(), turns it down.

def component(world):
    import druv.mix as mix

    return lambda path: ("ok", mix.游戏组件(path).image.get_size())


def component_swapped(world):
    import druv.mix as mix

    made = mix.游戏组件(world.good)
    return lambda path: swapped(made, lambda: made.替换图片(path))


def component_refreshed(world):
    import druv.mix as mix

    made = mix.游戏组件(world.good)
    made.缩放(0.5)
    return lambda path: swapped(made, lambda: made.刷新图片(path))


def component_mirrored(world):
    import druv.mix as mix
    from PIL import Image

    def work(path):
        target = os.path.join(world.folder, "mirrored.png")
        mix.游戏组件(world.good, 原始图片=path).镜像保存(target)
        return "ok", Image.open(target).size

    return work


def window_icon(world):
    def work(path):
        world.screen.设置图标(path)
        return "ok", ""

    return work


def icon_of(world, path, **options):
    an = world.animation
    return an.图标(an.字典({"文件": path}), world.canvas, **options)


def icon(world):
    return lambda path: ("ok", icon_of(world, path).image.get_size())


def system_icon(world):
    return lambda path: ("ok", icon_of(world, path, 系统=True).image.get_size())


def icon_swapped(world):
    made = icon_of(world, world.good)
    return lambda path: swapped(made, lambda: made.替换图片(path))


def icon_refreshed(world):
    made = icon_of(world, world.good)
    made.旋转(30)
    return lambda path: swapped(made, lambda: made.刷新图片(path))


def icon_state_switched(world):
    """A state whose file is the picture, shown from the icon's state panel."""

    def work(path):
        made = icon_of(world, world.good)
        state = made.报告当下()
        state.填写("文件", path)
        made.状态列表.添加(state)
        before = kept(made)
        made.切换状态(0)
        if made.当前状态备份 is None or kept(made) == before:
            return "bad", "the switch left the icon as it was"
        return "ok", made.origin_image.get_size()

    return work


LOADERS = {
    "游戏组件": component,
    "游戏组件.替换图片": component_swapped,
    "游戏组件.刷新图片": component_refreshed,
    "游戏组件.镜像保存": component_mirrored,
    "游戏屏幕.设置图标": window_icon,
    "图标": icon,
    "图标, 系统": system_icon,
    "图标.替换图片": icon_swapped,
    "图标.刷新图片": icon_refreshed,
    "图标.切换状态": icon_state_switched,
}


def sized_before_decoded(entry, limit, folder, names):
    """Each picture of `names` in `folder` loaded by the LOADERS entry,
    Image.MAX_IMAGE_PIXELS at `limit` and the address space capped 4 GiB
    above what the process holds -> {name: [outcome ("ok", "refused",
    "bad"), its detail, the bytes the load added to the peak]}."""
    import pygame
    from PIL import Image

    Image.MAX_IMAGE_PIXELS = limit
    # no reader of Pillow's is loaded here: the first of `names` is the first
    # picture the process opens
    work = LOADERS[entry](picture_world(folder))
    # what asks for gigabytes fails at once instead of taking the machine
    room = memory("VmSize") + (4 << 30)
    resource.setrlimit(resource.RLIMIT_AS, (room, room))
    results = {}
    for name in names:
        path = os.path.join(folder, name)
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        before = memory("VmRSS")
        try:
            outcome = work(path)
        except pygame.error as e:
            outcome = "refused", str(e)
        except Exception as e:
            outcome = "bad", f"{type(e).__name__}: {e}"
        results[name] = [outcome[0], str(outcome[1]), memory("VmHWM") - before]
    return results


def special_files(folder, names):
    """Each file of `names` in `folder` opened by every entry point that
    opens a picture -> [[name, entry, repr of its result or its error,
    what it printed]]."""
    import druv.animation as an
    import druv.mix as mix
    from druv import media

    world = picture_world(folder)

    def layer(path):
        sprite = an.图层精灵(画板=world.canvas, 编号=1, 图标字典=icon_record(an, path))
        sprite.塑造("a", icon_record(an, path), 1)
        icons = an.列表()
        sprite.渲染到屏幕(0.5, world.screen, icons)
        return len(icons)

    entries = {
        "_loadable_size": lambda path: mix._loadable_size(path),
        "component": lambda path: mix.游戏组件(path),
        "window icon": lambda path: world.screen.设置图标(path),
        "icon": lambda path: icon_of(world, path),
        "thumbnail": lambda path: mix.get_thumbnail(path, 60)[0],
        "media helper": lambda path: media.抓取图片(path),
        "layer sprite": layer,
    }
    seen = []
    for name in names:
        path = os.path.join(folder, name)
        for entry, work in entries.items():
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                try:
                    result = repr(work(path))
                except Exception as e:
                    result = f"{type(e).__name__}: {e}"
            seen.append([name, entry, result, out.getvalue()])
    return seen


# What an entry point that scales, turns or makes a picture does with the
# picture at `path`, `arg` being the case's own value (a ratio, an angle, a
# height) -> what it made.

def open_dialog_list(world, path, arg):
    import pygame

    import druv.mix as mix
    lst = mix.IconSelectionList(pygame.Rect(0, 0, 400, 300), [os.path.basename(path)], world.screen.ui_manager,
                                current_directory=world.folder)
    settle(lst)
    return lst.item_list[0]["image_element"]


def cloud_column(world, path, arg):
    import pygame

    import druv.mix as mix
    lst = mix.StateButtonList(pygame.Rect(0, 0, 400, 300), world.screen.ui_manager, current_directory=world.folder,
                              thumb_by_id=True)
    lst.set_state_item_list([("素材", os.path.splitext(os.path.basename(path))[0])], button_name="打开")
    settle(lst)
    return lst.item_list[0]["image_element"]


def thumbnail_cache(world, path, arg):
    import druv.mix as mix

    return mix.get_thumbnail(path, arg), mix.get_cache_size()


def component_scaled(world, path, arg):
    import druv.mix as mix

    c = mix.游戏组件(path)
    return c.缩放(arg), c.scale_ratio, c.image.get_size()


def component_turned(world, path, arg):
    import druv.mix as mix

    c = mix.游戏组件(path)
    return c.旋转(arg), c.rotate_angle, c.image.get_size()


def icon_scaled(world, path, arg):
    made = icon_of(world, path, 编号=1, 系统=True)
    made.缩放(arg, 系统=True)
    return made.scale_ratio, made.image.get_size()


def layer_sprite(world, path, arg):
    """A layer sprite whose second key is the first with `arg` over it (a
    scale or a turn): the host puts every frame's interpolated record on
    the icon."""
    an = world.animation
    first = icon_of(world, path, 编号=1, 系统=True).报告()
    last = an.字典(dict(first, **arg))
    sprite = an.图层精灵(画板=world.canvas, 编号=1, 图标字典=first)
    sprite.塑造("k", last, 2)
    icons = an.列表()
    for t in (0, 1, 2):
        sprite.渲染到屏幕(t, world.screen, icons)
    return [made.image.get_size() for made in icons]


def layer_manager(world, path, arg):
    """A one-layer material in the layer manager: its preview, then its
    composite at the scale `arg` -> what the panel called back with."""
    import pygame
    from PIL import Image

    import druv.mix as mix
    from host.board import Board

    dialog = mix.CloudDialog(pygame.Rect(0, 0, 600, 400), world.screen.ui_manager, category=False,
                             current_directory=world.folder, 画板=Board(world.screen))
    got = []
    panel = mix.LayerManagerPanel(manager=world.screen.ui_manager, current_directory=world.folder,
                                  callback=lambda *a: got.append(a), rect=dialog.relative_rect, container=dialog)
    image = Image.open(path).convert("RGBA")
    box = SimpleNamespace(x1=0, y1=0, x2=image.width, y2=image.height)
    structure = {"根目录": [{"name": "a", "image": image, "visible": True, "bbox": box}]}
    panel.image_handler = SimpleNamespace(_load_folder_structure_cache=lambda file_id: structure)
    panel.load_folder_structure("7", "长条")
    panel._set_all_visibility(True)  # the preview
    panel.make_surface(scale=arg)  # the composite at a scale
    return got


def images_from_cache_data(world, path, arg):
    """A host's image list in plain values, whose size `arg` claims what no
    pixel fills."""
    import druv.mix as mix

    try:
        return mix.ImageHandler(world.folder).images_from_cache_data(
            {"images_data": [{"mode": "RGBA", "size": tuple(arg), "pixels": []}]})
    except ValueError as e:
        print("refused:", e)
        return None


SHAPERS = {shaper.__name__.replace("_", " "): shaper for shaper in (
    open_dialog_list, cloud_column, thumbnail_cache, component_scaled, component_turned, icon_scaled, layer_sprite,
    layer_manager, images_from_cache_data)}


def extreme_shape(entry, path, arg, cap):
    """The SHAPERS entry on the picture at `path`, the address space capped
    at `cap` bytes -> peak_of it."""
    resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
    world = picture_world(os.path.dirname(path))
    return peak_of(lambda: SHAPERS[entry](world, path, arg))


def far_positions(positions):
    """A component at each x of `positions`, then one whose origin is 2**70 turned -> for each x,
    [whether its box's left is int(x), width, height, area] or the error's
    name; and the turn's error's name (None: it raised none)."""
    import pygame

    import druv.mix as mix

    pygame.init()
    pygame.display.set_mode((100, 100))
    c = mix.游戏组件(图层=pygame.Surface((10, 4)))
    boxes = []
    for x in positions:
        c.x, c.y = x, 3
        try:
            r = c.矩形
            boxes.append([r.左 == int(x), r.宽, r.高, r.面积])
        except (ValueError, OverflowError) as e:
            boxes.append(type(e).__name__)
    c.x, c.y = 0, 0
    c.origin_x = 2**70
    try:
        c.旋转(30)
    except OverflowError as e:
        return {"boxes": boxes, "turned": type(e).__name__}
    return {"boxes": boxes, "turned": None}


def thumbnail_peak(path, points, warm=None):
    """One 60-high thumbnail of `path` on a 64 × 64 display, once one of
    `warm` (if given) has loaded the libraries -> the bytes it added to the
    peak, its [card's size, width, height] (None for no card), the card's
    colours at `points`, and the cache's size."""
    import pygame

    import druv.mix as mix

    pygame.display.init()
    pygame.display.set_mode((64, 64))
    if warm is not None:
        mix.get_thumbnail(warm, 60)
    made = []
    growth = peak_of(lambda: made.extend(mix.get_thumbnail(path, 60)))["growth"]
    surface, width, height = made
    return {"growth": growth, "made": [surface and surface.get_size(), width, height],
            "colours": [surface.get_at(point)[:3] for point in points] if surface else None,
            "cached": mix.get_cache_size()}


# -- the door's workers ---------------------------------------------------------------


def door_workers():
    """The pids of this process's picture door workers."""
    pids = []
    for task in os.listdir("/proc/self/task"):
        with open(f"/proc/self/task/{task}/children") as f:
            for pid in f.read().split():
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as command:
                        if b"_picture_worker.py" in command.read():
                            pids.append(int(pid))
                except OSError:
                    pass
    return sorted(pids)


def _ended(pid):
    """Whether the process has ended (a zombie not yet reaped included)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            return "\nState:\tZ" in f.read()
    except FileNotFoundError:
        return True


def _loaded(path):
    """What loading the picture into a component gives -> its size, or the
    loader's error."""
    import pygame

    import druv.mix as mix

    try:
        return list(mix.游戏组件(path).origin_image.get_size())
    except pygame.error as e:
        return str(e)


def _while_loading(path, act):
    """Loads the picture on a thread, and meanwhile, once the load has
    begun, act(worker pids) -> what the load gave."""
    import threading
    import time

    got = []
    loading = threading.Thread(target=lambda: got.append(_loaded(path)))
    loading.start()
    time.sleep(0.5)  # the decoding takes seconds: the act falls inside the load
    act(door_workers())
    loading.join(60)
    return got[0] if got else "still loading"


def worker_ends(good, slow, stop):
    """A worker ended between pictures, one ended while it decodes (killed,
    or stopped until its deadline: `stop`), then the next picture -> what
    each load gave, and whether the workers were replaced."""
    import signal
    import time

    import pygame

    import druv.mix as mix

    pygame.display.init()
    pygame.display.set_mode((64, 64))
    mix._PICTURE_SECONDS = 1
    first = _loaded(good)
    before = door_workers()
    for pid in before:
        os.kill(pid, signal.SIGKILL)
    while not all(_ended(pid) for pid in before):  # ended before the next picture comes
        time.sleep(0.01)
    between = _loaded(good)
    ended = _while_loading(slow, lambda pids: [os.kill(pid, signal.SIGSTOP if stop else signal.SIGKILL) for pid in pids])
    after = _loaded(good)
    return {"loads": [first, between, ended, after], "replaced": not set(before) & set(door_workers())}


def overran_twice(slow, good, ignore_children=False):
    """A picture whose decoding overruns, asked for twice with a good one
    between (which starts a worker), in a host that ignores SIGCHLD where
    `ignore_children` -> both refusals, and whether the second ended the
    worker the good picture started."""
    import signal

    import pygame

    if ignore_children:
        signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    pygame.display.init()
    pygame.display.set_mode((64, 64))
    first = _loaded(slow)
    _loaded(good)
    workers = door_workers()
    second = _loaded(slow)
    return {"refusals": [first, second], "kept": bool(workers) and door_workers() == workers}


def _display():
    import pygame

    pygame.display.init()
    pygame.display.set_mode((64, 64))


def small_after_kept_frames(folder, gif, small, playing, limit):
    """`playing` icons of the animated `gif`, each showing a later frame
    (the worker keeps each one open for the frames after), then the pixel
    limit set to `limit` -> what loading the `small` picture gives."""
    from PIL import Image

    world = picture_world(folder)
    icons = [world.animation.图标(world.animation.字典({"文件": gif}), world.canvas) for _ in range(playing)]
    shown = [icon.更新内容(0, 0.15) for icon in icons]
    Image.MAX_IMAGE_PIXELS = limit
    return {"shown": shown, "small": _loaded(small)}


def caller_file_kept(path):
    """A caller's buffered file object, read a little, then loaded as a
    picture or sized -> what it gave, where the file is after, and how many
    bytes it reads from there to its end."""
    import druv.mix as mix

    _display()
    seen = {}
    for name, use in (("loaded", lambda f: mix.游戏组件(f).origin_image.get_size()), ("sized", mix._loadable_size)):
        with open(path, "rb") as f:
            f.read(10)
            seen[name] = [list(use(f)), f.tell(), len(f.read())]
    return seen


def stalled_worker(good):
    """The worker stopped (SIGSTOP) while it is idle: the next picture is
    asked of it -> what that load and the next give, and whether the
    stopped worker was replaced."""
    import signal

    import druv.mix as mix

    _display()
    mix._PICTURE_SECONDS = 1
    first = _loaded(good)
    stopped = door_workers()
    for pid in stopped:
        os.kill(pid, signal.SIGSTOP)
    loads = [first, _loaded(good), _loaded(good)]
    left = [pid for pid in stopped if not _ended(pid)]
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    return {"loads": loads, "replaced": not left and bool(door_workers())}


def killed_while_idle(good, rounds):
    """Workers killed while idle, now and then, without waiting for them to
    end -> every load's outcome that was not the picture."""
    import signal

    _display()
    wrong = []
    for i in range(rounds):
        if i % 4 == 3:
            for pid in door_workers():
                os.kill(pid, signal.SIGKILL)
        got = _loaded(good)
        if got != [40, 20]:
            wrong.append(got)
    return wrong


def forked_then_ends(good):
    """Opens a picture, forks a child that outlives it, says the workers'
    and the child's pids, then ends."""
    _display()
    _loaded(good)
    _fork_and_end(door_workers())


def _fork_and_end(workers):
    """Forks a child that outlives this process, says the `workers`' pids
    and the child's, then ends at once."""
    import time

    child = os.fork()
    if child == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)  # the host's output ends with the host
        time.sleep(120)
        os._exit(0)
    print("WORKERS", *workers, flush=True)
    print("CHILD", child, flush=True)
    os._exit(0)


def pillow_beside(folder, good):
    """Pillow and pygame imported from `folder` (where a module is named
    like one of the standard library's), placed in sys.path after the
    standard library as site packages are -> where PIL came from, and what
    loading a picture gives."""
    import sys

    at = next(i for i, p in enumerate(sys.path) if "packages" in p)
    sys.path.insert(at, folder)
    import PIL
    import pygame

    _display()
    return {"pillow": os.path.dirname(os.path.dirname(PIL.__file__)),
            "pygame": os.path.dirname(os.path.dirname(pygame.__file__)), "loaded": _loaded(good)}


def _rss(pid="self"):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:"))


def memory_after(good, refused, large, room):
    """A picture refused after its pixels' room was made, then a large
    picture loaded and let go -> the host's and the workers' memory (RSS)
    after a small picture, after the refusal and after the large one, and
    the workers' right after the large one (once a worker has answered the
    next message). A worker tidies after it answers: its memory is waited
    for to come within `room` of where it was, for a while."""
    import time

    import druv.mix as mix

    def workers():
        return sum(_rss(pid) for pid in door_workers())

    def settled(base):
        # a bound on waiting for what may never come, not on speed
        deadline = time.monotonic() + 120
        while workers() - base >= room and time.monotonic() < deadline:
            time.sleep(0.05)
        return workers()

    _display()
    _loaded(good)
    seen = {"host": [_rss()], "workers": [workers()]}
    said = _loaded(refused)
    seen["host"].append(_rss())
    seen["workers"].append(settled(seen["workers"][0]))
    made = _loaded(large)
    seen["host"].append(_rss())
    # the worker answers this after it has tidied from the large picture
    mix._loadable_size(good)
    seen["right_after"] = workers()
    seen["workers"].append(settled(seen["workers"][0]))
    seen["loads"] = [said, made]
    return seen


def without_pixel_limit(good, limit):
    """Image.MAX_IMAGE_PIXELS set to `limit` (None, or "inf" for infinity)
    -> what loading the picture gives, and its size."""
    import druv.mix as mix
    from PIL import Image

    _display()
    Image.MAX_IMAGE_PIXELS = float(limit) if limit else None
    return {"loaded": _loaded(good), "sized": list(mix._loadable_size(good))}


def without_interpreter(good):
    """sys.executable names no interpreter when the first picture comes ->
    what the load gives."""
    import sys

    import pygame

    pygame.display.init()
    pygame.display.set_mode((64, 64))
    sys.executable = ""
    return _loaded(good)


def forked(good):
    """A host forks after its first picture: the child opens pictures with
    workers of its own -> (what the child loaded, its exit status, what the
    parent loads after)."""
    import pygame

    pygame.display.init()
    pygame.display.set_mode((64, 64))
    _loaded(good)
    read, write = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(read)
        os.write(write, repr(_loaded(good)).encode())
        os._exit(0)
    os.close(write)
    with os.fdopen(read, "rb") as f:
        said = f.read().decode()
    _, status = os.waitpid(child, 0)
    return {"child": said, "status": status, "parent": _loaded(good)}


def worker_then_wait(good):
    """Opens a picture, says its workers' pids, then waits to be killed."""
    import sys
    import time

    import pygame

    pygame.display.init()
    pygame.display.set_mode((64, 64))
    _loaded(good)
    print("WORKERS", *door_workers(), flush=True)
    sys.stdin.read()
    time.sleep(60)


def _host_started():
    """pygame started as a host starts it, then a display (without the
    screen's window icon, which is a picture): the door's first worker is
    begun meanwhile."""
    import druv.mix as mix

    mix.开始游戏()
    _display()


def _no_interpreter_from_now():
    """No worker can be started from here on: a picture opens only with a
    worker that was started before."""
    import sys

    sys.executable = ""


def started_ahead(good):
    """A host starts, then no worker can start any more -> how many workers
    its start began, what its first picture gives, and whether that
    picture was decoded by a worker begun before it."""
    _host_started()
    ahead = door_workers()
    _no_interpreter_from_now()
    loaded = _loaded(good)
    return {"ahead": len(ahead), "loaded": loaded, "same": bool(ahead) and door_workers() == ahead}


def spare_while_a_thread_decodes(good, slow):
    """A host's first picture, then a thread decoding a slow picture, and
    meanwhile no worker can start any more -> what a picture the main
    thread asks for meanwhile gives, and what the thread's gave."""
    import threading
    import time

    import druv.mix as mix

    _host_started()
    mix._PICTURE_SECONDS = 2
    first = _loaded(good)
    got = []
    decoding = threading.Thread(target=lambda: got.append(_loaded(slow)))
    before = door_workers()
    decoding.start()
    # the thread's worker is busy once its picture is sent; a bound on
    # waiting for a spare that may never come, not on speed
    deadline = time.monotonic() + 120
    while len(door_workers()) <= len(before) and decoding.is_alive() and time.monotonic() < deadline:
        time.sleep(0.01)
    _no_interpreter_from_now()
    meanwhile = _loaded(good)
    decoding.join(60)
    return {"first": first, "meanwhile": meanwhile, "slow refused": bool(got) and "not loaded" in got[0]}


def started_then_forks_and_ends(good):
    """A host starts (its first worker begun, not yet ready), forks a
    child that outlives it, says the workers' and the child's pids, then
    ends at once."""
    _host_started()
    _fork_and_end(door_workers())


def forked_after_start(good):
    """A host starts, forks before its first picture; the child opens a
    picture, then the parent -> what each loaded, whether the child's
    workers were its own, and whether the parent's picture was decoded by
    the worker its start began."""
    import json

    _host_started()
    ahead = door_workers()
    read, write = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(read)
        loaded = _loaded(good)
        own = door_workers()
        os.write(write, json.dumps({"loaded": loaded, "own": bool(own) and not set(own) & set(ahead)}).encode())
        os._exit(0)
    os.close(write)
    with os.fdopen(read, "rb") as f:
        said = json.loads(f.read().decode() or "null")
    os.waitpid(child, 0)
    _no_interpreter_from_now()
    loaded = _loaded(good)
    return {"child": said, "parent": loaded, "same": bool(ahead) and door_workers() == ahead}


def list_while_workers_start(folder, good, slow, names):
    """A host's worker busy on a thread's slow picture, and every worker
    begun from then on slow to start (its interpreter waits 3 s first):
    the open dialog's list of the pictures `names` in `folder` is made ->
    how many of its rows the frame that made it left for later, how many
    show a thumbnail once it settles, and what it said."""
    import stat
    import sys
    import threading
    import time

    import druv.mix as mix

    mix.开始游戏()
    world = picture_world(folder)
    mix._PICTURE_SECONDS = 2
    _loaded(good)
    slow_start = os.path.join(folder, "slow-python")
    with open(slow_start, "w") as f:
        f.write(f"#!/bin/sh\nsleep 3\nexec {sys.executable} \"$@\"\n")
    os.chmod(slow_start, os.stat(slow_start).st_mode | stat.S_IXUSR)
    before = door_workers()
    sys.executable = slow_start
    decoding = threading.Thread(target=lambda: _loaded(slow))
    decoding.start()
    deadline = time.monotonic() + 120  # a bound on waiting for the spare, not on speed
    while len(door_workers()) <= len(before) and time.monotonic() < deadline:
        time.sleep(0.01)
    said = io.StringIO()
    with contextlib.redirect_stdout(said):
        lst = mix.IconSelectionList(world.screen.ui_manager.get_root_container().get_rect(), names,
                                    world.screen.ui_manager, current_directory=folder)
        work = getattr(lst, "_thumb_work", None)
        left = len(work["waiting"]) if work is not None else 0
        settle(lst)
    decoding.join(60)
    return {"left for later": left, "shown": sum(row.get("image_element") is not None for row in lst.item_list),
            "said": said.getvalue()}


# -- the door's bounds ---------------------------------------------------------------


def loaded_in_turn(steps, limit=0, seconds=None):
    """Steps in turn: ["load", path] loads a picture, ["overwrite", path,
    source] writes the source's bytes over the file in place (its length
    kept); with Image.MAX_IMAGE_PIXELS at `limit` (0 leaves it) and
    _PICTURE_SECONDS at `seconds` -> what each load gave, and the processor
    seconds the workers that ended took."""
    import resource

    import druv.mix as mix
    from PIL import Image

    _display()
    if limit:
        Image.MAX_IMAGE_PIXELS = limit
    if seconds is not None:
        mix._PICTURE_SECONDS = seconds
    got = []
    for step in steps:
        if step[0] == "load":
            got.append(_loaded(step[1]))
        else:
            with open(step[2], "rb") as source, open(step[1], "r+b") as target:
                target.write(source.read())
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return {"loads": got, "cpu": used.ru_utime + used.ru_stime}


def swapped_to_fifo(folder):
    """A picture's name swapped to a FIFO after the door looked at it and
    before it opens it -> what the load gives."""
    import druv.mix as mix

    _display()
    name, fifo = os.path.join(folder, "swapped.png"), os.path.join(folder, "fifo")
    os.mkfifo(fifo)
    real_open = os.open

    def open_swapped(path, *args, **kwargs):
        if path == name:
            os.replace(fifo, name)
        return real_open(path, *args, **kwargs)

    os.open = open_swapped
    try:
        return _loaded(name)
    finally:
        os.open = real_open
        del mix


def fifo_writer_waiting(fifo):
    """A writer waits to open the FIFO while it is asked for as a picture
    -> what the load gave, and whether the writer was let through."""
    import threading

    _display()
    writer = threading.Thread(target=lambda: os.close(os.open(fifo, os.O_WRONLY)), daemon=True)
    writer.start()
    said = _loaded(fifo)
    writer.join(2)  # a writer let through by an open goes on at once
    released = not writer.is_alive()
    if not released:
        os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
        writer.join()
    return {"said": said, "released": released}


class Endless:
    """A file object whose bytes never end (no file under it)."""

    def __init__(self):
        self.at = 0

    def read(self, size=-1):
        size = 1 << 20 if size is None or size < 0 else size
        self.at += size
        return bytes(size)

    def seek(self, at, whence=0):
        self.at = at
        return at

    def tell(self):
        return self.at


def endless_file_object():
    """A file object without end loaded as a picture -> what the load gives."""
    _display()
    return _loaded(Endless())


def gif_frame_reached(path, limit, frame):
    """The GIF's frames with Image.MAX_IMAGE_PIXELS at `limit`, gone to
    `frame` at once -> what loading that frame gives."""
    import druv.mix as mix
    from PIL import Image

    _display()
    Image.MAX_IMAGE_PIXELS = limit
    frames = mix._picture_frames(path)
    try:
        frames.seek(frame)
        frames.load()
        return list(frames.size)
    except ValueError as e:
        return str(e)
    finally:
        frames.close()


if __name__ == "__main__":
    scenario_main(sized_before_decoded, special_files, extreme_shape, far_positions, thumbnail_peak, worker_ends,
                  overran_twice, without_interpreter, forked, worker_then_wait, caller_file_kept, stalled_worker,
                  killed_while_idle, forked_then_ends, pillow_beside, memory_after, without_pixel_limit,
                  loaded_in_turn, swapped_to_fifo, fifo_writer_waiting, endless_file_object, gif_frame_reached,
                  small_after_kept_frames, started_ahead, spare_while_a_thread_decodes,
                  started_then_forks_and_ends, forked_after_start, list_while_workers_start)
