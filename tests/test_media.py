"""Tests of druv.media, the plain media layer under mix and animation."""

import gc
import hashlib
import http.server
import json
import os
import pickle
import shutil
import subprocess
import threading
import warnings
import wave

import numpy as np
import pygame
import pytest
import requests
from PIL import Image

from helpers.media_files import VIDEO_FRAMES, png_video
from helpers import RUNNERS
from helpers.processes import run_scenario

RUNNER = RUNNERS / "media_runner.py"
from druv import media

HAS_FFMPEG = shutil.which("ffmpeg") is not None
HAS_ESPEAK = shutil.which("espeak-ng") is not None


def tone(seconds, amplitude=0.5, rate=8000, freq=440.0):
    t = np.arange(int(round(seconds * rate))) / rate
    return amplitude * np.sin(2 * np.pi * freq * t)


def audio(*parts, rate=8000):
    return media._Audio(np.concatenate(parts), rate)


def leftovers(folder):
    return [n for n in os.listdir(folder) if n.endswith(".tmp")]


# ---------------------------------------------------------------------------
# import and namespace
# ---------------------------------------------------------------------------

# Every name mix and animation look up in the media namespace.
CALLERS_NEED = """
pygame_gui numpy json re time cv2 tkinter locale ImageSequence UIWindow UITextBox
UITextEntryBox UIColourPickerDialog UIConfirmationDialog translate OldType
UI_BUTTON_PRESSED UI_FILE_DIALOG_PATH_PICKED UI_SELECTION_LIST_NEW_SELECTION
UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION UI_WINDOW_CLOSE UI_CONFIRMATION_DIALOG_CONFIRMED
字典 列表 文本 报数 路径 是否存在 是否文件夹 是否视频 新建文件夹 遍历文件夹 删除
make_sure_dir create_resource_path file_to_md5 random_str 输出 font_file logo_file
apply_blend_mode rotate_vector 抓取图片 抓取视频 抓取TXT 段落转列表 自动断句
抓取音频 新建静音音频 合并音频 朗读 union_cast_handler
""".split()


@pytest.mark.slow
def test_import_starts_nothing_and_exports_exactly_all():
    got, _ = run_scenario(RUNNER, "media_import", {})
    assert got["display"] is False and got["pygame"] is False
    assert got["threads"] == 1
    assert got["env_same"]
    assert got["star"] == got["all"]
    assert not [n for n in got["all"] if n.startswith("_")]
    assert set(CALLERS_NEED) <= set(got["all"])


def test_handed_on_names_are_the_toolkit_ones():
    import pygame_gui
    from pygame_gui.core.utility import translate

    assert media.UIWindow is pygame_gui.elements.UIWindow
    assert media.UIConfirmationDialog is pygame_gui.windows.UIConfirmationDialog
    assert media.translate is translate
    assert media.UI_BUTTON_PRESSED == pygame_gui.UI_BUTTON_PRESSED
    assert int(media.OldType(pygame_gui.UI_FILE_DIALOG_PATH_PICKED)) == pygame_gui.UI_FILE_DIALOG_PATH_PICKED


# ---------------------------------------------------------------------------
# records, lists, text
# ---------------------------------------------------------------------------


def test_record_keeps_order_and_reads_with_default():
    rec = media.字典({"b": 1, "a": 2})
    rec.填写("c", 3)
    rec.填写("b", 9)  # replacing keeps the key's place
    assert rec.所有键() == ["b", "a", "c"]
    assert isinstance(rec.所有键(), media.列表)
    assert rec.获取("b") == 9
    assert rec.获取("missing") is None
    assert rec.获取("missing", "默认") == "默认"
    assert not media.字典() and rec


def test_record_pickles_and_serialises_like_a_dict():
    rec = media.字典({"序号": "1", "文案": "你好"})
    back = pickle.loads(pickle.dumps(rec))
    assert type(back) is media.字典 and back == rec and list(back) == ["序号", "文案"]
    assert json.loads(json.dumps(rec, ensure_ascii=False)) == {"序号": "1", "文案": "你好"}


@pytest.mark.parametrize(
    "operation, expected_items, expected_result",
    [
        (lambda l: l.添加("d"), ["a", "b", "c", "d"], None),
        (lambda l: l.插入(l.长, "x"), ["a", "b", "c", "x"], None),
        (lambda l: l.插入(0, "x"), ["x", "a", "b", "c"], None),
        (lambda l: l.替换(1, "x"), ["a", "x", "c"], None),
        (lambda l: l.删除序号(0), ["b", "c"], "a"),
        (lambda l: l.弹出(), ["a", "b"], "c"),
        (lambda l: l.获取(-1), ["a", "b", "c"], "c"),
        (lambda l: l.获取(0), ["a", "b", "c"], "a"),
        (lambda l: l.索引("b"), ["a", "b", "c"], 1),
        (lambda l: l.索引("zz"), ["a", "b", "c"], -1),
        (lambda l: l.连文(""), ["a", "b", "c"], "abc"),
        (lambda l: l.连文("、"), ["a", "b", "c"], "a、b、c"),
        (lambda l: l.长, ["a", "b", "c"], 3),
    ],
)
def test_list_operations(operation, expected_items, expected_result):
    items = media.列表(["a", "b", "c"])
    assert operation(items) == expected_result
    assert list(items) == expected_items
    assert items.main_list is items


def test_list_label_survives_pickle_and_empty_list_is_falsy():
    events = media.列表(序号="无")
    assert not events and events.长 == 0 and events.序号 == "无"
    events.添加(1)
    back = pickle.loads(pickle.dumps(events))
    assert back == [1] and back.序号 == "无" and type(back) is media.列表


def test_text_and_counting():
    assert media.文本("shot.txt").是否结尾(".txt")
    assert not media.文本("shot.txt.bak").是否结尾(".txt")
    parts = media.文本("a,b,,c").拆分(",")
    assert isinstance(parts, media.列表) and parts == ["a", "b", "", "c"]
    assert list(media.报数(["x", "y"])) == [(0, "x"), (1, "y")]


# ---------------------------------------------------------------------------
# paths and files
# ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "path, is_video",
    [("a.mp4", True), ("dir/B.MOV", True), ("x.m3u8", True), ("x.mxf", True),
     ("x.png", False), ("mp4", False), (None, False), (3, False)],
)
def test_is_video_by_suffix(path, is_video):
    assert media.是否视频(path) is is_video


def test_path_queries_do_not_trip_on_none_or_numbers(tmp_path):
    assert media.是否存在(None) is False and media.是否文件夹(None) is False
    assert media.是否存在(0) is False  # not file descriptor 0
    assert media.是否存在(tmp_path) and media.是否文件夹(str(tmp_path))


def test_folder_listing_and_deleting(tmp_path):
    (tmp_path / "b.txt").write_text("b")
    (tmp_path / "a.txt").write_text("a")
    media.新建文件夹(tmp_path / "sub" / "deeper")
    media.新建文件夹(tmp_path / "sub")  # existing folder is fine
    assert media.遍历文件夹(tmp_path) == ["a.txt", "b.txt"]
    assert media.删除(media.路径(tmp_path, "a.txt")) is True
    assert media.删除(tmp_path / "a.txt") is False
    with pytest.raises(OSError):
        media.删除(tmp_path / "sub")  # not empty: refused, not wiped
    assert (tmp_path / "sub" / "deeper").is_dir()


def test_folder_listing_with_a_link_that_loops(tmp_path):
    (tmp_path / "a.txt").write_text("a")
    os.symlink("loop", tmp_path / "loop")  # ln -s loop loop: not a file, and never followed
    os.symlink("a.txt", tmp_path / "to-a.txt")
    assert media.遍历文件夹(tmp_path) == ["a.txt", "to-a.txt"]


def test_make_sure_dir(tmp_path, monkeypatch):
    target = tmp_path / "x" / "y" / "file.png"
    media.make_sure_dir(str(target))
    assert target.parent.is_dir() and not target.exists()
    monkeypatch.chdir(tmp_path)
    media.make_sure_dir("bare.png")
    assert sorted(os.listdir(tmp_path)) == ["x"]


def test_resource_paths(tmp_path, monkeypatch):
    monkeypatch.setenv("DRUV_RESOURCE_DIR", str(tmp_path))
    assert media.create_resource_path("a/b.png") == os.path.join(str(tmp_path), "a", "b.png")
    picked = os.path.abspath(os.path.join(os.sep, "somewhere", "picked.png"))
    assert media.create_resource_path(picked) == picked
    with pytest.raises(ValueError):
        media.create_resource_path("../outside.png")
    names = {media.random_str() for _ in range(50)}
    assert len(names) == 50 and all(n.isalnum() for n in names)


def test_md5_depends_only_on_content(tmp_path):
    one, two, other = tmp_path / "1", tmp_path / "2", tmp_path / "3"
    one.write_bytes(b"x" * 3_000_000)
    two.write_bytes(b"x" * 3_000_000)
    other.write_bytes(b"x" * 2_999_999 + b"y")
    assert media.file_to_md5(one) == media.file_to_md5(two) == hashlib.md5(one.read_bytes()).hexdigest()
    assert media.file_to_md5(other) != media.file_to_md5(one)


@pytest.mark.slow
def test_md5_of_a_number_is_refused_and_leaves_standard_output_open():
    # open() would take 1 for the descriptor of standard output and close it
    refused, _ = run_scenario(RUNNER, "md5_of_a_number", {}, env={"PYTHONUNBUFFERED": ""})
    assert refused == "expected str, bytes or os.PathLike object, not int"


def test_output_is_one_line(capsys):
    media.输出("【a.txt】没有内容！", 3)
    assert capsys.readouterr().out == "【a.txt】没有内容！ 3\n"


# ---------------------------------------------------------------------------
# fonts, logo, pictures, video
# ---------------------------------------------------------------------------


@pytest.fixture
def pygame_font():
    pygame.font.init()
    yield
    pygame.font.quit()


def test_default_font_opens_and_has_chinese_glyphs(pygame_font, monkeypatch):
    monkeypatch.delenv("DRUV_FONT_FILE", raising=False)
    font = pygame.font.Font(media.font_file(), 20)
    # A font without the glyph draws its "missing" box for both characters.
    assert font.metrics("中") != font.metrics("\U0010FFFD")
    assert media.font_file("no such family zz") == media.font_file()


def test_font_override_and_explicit_file(tmp_path, monkeypatch, pygame_font):
    fallback = os.path.join(os.path.dirname(pygame.__file__), pygame.font.get_default_font())
    monkeypatch.setenv("DRUV_FONT_FILE", fallback)
    assert media.font_file() == fallback
    pygame.font.Font(media.font_file(), 12)
    monkeypatch.setenv("DRUV_FONT_FILE", str(tmp_path / "missing.ttf"))
    assert os.path.isfile(media.font_file())  # a stale setting falls back
    assert media.font_file(fallback) == fallback


def test_logo_is_a_small_non_blank_png():
    surface = pygame.image.load(media.logo_file())
    assert surface.get_size() == (64, 64)
    with Image.open(media.logo_file()) as img:
        assert len(img.convert("RGBA").getcolors(64 * 64)) > 10


def test_picture_and_video_sizes(tmp_path):
    Image.new("RGB", (7, 5), "red").save(tmp_path / "p.png")
    picture = media.抓取图片(tmp_path / "p.png")
    assert (picture.宽, picture.高) == (7, 5)
    (tmp_path / "bad.png").write_bytes(b"not a picture")
    with pytest.raises(pygame.error, match="cannot identify image file"):
        media.抓取图片(tmp_path / "bad.png")

    import cv2
    path = str(tmp_path / "v.mp4")
    writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"mp4v"), 10, (32, 24))
    if not writer.isOpened():
        pytest.skip("this OpenCV cannot write mp4")
    for i in range(3):
        writer.write(np.full((24, 32, 3), i * 60, np.uint8))
    writer.release()
    assert media.抓取视频(path).尺寸 == (32, 24)
    with pytest.raises(FileNotFoundError):
        media.抓取视频(tmp_path / "none.mp4")


@pytest.mark.parametrize("case", VIDEO_FRAMES)
def test_video_sizes_against_the_pixel_limit(tmp_path, monkeypatch, case):
    sizes, limit, refused = VIDEO_FRAMES[case]
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", limit)
    path = png_video(tmp_path / "v.avi", sizes)
    if refused:  # as Pillow refuses a picture too large to decode
        with pytest.raises(ValueError, match=f"video '.*v.avi' not read: {sizes[0][0]} × {sizes[0][1]}"):
            media.抓取视频(path)
    else:
        assert media.抓取视频(path).尺寸 == sizes[0]


# ---------------------------------------------------------------------------
# blending and vectors
# ---------------------------------------------------------------------------

REFERENCE_BLENDS = {
    "multiply": lambda b, f: b * f,
    "screen": lambda b, f: 1 - (1 - b) * (1 - f),
    "overlay": lambda b, f: np.where(b < 0.5, 2 * b * f, 1 - 2 * (1 - b) * (1 - f)),
    "darken": np.minimum,
    "lighten": np.maximum,
    "add": lambda b, f: np.minimum(b + f, 1),
    "difference": lambda b, f: np.abs(b - f),
}


@pytest.fixture
def layers():
    rng = np.random.default_rng(7)
    bg = rng.integers(0, 256, (6, 5, 4), dtype=np.uint8)
    bg[..., 3] = 255
    fg = rng.integers(0, 256, (6, 5, 4), dtype=np.uint8)
    fg[0, 0, 3], fg[0, 1, 3] = 0, 255  # a hole and a solid pixel for sure
    return bg, fg


@pytest.mark.parametrize("mode", sorted(REFERENCE_BLENDS))
def test_blend_matches_reference_and_honours_alpha(mode, layers):
    bg, fg = layers
    out = media.apply_blend_mode(Image.fromarray(bg, "RGBA"), Image.fromarray(fg, "RGBA"), mode)
    assert out.size == (5, 6)
    got = np.asarray(out.convert("RGBA")).astype(float)
    b, f = bg[..., :3] / 255.0, fg[..., :3] / 255.0
    a = fg[..., 3:] / 255.0
    want = (b * (1 - a) + REFERENCE_BLENDS[mode](b, f) * a) * 255
    assert np.abs(got[..., :3] - want).max() <= 2.0
    assert (got[0, 0] == bg[0, 0]).all()  # transparent foreground leaves the background
    assert (got[..., 3] == 255).all()


@pytest.mark.parametrize("alias, name", [("MuLtIpLy", "multiply"), (" Screen ", "screen"),
                                         ("正片叠底", "multiply"), ("滤色", "screen")])
def test_blend_mode_names_are_case_insensitive_and_have_chinese_aliases(alias, name, layers):
    bg, fg = (Image.fromarray(x, "RGBA") for x in layers)
    assert media.apply_blend_mode(bg, fg, alias).tobytes() == media.apply_blend_mode(bg, fg, name).tobytes()


def test_normal_blend_is_alpha_composite(layers):
    bg, fg = (Image.fromarray(x, "RGBA") for x in layers)
    assert media.apply_blend_mode(bg, fg, "normal").tobytes() == Image.alpha_composite(bg, fg).tobytes()


@pytest.mark.parametrize("mode", ["glow", "", None, 2.5, True])
def test_unknown_blend_mode_is_named_in_the_error(mode, layers):
    bg, fg = (Image.fromarray(x, "RGBA") for x in layers)
    with pytest.raises(ValueError, match="blend mode"):
        media.apply_blend_mode(bg, fg, mode)
    with pytest.raises(ValueError, match="glow"):
        media.apply_blend_mode(bg, fg, "glow")


def test_blend_refuses_images_of_different_sizes():
    with pytest.raises(ValueError):
        media.apply_blend_mode(Image.new("RGBA", (2, 2)), Image.new("RGBA", (3, 2)), "multiply")


@pytest.mark.parametrize(
    "vector, angle, expected",
    [((1, 0), 90, (0, 1)), ((0, 1), 90, (-1, 0)), ((1, 0), -90, (0, -1)),
     ((2, 0), 180, (-2, 0)), ((3, 4), 0, (3, 4)), ((3, 4), 360, (3, 4))],
)
def test_rotate_vector(vector, angle, expected):
    v = np.array(vector)
    turned = media.rotate_vector(v, angle)
    assert turned.dtype == float and turned.shape == (2,)
    assert np.allclose(turned, expected)
    assert (v == vector).all()  # input untouched
    turned *= 2
    assert np.allclose(turned + np.array([1, 1]), np.array(expected) * 2 + 1)


@pytest.mark.parametrize("angle", [90, -90, 180])
def test_rotate_vector_follows_pygame_rotation_with_negated_angle(angle):
    surface = pygame.Surface((21, 21))
    surface.fill((0, 0, 0))
    surface.set_at((15, 10), (255, 255, 255))  # 5 px right of the centre
    rotated = pygame.transform.rotate(surface, angle)
    white = [(x, y) for x in range(21) for y in range(21) if rotated.get_at((x, y))[0] > 128]
    assert len(white) == 1
    offset = np.array(white[0]) - (10, 10)
    assert np.allclose(media.rotate_vector((5, 0), -angle), offset)


# ---------------------------------------------------------------------------
# documents
# ---------------------------------------------------------------------------

SHOTS = """# 第一集
序号：1
类型：对白
角色：小明，小红
文案：他说：你好<s>我们走吧

序号：2
类型：静音
文案：
"""

ROLES = """角色: 小明
别名: 明明 阿明
音色: cmn+m3
语速: 1.2
---
角色: 小红
别名:
"""


@pytest.mark.parametrize(
    "text, expected",
    [
        (SHOTS, [{"序号": "1", "类型": "对白", "角色": "小明，小红", "文案": "他说：你好<s>我们走吧"},
                 {"序号": "2", "类型": "静音", "文案": ""}]),
        (ROLES, [{"角色": "小明", "别名": "明明 阿明", "音色": "cmn+m3", "语速": "1.2"},
                 {"角色": "小红", "别名": ""}]),
        # a repeated key starts the next record even without a blank line
        ("序号: 1\n文案: 甲\n序号: 2\n文案: 乙\n", [{"序号": "1", "文案": "甲"}, {"序号": "2", "文案": "乙"}]),
        # plain paragraphs; lines that are not fields continue the value
        ("第一段\n接着写\n\n\n第二段\n", [{"文案": "第一段\n接着写"}, {"文案": "第二段"}]),
        ("文案：开始\n12:30 出发\n见 http://x.y\n", [{"文案": "开始\n12:30 出发\n见 http://x.y"}]),
        ("\ufeff序号：7\r\n文案：回车\r\n", [{"序号": "7", "文案": "回车"}]),
        ("", []),
        ("\n\n# 只有注释\n", []),
    ],
)
def test_paragraphs_to_records(text, expected):
    records = media.段落转列表(text)
    assert records == expected
    assert all(isinstance(r, media.字典) for r in records)
    assert [list(r) for r in records] == [list(e) for e in expected]


@pytest.mark.parametrize(
    "text, phrases",
    [
        ("", []),
        (None, []),
        ("  ，。  ", []),
        ("你好，世界！", ["你好", "世界"]),
        ("小明 小红、小刚;Tom", ["小明", "小红", "小刚", "Tom"]),
        ("你好<s><s>世界", ["你好", "世界"]),
        ("价格3.5元，共1,000个。End.", ["价格3.5元", "共1,000个", "End"]),
        ("约翰·史密斯", ["约翰·史密斯"]),
        ('a/b\\c:d*e?f"g<h>i|j', list("abcdefghij")),
    ],
)
def test_phrase_splitting(text, phrases):
    got = media.自动断句(text)
    assert isinstance(got, media.列表) and got == phrases


def test_text_file_reading(tmp_path):
    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    assert media.抓取TXT(empty).读() == ""
    bom = tmp_path / "bom.txt"
    bom.write_bytes("\ufeff序号：1".encode("utf-8"))
    assert media.抓取TXT(bom).读() == "序号：1"
    gbk = tmp_path / "gbk.txt"
    gbk.write_bytes("文案：你好".encode("gbk"))
    assert media.段落转列表(media.抓取TXT(gbk).读()) == [{"文案": "你好"}]


# ---------------------------------------------------------------------------
# audio
# ---------------------------------------------------------------------------


def test_save_is_atomic_and_round_trips(tmp_path, monkeypatch):
    clip = audio(tone(0.5), rate=8000)
    target = tmp_path / "out" / "shot.wav"
    clip.保存(target)
    back = media.抓取音频(target)
    assert back.采样率 == 8000 and back.时长 == pytest.approx(0.5)
    assert np.abs(back.数据 - clip.数据).max() < 1e-3
    before = target.read_bytes()

    def broken(self, data):
        raise OSError("disk full")

    monkeypatch.setattr(wave.Wave_write, "writeframes", broken)
    with pytest.raises(OSError):
        audio(tone(1.0)).保存(target)
    assert target.read_bytes() == before
    with pytest.raises(OSError):
        audio(tone(1.0)).保存(tmp_path / "out" / "new.wav")
    assert sorted(os.listdir(tmp_path / "out")) == ["shot.wav"]


@pytest.mark.parametrize(
    "pieces, total, rate, channels",
    [
        ([(0.5, 22050, 1), (0.25, 22050, 1)], 0.75, 22050, 1),
        ([(0.2, 22050, 1), (0.3, 44100, 2), (0.1, 8000, 1)], 0.6, 44100, 2),
        ([(0.0, 22050, 1), (1.0, 22050, 1)], 1.0, 22050, 1),
    ],
)
def test_silence_and_merge_durations(pieces, total, rate, channels):
    parts = [media.新建静音音频(时长=s, 采样率=r, 声道数=c) for s, r, c in pieces]
    merged = media.合并音频(media.列表(parts))
    assert merged.时长 == pytest.approx(total, abs=1e-3)
    assert (merged.采样率, merged.声道数) == (rate, channels)
    assert [p.时长 for p in parts] == pytest.approx([s for s, _, _ in pieces], abs=1e-4)


def test_merge_and_silence_refuse_bad_input():
    with pytest.raises(ValueError):
        media.合并音频([])
    with pytest.raises(TypeError):
        media.合并音频(["not audio"])
    with pytest.raises(ValueError):
        media.新建静音音频(时长=-1)


def test_loading_missing_or_broken_audio_raises(tmp_path):
    with pytest.raises(FileNotFoundError):
        media.抓取音频(tmp_path / "none.wav")
    broken = tmp_path / "broken.wav"
    broken.write_bytes(b"RIFF....WAVEjunk")
    if not HAS_FFMPEG:
        pytest.skip("ffmpeg not installed")
    with pytest.raises(ValueError):
        media.抓取音频(broken)


@pytest.mark.slow
@pytest.mark.skipif(not HAS_FFMPEG, reason="ffmpeg not installed")
def test_other_formats_are_decoded_through_ffmpeg(tmp_path, monkeypatch):
    audio(tone(0.6)).保存(tmp_path / "a.wav")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(tmp_path / "a.wav"),
                    str(tmp_path / "-a 1.flac")], check=True, timeout=60)
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    monkeypatch.setattr("tempfile.tempdir", str(scratch))
    decoded = media.抓取音频(tmp_path / "-a 1.flac")
    assert decoded.时长 == pytest.approx(0.6, abs=0.01)
    assert os.listdir(scratch) == []  # the intermediate WAV is gone


@pytest.mark.parametrize(
    "silence, expected",
    [(1.0, 0.2 + 0.2 + 0.1), (0.05, 0.2 + 0.05 + 0.2)],  # long gap shortened, short gap kept
)
def test_silence_shortening(silence, expected):
    clip = audio(tone(0.2), np.zeros(int(silence * 8000)), tone(0.2))
    clip.静音缩短(静音阈值=-40, 最短静音时长=100, 降噪阈值=-35)
    assert clip.时长 == pytest.approx(expected, abs=0.021)


def test_compression_and_gain_levels():
    loud = audio(tone(1.0, amplitude=1.0))
    loud.压缩(阈值=-20, 比例=4, 启动时间=10, 释放时间=100)
    # 20 dB over the threshold at 4:1 comes out 15 dB lower
    assert np.abs(loud.数据[4000:]).max() == pytest.approx(10 ** (-15 / 20), rel=0.1)
    quiet = audio(tone(0.5, amplitude=0.05))
    before = quiet.数据.copy()
    quiet.压缩(阈值=-20, 比例=4, 启动时间=10, 释放时间=100)
    assert np.allclose(quiet.数据, before, atol=1e-6)
    quiet.信号增强(增益=6)
    assert np.abs(quiet.数据).max() == pytest.approx(0.05 * 10 ** (6 / 20), rel=0.01)
    quiet.信号增强(增益=40)
    assert np.abs(quiet.数据).max() <= 1.0
    with pytest.raises(ValueError):
        quiet.压缩(比例=0.5)


def crest_factor(data):
    return np.abs(data).max() / np.sqrt(np.mean(data**2))


@pytest.mark.parametrize("threshold, ratio", [(-40, 6), (-20, 4)])
def test_compression_lowers_the_crest_factor(threshold, ratio):
    # a quiet tone with short loud bursts, as speech has
    t = np.arange(8000) / 8000
    level = np.where((t * 4) % 1 < 0.08, 0.9, 0.1)
    clip = audio(level * np.sin(2 * np.pi * 300 * t))
    before = crest_factor(clip.数据)
    clip.压缩(阈值=threshold, 比例=ratio, 启动时间=10, 释放时间=100)
    assert crest_factor(clip.数据) < 0.7 * before
    burst, between = np.abs(clip.数据[:160]).max(), np.abs(clip.数据[1000:1900]).max()
    assert burst < 0.9 * 10 ** (-(20 * np.log10(0.9) - threshold) * (1 - 1 / ratio) / 20) * 1.1  # caught at once
    assert between > 0.5 * burst  # the bursts stood 9 times above the rest; now less than twice


def test_fades_reach_zero_at_the_ends():
    clip = audio(np.ones(8000) * 0.5)
    clip.淡入(0.1)
    clip.淡出(0.1)
    data = clip.数据
    assert data[0] == 0 and data[-1] == 0
    assert data[400] == pytest.approx(0.25, abs=0.01)
    assert (data[800:7200] == 0.5).all()
    clip.淡出(10)  # longer than the clip: the whole clip fades
    assert clip.时长 == 1.0


def test_waveform_picture(tmp_path):
    target = tmp_path / "调音" / "压缩前" / "shot_0.png"
    assert audio(tone(0.3)).波形图(尺寸=(15, 10), 路径=str(target)) == str(target)
    with Image.open(target) as img:
        assert img.size == (1500, 1000) and len(img.getcolors(1500 * 1000)) > 1
    assert media.新建静音音频(时长=0).波形图(尺寸=(2, 1)).size == (200, 100)


# ---------------------------------------------------------------------------
# speech
# ---------------------------------------------------------------------------


@pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")
@pytest.mark.parametrize(
    "voice, volume, speed, pitch",
    [(None, 1.0, 1.0, 0), ("zh-CN-XiaoxiaoNeural", "1.2", "+10%", "-0.5"), ("女", 0.5, 1.25, 0.3), ("en-us", 1, 1, 0)],
)
def test_speech_writes_a_readable_wav(tmp_path, voice, volume, speed, pitch):
    target = tmp_path / "原始" / "你好_0_甲_1-0_1-25_0_平静.wav"
    media.朗读("你好，世界。", 保存位置=str(target), 音色=voice, 音量=volume, 语速=speed,
             音调=pitch, 情感="平静", 情感程度=200)
    assert media.抓取音频(target).时长 > 0.3
    assert not leftovers(target.parent)


def spoken(tmp_path, text, **settings):
    """(seconds, fundamental frequency in Hz of its loudest stretch) of
    ``text`` spoken with these settings."""
    target = tmp_path / "speech.wav"
    target.unlink(missing_ok=True)
    media.朗读(text, 保存位置=str(target), **settings)
    with wave.open(str(target), "rb") as w:
        rate = w.getframerate()
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(float)
    loudest = int(np.argmax(np.convolve(np.abs(samples), np.ones(2048), "valid")))
    stretch = samples[loudest:loudest + 2048] - samples[loudest:loudest + 2048].mean()
    correlation = np.correlate(stretch, stretch, "full")[len(stretch) - 1:]
    shortest, longest = rate // 500, rate // 60  # a voice's pitch lies between 60 and 500 Hz
    return len(samples) / rate, rate / (shortest + int(np.argmax(correlation[shortest:longest])))


@pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")
@pytest.mark.parametrize("speed, longer", [(0.5, 2.0), ("-50%", 2.0), (1.25, 0.8), (2, 0.5), ("+100%", 0.5)])
def test_speech_speed_scales_its_length(tmp_path, speed, longer):
    text = "你好，世界。今天是个好日子。"
    own, _ = spoken(tmp_path, text)
    seconds, _ = spoken(tmp_path, text, 语速=speed)
    assert 0.75 * longer < seconds / own < 1.3 * longer


@pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")
def test_speech_pitch_and_voice_variant_raise_the_voice(tmp_path):
    text = "啊啊啊啊啊啊。"
    heights = [spoken(tmp_path, text, 音调=pitch)[1] for pitch in (-1, -0.5, 0, "30%", 0.5, 1)]
    assert heights == sorted(heights) and heights[-1] > 2 * heights[0]
    assert spoken(tmp_path, text, 音色="cmn+f3")[1] > spoken(tmp_path, text, 音色="cmn+m3")[1]


@pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")
@pytest.mark.parametrize("text", ["坏\udcff字", "\udcff\udcfe"])
def test_speech_of_undecodable_bytes(tmp_path, text):
    target = tmp_path / "坏\udcff.wav"  # named as Python's path calls name it
    media.朗读(text, 保存位置=str(target))
    assert media.抓取音频(target).时长 > 0
    assert os.listdir(tmp_path) == ["坏\udcff.wav"]


@pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")
def test_speech_refuses_empty_text(tmp_path):
    with pytest.raises(ValueError):
        media.朗读("  ", 保存位置=str(tmp_path / "x.wav"))
    assert os.listdir(tmp_path) == []


# What a speech program may write instead of a WAV: each is refused with a
# reason (never an empty one) and leaves no file.
NOT_A_WAV = {
    "nothing": "",
    "not a WAV": "printf 'hello'",
    "a header without samples": "printf 'RIFF\\377\\377\\377\\177WAVEfmt \\020\\0\\0\\0\\1\\0\\1\\0"
                                "\\042\\126\\0\\0\\104\\254\\0\\0\\2\\0\\020\\0data\\377\\377\\377\\177'",
    "samples before their format": "printf 'RIFF\\377\\377\\377\\177WAVEdata\\4\\0\\0\\0\\1\\2\\3\\4'",
}


@pytest.mark.parametrize("output", NOT_A_WAV.values(), ids=NOT_A_WAV.keys())
def test_speech_that_writes_no_wav_says_why(tmp_path, monkeypatch, output):
    fake = tmp_path / "espeak"
    fake.write_text(f"#!/bin/sh\ncat >/dev/null\n{output}\n")
    fake.chmod(0o755)
    monkeypatch.setenv("DRUV_ESPEAK", str(fake))
    monkeypatch.setattr(media, "_espeak_voice", lambda exe, voice: "cmn")
    (tmp_path / "out").mkdir()
    with pytest.raises(RuntimeError) as raised:
        media.朗读("你好", 保存位置=str(tmp_path / "out" / "x.wav"))
    reason = str(raised.value).partition(": ")[2]
    assert str(raised.value).startswith("espeak-ng wrote no readable WAV: ") and reason.strip(), raised.value
    assert os.listdir(tmp_path / "out") == []


def test_a_wav_cut_short_does_not_load(tmp_path):
    """Its header counts more samples than it holds: what is there is not
    the sound, and playing it as if it were would cut it off unsaid."""
    path = tmp_path / "cut.wav"
    media.新建静音音频(时长=0.5).保存(str(path))
    os.truncate(path, os.path.getsize(path) - 1000)
    with pytest.raises(ValueError, match="cut short"):
        media.抓取音频(path)


def test_speech_without_espeak_is_a_clear_error(tmp_path, monkeypatch):
    monkeypatch.setenv("DRUV_ESPEAK", str(tmp_path / "no-espeak"))
    with pytest.raises(RuntimeError, match="DRUV_ESPEAK"):
        media.朗读("你好", 保存位置=str(tmp_path / "x.wav"))
    assert os.listdir(tmp_path) == []


# ---------------------------------------------------------------------------
# material service client
# ---------------------------------------------------------------------------


class _Service(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path == "/api/list-element/":
            reply = json.dumps([{"got": json.loads(body), "auth": self.headers.get("Authorization"),
                                 "type": self.headers.get("Content-Type")}]).encode()
            self._send(200, reply)
        elif self.path == "/api/boom/":
            self._send(500, b'{"error": "boom"}')
        elif self.path == "/api/html/":
            self._send(200, b"<html>oops</html>")
        elif self.path == "/api/empty/":
            self._send(200, b"")
        else:
            self._send(404, b"{}")

    def _send(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.fixture
def service(monkeypatch):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Service)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    monkeypatch.setenv("DRUV_SERVER_URL", f"http://127.0.0.1:{server.server_port}/api/")
    monkeypatch.setenv("DRUV_SERVER_TIMEOUT", "10")
    monkeypatch.delenv("DRUV_SERVER_TOKEN", raising=False)
    yield server
    server.shutdown()
    server.server_close()
    thread.join(5)


def test_client_posts_json_and_returns_the_decoded_reply(service, monkeypatch):
    monkeypatch.setenv("DRUV_SERVER_TOKEN", "s3cret-token")
    client = media.union_cast_handler()
    reply = client.cast_movie(postfix="list-element/", data={"movie_id": 7, "名字": "甲"})
    assert reply == [{"got": {"movie_id": 7, "名字": "甲"}, "auth": "Bearer s3cret-token",
                      "type": "application/json"}]
    assert "s3cret" not in repr(client) and "s3cret" not in str(vars(client).get("base_url"))
    monkeypatch.delenv("DRUV_SERVER_TOKEN")
    assert media.union_cast_handler().cast_movie(postfix="list-element/", data={})[0]["auth"] is None
    assert media.union_cast_handler().cast_movie(postfix="empty/", data={}) is None


@pytest.mark.parametrize(
    "postfix, error",
    [("boom/", requests.HTTPError), ("nothing-here/", requests.HTTPError), ("html/", ValueError),
     ("../boom/", ValueError), ("http://elsewhere/", ValueError)],
)
def test_client_failures_raise(service, monkeypatch, postfix, error):
    monkeypatch.setenv("DRUV_SERVER_TOKEN", "s3cret-token")
    with pytest.raises(error) as caught:
        media.union_cast_handler().cast_movie(postfix=postfix, data={"movie_id": 1})
    assert "s3cret" not in str(caught.value)


def test_client_network_failure_raises(monkeypatch):
    monkeypatch.setenv("DRUV_SERVER_URL", "http://127.0.0.1:9/api/")  # discard port: nothing listens
    monkeypatch.setenv("DRUV_SERVER_TIMEOUT", "2")
    with pytest.raises(requests.RequestException):
        media.union_cast_handler().cast_movie(postfix="list-element/", data={})


# ---------------------------------------------------------------------------
# UI theme
# ---------------------------------------------------------------------------


def test_theme_loads_cleanly_and_draws_every_styled_element(display):
    import pygame_gui
    from pygame_gui.core import ObjectID
    from pygame_gui.elements import (UIButton, UIDropDownMenu, UILabel, UIPanel, UISelectionList,
                                     UITextBox, UITextEntryBox, UITextEntryLine, UIWindow)

    theme = os.path.join(os.path.dirname(media.__file__), "themes", "theme_2.json")
    with open(theme, encoding="utf-8") as f:
        blocks = json.load(f)
    for key in ["defaults", "button", "panel", "label", "text_box", "text_entry_line", "text_entry_box",
                "drop_down_menu", "selection_list", "window", "#push_button", "#text_display",
                "#file_dialog", "#layer_list_panel", "@icon_selection_list"]:
        assert key in blocks
    # What earlier tests in this process left for the collector (a child's
    # pipe, say) is collected first; what the theme's load and drawing leave
    # is collected inside, so that its warnings are counted whenever the
    # collector would have run.
    gc.collect()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ui = pygame_gui.UIManager((800, 600), theme, starting_language="zh")
        ui.add_font_paths("druv", media.font_file())
        ui.preload_fonts([{"name": "druv", "point_size": 10}])
        panel = UIPanel(pygame.Rect(0, 0, 400, 300), manager=ui)
        UIButton(pygame.Rect(5, 5, 100, 30), "确定", ui, container=panel, object_id="#push_button")
        UILabel(pygame.Rect(5, 40, 100, 30), "标签", ui, container=panel)
        UITextBox("文本", pygame.Rect(5, 80, 150, 50), ui, container=panel, object_id="#text_display")
        UITextEntryLine(pygame.Rect(5, 140, 150, 30), ui, container=panel)
        UITextEntryBox(pygame.Rect(5, 180, 150, 60), "多行", ui, container=panel)
        UIDropDownMenu(["一", "二"], "一", pygame.Rect(200, 5, 100, 30), ui, container=panel)
        UISelectionList(pygame.Rect(410, 0, 150, 100), [("图标", "#a")], ui,
                        object_id=ObjectID(class_id="@icon_selection_list"))
        UISelectionList(pygame.Rect(410, 110, 150, 100), ["图层"], ui,
                        object_id=ObjectID("#layer_list_panel", None))
        UIWindow(pygame.Rect(0, 310, 300, 200), ui, window_display_title="文件",
                 element_id=["file_dialog"], object_id=ObjectID("#file_dialog", None))
        ui.update(0.1)
        ui.draw_ui(display)
        gc.collect()
    assert [str(w.message) for w in caught] == []
    # the themed "druv" family is what the button draws with
    assert ui.get_theme().get_font_info(["button"])["name"] == "druv"
