"""Audio objects: loading (WAV, anything else through FFmpeg), treatment,
merging, waveform pictures and WAV output."""
import contextlib
import errno
import math
import os
import subprocess
import tempfile
import wave

import numpy
from PIL import Image

from .files import _atomic_output, _run_child, _tool

_DB_FLOOR = 1e-10


def _to_db(x):
    return 20.0 * numpy.log10(numpy.maximum(x, _DB_FLOOR))


class _CutShort(ValueError):
    """A WAV holding fewer samples than its header counts."""


def _read_wav(path, opened=None):
    """The samples and rate of the WAV at `path`, read from `opened` (its
    open binary file) where given."""
    with wave.open(path if opened is None else opened, "rb") as w:
        channels, width, rate, count = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        raw = w.readframes(count)
    if channels < 1 or rate < 1:
        raise ValueError(f"bad WAV header: {path}")
    if len(raw) < count * width * channels:  # a write that stopped part way: not the sound it was
        raise _CutShort(f"WAV cut short: {path} holds {len(raw) // (width * channels)} of its {count} frames")
    usable = len(raw) - len(raw) % (width * channels)
    raw = raw[:usable]
    if width == 1:
        data = (numpy.frombuffer(raw, numpy.uint8).astype(numpy.float32) - 128.0) / 128.0
    elif width == 2:
        data = numpy.frombuffer(raw, "<i2").astype(numpy.float32) / 32768.0
    elif width == 3:
        b = numpy.frombuffer(raw, numpy.uint8).reshape(-1, 3).astype(numpy.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        data = ((v ^ 0x800000) - 0x800000).astype(numpy.float32) / 8388608.0
    elif width == 4:
        data = numpy.frombuffer(raw, "<i4").astype(numpy.float32) / 2147483648.0
    else:
        raise ValueError(f"unsupported WAV sample width {width}: {path}")
    return data.reshape(-1, channels), rate


def _decode_with_ffmpeg(path, source):
    """The sound of `path`, read by ffmpeg from its open file, the
    descriptor `source`."""
    exe = _tool("DRUV_FFMPEG", "ffmpeg")
    fd, tmp = tempfile.mkstemp(prefix="druv-", suffix=".wav")
    os.close(fd)
    try:
        # "file:" keeps ffmpeg from reading a name as a URL or protocol; the
        # open file, not its name again, which may name another by now
        cmd = [exe, "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
               "-i", f"file:/proc/self/fd/{source}", "-vn",
               "-acodec", "pcm_s16le", "-f", "wav", tmp]
        try:
            done = _run_child(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=600, pass_fds=(source,))
        except subprocess.TimeoutExpired:
            raise ValueError(f"decoding took too long: {path}") from None
        if done.returncode != 0:
            why = done.stderr.decode("utf-8", "replace").strip().splitlines()[-1:] or ["?"]
            raise ValueError(f"cannot read audio file {path}: {why[0]}")
        return _read_wav(tmp)
    finally:
        with contextlib.suppress(OSError):
            os.remove(tmp)


class _Audio:
    """Audio held as float32 samples in -1..1, shape (frames, channels).

    The treatment methods change the object in place.  Levels are dBFS,
    times are milliseconds for the treatments and seconds for fades and
    durations.
    """

    def __init__(self, 数据, 采样率):
        data = numpy.array(数据, dtype=numpy.float32)
        if data.ndim == 1:
            data = data[:, None]
        if data.ndim != 2 or data.shape[1] < 1:
            raise ValueError("audio data must be (frames,) or (frames, channels)")
        if int(采样率) < 1:
            raise ValueError(f"bad sample rate: {采样率!r}")
        self._data = data
        self.采样率 = int(采样率)

    # -- what callers read ---------------------------------------------------

    @property
    def 时长(self):
        return self._data.shape[0] / self.采样率

    @property
    def 声道数(self):
        return self._data.shape[1]

    @property
    def 数据(self):
        """Samples: 1-D for mono, (frames, channels) otherwise."""
        return self._data[:, 0] if self._data.shape[1] == 1 else self._data

    samples = 数据

    @property
    def sample_rate(self):
        return self.采样率

    def __repr__(self):
        return f"<音频 {self.时长:.3f}s {self.采样率}Hz {self.声道数}ch>"

    def 复制(self):
        return _Audio(self._data.copy(), self.采样率)

    # -- treatments ------------------------------------------------------------

    def 静音缩短(self, 静音阈值=-40.0, 最短静音时长=100, 降噪阈值=None):
        """Shorten every silence to ``最短静音时长`` ms.

        Silence is a run of 10 ms frames whose RMS level is below
        ``静音阈值`` dBFS; a longer run keeps half the allowed length at each
        end and loses its middle.  With ``降噪阈值`` (dBFS), frames quieter
        than it are faded to zero first, which clears hiss between words.
        """
        data = self._data
        n = data.shape[0]
        if n == 0:
            return
        frame = max(1, self.采样率 // 100)
        frames = -(-n // frame)
        padded = numpy.zeros((frames * frame, data.shape[1]), numpy.float32)
        padded[:n] = data
        rms = numpy.sqrt(numpy.mean(padded.reshape(frames, -1) ** 2, axis=1))
        level = _to_db(rms)
        if 降噪阈值 is not None:
            open_ = (level >= float(降噪阈值)).astype(numpy.float32)
            centres = numpy.arange(frames) * frame + frame / 2.0
            gain = numpy.interp(numpy.arange(n), centres, open_)
            data = data * gain[:, None].astype(numpy.float32)
        silent = level < float(静音阈值)
        keep = numpy.ones(frames, bool)
        allowed = max(0, int(math.ceil(float(最短静音时长) / 10.0)))
        edges = numpy.flatnonzero(numpy.diff(numpy.concatenate(([0], silent.astype(numpy.int8), [0]))))
        for start, end in zip(edges[0::2], edges[1::2]):
            if end - start > allowed:
                head = allowed // 2
                keep[start + head:end - (allowed - head)] = False
        mask = numpy.repeat(keep, frame)[:n]
        self._data = numpy.ascontiguousarray(data[mask])

    def 压缩(self, 阈值=-20.0, 比例=4.0, 启动时间=10.0, 释放时间=100.0):
        """Compress levels above ``阈值`` dBFS by ``比例``:1.

        ``启动时间`` (attack, ms) is how long the gain takes to come down;
        it comes down *before* a loud passage (look-ahead), so transients
        are caught and the peaks fall more than the average level: the crest
        factor drops.  ``释放时间`` (release, ms) is how slowly it recovers.
        No make-up gain is added; ``信号增强`` does that.
        """
        ratio = float(比例)
        if not ratio >= 1.0:
            raise ValueError(f"compression ratio must be at least 1, got {比例!r}")
        data = self._data
        n = data.shape[0]
        if n == 0:
            return
        block = max(1, self.采样率 // 1000)  # 1 ms steps keep the release loop short
        blocks = -(-n // block)
        peak = numpy.zeros(blocks * block, numpy.float32)
        peak[:n] = numpy.abs(data).max(axis=1)
        peak = peak.reshape(blocks, block).max(axis=1)
        step = block / self.采样率
        over = numpy.maximum(_to_db(peak) - float(阈值), 0.0)
        target = 10.0 ** (-over * (1.0 - 1.0 / ratio) / 20.0)
        # The lowest gain of the next `ahead` blocks, averaged over the last
        # `ahead` of those: a ramp that reaches each block's gain exactly
        # when the block arrives.
        ahead = max(1, int(round(max(0.0, float(启动时间)) / 1000.0 / step)))
        windows = numpy.lib.stride_tricks.sliding_window_view
        lowest = windows(numpy.concatenate([target, numpy.full(ahead - 1, target[-1])]), ahead).min(axis=1)
        ramp = windows(numpy.concatenate([numpy.full(ahead - 1, lowest[0]), lowest]), ahead).mean(axis=1)
        ms = float(释放时间)
        release = math.exp(-step / (ms / 1000.0)) if ms > 0 else 0.0
        gain = numpy.empty(blocks)
        g = float(ramp[0])
        for i, t in enumerate(ramp.tolist()):
            g = t if t < g else release * g + (1.0 - release) * t
            gain[i] = g
        centres = numpy.arange(blocks) * block + block / 2.0
        per_sample = numpy.interp(numpy.arange(n), centres, gain).astype(numpy.float32)
        self._data = data * per_sample[:, None]

    def 信号增强(self, 增益=6.0):
        """Raise the level by ``增益`` dB; peaks beyond full scale are clipped."""
        factor = numpy.float32(10.0 ** (float(增益) / 20.0))
        self._data = numpy.clip(self._data * factor, -1.0, 1.0)

    def _ramp(self, seconds, at_start):
        n = min(self._data.shape[0], int(round(max(0.0, float(seconds)) * self.采样率)))
        if n <= 0:
            return
        ramp = numpy.linspace(0.0, 1.0, n, dtype=numpy.float32)[:, None]
        if at_start:
            self._data[:n] *= ramp
        else:
            self._data[-n:] *= ramp[::-1]

    def 淡入(self, 秒数):
        """Linear fade-in over the first ``秒数`` seconds."""
        self._ramp(秒数, True)

    def 淡出(self, 秒数):
        """Linear fade-out over the last ``秒数`` seconds."""
        self._ramp(秒数, False)

    # -- output ----------------------------------------------------------------

    def 波形图(self, 尺寸=(15, 10), 路径=None):
        """Draw the waveform; ``尺寸`` is (width, height) in inches at 100 dpi.

        With ``路径`` the PNG is written there (folders made as needed) and
        the path returned; without it the Pillow image is returned.
        """
        w, h = (min(4000, max(16, int(round(float(v) * 100)))) for v in 尺寸)
        img = numpy.full((h, w, 3), 255, numpy.uint8)
        mid = h // 2
        img[mid, :] = (200, 200, 200)
        mono = self._data.mean(axis=1) if self._data.shape[0] else numpy.zeros(1, numpy.float32)
        starts = numpy.minimum(numpy.linspace(0, len(mono), w, endpoint=False).astype(int), len(mono) - 1)
        lo = numpy.minimum.reduceat(mono, starts)
        hi = numpy.maximum.reduceat(mono, starts)
        half = (h - 4) / 2.0
        top = numpy.clip(numpy.round(mid - hi * half), 0, h - 1).astype(int)
        bottom = numpy.clip(numpy.round(mid - lo * half), 0, h - 1).astype(int)
        rows = numpy.arange(h)[:, None]
        img[(rows >= top[None, :]) & (rows <= bottom[None, :])] = (40, 90, 200)
        picture = Image.fromarray(img, "RGB")
        if 路径 is None:
            return picture
        with _atomic_output(路径) as tmp:
            picture.save(tmp, format="PNG")
        return os.fspath(路径)

    def 保存(self, 路径):
        """Write a 16-bit PCM WAV file; the file appears only when complete."""
        pcm = (numpy.clip(self._data, -1.0, 1.0) * 32767.0).round().astype("<i2")
        with _atomic_output(路径) as tmp:
            with wave.open(tmp, "wb") as w:
                w.setnchannels(self.声道数)
                w.setsampwidth(2)
                w.setframerate(self.采样率)
                w.writeframes(pcm.tobytes())
        return os.fspath(路径)


def 抓取音频(path):
    """Load an audio file (WAV directly, anything else through ffmpeg).

    Raises FileNotFoundError for a missing file and ValueError for one that
    is no regular file (a FIFO, a device, a folder), cannot be decoded or is
    cut short.
    """
    path = os.fspath(path)
    from .. import mix  # at the call: mix imports the media module as it starts

    try:
        opened = mix._open_outside(path)  # opened once, as every file from outside is
    except FileNotFoundError:
        raise FileNotFoundError(errno.ENOENT, "no such audio file", path) from None
    with opened:
        if path.lower().endswith(".wav"):
            try:
                return _Audio(*_read_wav(path, opened))
            except _CutShort:
                raise  # FFmpeg would play what is there, as if it were all
            except (wave.Error, EOFError, ValueError):
                pass  # float or extensible WAV: ffmpeg reads those
        return _Audio(*_decode_with_ffmpeg(path, opened.fileno()))


def 新建静音音频(时长=1.0, 采样率=22050, 声道数=1):
    """``时长`` seconds of silence (22050 Hz mono by default, as espeak-ng writes)."""
    seconds = float(时长)
    if not (seconds >= 0 and math.isfinite(seconds)):
        raise ValueError(f"bad silence length: {时长!r}")
    frames = int(round(seconds * int(采样率)))
    return _Audio(numpy.zeros((frames, int(声道数)), numpy.float32), 采样率)


def _convert(audio, rate, channels):
    data = audio._data
    if audio.采样率 != rate and data.shape[0]:
        frames = int(round(data.shape[0] * rate / audio.采样率))
        src = numpy.arange(data.shape[0])
        at = numpy.arange(frames) * (audio.采样率 / rate)
        data = numpy.stack([numpy.interp(at, src, data[:, c]) for c in range(data.shape[1])], axis=1)
    if data.shape[1] != channels:
        mono = data.mean(axis=1, keepdims=True)
        data = numpy.repeat(mono, channels, axis=1)
    return data.astype(numpy.float32, copy=False)


def 合并音频(音频列表):
    """One new audio object holding the inputs end to end, in order.

    Inputs of different rates or channel counts are converted to the
    highest of each, so nothing is lost.
    """
    items = list(音频列表)
    if not items:
        raise ValueError("nothing to merge")
    for a in items:
        if not isinstance(a, _Audio):
            raise TypeError(f"not an audio object: {a!r}")
    rate = max(a.采样率 for a in items)
    channels = max(a.声道数 for a in items)
    return _Audio(numpy.concatenate([_convert(a, rate, channels) for a in items]), rate)
