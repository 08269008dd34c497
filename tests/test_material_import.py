"""ImageHandler's import of material archives: a password-protected ZIP with
a PSD becomes a layer cache and a preview PNG 100 pixels high."""
import json
import os
import pickle
import re
import subprocess
import threading
import warnings
from types import SimpleNamespace

import pytest
from PIL import Image

from helpers.processes import run_script
from helpers import RUNNERS
from helpers.psd import FLAT_MODES, member_stored_as

ROOT = "根目录"
RUNNER = RUNNERS / "material_import_runner.py"


def scenario(name, password, /, *, env=None, timeout=120, **arguments):
    """Runs material_import_runner's scenario `name` with these keyword
    arguments in a fresh interpreter, the archive reader's password set."""
    return run_script(RUNNER, name, json.dumps(arguments), env={"DRUV_MATERIAL_PASSWORD": password, **(env or {})},
                      timeout=timeout)


def import_peak(password, /, *, env=None, timeout=120, **arguments):
    """One import of the runner's import_archive in a fresh interpreter ->
    (bytes it added to the process's peak resident size, repr(result), the
    finished process)."""
    r = scenario("import_archive", password, env=env, timeout=timeout, peak=True, **arguments)
    assert r.returncode == 0, r.stderr[-3000:]
    measured = json.loads(r.stdout.splitlines()[-1])
    return measured["growth"], measured["result"], r


@pytest.fixture
def handler(mix, tmp_path):
    return mix.ImageHandler(str(tmp_path))


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, fs in os.walk(folder) for f in fs)


def summary(structure):
    """folder -> [(name, box, image size)]"""
    return {
        folder: [(r["name"], (r["bbox"].x1, r["bbox"].y1, r["bbox"].x2, r["bbox"].y2), r["image"].size)
                 for r in records]
        for folder, records in structure.items()
    }


@pytest.fixture
def material(psd_kit):
    """400 x 200: a background, nested groups, a layer past the left edge,
    a name twice in one folder and once more at the top, a hidden layer."""
    k = psd_kit
    psd = k.new(400, 200)
    k.layer(psd, "背景", (400, 200), (255, 255, 255, 255))
    role = k.group(psd, "角色")
    head = k.group(role, "头部")
    k.layer(head, "眼睛", (40, 20), (255, 0, 0, 255), left=-20, top=10)
    k.layer(role, "身体", (60, 100), (0, 255, 0, 255), left=100, top=80)
    k.layer(role, "身体", (60, 100), (0, 0, 255, 255), left=200, top=80)
    k.layer(psd, "隐藏", (30, 30), (255, 0, 255, 255), left=300, visible=False)
    k.layer(psd, "身体", (20, 20), (0, 0, 255, 255), left=350, top=150)
    return k.data(psd)


MATERIAL_CACHE = {
    "角色/头部": [("眼睛", (-20, 10, 20, 30), (40, 20))],
    "角色": [("身体", (100, 80, 160, 180), (60, 100))],
    ROOT: [("隐藏", (300, 0, 330, 30), (30, 30)), ("身体", (350, 150, 370, 170), (20, 20))],
}


def test_archive_becomes_cache_and_cropped_preview(mix, handler, tmp_path, material, material_archive,
                                                   material_password, capsys):
    archive = material_archive({"素材.psd": material})
    png = str(tmp_path / "42.png")
    assert handler.process_zip(png, archive, "42") == png
    assert capsys.readouterr().out.splitlines() == [f"✓ 成功生成PNG: {png} ", f"处理完成: {png}"]
    assert files_under(tmp_path) == ["42.png", "m.zip", os.path.join("pkl", "42.pkl"),
                                     os.path.join("zip-m.zip", "素材.psd")]

    structure = handler._load_folder_structure_cache("42")
    assert summary(structure) == MATERIAL_CACHE
    record = structure["角色"][0]
    assert list(record) == ["name", "image", "visible", "bbox"] and record["visible"] is True
    assert record["image"].mode == "RGBA" and record["image"].getpixel((30, 50)) == (0, 255, 0, 255)
    box = record["bbox"]
    assert type(box) is mix.ImageHandler.PsdBBox and (box.width, box.height) == (60, 100)

    # Scale 0.5 on a 200 x 100 canvas, cropped to the drawn layers: the eye
    # starts left of the canvas and the hidden layer is not drawn.
    preview = Image.open(png)
    assert preview.mode == "RGBA" and preview.size == (185, 85)
    assert preview.getpixel((5, 5))[0] > 200 and preview.getpixel((5, 5))[3] == 255  # eye, clipped at x = 0
    assert preview.getpixel((65, 55))[1] > 200  # the first 身体
    assert preview.getpixel((115, 55))[2] > 200  # its twin: drawn, though not cached
    assert preview.getpixel((150, 0))[3] == 0  # where the hidden layer would be


@pytest.mark.parametrize("where", ["subclass", "instance"])
def test_a_cache_writer_of_the_hosts_own_gets_pillow_images(mix, tmp_path, material, material_archive,
                                                            material_password, where):
    seen = []

    def save_to_cache(file_id, records):
        seen.extend(records)

    if where == "subclass":
        handler = type("HostHandler", (mix.ImageHandler,), {"save_to_cache": lambda self, *a: save_to_cache(*a)})(
            str(tmp_path))
    else:
        handler = mix.ImageHandler(str(tmp_path))
        handler.save_to_cache = save_to_cache
    assert handler.process_zip(str(tmp_path / "42.png"), material_archive({"m.psd": material}), "42")
    assert len(seen) == 5 and all(isinstance(r["image"], Image.Image) for r in seen)
    assert seen[1]["image"].getpixel((30, 50)) == (0, 255, 0, 255)


def test_cache_pickles_the_box_under_mix(mix, handler, tmp_path, material, material_archive, material_password):
    handler.process_zip(str(tmp_path / "42.png"), material_archive({"m.psd": material}), "42")
    raw = (tmp_path / "pkl" / "42.pkl").read_bytes()
    assert raw[:2] == b"\x80\x04" and b"\x8c\x03mix" in raw and b"ImageHandler.PsdBBox" in raw
    box = pickle.loads(raw)["角色"][0]["bbox"]
    assert (type(box).__module__, type(box).__qualname__) == ("mix", "ImageHandler.PsdBBox")
    assert vars(box) == {"x1": 100, "y1": 80, "x2": 160, "y2": 180}


@pytest.mark.parametrize("variant", ["upper-case suffix", "stored", "streamed", "not encrypted", "two PSDs"])
def test_member_variants(handler, tmp_path, psd_kit, material_archive, material_password, variant):
    def one_layer(name):
        psd = psd_kit.new(50, 100)
        psd_kit.layer(psd, name, (10, 10), left=5, top=5)
        return psd_kit.data(psd)

    members, options = {"a.psd": one_layer("甲")}, {}
    if variant == "upper-case suffix":
        members = {"note.txt": b"x", "A.PSD": one_layer("甲")}
    elif variant == "two PSDs":
        members = {"b.psd": one_layer("甲"), "a.psd": one_layer("乙")}  # zip keeps this order
    elif variant == "not encrypted":
        options = {"password": None}
    else:
        options = {variant: True}
    png = str(tmp_path / "7.png")
    assert handler.process_zip(png, material_archive(members, **options), "7") == png
    assert summary(handler._load_folder_structure_cache("7")) == {ROOT: [("甲", (5, 5, 15, 15), (10, 10))]}


def damaged(path):
    data = bytearray(open(path, "rb").read())
    data[len(data) // 2] ^= 0xFF
    open(path, "wb").write(data)
    return path


@pytest.mark.parametrize("case", ["wrong password", "no password set", "not a ZIP", "damaged data", "no PSD",
                                  "missing", "too large"])
def test_archive_failures_print_one_line_and_write_nothing(handler, tmp_path, material, material_archive,
                                                           material_password, monkeypatch, capsys, case):
    path = {
        "wrong password": lambda: material_archive({"m.psd": material}, password="other-pw"),
        "no password set": lambda: material_archive({"m.psd": material}),
        "not a ZIP": lambda: str(tmp_path / "m.zip"),
        "damaged data": lambda: damaged(material_archive({"m.psd": material}, stored=True)),
        "no PSD": lambda: material_archive({"m.txt": b"text"}),
        "missing": lambda: str(tmp_path / "gone.zip"),
        "too large": lambda: material_archive({"m.psd": material}),
    }[case]()
    if case == "not a ZIP":
        (tmp_path / "m.zip").write_text("not an archive")
    if case == "no password set":
        monkeypatch.delenv("DRUV_MATERIAL_PASSWORD")
    if case == "too large":
        monkeypatch.setenv("DRUV_MATERIAL_MAX_BYTES", str(len(material) - 1))
    before = files_under(tmp_path)
    capsys.readouterr()

    assert handler.process_zip(str(tmp_path / "42.png"), path, "42") is None
    out, err = capsys.readouterr()
    expected = {"wrong password": "ZIP密码错误: ", "no password set": "ZIP密码错误: ", "not a ZIP": "ZIP文件损坏: ",
                "damaged data": "ZIP文件损坏: "}.get(case)
    assert out.splitlines() == ([expected + path] if expected else [])
    trace = {"missing": "FileNotFoundError", "too large": "(DRUV_MATERIAL_MAX_BYTES)"}.get(case)
    assert (trace in err) if trace else err == ""
    assert files_under(tmp_path) == before
    assert material_password not in out + err


def test_a_cache_folder_that_is_gone(handler, tmp_path, material, material_archive, material_password, capsys):
    import shutil

    shutil.rmtree(tmp_path / "pkl")  # where the layer images would wait, too: they stay in memory
    png = str(tmp_path / "42.png")
    assert handler.process_zip(png, material_archive({"m.psd": material}), "42") is None
    assert capsys.readouterr().out.splitlines()[-1].startswith("文件夹结构缓存保存失败: ")
    assert not os.path.exists(png)


def test_nothing_visible_is_a_failure(handler, tmp_path, psd_kit, material_archive, material_password, capsys):
    psd = psd_kit.new(100, 100)
    psd_kit.layer(psd, "背景", (100, 100), (255, 255, 255, 255))
    psd_kit.layer(psd, "隐藏", (10, 10), visible=False)
    group = psd_kit.group(psd, "关着的组", visible=False)
    psd_kit.layer(group, "组里的", (10, 10))
    archive = material_archive({"m.psd": psd_kit.data(psd)})
    assert handler.process_zip(str(tmp_path / "1.png"), archive, "1") is None
    assert capsys.readouterr().out.splitlines() == ["没有找到任何可见图层可以合并"]
    assert not (tmp_path / "1.png").exists() and os.listdir(tmp_path / "pkl") == []


def test_scaling_keeps_layers_below_one_pixel(handler, tmp_path, psd_kit, material_archive, material_password,
                                              capsys):
    # 1000 x 2000: scale 0.05, a 50 x 100 canvas
    psd = psd_kit.new(1000, 2000)
    psd_kit.layer(psd, "小", (20, 20), left=10, top=20)  # box (0, 1, 1, 2) in the preview
    psd_kit.layer(psd, "更小", (10, 10), (0, 0, 255, 255), left=500, top=1000)  # 0.5 px: kept at 1
    png = str(tmp_path / "3.png")
    assert handler.process_zip(png, material_archive({"m.psd": psd_kit.data(psd)}), "3") == png
    assert capsys.readouterr().out.splitlines()[0] == "  - 未找到名为'背景'的图层，将保持原样处理"
    preview = Image.open(png)
    assert preview.size == (26, 50)
    assert preview.getpixel((0, 0))[3] > 0 and preview.getpixel((25, 49))[3] > 0


@pytest.mark.parametrize("step", ["resize", "composite"])
def test_a_layer_that_fails_for_the_preview(handler, tmp_path, psd_kit, material_archive, material_password,
                                            monkeypatch, capsys, step):
    from psd_tools.api.layers import Layer

    psd = psd_kit.new(200, 200)  # scale 0.5
    psd_kit.layer(psd, "好", (20, 20), left=0, top=0)
    psd_kit.layer(psd, "坏", (30, 30), (0, 255, 0, 255), left=100, top=100)
    psd_kit.layer(psd, "也好", (20, 20), (0, 0, 255, 255), left=180, top=180)
    archive = material_archive({"m.psd": psd_kit.data(psd)})
    if step == "resize":
        resize = Image.Image.resize

        def failing_resize(image, size, *args, **kwargs):
            if image.size == (30, 30):
                raise ValueError("no resize today")
            return resize(image, size, *args, **kwargs)

        monkeypatch.setattr(Image.Image, "resize", failing_resize)
    else:
        composite = Layer.composite

        def failing_composite(layer, *args, **kwargs):
            if layer.name == "坏":
                raise ValueError("no composite today")
            return composite(layer, *args, **kwargs)

        monkeypatch.setattr(Layer, "composite", failing_composite)
    png = str(tmp_path / "6.png")
    result = handler.process_zip(png, archive, "6")
    out, err = capsys.readouterr()
    assert f"处理图层失败 坏: no {step} today" in out.splitlines()
    if step == "resize":
        # left out of the preview only: the other two span it, the cache keeps all three
        assert result == png and Image.open(png).size == (100, 100)
        assert Image.open(png).getpixel((60, 60))[3] == 0
        assert [r["name"] for r in handler._load_folder_structure_cache("6")[ROOT]] == ["好", "坏", "也好"]
    else:
        # the cache would lack the layer for good: the import fails and writes nothing
        assert result is None and err.count("ValueError: no composite today") == 2  # two stack traces
        assert not os.path.exists(png) and os.listdir(tmp_path / "pkl") == []


def test_reimport_adds_only_new_names(handler, tmp_path, material, psd_kit, material_archive,
                                      material_password):
    png = str(tmp_path / "42.png")
    handler.process_zip(png, material_archive({"m.psd": material}, name="one.zip"), "42")
    first = handler._load_folder_structure_cache("42")
    handler.process_zip(png, material_archive({"m.psd": material}, name="again.zip"), "42")
    assert summary(handler._load_folder_structure_cache("42")) == MATERIAL_CACHE

    psd = psd_kit.new(400, 200)
    role = psd_kit.group(psd, "角色")
    psd_kit.layer(role, "身体", (5, 5), (9, 9, 9, 255))  # a name the folder has
    psd_kit.layer(role, "手", (8, 8), left=1, top=2)
    psd_kit.layer(psd_kit.group(psd, "服装"), "帽子", (6, 6))
    handler.process_zip(png, material_archive({"m.psd": psd_kit.data(psd)}, name="two.zip"), "42")
    after = handler._load_folder_structure_cache("42")
    assert list(after) == ["角色/头部", "角色", ROOT, "服装"]
    assert summary(after)["角色"] == [("身体", (100, 80, 160, 180), (60, 100)), ("手", (1, 2, 9, 10), (8, 8))]
    assert after["角色"][0]["image"].tobytes() == first["角色"][0]["image"].tobytes()


@pytest.mark.parametrize("content", [b"not a pickle", "planted", pickle.dumps(["a", "list"])])
def test_unreadable_cache_is_left_alone(handler, tmp_path, material, material_archive, material_password,
                                       capsys, content):
    class Planted:
        def __reduce__(self):
            return (os.mkdir, (str(tmp_path / "ran"),))

    if content == "planted":
        content = pickle.dumps({ROOT: [Planted()]})
    cache = tmp_path / "pkl" / "42.pkl"
    cache.write_bytes(content)
    assert handler.process_zip(str(tmp_path / "42.png"), material_archive({"m.psd": material}), "42") is None
    assert "文件夹结构缓存加载失败: " in capsys.readouterr().out
    assert cache.read_bytes() == content and not (tmp_path / "42.png").exists()
    assert not (tmp_path / "ran").exists()


@pytest.mark.parametrize("file_id", ["../evil", "a/b", "/abs", "..", ".", "", "c:x", "a\\b", "a\0b"])
def test_file_ids_that_are_not_plain_names_are_refused(handler, tmp_path, material, material_archive,
                                                      material_password, capsys, file_id):
    with pytest.raises(ValueError, match="not a plain file id"):
        handler.structure_cache_file(file_id)
    archive = material_archive({"m.psd": material})
    before = files_under(tmp_path)
    assert handler.process_zip(str(tmp_path / "x.png"), archive, file_id) is None
    assert "not a plain file id" in capsys.readouterr().err
    assert files_under(tmp_path) == before


def test_psd_in_memory_without_file_id_writes_the_preview_only(handler, tmp_path, material):
    import io

    png = str(tmp_path / "p.png")
    assert handler.process_psd_in_memory(io.BytesIO(material), png) == png
    assert Image.open(png).size == (185, 85) and os.listdir(tmp_path / "pkl") == []


def test_merges_of_one_file_id_wait_for_each_other(mix, tmp_path):
    # The first merge pauses inside its loop until the second has finished or
    # half a second has passed; the second must wait for the first, so both
    # records survive.
    inside, second_done = threading.Event(), threading.Event()

    def slow_records():
        yield {"name": "甲"}
        inside.set()
        second_done.wait(0.5)
        yield {"name": "乙"}

    first = threading.Thread(target=mix.ImageHandler(str(tmp_path)).save_to_cache, args=("5", slow_records()))
    first.start()
    assert inside.wait(10)
    mix.ImageHandler(str(tmp_path)).save_to_cache("5_other", [{"name": "丙"}])
    second_done.set()
    first.join(10)
    assert not first.is_alive()
    names = [r["name"] for r in mix.ImageHandler(str(tmp_path))._load_folder_structure_cache("5")[ROOT]]
    assert sorted(names) == ["丙", "乙", "甲"]


class FakeGroup(list):
    def __init__(self, children, visible=True):
        super().__init__(children)
        self.visible = visible

    def is_group(self):
        return True

    def is_visible(self):
        return self.visible


def leaf(box, visible=True):
    return SimpleNamespace(is_group=lambda: False, bbox=box, is_visible=lambda: visible)


def edges(box):
    return box.x1, box.y1, box.x2, box.y2


@pytest.mark.parametrize("layer, scale, expected", [
    (leaf((10, 20, 30, 40)), 0.05, (0, 1, 1, 2)),
    (leaf((-37, 15, 600, 1079)), 100 / 1080, (-3, 1, 55, 99)),
    (leaf((1, 2, 3, 4)), 1, (1, 2, 3, 4)),
    (FakeGroup([leaf((0, 0, 10, 10)), leaf((5, 5, 20, 30)), leaf((-50, -50, 99, 99), visible=False)]), 0.5,
     (0, 0, 10, 15)),
    (FakeGroup([FakeGroup([leaf((4, 4, 8, 8))]), leaf((2, 6, 3, 9))]), 1, (2, 4, 8, 9)),
    (FakeGroup([leaf((5, 5, 9, 9), visible=False)]), 0.5, (0, 0, 0, 0)),
])
def test_bounding_boxes(handler, layer, scale, expected):
    assert edges(handler.get_bounding_box(layer, scale)) == expected


def test_bounding_box_defaults_to_full_size(handler):
    assert edges(handler.get_bounding_box(leaf((1.9, -2.9, 3, 4)))) == (1, -2, 3, 4)
    with pytest.raises(ValueError):
        handler.get_bounding_box(leaf((1, 2, 3)))


def chain(*names, top=SimpleNamespace()):
    """A layer under groups named outermost first, below `top`."""
    parent = top
    for name in names:
        parent = SimpleNamespace(name=name, parent=parent)
    return SimpleNamespace(name="layer", parent=parent)


class Broken:
    @property
    def parent(self):
        raise RuntimeError("no parent today")


@pytest.mark.parametrize("layer, expected, message", [
    (chain("外", "内"), "外/内", False),
    (chain("外", top=None), "外", False),
    (SimpleNamespace(parent=None), ROOT, False),
    (SimpleNamespace(), ROOT, False),
    (Broken(), ROOT, True),
    (chain(7), ROOT, True),
])
def test_layer_folder_path(handler, capsys, layer, expected, message):
    assert handler._get_layer_folder_path(layer) == expected
    out = capsys.readouterr().out
    assert out.startswith("获取图层文件夹路径失败: ") == message


def test_layer_folder_path_leaves_out_the_document(handler, psd_kit):
    import io

    from psd_tools import PSDImage

    psd = psd_kit.new(20, 20)
    psd_kit.layer(psd_kit.group(psd_kit.group(psd, "外"), "内"), "a", (2, 2))
    psd_kit.layer(psd, "b", (2, 2))
    paths = {layer.name: handler._get_layer_folder_path(layer)
             for layer in PSDImage.open(io.BytesIO(psd_kit.data(psd))).descendants() if not layer.is_group()}
    assert paths == {"a": "外/内", "b": ROOT}


@pytest.mark.slow
def test_host_exit_during_an_import_is_clean(tmp_path, psd_kit, material_archive, material_password):
    import numpy

    noise = numpy.random.default_rng(3)
    psd = psd_kit.new(1200, 1200)
    for i in range(8):
        layer = psd.create_pixel_layer(Image.fromarray(noise.integers(0, 256, (600, 600, 4), numpy.uint8), "RGBA"),
                                       name=f"l{i}", top=i * 50, left=i * 50)
        layer.name = f"l{i}"
    archive = material_archive({"m.psd": psd_kit.data(psd)})
    for delay in (0.05, 0.3):
        r = scenario("exit_during_import", material_password, folder=str(tmp_path), png=str(tmp_path / "1.png"),
                     archive=archive, delay=delay)
        assert r.returncode == 0, r.stderr[-2000:]


@pytest.mark.slow
@pytest.mark.parametrize("entry", ["post_process_image", "load_from_cache"])
def test_host_exit_while_a_thread_says_a_failure_is_clean(tmp_path, material_password, entry):
    """The interpreter stops a daemon thread that is printing the line of a
    failure it caught: the process ends as its host asked, not by abort."""
    r = scenario("exit_while_reporting", material_password, folder=str(tmp_path), entry=entry)
    assert r.returncode == 0 and "terminate" not in r.stderr, r.stderr[-2000:]


# -- members read in bounded pieces: what an archive declares allocates nothing --

MB = 1 << 20
GIB = 1 << 30


def central_directory_says(path, **fields):
    """Rewrites fields of the first central-directory entry in place:
    compress_size, file_size (what the archive declares of its member)."""
    offsets = {"compress_size": 20, "file_size": 24}
    data = bytearray(open(path, "rb").read())
    entry = data.index(b"PK\x01\x02")
    for name, value in fields.items():
        data[entry + offsets[name]:entry + offsets[name] + 4] = value.to_bytes(4, "little")
    open(path, "wb").write(data)
    return path


@pytest.mark.slow
@pytest.mark.parametrize("options", [{}, {"stored": True}, {"password": None}],
                         ids=["encrypted", "encrypted stored", "not encrypted"])
def test_a_declared_size_of_2_gib_allocates_nothing(tmp_path, psd_kit, material_archive,
                                                    material_password, options):
    psd = psd_kit.new(20, 20)
    psd_kit.layer(psd, "甲", (10, 10))
    archive = central_directory_says(material_archive({"m.psd": psd_kit.data(psd)}, **options),
                                     compress_size=(2 << 30) - 1)
    png = str(tmp_path / "9.png")
    growth, result, r = import_peak(material_password, folder=str(tmp_path), png=png, archive=archive)
    assert result == "None" and r.stdout.splitlines()[0] == f"ZIP文件损坏: {archive}"
    assert growth < 100 * MB
    assert not os.path.exists(png) and os.listdir(tmp_path / "pkl") == []


def test_a_member_that_holds_more_than_it_declares(handler, tmp_path, material, material_archive,
                                                   material_password, capsys):
    archive = central_directory_says(material_archive({"m.psd": material}), file_size=len(material) - 100)
    assert handler.process_zip(str(tmp_path / "1.png"), archive, "1") is None
    assert capsys.readouterr().out.splitlines() == [f"ZIP文件损坏: {archive}"]


# (method, flag bits, what the line names)
MEMBERS_NO_READER_TAKES = {
    "AES": (99, 0x1, "AES"),
    "WavPack": (97, 0x0, "97"),
    "strong encryption": (8, 0x41, "强加密"),
}


@pytest.mark.parametrize("stored", list(MEMBERS_NO_READER_TAKES))
def test_a_member_stored_in_a_way_no_reader_takes_is_one_line(handler, tmp_path, material, material_archive,
                                                              material_password, capsys, stored):
    method, flags, named = MEMBERS_NO_READER_TAKES[stored]
    archive = member_stored_as(material_archive({"m.psd": material}, stored=True), method, flags)
    capsys.readouterr()
    assert handler.process_zip(str(tmp_path / "1.png"), archive, "1") is None
    out, err = capsys.readouterr()
    assert err == ""  # no trace
    (line,) = out.splitlines()
    assert line.startswith(f"ZIP文件不支持: {archive}") and "m.psd" in line and named in line, line
    assert not os.path.exists(tmp_path / "1.png")


# A 100 × 100 RGB header with no colour mode data, up to the image
# resources' length.
PSD_HEAD = b"8BPS" + bytes.fromhex("0001" "000000000000" "0003") + (100).to_bytes(4, "big") * 2 + \
    bytes.fromhex("0008" "0003" "00000000")

# {case: (the member's first bytes (zeros follow to 256 MB), the memory
# budget, the line's start)}
MEMBERS_JUDGED_FROM_THEIR_HEAD = {
    "no PSD at all": (b"", 2 * GIB, "PSD文件损坏: "),
    # what the document holds is more than the budget lets it open
    "image resources longer than the budget allows": (PSD_HEAD + (256 * MB - 34).to_bytes(4, "big"), 256 * MB,
                                                      "PSD图像过大: "),
    "image resources reaching past the member": (PSD_HEAD + (2 * GIB - 1).to_bytes(4, "big"), 2 * GIB,
                                                 "PSD文件损坏: "),
}


@pytest.mark.slow
@pytest.mark.parametrize("encrypted", [True, False], ids=["encrypted", "not encrypted"])
@pytest.mark.parametrize("case", MEMBERS_JUDGED_FROM_THEIR_HEAD)
def test_a_member_is_judged_from_its_head_before_it_is_inflated(tmp_path, material_password, encrypted, case):
    # 256 MB (a sparse file; the archive is a few hundred KB) under a PSD's
    # name: refused from its first piece, with a line, never read whole.
    head, budget, line = MEMBERS_JUDGED_FROM_THEIR_HEAD[case]
    work = tmp_path / "member"
    work.mkdir()
    with open(work / "m.psd", "wb") as f:
        f.write(head)
        f.truncate(256 * MB)
    archive = str(tmp_path / "big.zip")
    password = ["-P", material_password] if encrypted else []
    subprocess.run(["zip", "-q", *password, archive, "m.psd"], cwd=work, check=True, timeout=120)
    (work / "m.psd").unlink()
    growth, result, r = import_peak(material_password, env={"DRUV_MATERIAL_MAX_MEMORY": str(budget)},
                                    folder=str(tmp_path), png=str(tmp_path / "9.png"), archive=archive, timeout=300)
    assert result == "None" and r.stderr == ""
    assert r.stdout.splitlines()[0].startswith(line) and len(r.stdout.splitlines()) == 2, r.stdout
    assert growth < 64 * MB


def nested(psd_kit, depth):
    """A 50 × 50 document whose one layer sits in `depth` groups, each in the next."""
    return psd_kit.flat(50, 50, [("止", (0, 0, 0, 0), "end of group")] * depth +
                        [("画", (0, 0, 10, 10), (200, 0, 0, 255))] + [("组", (0, 0, 0, 0), "group")] * depth)


@pytest.mark.parametrize("depth", [65, 150, 400])
def test_groups_nested_too_deep_are_refused_with_a_line(handler, tmp_path, psd_kit, material_archive,
                                                        material_password, capsys, depth):
    archive = material_archive({"m.psd": nested(psd_kit, depth)})
    assert handler.process_zip(str(tmp_path / "1.png"), archive, "1") is None
    out, err = capsys.readouterr()
    assert out.splitlines() == ["PSD图层嵌套过深: its groups nest more than 64 deep"] and err == ""


def test_groups_nested_as_artists_nest_them_are_imported(handler, tmp_path, psd_kit, material_archive,
                                                         material_password):
    archive = material_archive({"m.psd": nested(psd_kit, 40)})
    assert handler.process_zip(str(tmp_path / "1.png"), archive, "1") == str(tmp_path / "1.png")


# -- pixel bombs: sized against Pillow's limit before anything is decoded ----------

def document(psd_kit, part):
    """A 100 x 100 document with one part of 120 x 100 pixels: the canvas, a
    layer (reaching past the canvas) or a layer's mask."""
    psd = psd_kit.new(120 if part == "canvas" else 100, 100)
    layer = psd_kit.layer(psd, "大", (120, 100) if part == "layer" else (10, 10))
    if part == "mask":
        layer.create_mask(Image.new("L", (120, 100), 255))
    return psd_kit.data(psd)


@pytest.mark.parametrize("part, what", [("canvas", "画布"), ("layer", "图层 '大'"), ("mask", "图层 '大' 的蒙版")])
def test_more_pixels_than_pillow_allows_is_refused(handler, tmp_path, psd_kit, material_archive, material_password,
                                                    monkeypatch, capsys, part, what):
    from psd_tools.api.layers import Layer

    archive = material_archive({"m.psd": document(psd_kit, part)})
    png = str(tmp_path / "5.png")
    with monkeypatch.context() as patch:
        patch.setattr(Layer, "composite", lambda *a, **k: pytest.fail("nothing may be decoded"))
        patch.setattr(Image, "MAX_IMAGE_PIXELS", 11_999)  # read at each call
        assert handler.process_zip(png, archive, "5") is None
    out, err = capsys.readouterr()
    assert out.splitlines() == [
        f"PSD图像过大: {what} 120 × 100 = 12000 pixels, more than Image.MAX_IMAGE_PIXELS (11999)"]
    assert err == "" and not os.path.exists(png) and os.listdir(tmp_path / "pkl") == []

    for limit in (12_000, None):  # at the limit, or with none, it imports
        monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", limit)
        assert handler.process_zip(png, archive, "5") == png


@pytest.mark.slow
def test_a_2000_pixel_layer_over_a_lowered_limit_costs_nothing(tmp_path, psd_kit, material_archive,
                                                                material_password):
    psd = psd_kit.new(2000, 2000)
    psd_kit.layer(psd, "大", (2000, 2000), (10, 200, 30, 255))
    archive = material_archive({"m.psd": psd_kit.data(psd)})
    png = str(tmp_path / "9.png")
    growth, result, r = import_peak(material_password, folder=str(tmp_path), png=png, archive=archive,
                                    pixel_limit=1_000_000)
    assert result == "None" and r.stdout.splitlines()[0].startswith("PSD图像过大: 画布 2000 × 2000 = 4000000 pixels")
    assert growth < 100 * MB
    assert not os.path.exists(png) and os.listdir(tmp_path / "pkl") == []


# -- memory: what an import will take, estimated before anything is decoded -------

REFUSED_LINE = re.compile(r"PSD图像过大: 画布 (\d+) × (\d+), 图层 (\d+) × (\d+): an import takes about (\d+) bytes "
                          r"of memory, more than DRUV_MATERIAL_MAX_MEMORY \((\d+)\)$")


def flat_archive(psd_kit, material_archive, side, name="m.zip", mode="RGB"):
    """side × side: a background and one layer as large as the canvas."""
    return material_archive({"m.psd": psd_kit.flat(side, side, [("背景", (0, 0, side, side), (250, 245, 235, 255)),
                                                                 ("画", (0, 0, side, side), (20, 200, 40, 255))],
                                                   mode=mode)},
                            name=name)


@pytest.mark.slow
def test_a_9000_pixel_document_is_refused_from_its_header(tmp_path, psd_kit, material_archive, material_password):
    # 91 % of Image.MAX_IMAGE_PIXELS, so only the memory budget (2 GiB by
    # default) stands between it and gigabytes of compositing.
    archive = flat_archive(psd_kit, material_archive, 9000)
    png = str(tmp_path / "9.png")
    growth, result, r = import_peak(material_password, folder=str(tmp_path), png=png, archive=archive, cap=2 * GIB,
                                    timeout=300)
    assert result == "None" and r.stderr == ""
    [line] = r.stdout.splitlines()[:-1]
    size = REFUSED_LINE.match(line)
    assert size and size.groups()[:4] == ("9000", "9000", "9000", "9000") and int(size[6]) == 2 * GIB, line
    assert growth < 100 * MB
    assert not os.path.exists(png) and os.listdir(tmp_path / "pkl") == []

    # And rightly: with the budget lifted, the import runs out of the 2 GiB
    # it would have had; the estimate is within twice that.
    assert 2 * GIB < int(size[5]) < 4 * GIB
    r = scenario("import_archive", material_password, env={"DRUV_MATERIAL_MAX_MEMORY": str(1 << 40)}, timeout=300,
                 folder=str(tmp_path), png=png, archive=archive, cap=2 * GIB)
    assert r.returncode == 0 and r.stdout.splitlines()[-1] == "None", r.stdout + r.stderr[-2000:]
    assert "Unable to allocate" in r.stdout + r.stderr and not os.path.exists(png)


@pytest.mark.slow
@pytest.mark.parametrize("document, width, height, first", [
    ("small and empty", 5000, 4000, "小"), ("small and empty", 7000, 5000, "小"), ("flat", 7000, 7000, "画"),
    ("noise", 7000, 7000, "画")])
def test_the_default_budget_lets_through_what_fits(tmp_path, material_password, document, width, height, first):
    """The default budget lets the import go on to composite the first
    layer (compositing is made to fail here, so nothing is decoded). The
    documents (the runner's FITTING) are written in the scenario's own
    process."""
    folder, work = tmp_path, tmp_path / "zip"
    work.mkdir()
    r = scenario("first_layer_within_default_budget", material_password, timeout=300, document=document,
                 width=width, height=height, work=str(work), folder=str(folder), password=material_password)
    assert r.returncode == 0, r.stderr[-2000:]
    assert f"处理图层失败 {first}: composited" in r.stdout.splitlines(), r.stdout


# A grey document's estimate has a fraction of a byte: the line rounds it up.
@pytest.mark.parametrize("mode, side", [("RGB", 1500), ("Grayscale", 1501)])
def test_the_budget_is_a_setting(handler, tmp_path, psd_kit, material_archive, material_password, monkeypatch,
                                 capsys, mode, side):
    from psd_tools.api.layers import Layer

    archive = flat_archive(psd_kit, material_archive, side, mode=mode)  # 2.25 million pixels a layer
    png = str(tmp_path / "3.png")
    with monkeypatch.context() as patch:
        patch.setattr(Layer, "composite", lambda *a, **k: pytest.fail("nothing may be decoded"))
        patch.setenv("DRUV_MATERIAL_MAX_MEMORY", str(20 * MB))
        assert handler.process_zip(png, archive, "3") is None
    [line] = capsys.readouterr().out.splitlines()
    size = REFUSED_LINE.match(line)
    assert size and size.groups()[:4] == (str(side),) * 4 and int(size[5]) > int(size[6]) == 20 * MB, line
    assert not os.path.exists(png)

    monkeypatch.setenv("DRUV_MATERIAL_MAX_MEMORY", size[5])  # exactly what it needs
    assert handler.process_zip(png, archive, "3") == png
    assert capsys.readouterr().out.splitlines()[-1] == f"处理完成: {png}"


GREEN = (20, 200, 40, 255)


def off_canvas(psd_kit):
    """40 layers of 700 × 700 beside a 100-pixel canvas: the preview's
    scale is 1 and nothing of them lands on it."""
    return psd_kit.flat(100, 100, [(f"层{i}", (200, 0, 900, 700), GREEN) for i in range(40)])


def budget_kinds(psd_kit, kind):
    """Documents whose layers psd-tools composites in different ways, and
    whose import holds different pictures beside them."""
    k = psd_kit
    if kind == "thin":  # a 1-pixel canvas: its preview would be scaled a hundredfold
        return k.flat(30000, 1, [("画", (0, 0, 30000, 1), GREEN)])
    if kind == "tall":
        return k.flat(1, 30000, [("画", (0, 0, 1, 30000), GREEN)])
    if kind in ("off the canvas", "imported before", "host's cache writer"):
        return off_canvas(k)
    # Layers of 2800 × 2800, the largest whose arrays the C heap keeps (the
    # dearest size for its pixels): one colour, noise (31 MB in the file),
    # 16 bits a sample, three at once; a mask of the whole canvas on a small
    # layer, read whole.
    side = 2800
    canvas = ("背景", (0, 0, side, side), (250, 245, 235, 255))
    if kind in ("large flat", "large noise", "large 16-bit"):
        colour = "noise" if kind == "large noise" else GREEN
        return k.flat(side, side, [canvas, ("画", (0, 0, side, side), colour)], depth=16 if "16" in kind else 8)
    if kind == "three large":
        return k.flat(side, side, [canvas] + [(f"画{i}", (0, 0, side, side), (20, 200, 40, 255 - 60 * i))
                                              for i in range(3)])
    if kind == "mask past its layer":
        psd = k.new(side, side)
        layer = k.layer(psd, "画", (500, 500), GREEN, left=100, top=100)
        layer.create_mask(Image.linear_gradient("L").resize((side, side)), left=0, top=0)
        return k.data(psd)
    psd = k.new(1500, 1000)
    k.layer(psd, "背景", (1500, 1000), (255, 255, 255, 255))
    if kind == "plain":
        k.layer(psd, "画", (1500, 1000), (20, 200, 40, 200))
    elif kind == "masked":
        layer = k.layer(psd, "画", (1400, 1000), (20, 200, 40, 255), left=50)
        layer.create_mask(Image.linear_gradient("L").resize((1400, 1000)))
    elif kind == "clipped":
        k.layer(psd, "底", (1500, 1000), (20, 200, 40, 255))
        for name in ("夹", "再夹"):
            k.layer(psd, name, (1500, 1000), (200, 20, 40, 128)).clipping = True
    elif kind == "empty":
        k.layer(psd, "画", (100, 100))
        k.without_pixels(psd, "空")  # composited over the whole canvas
    elif kind in ("invert", "curves", "huesaturation"):
        k.layer(psd, "底", (1500, 1000), (20, 200, 40, 255))
        k.without_pixels(psd, "调整", kind)
    return k.data(psd)


@pytest.mark.slow
@pytest.mark.parametrize("kind", ["plain", "masked", "clipped", "empty", "invert", "curves", "huesaturation", "thin",
                                  "tall", "off the canvas", "imported before", "host's cache writer", "large flat",
                                  "large noise", "large 16-bit", "three large", "mask past its layer"])
def test_an_import_stays_within_the_budget_it_was_allowed(tmp_path, psd_kit, material_archive, material_password,
                                                          kind):
    archive = material_archive({"m.psd": budget_kinds(psd_kit, kind)})
    png = str(tmp_path / "1.png")
    where = {"folder": str(tmp_path), "png": png, "archive": archive, "host_writer": kind == "host's cache writer"}
    if kind == "imported before":  # the merge reads the whole cache of the first import
        r = scenario("import_archive", material_password, **where)
        assert r.stdout.splitlines()[-1] == png, r.stdout + r.stderr
        os.remove(png)
    imports_within_its_estimate(material_password, where)


@pytest.mark.slow
@pytest.mark.parametrize("depth", [8, 16, 32])
@pytest.mark.parametrize("mode", FLAT_MODES)
def test_the_estimate_holds_for_every_colour_mode_and_depth(tmp_path, psd_kit, material_archive, material_password,
                                                            mode, depth):
    side = 2800  # as "large flat" above
    psd = psd_kit.flat(side, side, [("背景", (0, 0, side, side), (250, 245, 235, 255)),
                                    ("画", (0, 0, side, side), GREEN)], depth=depth, mode=mode)
    png = str(tmp_path / "1.png")
    imports_within_its_estimate(material_password, {"folder": str(tmp_path), "png": png,
                                                    "archive": material_archive({"m.psd": psd})})


@pytest.mark.slow
@pytest.mark.parametrize("kind", ["masked", "clipped", "empty", "curves"])
def test_the_estimate_holds_for_a_grey_document_of_every_kind(tmp_path, psd_kit, material_archive, material_password,
                                                              kind):
    psd = psd_kit.new(1500, 1000, mode="L")
    psd_kit.layer(psd, "背景", (1500, 1000), 255, mode="L")
    if kind == "masked":
        layer = psd_kit.layer(psd, "画", (1400, 1000), 120, left=50, mode="L")
        layer.create_mask(Image.linear_gradient("L").resize((1400, 1000)))
    elif kind == "clipped":
        psd_kit.layer(psd, "底", (1500, 1000), 120, mode="L")
        for name in ("夹", "再夹"):
            psd_kit.layer(psd, name, (1500, 1000), 60, mode="L").clipping = True
    elif kind == "empty":
        psd_kit.layer(psd, "画", (100, 100), 30, mode="L")
        psd_kit.without_pixels(psd, "空")
    else:
        psd_kit.layer(psd, "底", (1500, 1000), 120, mode="L")
        psd_kit.without_pixels(psd, "调整", kind)
    png = str(tmp_path / "1.png")
    imports_within_its_estimate(material_password, {"folder": str(tmp_path), "png": png,
                                                    "archive": material_archive({"m.psd": psd_kit.data(psd)})})


def imports_within_its_estimate(material_password, where):
    """The least budget the import is allowed under is its estimate: at
    least what it takes at its peak, and not more than twice that."""
    png = where["png"]
    budget, tries = 1, []
    while True:
        growth, result, r = import_peak(material_password, env={"DRUV_MATERIAL_MAX_MEMORY": str(budget)}, **where)
        tries.append((budget, growth, r.stdout.splitlines()[0]))
        if result != "None":
            break
        assert len(tries) < 3, tries
        budget = int(REFUSED_LINE.match(r.stdout.splitlines()[0])[5])
    assert result == repr(png) and growth <= budget <= 2 * growth, tries


@pytest.mark.slow
def test_a_large_plain_layer_is_composited_in_bands(tmp_path, psd_kit, material_archive, material_password):
    # psd-tools composites a layer in float arrays of its viewport, five of
    # them and more at once (about 100 bytes a pixel); in bands it holds the
    # layer's float read (16 bytes a pixel) and one band's arrays.
    archive = flat_archive(psd_kit, material_archive, 2500)
    growth, result, r = import_peak(material_password, folder=str(tmp_path), png=str(tmp_path / "1.png"),
                                    archive=archive)
    assert result == repr(str(tmp_path / "1.png"))
    assert growth < 50 * 2500 * 2500


def pointwise_document(psd_kit):
    """Layers of noise psd-tools composites pixel by pixel, 1200 × 1000:
    partial alpha, a mask, opacity, fill opacity, a blend mode; and one 1003
    rows high, which four bands do not divide evenly."""
    import numpy
    from psd_tools.constants import BlendMode, Tag

    noise = numpy.random.default_rng(5)
    psd = psd_kit.new(1300, 1100)

    def add(name, rows=1000, **where):
        pixels = noise.integers(0, 256, (rows, 1200, 4), dtype=numpy.uint8)
        layer = psd.create_pixel_layer(Image.fromarray(pixels, "RGBA"), name=name, **where)
        layer.name = name
        return layer

    add("噪")
    masked = add("罩", left=-50, top=150)
    masked.create_mask(Image.fromarray(noise.integers(0, 256, (900, 1100), dtype=numpy.uint8), "L"), left=0, top=200)
    masked.opacity = 150
    blended = add("乘", left=100, top=100)
    blended.blend_mode = BlendMode.MULTIPLY
    blended.tagged_blocks.set_data(Tag.BLEND_FILL_OPACITY, 90)
    add("奇", rows=1003, top=50)
    return psd_kit.data(psd)


def import_seeing_bands(handler, tmp_path, archive, file_id, monkeypatch):
    """Imports `archive` as `file_id` -> the names of the layers psd-tools
    was asked to composite in bands (through a viewport)."""
    from psd_tools.api.layers import Layer

    png = str(tmp_path / f"{file_id}.png")
    banded, composite = set(), Layer.composite

    def seen(layer, *args, **kwargs):
        if kwargs.get("viewport") is not None:
            banded.add(layer.name)
        return composite(layer, *args, **kwargs)

    with monkeypatch.context() as patched:
        patched.setattr(Layer, "composite", seen)
        assert handler.process_zip(png, archive, file_id) == png
    return banded


@pytest.mark.slow
def test_layers_composited_in_bands_are_what_psd_tools_composites(handler, tmp_path, psd_kit, material_archive,
                                                                  material_password, monkeypatch):
    import io

    from psd_tools import PSDImage

    data = pointwise_document(psd_kit)
    banded = import_seeing_bands(handler, tmp_path, material_archive({"m.psd": data}), "2", monkeypatch)
    assert banded == {"噪", "罩", "乘", "奇"}
    cached = {r["name"]: r["image"] for r in handler._load_folder_structure_cache("2")[ROOT]}
    psd = PSDImage.open(io.BytesIO(data))
    for layer in psd.descendants():
        layer.visible = True
        assert cached[layer.name].tobytes() == layer.composite().tobytes(), layer.name


@pytest.mark.slow
def test_layers_that_are_not_made_pixel_by_pixel_go_whole(handler, tmp_path, psd_kit, material_archive,
                                                          material_password, monkeypatch):
    """A layer that clips others or is clipped, one in dissolve (its noise)
    and a fill (drawn over its box) are composited whole, however large."""
    import io

    from psd_tools import PSDImage
    from psd_tools.constants import BlendMode

    psd = psd_kit.new(1300, 1100)
    psd_kit.layer(psd, "底", (1200, 1000), (20, 200, 40, 255))
    psd_kit.layer(psd, "夹", (1200, 1000), (200, 20, 40, 128), left=50, top=50).clipping = True
    psd_kit.layer(psd, "溶", (1200, 1000), (40, 20, 200, 128), top=100).blend_mode = BlendMode.DISSOLVE
    psd_kit.fill(psd, "填", (1200, 1000), (255, 0, 0, 255), (0, 0, 255), left=100)
    data = psd_kit.data(psd)
    banded = import_seeing_bands(handler, tmp_path, material_archive({"m.psd": data}), "3", monkeypatch)
    assert banded == set()
    cached = {r["name"]: r["image"] for r in handler._load_folder_structure_cache("3")[ROOT]}
    for layer in PSDImage.open(io.BytesIO(data)).descendants():
        assert cached[layer.name].tobytes() == layer.composite().convert("RGBA").tobytes(), layer.name


# -- documents as image editors save them -----------------------------------------

@pytest.mark.parametrize("mode, colour, expected", [
    ("RGB", (255, 0, 0), (255, 0, 0)),
    ("L", 128, (128, 128, 128)),
    ("CMYK", (0, 255, 255, 0), (255, 0, 0)),
    ("LAB", (128, 128, 128), (119, 119, 119)),  # L* 50 grey, through the colour-managed conversion
])
def test_every_colour_mode_imports_as_rgba(handler, tmp_path, psd_kit, material_archive, material_password, mode,
                                           colour, expected):
    psd = psd_kit.new(200, 100, mode=mode)
    psd_kit.layer(psd, "色", (40, 20), colour, left=10, top=30, mode=mode)
    png = str(tmp_path / "4.png")
    assert handler.process_zip(png, material_archive({"m.psd": psd_kit.data(psd)}), "4") == png
    [record] = handler._load_folder_structure_cache("4")[ROOT]
    assert record["image"].mode == "RGBA" and record["image"].size == (40, 20)
    for pixel in (record["image"].getpixel((5, 5)), Image.open(png).getpixel((2, 2))):
        assert pixel[3] == 255 and all(abs(a - b) <= 2 for a, b in zip(pixel[:3], expected)), pixel


def part_preview(data):
    """The preview pass as the document describes it, with psd-tools and
    Pillow alone: the background hidden, then each layer that shows
    composited as it is, scaled and pasted; cropped to its content."""
    import io

    from psd_tools import PSDImage

    psd = PSDImage.open(io.BytesIO(data))
    candidates = []
    for layer in psd.descendants():
        if layer.is_group():
            continue
        if layer.name == "背景":
            layer.visible = False
            continue
        candidates.append(layer)
    scale = 100 / psd.height
    canvas = Image.new("RGBA", (int(psd.width * scale), 100), (255, 255, 255, 0))
    for layer in candidates:
        if layer.visible:
            image = layer.composite().resize((int(layer.width * scale), int(layer.height * scale)),
                                             Image.Resampling.LANCZOS)
            canvas.alpha_composite(image, (int(layer.bbox[0] * scale), int(layer.bbox[1] * scale)))
    return canvas.crop(canvas.getbbox())


RED, BLUE = (255, 0, 0, 255), (0, 0, 255, 255)


@pytest.mark.parametrize("background, hidden_first, cached", [
    (False, False, RED),   # the fill comes before the first layer the import switches on: one picture
    (False, True, BLUE),   # switched on before the fill's turn: the layer pass draws the fill
    (True, False, BLUE),   # hiding the background already counts as an edit: both draw the fill
], ids=["shared", "drawn again", "edited from the start"])
def test_the_preview_is_the_document_as_it_is(handler, tmp_path, psd_kit, material_archive, material_password,
                                              background, hidden_first, cached):
    psd = psd_kit.new(400, 200)
    if background:
        psd_kit.layer(psd, "背景", (400, 200), (255, 255, 255, 255))
    hidden = lambda: psd_kit.layer(psd, "隐藏", (20, 20), (0, 255, 0, 255), left=300, top=100, visible=False)
    if hidden_first:
        hidden()
    psd_kit.fill(psd, "填充", (100, 60), RED, BLUE[:3], left=40, top=20)
    psd_kit.layer(psd, "方块", (50, 50), (255, 200, 0, 255), left=120, top=100)
    if not hidden_first:
        hidden()
    data = psd_kit.data(psd)
    png = str(tmp_path / "8.png")
    assert handler.process_zip(png, material_archive({"m.psd": data}), "8") == png
    ours, reference = Image.open(png), part_preview(data)
    assert ours.size == reference.size and ours.tobytes() == reference.tobytes()
    assert ours.getpixel((5, 5)) == (RED if not background else BLUE)
    records = {r["name"]: r for r in handler._load_folder_structure_cache("8")[ROOT]}
    assert records["填充"]["image"].getpixel((5, 5)) == cached
    assert records["隐藏"]["image"].getpixel((5, 5)) == (0, 255, 0, 255)


# -- the preview: 100 pixels high, and a picture every reader opens ----------------

# (canvas, layers' boxes, the preview's size). A canvas a few pixels high is
# scaled up a hundredfold: past 16384 pixels wide the preview is scaled to
# that width instead. The layers cover the whole preview, or nothing of them
# lands on it (an empty preview).
PREVIEW_SHAPES = [
    ((400, 200), [(0, 0, 400, 200)], (200, 100)),
    ((30000, 1), [(0, 0, 30000, 1)], (16384, 1)),
    ((3000, 1), [(0, 0, 3000, 1)], (16384, 5)),
    ((1, 30000), [(0, 0, 1, 30000)], (1, 100)),
    ((100, 1), [(-950, -1000, 1050, 1000)], (10000, 100)),  # scaled up, only its part on the canvas is made
    ((100, 100), [(200, 0, 900, 700)] * 40, (100, 100)),  # nothing lands on the canvas
]


@pytest.mark.slow
@pytest.mark.parametrize("canvas, boxes, size", PREVIEW_SHAPES,
                         ids=["normal", "thin", "strip", "tall", "scaled up past the canvas", "off the canvas"])
def test_the_preview_is_bounded_and_every_reader_opens_it(tmp_path, psd_kit, material_archive,
                                                          material_password, canvas, boxes, size):
    layers = [(f"层{i}", box, GREEN) for i, box in enumerate(boxes)]
    archive = material_archive({"m.psd": psd_kit.flat(*canvas, layers)})
    png = str(tmp_path / "1.png")
    growth, result, r = import_peak(material_password, folder=str(tmp_path), png=png, archive=archive, cap=GIB,
                                    timeout=300)
    assert result == repr(png), r.stdout + r.stderr[-2000:]
    assert growth < 300 * MB  # a 2000 × 2000 layer's compositing, not the gigabytes of its copy scaled up
    with warnings.catch_warnings():
        warnings.simplefilter("error", Image.DecompressionBombWarning)
        preview = Image.open(png)
        preview.load()
    assert preview.size == size
    shown = boxes[0][0] < canvas[0]
    assert preview.getextrema() == (tuple((c, c) for c in GREEN) if shown else ((255, 255),) * 3 + ((0, 0),))


def gradient_layer(psd, name, size, left, top):
    """An opaque layer whose every pixel differs from its neighbours."""
    ramp = Image.linear_gradient("L").resize(size)
    picture = Image.merge("RGBA", [ramp, ramp.transpose(Image.Transpose.FLIP_LEFT_RIGHT),
                                   ramp.transpose(Image.Transpose.FLIP_TOP_BOTTOM), Image.new("L", size, 255)])
    layer = psd.create_pixel_layer(picture, name=name, left=left, top=top)
    layer.name = name
    return layer


@pytest.mark.parametrize("canvas, tolerance", [((300, 400), 0), ((150, 20), 1)], ids=["scaled down", "scaled up"])
def test_a_layer_past_the_canvas_edge_is_drawn_as_the_whole_layer_scaled(handler, tmp_path, psd_kit,
                                                                         material_archive, material_password,
                                                                         canvas, tolerance):
    """Of a layer that reaches past the canvas only the part on it is laid;
    scaled up, Pillow makes only that part, the same pixels up to its
    rounding."""
    import numpy

    width, height = canvas
    psd = psd_kit.new(width, height)
    gradient_layer(psd, "左上", (width // 2, height // 2), -width // 5, -height // 5)
    gradient_layer(psd, "右下", (width // 2, height // 2), width - width // 4, height - height // 3)
    gradient_layer(psd, "全", (2 * width, height // 3), -width // 2, height // 3)
    data = psd_kit.data(psd)
    png = str(tmp_path / "7.png")
    assert handler.process_zip(png, material_archive({"m.psd": data}), "7") == png
    ours, reference = Image.open(png), part_preview(data)
    assert ours.size == reference.size
    difference = numpy.abs(numpy.asarray(ours, int) - numpy.asarray(reference, int))
    assert difference.max() <= tolerance


def test_layers_without_pixels_are_kept_as_psd_tools_gives_them(handler, tmp_path, psd_kit, material_archive,
                                                                material_password):
    psd = psd_kit.new(60, 40)
    psd_kit.layer(psd, "底", (60, 40), (100, 100, 100, 255))
    psd_kit.without_pixels(psd, "反相", "invert")
    psd_kit.without_pixels(psd, "曲线", "curves")  # composited with scipy, from psd-tools' compositing extra
    psd_kit.without_pixels(psd, "空")
    png = str(tmp_path / "6.png")
    assert handler.process_zip(png, material_archive({"m.psd": psd_kit.data(psd)}), "6") == png
    assert summary(handler._load_folder_structure_cache("6")) == {ROOT: [
        ("底", (0, 0, 60, 40), (60, 40)),
        ("反相", (0, 0, 0, 0), (60, 40)), ("曲线", (0, 0, 0, 0), (60, 40)), ("空", (0, 0, 0, 0), (60, 40))]}
    assert Image.open(png).size == (150, 100)


@pytest.mark.slow
def test_the_compositing_extra_is_what_such_layers_need(tmp_path, psd_kit, material_archive, material_password):
    psd = psd_kit.new(60, 40)
    psd_kit.layer(psd, "底", (60, 40))
    psd_kit.without_pixels(psd, "曲线", "curves")
    archive = material_archive({"m.psd": psd_kit.data(psd)})
    where = {"folder": str(tmp_path), "png": str(tmp_path / "1.png"), "archive": archive}
    r = scenario("import_with_extra", material_password, extra=True, **where)
    assert r.returncode == 0 and r.stdout.splitlines()[-1] == str(tmp_path / "1.png"), r.stderr
    r = scenario("import_with_extra", material_password, extra=False, **where)
    assert r.stdout.splitlines()[-1] == "None" and "require: scipy" in r.stderr


@pytest.mark.slow
@pytest.mark.parametrize("value", ["abc", "0", "-1"])
def test_a_size_limit_that_is_no_positive_number_is_reported_once(tmp_path, material, material_archive,
                                                                  material_password, value):
    archive = material_archive({"m.psd": material})
    r = scenario("import_each", material_password, env={"DRUV_MATERIAL_MAX_BYTES": value}, folder=str(tmp_path),
                 archive=archive, file_ids=["1", "2"])
    assert r.returncode == 0
    assert r.stderr.splitlines() == [
        f"DRUV_MATERIAL_MAX_BYTES={value!r} is not a positive whole number of bytes and is ignored; 2147483648 is used"]
    assert r.stdout.splitlines()[-1] == str(tmp_path / "2.png")  # imported under the default limit
