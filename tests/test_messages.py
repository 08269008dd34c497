"""Texts for the user made from a template and values: each value reads as
str() (or repr(), where the text quotes it) gives it, whatever it holds, as
the same f-string would write it."""
import os

import pytest

# A file name that is not UTF-8, as os.listdir gives it: lone surrogates that
# no UTF-8 round trip keeps.
NAME = os.fsdecode(b"\xff\xfe\xe6\x97\xa0 {x}")


def empty_document(mix, animation, tmp_path, monkeypatch):
    doc = tmp_path / f"{NAME}.txt"
    doc.write_bytes(b"")
    said = []
    monkeypatch.setattr(mix, "输出", said.append)
    mix.阅读结构化文档(str(doc))
    return said, [f"【{doc}】没有内容！"]


def file_id_quoted(mix, animation, tmp_path, monkeypatch):
    file_id = f"{NAME}/.."
    with pytest.raises(ValueError) as caught:
        mix.ImageHandler(str(tmp_path)).structure_cache_file(file_id)
    return str(caught.value), f"not a plain file id: {file_id!r}"


def sprite_line(mix, animation, tmp_path, monkeypatch):
    s = animation.图层精灵(编号=1)
    s.横坐标, s.纵坐标, s.终结, s.精灵起始时间, s.当前时间 = 1.5, -2, None, 10**20, (1, "二")
    s.文件 = tmp_path / NAME
    return str(s), (f"（{s.横坐标}，{s.纵坐标}） : 终结{s.终结} : 是否处理{s.经过处理} : 开始时间{s.精灵起始时间}"
                    f" :  {s.当前时间} : {s.文件}")


def refused_turn(mix, animation, tmp_path, monkeypatch):
    from PIL import Image

    class Degrees(float):
        def __str__(self):
            return NAME

    picture = tmp_path / "p.png"
    Image.new("RGBA", (40, 20)).save(picture)
    component = mix.游戏组件(str(picture))
    said = []
    monkeypatch.setattr(mix, "print", lambda *args: said.append(" ".join(map(str, args))), raising=False)
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 1000)  # the turned 42 × 42 box is over it
    component.旋转(Degrees(45))
    return said, [f"图片旋转失败：cannot turn 40 × 20 by {NAME}°: 42 × 42 = 1764 pixels, "
                  "more than Image.MAX_IMAGE_PIXELS (1000)"]


@pytest.mark.usefixtures("screen")  # a component's picture is converted for the display
@pytest.mark.parametrize("case", [empty_document, file_id_quoted, sprite_line, refused_turn])
def test_values_read_as_python_writes_them(mix, animation, tmp_path, monkeypatch, case):
    got, expected = case(mix, animation, tmp_path, monkeypatch)
    assert got == expected


@pytest.mark.parametrize("say, line", [
    # a fixed text, a text made from a template, the one-line failure report
    (lambda mix, files: mix.ImageHandler(str(files.folder / "cache")).clear_cache(), "所有缓存已清空"),
    (lambda mix, files: mix.ImageHandler(str(files.folder / "cache")).clear_cache("甲"), "file_id 甲 的缓存已清空"),
    (lambda mix, files: mix.游戏组件(str(files.png())).缩放(100000), "图片缩放失败：cannot scale 40 × 20"),
], ids=["text", "template", "report"])
def test_a_line_goes_through_the_modules_print(mix, make_screen, media_files, monkeypatch, say, line):
    """What the library prints, it prints through its module's `print`, a
    name a host binds to show the line in its window as well."""
    make_screen(1280, 720)
    said = []
    monkeypatch.setattr(mix, "print", lambda *args, **kwargs: said.append(" ".join(map(str, args))), raising=False)
    say(mix, media_files)
    assert len(said) == 1 and said[0].startswith(line), said
