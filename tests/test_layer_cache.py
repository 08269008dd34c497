"""ImageHandler's layer cache: the writer, the loaders, the queries and the
maintenance of the cache folder."""
import os
import pickle
import shutil

import pytest
from PIL import Image

ROOT = "根目录"


@pytest.fixture
def handler(mix, tmp_path):
    return mix.ImageHandler(str(tmp_path))


def record(name, folder=ROOT, colour=(255, 0, 0, 255)):
    return {"name": name, "visible": True, "bbox": None, "image": Image.new("RGBA", (2, 1), colour),
            "folder_path": folder}


def names(structure):
    return {folder: [r["name"] for r in records] for folder, records in structure.items()}


@pytest.fixture
def cache_42(handler):
    """42.pkl with the folders "根目录", 服装, 角色, 角色/头部 and 角色头饰."""
    handler.save_to_cache("42", [record("a"), record("帽", "服装"), record("身", "角色"), record("眼", "角色/头部"),
                                 record("饰", "角色头饰")])
    return handler


def test_constructor_makes_the_cache_folder(mix, tmp_path):
    handler = mix.ImageHandler(str(tmp_path / "thumbs"))
    assert vars(handler) == {"cache_dir": os.path.join(str(tmp_path / "thumbs"), "pkl")}
    assert os.path.isdir(handler.cache_dir)
    mix.ImageHandler(str(tmp_path / "thumbs"))  # the folder may exist already
    with pytest.raises(TypeError):
        mix.ImageHandler(None)


def test_writer_merges_by_name_per_folder(handler, tmp_path, capsys):
    handler.save_to_cache("9_extra", [record("甲"), record("甲", colour=(0, 0, 255, 255)), record("甲", "组"),
                                      {"image": None}, {"name": "乙", "folder_path": "组", "other": 1}])
    assert os.listdir(tmp_path / "pkl") == ["9.pkl"]
    stored = handler._load_folder_structure_cache(9)
    assert names(stored) == {ROOT: ["甲", "未知图层"], "组": ["甲", "乙"]}
    assert stored[ROOT][0]["image"].getpixel((0, 0)) == (255, 0, 0, 255)  # the first of a name stays
    assert list(stored["组"][1]) == ["name", "image", "visible", "bbox"]
    assert stored["组"][1]["image"] is None
    handler.save_to_cache("9", [record("丙", "新"), record("乙", "组")])
    assert names(handler._load_folder_structure_cache("9")) == {ROOT: ["甲", "未知图层"], "组": ["甲", "乙"],
                                                              "新": ["丙"]}
    assert capsys.readouterr().out == ""


def test_writer_failures(handler, tmp_path, capsys):
    shutil.rmtree(tmp_path / "pkl")
    assert handler.save_to_cache("1", [record("a")]) is False
    assert capsys.readouterr().out.startswith("文件夹结构缓存保存失败: ")
    assert not (tmp_path / "pkl").exists()
    os.mkdir(tmp_path / "pkl")
    assert handler.save_to_cache("x", [record("a")]) is None
    with pytest.raises(AttributeError):
        handler.save_to_cache(1, [record("a")])  # a cache key is text


def test_loader_reads_missing_and_broken_files_as_empty(handler, tmp_path, capsys):
    assert handler._load_folder_structure_cache("nothing") == {} and capsys.readouterr().out == ""
    (tmp_path / "pkl" / "3.pkl").write_bytes(b"\x80\x04garbage")
    assert handler._load_folder_structure_cache("3") == {}
    assert capsys.readouterr().out.startswith("文件夹结构缓存加载失败: ")


def test_loader_refuses_classes_a_cache_never_holds(mix, handler, tmp_path, capsys):
    class Planted:
        def __reduce__(self):
            return (os.mkdir, (str(tmp_path / "ran"),))

    (tmp_path / "pkl" / "3.pkl").write_bytes(pickle.dumps({ROOT: [Planted()]}))
    assert handler._load_folder_structure_cache("3") == {}
    assert capsys.readouterr().out == "文件夹结构缓存加载失败: global 'posix.mkdir' is forbidden in a layer cache\n"
    assert handler.load_from_cache("3") is None
    assert capsys.readouterr().out.splitlines()[-1].startswith("缓存加载失败: global 'posix.mkdir' is forbidden")
    assert not (tmp_path / "ran").exists()
    # what a cache does hold loads: boxes and images
    box = mix.ImageHandler.PsdBBox(1, 2, 3, 4)
    (tmp_path / "pkl" / "4.pkl").write_bytes(pickle.dumps({ROOT: [{"image": Image.new("LA", (1, 1)), "bbox": box}]}))
    loaded = handler._load_folder_structure_cache("4")[ROOT][0]
    assert vars(loaded["bbox"]) == vars(box) and loaded["image"].mode == "LA"


def test_box(mix):
    Box = mix.ImageHandler.PsdBBox
    box = Box(x1=-3, y1=2, x2=7, y2=12)
    assert list(vars(box)) == ["x1", "y1", "x2", "y2"] and (box.width, box.height) == (10, 10)
    assert Box.__qualname__ == "ImageHandler.PsdBBox" and Box.__module__ == "mix"
    assert box != Box(-3, 2, 7, 12)  # no equality of its own
    with pytest.raises(AttributeError):
        box.width = 1


@pytest.mark.parametrize("key", [42, "42"])
def test_queries(cache_42, key):
    h = cache_42
    whole = h.get_layer_folder_structure(key)
    assert list(whole) == [ROOT, "服装", "角色", "角色/头部", "角色头饰"]
    assert [r["name"] for r in h.get_layer_folder_structure(key, ROOT)] == ["a"]
    assert [r["name"] for r in h.get_layers_by_folder(key, folder_path="角色")] == ["身"]
    assert h.get_layer_folder_structure(key, "") == {} and h.get_layers_by_folder(key, "无") == {}
    assert h.get_files_in_folder(key, "角色") == ["42"] and h.get_files_in_folder(key, "无") == []
    assert [r["name"] for r in h.get_layers_in_file_folder(key, "服装")] == ["帽"]
    assert h.get_layers_in_file_folder(key, "无") == []
    whole["角色"].clear()
    del whole[ROOT]
    assert names(h.get_layer_folder_structure(key)) == names(cache_42.get_layer_folder_structure("42"))
    assert h.get_layers_by_folder(key, "角色") != []


def test_queries_of_a_missing_cache(handler):
    assert handler.get_layer_folder_structure("7") == {} and handler.get_layer_folder_structure("7", ROOT) == {}
    assert handler.get_layers_by_folder("7", ROOT) == {}
    assert handler.get_files_in_folder("7", ROOT) == [] and handler.get_layers_in_file_folder("7", ROOT) == []


def test_queries_read_a_mapping_from_file_id_to_layers(handler, tmp_path):
    with open(tmp_path / "pkl" / "8.pkl", "wb") as f:
        pickle.dump({"组": {"8": [{"name": "x"}], "9": [{"name": "y"}, {"name": "z"}]}}, f)
    assert handler.get_files_in_folder("8", "组") == ["8", "9"]
    assert handler.get_layers_in_file_folder("8", "组") == [{"name": "x"}]
    assert handler.get_layers_in_file_folder("8_", "组") == []


def test_load_from_cache(cache_42, tmp_path, capsys):
    assert names(cache_42.load_from_cache(42)) == names(cache_42.get_layer_folder_structure("42"))
    assert capsys.readouterr().out == "从缓存加载: 42\n"
    assert cache_42.load_from_cache("42_none") is None and capsys.readouterr().out == ""
    (tmp_path / "pkl" / "42_bad.pkl").write_bytes(b"garbage")
    assert cache_42.load_from_cache("42_bad") is None
    lines = capsys.readouterr().out.splitlines()
    assert lines[0] == "从缓存加载: 42_bad" and lines[1].startswith("缓存加载失败: ") and len(lines) == 2
    assert cache_42.load_from_cache("../42") is None
    assert capsys.readouterr().out == "缓存加载失败: not a plain file id: '../42'\n"


def test_images_from_cache_data(handler):
    assert handler.images_from_cache_data({"images_data": []}) == []
    (image,) = handler.images_from_cache_data(
        {"images_data": [{"mode": "RGBA", "size": (2, 1), "pixels": [[255, 0, 0, 255], [0, 0, 255, 128]]}]})
    assert image.size == (2, 1) and [image.getpixel((x, 0)) for x in (0, 1)] == [(255, 0, 0, 255), (0, 0, 255, 128)]
    with pytest.raises(TypeError):
        handler.images_from_cache_data({"images_data": [{"mode": "L", "size": (1, 1), "pixels": [5]}]})


def write(folder, *names):
    for name in names:
        (folder / name).write_bytes(b"x")


def test_clear_everything(handler, tmp_path, capsys):
    write(tmp_path / "pkl", "42.pkl", "42_a.pkl", "note.txt")
    handler.clear_cache()
    assert os.listdir(tmp_path / "pkl") == [] and capsys.readouterr().out == "所有缓存已清空\n"
    os.rmdir(tmp_path / "pkl")
    handler.clear_cache()
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("folder_path", [None, "角色"])
def test_clear_one_file_id(cache_42, tmp_path, capsys, folder_path):
    write(tmp_path / "pkl", "42_a.pkl", "42_b.pkl", "420_a.pkl")
    cache_42.clear_cache(42, folder_path)
    assert sorted(os.listdir(tmp_path / "pkl")) == ["42.pkl", "420_a.pkl"]
    assert cache_42._load_folder_structure_cache("42") == {}
    assert capsys.readouterr().out == "file_id 42 的缓存已清空\n"


def test_clear_one_folder_from_every_layer_cache(cache_42, tmp_path, capsys):
    cache_42.save_to_cache("43", [record("b", "角色"), record("c", "其他")])
    write(tmp_path / "pkl", "42_a.pkl")
    cache_42.clear_cache(folder_path="角色")
    assert list(cache_42.get_layer_folder_structure("42")) == [ROOT, "服装", "角色/头部", "角色头饰"]
    assert list(cache_42.get_layer_folder_structure("43")) == ["其他"]
    assert capsys.readouterr().out == "文件夹 角色 的缓存已清空\n"


def test_removals_write_only_what_changed(cache_42, tmp_path, capsys):
    path = tmp_path / "pkl" / "42.pkl"
    os.utime(path, (1, 1))
    cache_42._remove_folder_from_structure("42", "角色/不在")
    assert os.path.getmtime(path) == 1
    cache_42._remove_folder_from_structure("42", folder_path="角色")
    assert list(cache_42.get_layer_folder_structure("42")) == [ROOT, "服装", "角色/头部", "角色头饰"]

    cache_42._remove_file_from_structure("7")
    assert not (tmp_path / "pkl" / "7.pkl").exists()
    (tmp_path / "pkl" / "8.pkl").write_bytes(b"broken")
    cache_42._remove_file_from_structure("8")
    assert (tmp_path / "pkl" / "8.pkl").read_bytes() == b"broken"
    cache_42._remove_file_from_structure(file_id="42")
    assert cache_42._load_folder_structure_cache("42") == {}
    with pytest.raises(ValueError):
        cache_42._remove_file_from_structure("../42")


def test_removals_read_a_mapping_from_file_id_to_layers(handler, tmp_path):
    with open(tmp_path / "pkl" / "8.pkl", "wb") as f:
        pickle.dump({"组": {"8": [1], "9": [2]}, "只有我": {"8": [3]}, "空": {}}, f)
    handler._remove_file_from_structure("8")
    assert handler._load_folder_structure_cache("8") == {"组": {"9": [2]}}


def test_cache_info(handler, tmp_path):
    assert handler.get_cache_info() == {}
    write(tmp_path / "pkl", "42.pkl", "42_a.pkl", "folder_structure.pkl", "note.txt")
    os.utime(tmp_path / "pkl" / "42_a.pkl", (5, 5.5))
    info = handler.get_cache_info()
    assert sorted(info) == ["42", "42_a"]
    assert info["42_a"] == {"size": 1, "modified_time": 5.5} and list(info["42_a"]) == ["size", "modified_time"]
    assert list(handler.get_cache_info(42, "ignored")) == ["42_a"]
    shutil.rmtree(tmp_path / "pkl")
    assert handler.get_cache_info() == {}


def test_folder_tree(cache_42, capsys):
    cache_42.save_to_cache("42", [record("b", "角色/头部"), record("内", "根目录/内层")])
    cache_42.print_folder_structure("42")
    assert capsys.readouterr().out.splitlines() == [
        "📁 服装", "  (1 个文件, 1 个图层)",
        "📁 根目录", "  (1 个文件, 1 个图层)",
        "  📁 内层", "    (1 个文件, 1 个图层)",
        "📁 角色", "  (1 个文件, 1 个图层)",
        "  📁 头部", "    (1 个文件, 2 个图层)",
        "📁 角色头饰", "  (1 个文件, 1 个图层)",
    ]
    cache_42.print_folder_structure("42", "角色", indent=1)
    assert capsys.readouterr().out.splitlines() == ["  📁 头部", "    (1 个文件, 2 个图层)"]
    cache_42.print_folder_structure("none")
    assert capsys.readouterr().out == ""


def test_folder_tree_counts_a_mapping_entry(handler, tmp_path, capsys):
    with open(tmp_path / "pkl" / "8.pkl", "wb") as f:
        pickle.dump({"组": {"8": [1, 2], "9": [3]}}, f)
    handler.print_folder_structure("8")
    assert capsys.readouterr().out.splitlines() == ["📁 组", "  (2 个文件, 3 个图层)"]


def columns(width, alphas, mode="RGBA"):
    image = Image.new("RGBA", (width, 3), (10, 20, 30, 0))
    for x, a in alphas.items():
        for y in range(3):
            image.putpixel((x, y), (10, 20, 30, a if y == 2 else 0))
    return image if mode == "RGBA" else image.convert(mode)


@pytest.mark.parametrize("alphas, width, message", [
    ({1: 255, 2: 255, 6: 255, 7: 255}, 4, "  - 裁切右侧透明区域: 6px"),
    ({0: 30, 5: 30}, 5, "  - 裁切右侧透明区域: 5px"),
    ({1: 255, 2: 255}, 10, None),
    ({1: 255, 6: 29}, 10, None),
])
def test_post_process_keeps_the_last_figure(handler, capsys, alphas, width, message):
    image = columns(10, alphas)
    result = handler.post_process_image(image)
    assert result.size == (width, 3)
    if message:
        assert capsys.readouterr().out == message + "\n"
        assert result.tobytes() == image.crop((10 - width, 0, 10, 3)).tobytes()
    else:
        assert result is image and capsys.readouterr().out == ""


def test_post_process_converts_and_reports(handler, capsys):
    rgb = Image.new("RGB", (4, 2))
    result = handler.post_process_image(rgb)
    assert result.mode == "RGBA" and result.size == (4, 2) and rgb.mode == "RGB"
    assert handler.post_process_image("not an image") == "not an image"
    assert capsys.readouterr().out.startswith("后处理失败: ")
