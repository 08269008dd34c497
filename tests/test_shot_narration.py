"""Shot narration: the role that speaks a shot, one WAV per shot, and the
batches over the shot documents."""
import os
import re
import shutil

import numpy as np
import pytest

from druv import media

HAS_ESPEAK = shutil.which("espeak-ng") is not None
RATE = 8000

ROLES = """角色：小明
别名：明明，阿明
音色：B
音调：0.3
情感：开心
语速：1.2

角色：小红
音色：C
音调：
情感：
"""


def shot(**fields):
    return media.字典(fields)


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


@pytest.fixture
def clauses(animation, settings, monkeypatch):
    """朗读文本 stands in: records its arguments and gives 0.2 s of tone."""
    calls = []

    def speak(config, text, index, stem, voice, speed, pitch, emotion):
        assert config is settings
        calls.append(dict(text=text, index=index, stem=stem, voice=voice, speed=speed, pitch=pitch, emotion=emotion))
        t = np.arange(int(0.2 * RATE)) / RATE
        return media._Audio(0.5 * np.sin(2 * np.pi * 300 * t), RATE)

    monkeypatch.setattr(animation, "朗读文本", speak)
    write(os.path.join(settings.角色文件夹, "角色.txt"), ROLES)
    return calls


def wav(settings, stem, voice=None):
    return f"{settings.声音文件夹}/{voice or settings.音色}-{stem}.wav"


@pytest.mark.parametrize("text", [None, ""])
def test_no_text_no_file(animation, settings, clauses, capsys, text):
    assert animation.朗读声音(settings, text, "x", shot(序号="1", 文案=text)) is None
    assert clauses == [] and os.listdir(settings.声音文件夹) == [] and capsys.readouterr().out == ""


SENTENCE = "清晨的阳光洒在小镇的街道上，孩子们背着书包走向学校，路边的小猫懒洋洋地伸着懒腰，面包店飘出阵阵香"


@pytest.mark.parametrize("text", [
    (SENTENCE * 5)[:200], SENTENCE[:45], "早上好",
    "路线/地图\udcff在左边",  # a separator, and a byte that was no UTF-8 as os.fsdecode gives it
], ids=["200 characters", "45 characters", "3 characters", "separator and surrogate escape"])
def test_the_shot_file_is_where_narration_says(animation, settings, clauses, text):
    s = shot(序号="1", 文案=text)
    path = animation.朗读声音(settings, text, animation.获得媒体纯文件名(s), s)
    assert os.path.dirname(path) == settings.声音文件夹 and os.path.isfile(path)
    assert os.listdir(settings.声音文件夹) == [os.path.basename(path)]
    # a file already there is named, not written again
    assert animation.朗读声音(settings, text, animation.获得媒体纯文件名(s), s) == path and len(clauses) == 1


def test_role_voice_and_a_file_named_after_the_global_voice(animation, settings, clauses, capsys):
    settings.音色 = "A"
    s = shot(序号="1", 文案="你好", 角色="小明")
    path = animation.朗读声音(全局配置=settings, 台词="你好", 纯文件名="你好", 分镜=s)
    assert clauses == [dict(text="你好", index=0, stem="你好", voice="B", speed="1.2", pitch="0.3", emotion="开心")]
    # the global voice first, then how the role speaks
    assert path == f"{settings.声音文件夹}/A-你好_B_1-2_0-3_开心.wav" and os.path.isfile(path)
    assert capsys.readouterr().out == "正在给分镜1合成声音\n"


VOICES = """角色：旁白
音色：cmn
语速：0.5

角色：小明
音色：cmn+m3
音调：0.8
语速：2

角色：同声
音色：cmn
音调：0
语速：1.0
情感：平静
"""


def test_a_shot_sound_is_reused_only_with_the_voice_it_was_made_with(animation, settings, clauses):
    """Two roles saying one line get a sound each; a role speaking as the
    settings do shares the settings' file, under the name it always had; a
    role whose speed changed gets a new sound, not the one made before."""
    write(os.path.join(settings.角色文件夹, "角色.txt"), VOICES)

    def say(cast):
        before = len(clauses)
        path = animation.朗读声音(settings, "早上好", "早上好", shot(序号="1", 文案="早上好", 角色=cast))
        return path, len(clauses) > before

    narrator, boy, plain, same = say("旁白"), say("小明"), say(None), say("同声")
    assert narrator[1] and boy[1] and plain[1] and not same[1]
    assert len({narrator[0], boy[0], plain[0]}) == 3
    assert plain[0] == same[0] == wav(settings, "早上好")
    assert [c["speed"] for c in clauses] == ["0.5", "2", 1.0]
    assert say("旁白") == (narrator[0], False)
    write(os.path.join(settings.角色文件夹, "角色.txt"), VOICES.replace("语速：0.5", "语速：2", 1))
    faster = say("旁白")
    assert faster[1] and faster[0] != narrator[0] and clauses[-1]["speed"] == "2"


def whole_wav(path, seconds=0.2):
    t = np.arange(int(seconds * RATE)) / RATE
    media._Audio(0.5 * np.sin(2 * np.pi * 300 * t), RATE).保存(path)


def cut_short(path):
    whole_wav(path, 0.5)
    os.truncate(path, os.path.getsize(path) - 2000)  # the header still counts every sample


@pytest.mark.parametrize("there, kept", [
    (whole_wav, True),
    (cut_short, False),
    (lambda path: write(path, "older"), False),  # no sound at all
    (lambda path: write(path, ""), False),
], ids=["whole", "cut short", "not a WAV", "empty"])
def test_a_shot_file_is_reused_only_when_whole(animation, settings, clauses, there, kept):
    """A file a write cut short (a full disk, a killed run) is spoken
    again, not played as if it were the whole narration."""
    path = wav(settings, "你好")
    there(path)
    before = open(path, "rb").read()
    assert animation.朗读声音(settings, "你好", "你好", shot(序号="1", 文案="你好")) == path
    assert (open(path, "rb").read() == before) == kept and (clauses == []) == kept
    assert media.抓取音频(path).时长 > 0


@pytest.mark.parametrize(
    "cast, voice",
    [
        ("小明", "B"),
        ("阿明", "B"),  # an alias
        ("小明，路人甲", "B"),  # names not in the table are ignored
        ("小明，小明", "全局"),  # one role named twice
        ("小明 明明", "全局"),  # a role and its alias
        ("小明，小红", "全局"),  # two roles
        ("路人甲", "全局"),
        ("", "全局"),
        (None, "全局"),
    ],
)
def test_which_role_speaks(animation, settings, clauses, cast, voice):
    settings.音色 = "全局"
    animation.朗读声音(settings, "你好", "你好", shot(序号="1", 文案="你好", 角色=cast))
    assert clauses[0]["voice"] == voice


@pytest.mark.parametrize("name", ["Bob/../x", "Mary Ann", "小明（旁白）"])
def test_a_role_whose_name_holds_a_separator_speaks_with_its_voice(animation, settings, clauses, name):
    """The shot's 角色 text names that role whole; split at its separators
    it would name none."""
    write(os.path.join(settings.角色文件夹, "角色.txt"), f"角色：{name}\n音色：D\n\n角色：小红\n音色：C\n")
    settings.音色 = "全局"
    animation.朗读声音(settings, "你好", "你好", shot(序号="1", 文案="你好", 角色=name))
    assert clauses[0]["voice"] == "D"


def test_empty_role_values_fall_back_to_the_settings(animation, settings, clauses):
    settings.音色, settings.音调, settings.情感, settings.语速 = "全局", -0.2, "平静", 0.9
    animation.朗读声音(settings, "你好", "你好", shot(序号="1", 文案="你好", 角色="小红"))
    assert clauses[0] | {"text": None} == dict(text=None, index=0, stem="你好", voice="C", speed=0.9, pitch=-0.2,
                                               emotion="平静")


def test_role_table(animation, settings, clauses):
    names, records = animation.获取所有角色(settings)
    assert names == ["小明", "明明", "阿明", "小红"]
    assert [r.获取("音色") for r in records] == ["B", "B", "B", "C"]
    assert animation.获取分镜主角(settings, shot(角色="明明")) == records[0]
    assert animation.获取分镜主角(settings, shot(角色="小明，小红")) is None


def test_existing_shot_file_is_kept(animation, settings, clauses, capsys):
    path = wav(settings, "你好")
    whole_wav(path, 0.3)
    before = open(path, "rb").read()
    animation.朗读声音(settings, "你好", "你好", shot(序号="1", 文案="你好"))
    assert clauses == [] and open(path, "rb").read() == before and capsys.readouterr().out == ""


def test_clauses_and_pauses_are_merged_and_faded(animation, settings, clauses):
    settings.单个停顿符秒数 = 0.25
    path = animation.朗读声音(settings, "你好<s><s>世界", "你好世界", shot(序号=3, 文案="你好<s><s>世界"))
    assert [(c["text"], c["index"]) for c in clauses] == [("你好", 0), ("世界", 2)]
    saved = media.抓取音频(path)
    assert saved.时长 == pytest.approx(0.2 + 0.5 + 0.2, abs=1e-3)
    data = saved.数据
    assert np.abs(data[-8:]).max() < 0.01 < np.abs(data[-int(0.12 * RATE):-int(0.08 * RATE)]).max()


@pytest.mark.parametrize("has_setting, seconds", [(True, 0.3), (False, 0.5)])
def test_pause_length(animation, settings, clauses, has_setting, seconds):
    if has_setting:
        settings.单个停顿符秒数 = seconds
    else:
        del settings.单个停顿符秒数
    path = animation.朗读声音(settings, "<s>世界", "世界", shot(序号="1"))
    assert clauses[0]["index"] == 1  # after a leading pause: the clause gets a fade-in
    assert media.抓取音频(path).时长 == pytest.approx(seconds + 0.2, abs=1e-3)


def test_single_clause_is_saved_without_merging(animation, settings, clauses, monkeypatch):
    monkeypatch.setattr(animation, "合并音频", lambda parts: pytest.fail("one clause needs no merge"))
    animation.朗读声音(settings, "你好", "你好", shot(序号="1"))
    assert media.抓取音频(wav(settings, "你好")).时长 == pytest.approx(0.2, abs=1e-3)


def test_text_without_parts_is_skipped_with_a_message(animation, settings, clauses, capsys):
    animation.朗读声音(settings, "<> <>", "x", shot(序号=7))
    assert capsys.readouterr().out == "正在给分镜7合成声音\n分镜7没有可朗读的文字，已跳过\n"
    assert os.listdir(settings.声音文件夹) == []


@pytest.mark.parametrize("text", ["<> <>", "   ", "<s>", "<s><s>", "。。。", "，<s>！"],
                         ids=["brackets", "blanks", "a pause", "a longer pause", "full stops", "marks and a pause"])
@pytest.mark.parametrize("there", [False, True], ids=["no file", "a file at the name"])
def test_nothing_to_speak_gives_none_and_no_file(animation, settings, clauses, text, there):
    """Such texts all have the empty stem, so they share one file name: a
    file there (another shot's) is not theirs to name."""
    s = shot(序号="7", 文案=text)
    stem = animation.获得媒体纯文件名(s)
    if there:
        write(wav(settings, stem), "another shot's")
    before = sorted(os.listdir(settings.声音文件夹))
    assert animation.朗读声音(settings, text, stem, s) is None
    assert clauses == [] and sorted(os.listdir(settings.声音文件夹)) == before


def test_unknown_part_type_raises(animation, settings, clauses, monkeypatch):
    parts = [{"type": "subclause", "text": "a"}, {"type": "music"}]
    monkeypatch.setattr(animation, "detect_pauses_and_subclauses", lambda text: parts)
    with pytest.raises(Exception) as raised:
        animation.朗读声音(settings, "a", "a", shot(序号="1"))
    assert type(raised.value) is Exception and raised.value.args == ("识别停止符出现异常：", parts)
    assert not os.path.exists(wav(settings, "a"))


DOCUMENT = """序号：1
类型：对白
文案：你好，朋友

序号：2
类型：静音
文案：安静

序号：3
文案：你好朋友

序号：4
文案：你好，朋友
"""


@pytest.fixture
def documents(settings):
    write(os.path.join(settings.分镜文件夹, "第一集.txt"), DOCUMENT)
    write(os.path.join(settings.分镜文件夹, "说明.md"), "序号：9\n文案：不读\n")


def test_all_shots_skip_silent_ones_and_share_a_file_only_for_one_text(animation, settings, clauses, documents,
                                                                       capsys):
    """Shots 1 and 3 have one stem and two texts (a comma apart): a sound
    each. Shot 4 says what shot 1 says and finds its file."""
    assert animation.生成全部声音(全局配置=settings) is None
    assert [c["text"] for c in clauses] == ["你好，朋友", "你好朋友"]
    names = sorted(os.listdir(settings.声音文件夹))
    assert names[0] == "cmn-你好朋友.wav" and re.fullmatch("cmn-你好朋友~[0-9a-f]{16}\\.wav", names[1]), names
    assert capsys.readouterr().out == "正在给分镜1合成声音\n正在给分镜3合成声音\n"


def test_a_link_that_loops_in_the_shot_folder_is_passed_over(animation, settings, clauses, documents, capsys):
    os.symlink("loop", os.path.join(settings.分镜文件夹, "loop"))  # ln -s loop loop
    animation.生成全部声音(settings)
    assert [c["text"] for c in clauses] == ["你好，朋友", "你好朋友"]
    assert capsys.readouterr().out == "正在给分镜1合成声音\n正在给分镜3合成声音\n"


@pytest.mark.parametrize("number, texts", [("2", ["安静"]), ("9", []), (2, [])])
def test_shots_by_number(animation, settings, clauses, documents, number, texts):
    animation.生成指定声音(settings, 目标分镜=shot(序号=number))
    assert [c["text"] for c in clauses] == texts


@pytest.mark.skipif(not HAS_ESPEAK, reason="espeak-ng not installed")
def test_real_narration_of_a_storyboard(animation, settings):
    write(os.path.join(settings.角色文件夹, "角色.txt"), "角色：旁白\n音色：cmn\n\n角色：汤姆\n音色：en-us\n语速：1.2\n")
    write(os.path.join(settings.分镜文件夹, "a.txt"),
          "序号：1\n角色：旁白\n文案：从前<s>有座山\n\n序号：2\n角色：汤姆\n文案：Hello there\n")
    animation.生成全部声音(settings)
    names = sorted(os.listdir(settings.声音文件夹))
    assert names[2] == "原始" and len(names) == 3, names
    # the texts' stems, each text's own key; 汤姆 speaks in a voice of his own
    assert re.fullmatch("cmn-Hellothere~[0-9a-f]{16}_en-us_1-2_0_平静\\.wav", names[0]), names
    assert re.fullmatch("cmn-从前有座山~[0-9a-f]{16}\\.wav", names[1]), names
    for name in names[:2]:
        assert media.抓取音频(os.path.join(settings.声音文件夹, name)).时长 > 0.3
    assert len(os.listdir(os.path.join(settings.声音文件夹, "原始"))) == 3


# -- one sound per text ------------------------------------------------------------------------------

# Texts that differ only in pauses, punctuation or blanks: one stem each
# pair, and (but for the last) opposite meanings or other lengths.
TWINS = [("今天出发。", "今天<s><s><s><s><s>出发。"), ("不，是的。", "不是的。"), ("Hello world", "Hel lo wor ld"),
         ("今天出发", "今天出发<s><s>")]
TONE = 0.02  # seconds a character of a clause lasts in the stand-in's speech


@pytest.fixture
def spoken(animation, settings, monkeypatch):
    """espeak-ng stands in: 朗读 writes TONE seconds of tone a character of
    the text it is given, and records the text."""
    heard = []
    write(os.path.join(settings.角色文件夹, "角色.txt"), ROLES)

    def speak(text, **kwargs):
        heard.append(text)
        t = np.arange(int(TONE * len(text) * RATE)) / RATE
        media._Audio(0.5 * np.sin(2 * np.pi * 300 * t), RATE).保存(kwargs["保存位置"])

    monkeypatch.setattr(animation, "朗读", speak)
    return heard


def narrated_length(animation, text, pause):
    """Seconds of the shot's sound made from `text`: its own clauses, its own pauses."""
    return sum(TONE * len(p["text"]) if p["type"] == "subclause" else pause * p["count"]
               for p in animation.detect_pauses_and_subclauses(text))


def by_shot(animation, settings, text):
    s = shot(序号="1", 文案=text)
    return animation.朗读声音(settings, text, animation.获得媒体纯文件名(s), s)


def by_host(animation, settings, text):
    from host.narration import narrate_shot  # the narration and timeline demos', and the session's

    return narrate_shot(settings, shot(序号="1", 文案=text))


@pytest.mark.parametrize("first, second", TWINS, ids=["pauses", "a comma", "blanks", "pauses added"])
@pytest.mark.parametrize("narrate", [by_shot, by_host], ids=["朗读声音", "the host's narration"])
def test_a_shot_sound_is_reused_only_for_the_text_it_was_made_from(animation, settings, spoken, narrate, first,
                                                                    second):
    """Each text gets a sound of its own, spoken from its own clauses with
    its own pauses, and finds it again (nothing spoken); a change of the
    pauses' length makes the sound again."""
    paths = {}
    for text in (first, second, first, second):
        path = narrate(animation, settings, text)
        assert paths.setdefault(text, path) == path
        assert media.抓取音频(path).时长 == pytest.approx(narrated_length(animation, text, 0.5), abs=2e-3), text
    assert paths[first] != paths[second]
    settings.单个停顿符秒数 = 0.2
    for text in (first, second):
        path = narrate(animation, settings, text)
        assert (path == paths[text]) == ("<s>" not in text)
        assert media.抓取音频(path).时长 == pytest.approx(narrated_length(animation, text, 0.2), abs=2e-3), text


@pytest.mark.parametrize("first, second", TWINS, ids=["pauses", "a comma", "blanks", "pauses added"])
def test_a_clause_sound_is_reused_only_for_the_clause_it_was_made_from(animation, settings, spoken, first, second):
    """朗读文本 keeps a clause by its shot's stem and its place in the shot:
    the clause at one place of two texts of one stem is spoken for each
    text it differs in, and found again where it is the same."""
    said = set()
    for text in (first, second, first):
        stem = animation.获得媒体纯文件名(shot(文案=text))
        for index, part in enumerate(animation.detect_pauses_and_subclauses(text)):
            if part["type"] != "subclause":
                continue
            before = len(spoken)
            audio = animation.朗读文本(settings, part["text"], index, stem, "cmn", 1.0, 0, "平静")
            assert audio.时长 == pytest.approx(TONE * len(part["text"]), abs=2e-3), (text, part)
            assert (len(spoken) > before) == ((part["text"], index) not in said), (text, part)
            said.add((part["text"], index))
