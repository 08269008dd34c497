"""A storyboard folder as the session reads it: 角色.txt and every other .txt
file as a shot document, in file-name order; and what the session reads of
a shot (its phrases, action keys and speaker).

Before narration reads the documents, the session looks at what each block
says and tells once, naming the file, the block and the key, what it
skipped or defaulted: a key it does not know, a line that is no
``key：value`` line inside a field that is not 文案, a shot without 序号 or
with one already taken, a role a shot names that 角色.txt lacks, an action
key repeated, without a share or with one not above 0, a role without a
name, a voice espeak-ng lacks, a 语速 or 音调 that is no number. The
session then goes on with working copies of the documents in which those
keys are left out (so the settings' values apply) or replaced; the
storyboard folder itself is never written.
"""
import os
import sys

from .files import write_text

SHOT_KEYS = ("序号", "类型", "角色", "文案", "物品", "背景", "动作")
ROLE_KEYS = ("角色", "别名", "音色", "音调", "情感", "语速")
ROLE_FILE = "角色.txt"

_GENDERED = ("女", "男", "female", "male")


def _an():
    from druv import animation

    return animation


def shot_documents(story):
    """The shot documents' file names, in the order they are read."""
    return sorted(n for n in os.listdir(story) if n.endswith(".txt") and n != ROLE_FILE)


class Notices:
    """What the session tells about the documents, each thing once."""

    def __init__(self, say=print):
        self.say, self.told = say, set()

    def __call__(self, where, what):
        line = f"注意：{where}：{what}"
        if line not in self.told:
            self.told.add(line)
            self.say(line, flush=True)


def _one_line(record, key, where, notice):
    """A field other than 文案 keeps its first line; the lines after it were
    no key：value lines."""
    value = record.get(key)
    if isinstance(value, str) and "\n" in value:
        first, *rest = value.split("\n")
        for line in rest:
            notice(where, f"「{line}」不是「键：值」行（接在「{key}」之后），已跳过")
        record[key] = first


def _unknown_keys(record, known, where, notice):
    for key in [k for k in record if k not in known]:
        notice(where, f"键「{key}」不认识，已跳过（可用的键：{'、'.join(known)}）")
        del record[key]


def _voices():
    """(voice or language names, variant names) that the speech stand-in
    resolves with espeak-ng, or None where that is not to be known (a
    host's own media module, no espeak-ng)."""
    from druv import media

    listing, tool = getattr(media, "_espeak_voices", None), getattr(media, "_tool", None)
    if listing is None or tool is None:
        return None
    try:
        voices = listing(tool("DRUV_ESPEAK", "espeak-ng"))
    except Exception:
        return None
    # an espeak-ng that fails lists nothing: not every voice is missing, the
    # narration says the failure shot by shot
    return voices if voices and voices[0] else None


def _numbers():
    """How speech reads a role's 语速 and 音调: the media stand-in's own
    reader, which 朗读 uses (a host's own media module may lack it: the
    stand-in's rule, as the README gives it, is then the one checked)."""
    from druv import media

    reader = getattr(media, "_speech_number", None)
    if reader is None:
        from druv._media.speech import _speech_number as reader
    return reader


def unknown_voice(name, voices):
    """True when the speech falls back to its default voice for `name`: no
    voice or language of that name (nor of a language prefix such as zh-CN
    in zh-CN-Xiaoxiao), a variant after "+" it lacks, and no 男/女 to pick a
    variant by."""
    low = name.strip().lower().replace("_", "-")
    base, _, variant = low.partition("+")
    names, variants = voices
    if variant:
        return base not in names or variant not in variants
    pieces = base.split("-")
    known = any("-".join(pieces[:k]) in names for k in range(len(pieces), 0, -1))
    return not known and not any(word in low for word in _GENDERED)


def check_roles(records, notice):
    """The role records the session keeps, checked in place."""
    voices, number, kept = _voices(), _numbers(), []
    for block, record in enumerate(records, 1):
        name = record.get("角色")
        where = f"{ROLE_FILE} 第{block}块" + (f"（{name}）" if name else "")
        for key in list(record):
            if key in ROLE_KEYS:
                _one_line(record, key, where, notice)
        _unknown_keys(record, ROLE_KEYS, where, notice)
        if not (record.get("角色") or "").strip():
            notice(where, "没有「角色」（名字），整块跳过")
            continue
        voice = (record.get("音色") or "").strip()
        if voice and voices is not None and unknown_voice(voice, voices):
            notice(where, f"音色「{voice}」espeak-ng 没有，改用默认声音（espeak-ng --voices 列出有的）")
            del record["音色"]
        for key, rule in (("语速", "不是大于 0 的数字（1 是正常语速）"), ("音调", "不是数字（0 是正常音调，-1 到 1）")):
            value = (record.get(key) or "").strip()
            if value and number(key, value) is None:
                notice(where, f"{key}「{value}」{rule}，改用默认值")
                del record[key]
        kept.append(record)
    return kept


def _share(key):
    """An action key's share (the number after its last "_"), or None."""
    _, sep, share = key.rpartition("_")
    try:
        return float(share) if sep else None
    except ValueError:
        return None


def check_shots(name, records, numbers, role_names, notice):
    """One shot document's records that the session keeps, checked in
    place; `numbers` holds the shot numbers taken so far ({序号: where}),
    `role_names` the names and aliases 角色.txt gives."""
    an, kept = _an(), []
    for block, record in enumerate(records, 1):
        where = f"{name} 第{block}块"
        for key in list(record):
            if key in SHOT_KEYS and key != "文案":
                _one_line(record, key, where, notice)
        _unknown_keys(record, SHOT_KEYS, where, notice)
        if not record:
            notice(where, "没有可用的键，整块跳过")
            continue

        number = (record.get("序号") or "").strip()
        if not number or number in numbers:
            free = next(str(k) for k in range(len(numbers) + 1, 10 ** 6) if str(k) not in numbers)
            what = "没有「序号」" if not number else f"序号「{number}」和{numbers[number]}重复"
            notice(where, f"{what}，编为 {free}")
            number = free
        record["序号"] = number
        numbers[number] = where

        named = names_in(record.get("角色") or "", role_names)
        found = any(role in role_names for role in named)
        for role in named:
            if role not in role_names:
                notice(where, f"角色「{role}」不在 {ROLE_FILE} 里，" + ("已跳过" if found else "用默认声音"))

        keys, seen = list(an.自动断句(record.get("动作") or "")), []
        for k, key in enumerate(keys):
            share = _share(key)
            # the first of several keys places the layers and takes no time
            if (k or len(keys) == 1) and share is None:
                notice(where, f"动作「{key}」没有份数（名字_份数），按 1 份")
            elif (k or len(keys) == 1) and share <= 0:  # would give the shot no length, or less than none
                fixed = f"{key.rpartition('_')[0]}_1"
                notice(where, f"动作「{key}」的份数要大于 0，按 1 份：{fixed}")
                key = fixed
            if key in seen:
                notice(where, f"动作「{key}」重复，已跳过")
                continue
            seen.append(key)
        if "动作" in record:
            record["动作"] = "，".join(seen)
        kept.append(record)
    return kept


def document(records):
    """Records back as the block text the reader parses: key：value lines,
    a blank line between blocks (文案's further lines follow as they came)."""
    return "\n\n".join("\n".join(f"{k}：{v}" for k, v in r.items()) for r in records) + "\n"


def read_story(story, settings, say=print):
    """Checks the storyboard's documents and writes their working copies
    where narration reads them (the settings' 角色 and 分镜 folders);
    returns (shots, roles) as narration will see them."""
    an = _an()
    notice = Notices(say)
    if not os.path.isfile(os.path.join(story, ROLE_FILE)):
        not_a_storyboard(f"--story {story}: no {ROLE_FILE} in it; every storyboard folder needs its role document")
    role_copy = os.path.join(settings.角色文件夹, ROLE_FILE)
    roles = check_roles(list(an.阅读结构化文档(os.path.join(story, ROLE_FILE))), notice)
    # an empty copy would be reported as empty at every narration
    write_text(role_copy, document(roles) if roles else "# 没有角色：每个分镜用默认声音\n")
    role_names = set()
    for role in roles:
        role_names.add(role["角色"].strip())
        role_names.update(an.自动断句(role.get("别名") or ""))

    numbers, shots = {}, []
    for name in shot_documents(story):
        records = check_shots(name, list(an.阅读结构化文档(os.path.join(story, name))), numbers, role_names,
                              notice)
        if not records:
            continue  # no copy: narration would report an empty one at every shot
        target = os.path.join(settings.分镜文件夹, name)
        write_text(target, document(records))
        shots.extend(an.阅读结构化文档(target))
    if not shots:
        not_a_storyboard(f"--story {story}：分镜文档（{'、'.join(shot_documents(story)) or '没有'}）里没有分镜；"
                         "一个分镜是一段“键：值”行，例如 序号：1 和 文案：…")
    return shots, an.阅读结构化文档(role_copy)


def not_a_storyboard(why):
    """Ends the program as a --story that is no storyboard folder ends it
    on the command line: one line on standard error, exit status 2."""
    print(f"{os.path.basename(sys.argv[0]) or 'demo'}：{why}", file=sys.stderr, flush=True)
    raise SystemExit(2)


# -- what the session reads of a shot -------------------------------------------------------------


def phrases(shot, key):
    an = _an()
    return list(an.自动断句(shot.获取(key) or ""))


def action_keys(shot):
    """The shot's action keys in play order; a shot without any gets two
    (placing, then one share of movement)."""
    return phrases(shot, "动作") or [f"分镜{shot.获取('序号')}开始_1", f"分镜{shot.获取('序号')}_1"]


def names_in(text, known):
    """The names a shot's 角色 text gives: the whole text where it is one
    of the `known` names (a name may hold a separator: "Mary Ann"), else
    its phrases."""
    whole = text.strip()
    return [whole] if whole in known else list(_an().自动断句(text))


def speaker(settings, record):
    """The role a shot's 角色 names (by name or alias), or None."""
    an = _an()
    names, infos = an.获取所有角色(settings)
    for name in names_in(record.获取("角色") or "", list(names)):
        k = names.索引(name)
        if k >= 0:
            return infos.获取(k).获取("角色")
    return None
