"""Clause speech: splitting narration into clauses and pauses, the clause
cache, the treatment stages and fades, and names that stay in their folder."""
import os
import random
import re
import shutil
import wave

import numpy as np
import pytest

from druv import media

HAS_ESPEAK = shutil.which("espeak-ng") is not None


def clause(text):
    return {"type": "subclause", "text": text}


def pause(count):
    return {"type": "pause", "count": count}


@pytest.mark.parametrize(
    "text, parts",
    [
        ("", []),
        (" \t\u3000\n", []),
        ("你好<s>世界", [clause("你好"), pause(1), clause("世界")]),
        ("<s><s><s>", [pause(3)]),
        ("<s> <s>", [pause(1), pause(1)]),  # a blank ends the run and is dropped
        ("\u3000你好\xa0<s>\u2003<s><s>世界\u3000", [clause("你好"), pause(1), pause(2), clause("世界")]),
        ("a<b>c", [clause("a"), clause("b"), clause("c")]),
        ("<S>", [clause("S")]),
        ("<s>>", [clause("<s>>")]),  # does not end with "<s>": not a pause
        ("前<s>", [clause("前"), pause(1)]),
        ("  一  二  ", [clause("一  二")]),
        ("<<s>>x", [clause("<s>>"), clause("x")]),
    ],
)
def test_pauses_and_clauses(animation, text, parts):
    got = animation.detect_pauses_and_subclauses(sentence=text)
    assert got == parts
    assert [list(p) for p in got] == [list(p) for p in parts]  # "type" first


def python_twin(sentence):
    tokens = re.findall(r"(<s>+|[^<>]+)", sentence)
    parts, i = [], 0
    while i < len(tokens):
        token = tokens[i]
        if token.startswith("<s>") and token.endswith("<s>"):
            count = token.count("<s>")
            while i + 1 < len(tokens) and tokens[i + 1].startswith("<s>") and tokens[i + 1].endswith("<s>"):
                i += 1
                count += tokens[i].count("<s>")
            parts.append(pause(count))
        elif token.strip():
            parts.append(clause(token.strip()))
        i += 1
    return parts


def test_pauses_match_the_regular_expression_form(animation):
    rng = random.Random(5)
    alphabet = ["<", ">", "s", "S", "<s>", " ", "\u3000", "\x85", "你", "a", "\ud800"]
    for _ in range(3000):
        text = "".join(rng.choice(alphabet) for _ in range(rng.randrange(12)))
        assert animation.detect_pauses_and_subclauses(text) == python_twin(text), repr(text)


def test_pauses_need_text(animation):
    with pytest.raises(TypeError, match="^expected a str, got NoneType$"):
        animation.detect_pauses_and_subclauses(None)


# -- 朗读文本 ----------------------------------------------------------------------


class Spy:
    """An audio object that records what is done to it."""

    def __init__(self, log, fail=()):
        self.log, self.fail, self.时长 = log, fail, 1.0

    def _recorder(name):
        def method(self, *args, **kwargs):
            self.log.append((name, args, kwargs))
            if name in self.fail:
                raise RuntimeError(f"{name} broke")

        return method

    静音缩短 = _recorder("静音缩短")
    压缩 = _recorder("压缩")
    信号增强 = _recorder("信号增强")
    波形图 = _recorder("波形图")
    淡入 = _recorder("淡入")
    淡出 = _recorder("淡出")


def write_tone(path, seconds=0.3, rate=8000):
    t = np.arange(int(seconds * rate)) / rate
    media._Audio(0.5 * np.sin(2 * np.pi * 300 * t), rate).保存(path)


@pytest.fixture
def speech(animation, monkeypatch):
    """Stands in for espeak-ng: each 朗读 call is recorded and writes a short tone."""
    calls = []

    def speak(text, **kwargs):
        calls.append((text, kwargs))
        write_tone(kwargs["保存位置"])

    monkeypatch.setattr(animation, "朗读", speak)
    return calls


@pytest.fixture
def spy_audio(animation, monkeypatch):
    """抓取音频 gives a Spy (after the cache file is made); returns its log."""
    class Log(list):
        failing = set()

    log, real = Log(), animation.抓取音频

    def load(path):
        real(path)  # the cache probe still sees the file
        return Spy(log, log.failing)

    monkeypatch.setattr(animation, "抓取音频", load)
    return log


class SwitchesOn:
    """Keeps both treatment switches on whatever is written to them."""

    是否静音缩短 = property(lambda self: True, lambda self, v: None)
    是否压缩限幅 = property(lambda self: True, lambda self, v: None)


def speak(animation, settings, index=0, stem="你好世界", text="你好世界", voice="甲", speed=1.25, pitch=0,
          emotion="平静"):
    return animation.朗读文本(settings, text, index, stem, voice, speed, pitch, emotion)


@pytest.mark.parametrize(
    "volume, speed, pitch, tags",
    [(1.0, 1.25, 0, "1-0_1-25_0"), (1.0, 1.25, -0.5, "1-0_1-25_-0-5"), (1, "1.2", 0.0, "1_1-2_0-0")],
)
def test_cache_file_name_and_speech_call(animation, settings, speech, volume, speed, pitch, tags):
    settings.朗读音量 = volume
    audio = animation.朗读文本(全局配置=settings, 台词="你好，世界", 句内序号=2, 纯文件名="你好世界", 音色="甲",
                           语速=speed, 音调=pitch, 情感="平静")
    # the clause's text is in the name where the stem leaves some of it out
    path = speech[0][1]["保存位置"]
    assert re.fullmatch(f"{re.escape(settings.声音文件夹)}/原始/你好世界~[0-9a-f]{{16}}_2_甲_{tags}_平静\\.wav", path)
    assert speech == [("你好，世界", {"保存位置": path, "音色": "甲", "音量": volume, "语速": speed, "音调": pitch,
                                 "情感": "平静", "情感程度": 200})]
    assert os.path.isfile(path) and audio.时长 > 0


def test_cache_is_reused_repaired_and_respoken(animation, settings, speech, monkeypatch):
    speak(animation, settings)
    speak(animation, settings)  # loads with a positive duration: no speech
    assert len(speech) == 1
    path = speech[0][1]["保存位置"]
    deleted = []
    real_delete = animation.删除
    monkeypatch.setattr(animation, "删除", lambda p: deleted.append(p) or real_delete(p))
    with open(path, "wb") as f:
        f.write(b"RIFF broken")  # does not load: deleted and spoken again
    speak(animation, settings)
    assert len(speech) == 2 and deleted == [path]
    with wave.open(path, "wb") as w:  # loads with no length: spoken again over it
        w.setnchannels(1), w.setsampwidth(2), w.setframerate(8000)
    speak(animation, settings)
    assert len(speech) == 3 and deleted == [path]
    speak(animation, settings, voice="乙")  # another voice is another cache file
    assert len(speech) == 4 and speech[3][1]["保存位置"] != path


def test_switches_are_written_off_so_no_stage_runs(animation, settings, speech, spy_audio, capsys):
    speak(animation, settings, index=0)
    assert (settings.是否静音缩短, settings.是否压缩限幅) == (False, False)
    assert spy_audio == [("淡出", (0.1,), {})]  # the first part of a shot gets no fade-in
    assert capsys.readouterr().out == ""


@pytest.fixture
def kept_on(settings, tmp_path, monkeypatch):
    """The settings with both switches kept on and pictures asked for; the
    working directory is tmp_path (pictures go under 调音/ there)."""
    monkeypatch.chdir(tmp_path)
    settings.__class__ = type("KeptOn", (SwitchesOn, type(settings)), {})
    settings.波形图 = True
    return settings


def test_stages_run_in_order_with_pictures(animation, kept_on, speech, spy_audio, capsys):
    speak(animation, kept_on, index=1, stem="一二")
    picture = lambda step: ("波形图", (), {"尺寸": (15, 10), "路径": f"调音/{step}/一二_1.png"})  # noqa: E731
    assert spy_audio == [
        ("静音缩短", (), {"静音阈值": -40, "最短静音时长": 100, "降噪阈值": -35}),
        picture("静音缩短"),
        picture("压缩前"),
        ("压缩", (), {"阈值": -40, "比例": 6, "启动时间": 10, "释放时间": 100}),
        picture("压缩后"),
        picture("增强前"),
        ("信号增强", (), {"增益": 6}),
        picture("增强后"),
        ("淡入", (0.1,), {}),
        ("淡出", (0.1,), {}),
    ]
    assert capsys.readouterr().out.split() == ["音频静音缩短成功！", "音频压缩限幅成功！", "音频压缩限幅成功！"]


def test_a_failing_stage_is_reported_and_the_next_still_runs(animation, kept_on, speech, spy_audio, capsys):
    spy_audio.failing.update({"压缩", "静音缩短"})
    kept_on.波形图 = False
    audio = speak(animation, kept_on)
    assert [name for name, _, _ in spy_audio] == ["静音缩短", "压缩", "信号增强", "淡出"]
    assert capsys.readouterr().out.split() == ["音频静音缩短失败！", "音频压缩限幅失败！", "音频压缩限幅成功！"]
    assert audio.log is spy_audio


def test_a_missing_stage_setting_is_a_stage_failure(animation, kept_on, speech, spy_audio, capsys):
    del kept_on.静音缩短静音阈值
    del kept_on.波形图
    speak(animation, kept_on)
    assert capsys.readouterr().out.split() == ["音频静音缩短失败！", "音频压缩限幅失败！", "音频压缩限幅失败！"]


PROBED = {"降噪阈值": -35, "压缩增益": 6, "压缩阈值": -40, "句内静音淡出时间": 0.1, "句内静音淡入时间": 0.1}


@pytest.mark.parametrize("present", [True, False])
def test_probed_settings_and_their_defaults(animation, kept_on, speech, spy_audio, present):
    kept_on.波形图 = False
    custom = {"降噪阈值": -50, "压缩增益": 3, "压缩阈值": -30, "句内静音淡出时间": 0.2, "句内静音淡入时间": 0.05}
    for name, value in custom.items():
        if present:
            setattr(kept_on, name, value)
        else:
            delattr(kept_on, name)
    speak(animation, kept_on, index=1)
    used = {name: (args, kwargs) for name, args, kwargs in spy_audio}
    expect = custom if present else PROBED
    assert used["静音缩短"][1]["降噪阈值"] == expect["降噪阈值"]
    assert used["信号增强"][1] == {"增益": expect["压缩增益"]}
    assert used["压缩"][1]["阈值"] == expect["压缩阈值"]
    assert used["淡出"][0] == (expect["句内静音淡出时间"],) and used["淡入"][0] == (expect["句内静音淡入时间"],)


def test_file_names_stay_in_their_folder(animation, settings, speech):
    cache = os.path.join(settings.声音文件夹, "原始")
    speak(animation, settings, stem="../../逃出", voice="a/b\\c", emotion="C:\\x\0y", speed="../1.5")
    long_a, long_b = "长" * 150 + "甲", "长" * 150 + "乙"
    speak(animation, settings, stem=long_a)
    speak(animation, settings, stem=long_b)
    paths = [kwargs["保存位置"] for _, kwargs in speech]
    for path in paths:
        folder, name = path.rsplit("/", 1)
        assert folder == cache and len(name.encode()) <= 255
        assert not any(bad in name for bad in ("/", "\\", ":", "\0", ".."))
    assert len(set(paths)) == 3
    assert sorted(os.listdir(cache)) == sorted(p.rsplit("/", 1)[1] for p in paths)


def test_undecodable_bytes_in_a_stem_name_the_file_as_python_does(animation, settings, speech):
    stem = "坏\udcff字" * 20  # surrogate escapes, as os.fsdecode gives them; long enough to be cut
    speak(animation, settings, stem=stem)
    path = speech[0][1]["保存位置"]
    assert path.rsplit("/", 1)[1].startswith("坏\udcff字")
    assert os.path.isfile(path)  # written and found again under the same name
    assert len(os.fsencode(path.rsplit("/", 1)[1])) <= 255


@pytest.mark.parametrize("engine", ["stand-in", pytest.param("espeak-ng", marks=pytest.mark.skipif(
    not HAS_ESPEAK, reason="espeak-ng not installed"))])
def test_undecodable_bytes_in_a_clause_are_spoken_replaced(animation, settings, speech, monkeypatch, engine):
    heard = []
    if engine == "espeak-ng":
        monkeypatch.setattr(animation, "朗读", lambda text, **kw: heard.append(text) or media.朗读(text, **kw))
    text = "坏\udcff字很好"  # a surrogate escape, as os.fsdecode gives one
    audio = speak(animation, settings, text=text, stem=text)
    heard += [said for said, _ in speech]
    assert heard == ["坏\ufffd字很好"] and audio.时长 > 0
    (name,) = os.listdir(os.path.join(settings.声音文件夹, "原始"))
    assert name.startswith("坏\udcff字很好_0_")  # the file keeps the text's own name


@pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")
def test_real_speech_is_cached(animation, settings, monkeypatch):
    audio = speak(animation, settings, text="今天天气很好")
    assert audio.时长 > 0.3
    monkeypatch.setattr(animation, "朗读", lambda *a, **k: pytest.fail("a cached clause is not spoken again"))
    again = speak(animation, settings, text="今天天气很好")
    assert again.时长 == pytest.approx(audio.时长)
