"""Speech: a text spoken into a WAV file by espeak-ng."""
import functools
import math
import numbers
import os
import re
import subprocess
import wave

from .files import _atomic_output, _run_child, _tool

# Surrogate escapes: bytes that were not UTF-8, as os.fsdecode and
# surrogateescape reading leave them in a text.
_SURROGATES = re.compile("[\ud800-\udfff]")

# A speech number as a setting or a role document writes it: "1.2", "-0.3",
# ".5", "2.", "+10%", blanks around it; nothing else in the text.
_NUMBER = re.compile(r"^\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+))\s*(%?)\s*$")


def _speech_number(key, value):
    """What 朗读 makes of `value` as its 语速, 音调 or 音量, or None where it
    takes that setting's default instead: no number, or a speed not above
    0. A percentage changes the speed or loudness by that much ("+10%" is
    1.1) and is that share of the pitch's range ("30%" is 0.3). The
    storyboard session checks a role's numbers with this same reader, so
    what it lets pass is what is spoken."""
    if value is None or isinstance(value, bool):
        return None
    if isinstance(value, numbers.Real):
        number, percent = float(value), False
    else:
        m = _NUMBER.match(str(value))
        if not m:
            return None
        number, percent = float(m.group(1)), bool(m.group(2))
    if not math.isfinite(number):
        return None
    if key == "音调":
        return number / 100.0 if percent else number
    if percent:
        number = 1.0 + number / 100.0
    return None if key == "语速" and number <= 0 else number


@functools.lru_cache(maxsize=4)
def _espeak_voices(exe):
    """(language or alias → voice, variant names) from espeak-ng's lists."""
    def listing(arg):
        done = _run_child([exe, arg], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=30)
        return done.stdout.decode("utf-8", "replace").splitlines()[1:]

    voices, ranks = {}, {}
    for line in listing("--voices"):
        parts = line.split()
        if len(parts) < 4:
            continue
        lang = parts[1].lower()
        voices.setdefault(lang, parts[1])
        ranks.setdefault(lang, -1)
        for alias, rank in re.findall(r"\(([^\s()]+) (\d+)\)", line):
            alias = alias.lower()
            if alias not in ranks or int(rank) < ranks[alias]:
                voices[alias], ranks[alias] = parts[1], int(rank)
    variants = set()
    for line in listing("--voices=variant"):
        parts = line.split()
        if len(parts) >= 5 and parts[4].startswith("!v/"):
            variants.add(parts[4][3:].lower())
    return voices, frozenset(variants)


def _espeak_voice(exe, 音色):
    voices, variants = _espeak_voices(exe)
    default = voices.get("cmn") or voices.get("zh") or voices.get("en") or "en"
    text = str(音色 or "").strip()
    if not text:
        return default
    low = text.lower().replace("_", "-")
    base, _, variant = low.partition("+")
    if base in voices and (not variant or variant in variants):
        return voices[base] + ("+" + variant if variant else "")
    # Language-tagged names such as "zh-CN-XiaoxiaoNeural" keep their language.
    pieces = base.split("-")
    voice = default
    for k in range(len(pieces), 0, -1):
        if "-".join(pieces[:k]) in voices:
            voice = voices["-".join(pieces[:k])]
            break
    if ("female" in low or "女" in text) and "f3" in variants:
        voice += "+f3"
    elif ("male" in low or "男" in text) and "m3" in variants:
        voice += "+m3"
    return voice


def _streamed_wav(data):
    """(channels, sample width, rate, sample bytes) of a WAV written into a
    pipe, whose header cannot know its length: the samples are what
    follows the data chunk's header. RuntimeError, saying why, for
    anything else."""
    def bad(why):
        return RuntimeError(f"espeak-ng wrote no readable WAV: {why} ({len(data)} bytes)")

    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise bad("no RIFF/WAVE header")
    at, fmt = 12, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if kind == b"data":
            if fmt is None:
                raise bad("samples before their format")
            channels, rate, width = fmt
            samples = data[at + 8:]
            samples = samples[:len(samples) - len(samples) % (width * channels)]
            if not samples:
                raise bad("no samples")
            return channels, width, rate, samples
        if kind == b"fmt ":
            if size < 16 or at + 24 > len(data):
                raise bad("format chunk cut short")
            tag, channels, rate = (int.from_bytes(data[at + 8 + a:at + 8 + b], "little") for a, b in
                                   ((0, 2), (2, 4), (4, 8)))
            bits = int.from_bytes(data[at + 22:at + 24], "little")
            if tag != 1 or channels < 1 or rate < 1 or bits not in (8, 16, 24, 32):
                raise bad(f"format {tag}, {channels} channels, {rate} Hz, {bits} bits is not PCM")
            fmt = (channels, rate, bits // 8)
        at += 8 + size + size % 2
    raise bad("no data chunk")


def 朗读(text, 保存位置=None, 音色=None, 音量=1.0, 语速=1.0, 音调=0.0, 情感=None, 情感程度=None):
    """Speak ``text`` with espeak-ng into the WAV file ``保存位置``.

    * ``音色``: an espeak-ng voice or language ("cmn", "en-us", "cmn+f3"), a
      language-tagged voice name ("zh-CN-…"), or any other name, which gets
      the default Mandarin voice; 女/female and 男/male pick a variant.
    * ``音量``: loudness factor, 1 = normal (0…2).
    * ``语速``: speed factor, 1 = 175 words a minute (0.46…2.57); "+10%" works.
    * ``音调``: pitch offset, 0 = normal, -1…1 spans espeak's whole range.
    * ``情感``, ``情感程度``: accepted for compatibility; espeak-ng has no
      emotions, so they change nothing.

    The file appears only when complete.  Raises ValueError for an empty
    text and RuntimeError when espeak-ng is missing or fails.
    """
    if 保存位置 is None:
        raise ValueError("朗读 needs 保存位置")
    words = str(text or "").strip()
    if not words:
        raise ValueError("nothing to speak")
    # UTF-8 has no form for them: each is spoken as U+FFFD, which espeak-ng
    # passes over.
    words = _SURROGATES.sub("\ufffd", words)
    exe = _tool("DRUV_ESPEAK", "espeak-ng")

    volume, speed, pitch = (_speech_number(key, value) for key, value in (("音量", 音量), ("语速", 语速), ("音调", 音调)))
    volume = 1.0 if volume is None else volume
    speed = 1.0 if speed is None else speed
    pitch = 0.0 if pitch is None else pitch

    amplitude = min(200, max(0, int(round(100 * volume))))
    wpm = min(450, max(80, int(round(175 * speed))))
    pitch_arg = min(99, max(0, int(round(50 + 50 * pitch))))
    voice = _espeak_voice(exe, 音色)

    # espeak-ng writes into a pipe, never a file: on a full disk it cuts a
    # file short and still patches a header that agrees with the cut, so
    # only a write of our own can tell a whole narration from a part of one
    cmd = [exe, "-v", voice, "-s", str(wpm), "-p", str(pitch_arg), "-a", str(amplitude),
           "-b", "1", "--stdin", "--stdout"]
    try:
        done = _run_child(cmd, input=words.encode("utf-8"), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)
    except subprocess.TimeoutExpired:
        raise RuntimeError("espeak-ng took too long") from None
    if done.returncode != 0:
        why = done.stderr.decode("utf-8", "replace").strip() or f"exit status {done.returncode}"
        raise RuntimeError(f"espeak-ng failed: {why}")
    channels, width, rate, samples = _streamed_wav(done.stdout)
    with _atomic_output(保存位置) as tmp:
        with wave.open(tmp, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(width)
            w.setframerate(rate)
            w.writeframes(samples)
    return os.fspath(保存位置)
