"""How mix and animation come into being, and what their namespaces hold."""
import collections
import importlib
import sys

import pygame
import pytest
from helpers import RUNNERS
from helpers.processes import run_scenario

RUNNER = RUNNERS / "startup_runner.py"


def fresh(name, arguments=None, **kwargs):
    """The startup_runner scenario `name`, run in a fresh interpreter -> what
    it returned."""
    said, _ = run_scenario(RUNNER, name, arguments or {}, **kwargs)
    return said


def test_second_import_gives_the_same_module_and_keeps_the_cache(mix, animation):
    import druv.mix as again

    assert again is mix
    assert sys.modules["mix"] is mix and sys.modules["animation"] is animation
    mix.thumbnail_cache["probe"] = 1
    try:
        # A new import of the package entry runs the create step again and
        # gets the held module back; the body does not run a second time.
        del sys.modules["druv.mix"]
        assert importlib.import_module("druv.mix") is mix
        assert mix.thumbnail_cache["probe"] == 1
    finally:
        sys.modules["druv.mix"] = mix
        mix.thumbnail_cache.pop("probe", None)


# Each kind of picture the door opens, as Pillow writes it, under each of
# its suffixes: the picture suffixes a host offers are these and no others.
DOOR_KINDS = [("PNG", ".png"), ("JPEG", ".jpg"), ("JPEG", ".jpeg"), ("BMP", ".bmp"), ("GIF", ".gif"),
              ("TIFF", ".tif"), ("TIFF", ".tiff"), ("WEBP", ".webp"), ("TGA", ".tga")]


@pytest.mark.parametrize("kind, suffix", DOOR_KINDS)
def test_the_offered_picture_suffixes_are_the_kinds_the_door_opens(mix, display, tmp_path, kind, suffix):
    from PIL import Image

    path = tmp_path / f"picture{suffix}"
    Image.new("RGB", (3, 2), (10, 20, 30)).save(path, kind)
    assert mix.游戏组件(图片路径=str(path)).image.get_size() == (3, 2)
    assert suffix in mix.图片文件后缀
    assert mix.图片文件后缀 <= {s for _, s in DOOR_KINDS}


def test_constants(mix):
    assert mix.MAX_CACHE_SIZE == 100
    assert isinstance(mix.thumbnail_cache, collections.OrderedDict)
    assert mix.SUPPORTED_IMAGE_EXTS == {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tga"}
    assert len(mix.音频文件后缀) == 10 and {".ape", ".alac", ".wav"} <= mix.音频文件后缀
    assert len(mix.视频文件后缀) == 9 and {".wmv", ".flv", ".m3u8"} <= mix.视频文件后缀
    assert len(mix.图片文件后缀) == 9 and ".webp" in mix.图片文件后缀
    assert ".tga" in mix.SUPPORTED_IMAGE_EXTS and ".webp" not in mix.SUPPORTED_IMAGE_EXTS
    ids = [mix.CATEGORY_LOAD_COMPLETE, mix.NETWORK_REQUEST_ERROR, mix.THUMB_LOAD_COMPLETE, mix.SAVE_IMAGE_COMPLETE]
    assert ids == [pygame.USEREVENT + i for i in (1, 2, 3, 4)]
    assert mix.pygame_Rect is pygame.Rect
    assert mix.__test__ == {} and mix.__doc__ is None
    assert mix.__builtins__ is __builtins__ or mix.__builtins__.__name__ == "builtins"


def test_star_import_contents(mix):
    ns = {}
    exec("from druv.mix import *", ns)
    for name in ("游戏组件", "thumbnail_cache", "os", "pygame_Rect", "字典", "pygame_gui", "K_a", "Rect", "urlparse"):
        assert name in ns, name
    assert ns["thumbnail_cache"] is mix.thumbnail_cache
    assert ns["K_a"] == pygame.K_a
    assert "__test__" not in ns or ns["__test__"] is not mix.__test__


def test_imaging_names_come_at_their_steps(mix):
    # A name keeps the place where the body first bound it.
    order = list(vars(mix))
    steps = ["游戏字体", "render_video", "draw_bar_heights", "阅读结构化文档", "RectDrawableShape", "List",
             "thumbnail_cache", "SUPPORTED_IMAGE_EXTS", "MAX_CACHE_SIZE", "get_thumbnail", "clear_thumbnail_cache",
             "get_cache_size", "set_max_cache_size", "cleanup_old_cache", "ImageHandler", "IconSelectionList"]
    places = [order.index(name) for name in steps]
    assert places == sorted(places), [name for _, name in sorted(zip(places, steps))]


# Each module's body in order: the names its steps bind first (a name keeps
# the place where the body first bound it). media's and pygame.locals' names
# stand for the two star imports; mix's names for animation's.
BODY = {
    "mix": [
        "os", "pygame_gui", "union_cast_handler", "urlparse", "requests", "zipfile", "io", "Path", "PSDImage", "Image",
        "traceback", "OrderedDict", "pickle", "UIPanel", "UIButton", "UISelectionList", "UIImage", "UILabel",
        "ObjectID", "UIElement", "IContainerLikeInterface", "游戏矩形", "get_image_bit_depth", "游戏组件", "开始游戏",
        "结束游戏", "theme_file", "CustomManager", "K_a", "Rect", "游戏屏幕", "窗口", "窗口部件", "窗口按钮", "窗口标签",
        "窗口输入框", "窗口文本框", "窗口列表", "游戏事件", "游戏字体", "render_video", "draw_bar_heights", "阅读结构化文档",
        "RectDrawableShape", "UIContainer", "UIVerticalScrollBar", "Coordinate", "RectLike", "IUIManagerInterface",
        "IUIElementInterface", "IColourGradientInterface", "IGUIFontInterface", "Union", "Tuple", "Dict", "Iterable",
        "Callable", "Optional", "Any", "List", "thumbnail_cache", "SUPPORTED_IMAGE_EXTS", "MAX_CACHE_SIZE",
        "get_thumbnail", "clear_thumbnail_cache", "get_cache_size", "set_max_cache_size", "cleanup_old_cache",
        "ImageHandler", "IconSelectionList", "CustomFileDialog", "DoubleClickFileDialog", "SaveFileDialog", "文件保存器",
        "音频文件后缀", "视频文件后缀", "图片文件后缀", "文件管理器", "游戏面板", "异步加载器", "云库管理器", "游戏输入框",
        "游戏按钮", "游戏文本", "游戏标签", "threading", "queue", "pygame", "pygame_Rect", "UITextEntryLine",
        "CATEGORY_LOAD_COMPLETE", "NETWORK_REQUEST_ERROR", "THUMB_LOAD_COMPLETE", "SAVE_IMAGE_COMPLETE", "make_request",
        "CloudDialog", "StateButtonList", "LayerManagerPanel", "分镜配置框", "素材生成框", "__test__",
    ],
    "animation": [
        "numpy", "os", "游戏组件", "素材生成框", "联合按钮", "游戏列表", "druv_current_directory", "转相对路径", "右键菜单",
        "图标状态", "图标", "坐标输入框", "通用输入框", "下拉选项输入框", "字体输入框", "图层精灵", "提取画板纯动作", "提取画板纯组合",
        "键转动作名", "获得分镜专属标志", "计算时间权重", "calc_audio_bar_heights", "detect_pauses_and_subclauses",
        "获取所有角色", "获取分镜主角", "朗读声音", "朗读文本", "获得媒体纯文件名", "生成全部声音", "生成指定声音", "__test__",
    ],
}


@pytest.mark.slow
@pytest.mark.parametrize("module", BODY)
def test_the_body_binds_every_step_in_order(module):
    # the order the body left, in a fresh interpreter: tests here rebind names
    order = fresh("body_order", {"module": module})
    steps = BODY[module]
    missing = [name for name in steps if name not in order]
    assert not missing, missing
    places = [order.index(name) for name in steps]
    assert places == sorted(places), [name for _, name in sorted(zip(places, steps))]


def test_identities(mix):
    for obj, qualname in [
        (mix.theme_file, "theme_file"),
        (mix.游戏组件.移动, "游戏组件.移动"),
        (mix.游戏矩形.set_scale_ratio, "游戏矩形.set_scale_ratio"),
        (mix.CustomManager.set_focus_set, "CustomManager.set_focus_set"),
        (mix.游戏组件, "游戏组件"),
    ]:
        assert obj.__module__ == "mix"
        assert obj.__qualname__ == qualname
    with pytest.raises(AttributeError):
        mix.游戏矩形(0, 10, 0, 5).宽 = 3


@pytest.mark.slow
def test_plain_name_entry_is_left_alone_when_taken():
    assert fresh("plain_name_taken") == {"mix left alone": True, "animation": True}


@pytest.mark.slow
def test_import_starts_nothing_and_fixes_the_start_directory(tmp_path):
    other = tmp_path / "elsewhere"
    other.mkdir()
    assert fresh("import_effects", {"elsewhere": str(other)}, cwd=tmp_path) == {
        "display open": False, "threads": 1, "window position set": False, "start directory kept": True,
        "relative path": "x/y.png", "shares mix's": True, "own empty __test__": True, "mix's names missing": [],
    }


@pytest.mark.slow
def test_media_runs_first_and_later_bindings_win(host_package):
    root = host_package(
        """
        import sys
        from pygame_gui import UIManager  # noqa: F401  (imports pygame too)
        import pygame_gui
        from pygame_gui.elements import UIWindow

        _mix = sys.modules.get("mix")
        early = {
            "registered": _mix is not None and _mix.__name__ == "hostpkg.mix",
            "os bound": _mix is not None and "os" in vars(_mix),
            "requests loaded": "requests" in sys.modules,
            "psd_tools loaded": "psd_tools" in sys.modules,
        }
        K_a = "from media"          # also a pygame.locals name
        theme_file = "from media"   # also bound by the body
        media_only = 42
        """
    )
    assert fresh("host_media_first", env={"PYTHONPATH": str(root)}) == {
        "media saw": {"registered": True, "os bound": True, "requests loaded": False, "psd_tools loaded": False},
        "K_a is pygame's": True, "theme_file is the body's": True, "media_only": 42,
    }


@pytest.mark.slow
def test_media_without_pygame_gui_fails_then_a_retry_imports(host_package):
    root = host_package(
        """
        import sys
        from pygame_gui.elements import UIWindow
        _seen = sys.modules.get("mix")
        """
    )
    media = root / "hostpkg" / "media.py"
    assert fresh("host_import_retried", {"media": str(media)}, env={"PYTHONPATH": str(root)}) == {
        "error": "name 'pygame_gui' is not defined", "built missing": [], "later steps bound": [],
        "left registered": [], "retry": True,
    }


@pytest.mark.slow
@pytest.mark.parametrize("module", ["mix", "animation"])
def test_second_interpreter_is_refused(module):
    said = fresh("second_interpreter", {"module": module})
    assert said is not None and "ImportError" in said, "the sub-interpreter imported"
    assert "Interpreter change detected - this module can only be loaded into one interpreter per process." in said


@pytest.mark.slow
def test_a_sub_interpreter_is_refused_before_the_main_one_imports():
    """Errors would take the GIL through the main interpreter's thread states
    and wait for ever; the import is refused instead, and the main
    interpreter can still import afterwards."""
    width, lines = run_scenario(
        RUNNER, "sub_interpreter_first", {},
        # buffered: the sub-interpreter, ended at exit, then flushes its own
        # standard output, which is how Python 3.11 came to end the main
        # thread while numpy's threads kept the process alive
        env={"PYTHONUNBUFFERED": ""},
        timeout=60,
    )
    assert width == 1
    # the sub-interpreter's own output, flushed as it ends at exit
    assert lines[-1:] == ["refused: mix can only be loaded into the main interpreter, not a sub-interpreter"], lines
