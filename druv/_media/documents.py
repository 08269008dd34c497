"""Text documents: reading them, parsing shot and role documents into
records, and splitting a text into phrases."""
import os
import re

from .records import 列表, 字典


class _TextFile:
    def __init__(self, path):
        self.路径 = os.fspath(path)

    def 读(self):
        """Whole text of the file; "" for an empty file.

        UTF-8 (with or without BOM) first; files saved by older Chinese
        Windows editors are GBK, which GB18030 decodes. Only a regular file
        is read (ValueError for a FIFO, a device or a folder), opened the
        way every file from outside is.
        """
        from .. import mix  # at the call: mix imports the media module as it starts

        with mix._open_outside(self.路径) as f:
            raw = f.read()
        try:
            return raw.decode("utf-8-sig")
        except UnicodeDecodeError:
            pass
        try:
            return raw.decode("gb18030")
        except UnicodeDecodeError:
            return raw.decode("utf-8", "replace")


def 抓取TXT(path):
    return _TextFile(path)


# A field line is "key：value" or "key: value" whose key is a short word.  A
# key of digits only ("12:30") or a colon followed by "//" (a URL) is text.
_FIELD_LINE = re.compile(
    r"^\s*((?=[^\s:：]*[^\s:：\d])[^\s:：]{1,12})\s*[:：](?!//)\s*(.*?)\s*$"
)
_RECORD_BREAK = re.compile(r"^\s*(?:-{3,}|={3,})?\s*$")
_COMMENT_LINE = re.compile(r"^\s*(?:#|//)")


def 段落转列表(text):
    """Parse a shot document or a role file into a 列表 of 字典 records.

    The syntax::

        # a comment line
        序号：1
        类型：对白
        角色：小明，小红
        文案：今天天气真好<s>我们出去玩吧

        序号：2
        文案：第二个镜头

    * Records are separated by blank lines (or a line of ``---``/``===``).
    * A field line is ``key：value`` or ``key: value``; only the first
      colon splits, so the value may hold colons.  A key is one word of at
      most 12 characters without blanks.
    * A line that is not a field line continues the previous field's value
      on a new line; before any field it is taken as ``文案``, so plain
      paragraphs become records with only ``文案``.
    * A key seen again inside a record starts a new record, so records
      written without blank lines between them still come apart.
    * Values are texts; nothing is converted (``序号`` stays "1").
    """
    records = 列表()
    current = 字典()
    last_key = None

    def close():
        nonlocal current, last_key
        if current:
            records.append(current)
        current = 字典()
        last_key = None

    for line in (text or "").lstrip("\ufeff").splitlines():
        if _COMMENT_LINE.match(line):
            continue
        if _RECORD_BREAK.match(line):
            close()
            continue
        m = _FIELD_LINE.match(line)
        if m:
            key, value = m.group(1), m.group(2)
            if key in current:
                close()
            current[key] = value
            last_key = key
            continue
        piece = line.strip()
        if last_key is None:  # only at the start of a record
            last_key = "文案"
            current[last_key] = piece
        else:
            current[last_key] = (current[last_key] + "\n" + piece) if current[last_key] else piece
    close()
    return records


# Pause marks, blanks and punctuation (Chinese and ASCII) end a phrase.  The
# set also holds every character a Windows file name cannot carry, because
# joined phrases name narration files.  A dot or comma between digits
# belongs to the number; the middle dot joins the parts of foreign names.
_PHRASE_BREAK = re.compile(
    r"(?:<s>"
    r"|[\s，。！？；：、…—～“”‘’（）【】《》〈〉「」『』〔〕｛｝［］｜／＼＊＃．｡､"
    r"!?;:\"'()\[\]{}<>|/\\*#`~]"
    r"|(?<!\d)[.,]|[.,](?!\d)"
    r")+"
)


def 自动断句(text):
    """Split a text into its phrases (a 列表 of non-empty texts, in order)."""
    if not text:
        return 列表()
    return 列表(p for p in _PHRASE_BREAK.split(str(text)) if p)
