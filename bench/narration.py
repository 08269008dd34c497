"""Narration against its baselines, same run:

- calc_audio_bar_heights over 1, 10 and 30 minutes of 48 kHz audio,
  N = 2000, float32 and float64, against the best NumPy form (the span
  reshaped into bars, each bar's max and -min, no copy for abs);
- narrating one shot of 20 clauses (朗读声音: speech, loading, fades, merge,
  save) against the 20 bare espeak-ng calls it makes, wall time; and the same
  shot again with its clause cache in place (only the shot file removed),
  which must cost no synthesis.

    python bench/narration.py [--minutes 1 10 30] [--samples 7] [--bars-only]

Goal: bar heights ≤ 1.0 x the NumPy form at every length.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import headless

headless.prepare()  # before pygame: no window, no sound device

import numpy as np  # noqa: E402

import druv.animation as animation  # noqa: E402
from druv import media  # noqa: E402
from harness import Measured, compare, header  # noqa: E402
from host.settings import Settings  # noqa: E402
from media_tools import quiet_console  # noqa: E402

CLAUSES = ["第{}句话，说得清清楚楚".format(i) for i in range(1, 21)]


def numpy_bars(audio_data, sample_rate, start_time, end_time, N):
    segment = audio_data[int(start_time * sample_rate):min(int(end_time * sample_rate), len(audio_data))]
    per_bar = max(len(segment) // N, 1)
    bars = segment[:per_bar * N].reshape(N, per_bar)
    peaks = np.maximum(bars.max(axis=1), -bars.min(axis=1))
    return list(np.round(peaks, 2))


def bar_heights(rng, minutes, dtype):
    """One length and type; the track (up to 690 MB) goes when this returns,
    before the next is made."""
    frames = int(minutes * 60 * 48_000)
    end = frames / 48_000
    track = rng.uniform(-1, 1, frames).astype(dtype)
    want = numpy_bars(track, 48_000, 0, end, 2000)
    assert animation.calc_audio_bar_heights(track, 48_000, 0, end, 2000) == want
    compare(f"calc_audio_bar_heights, {minutes:g} min {np.dtype(dtype).name}, N=2000",
            lambda: animation.calc_audio_bar_heights(track, 48_000, 0, end, 2000),
            lambda: numpy_bars(track, 48_000, 0, end, 2000), number=1, samples=21, unit="ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=float, nargs="+", default=[1, 10, 30])
    parser.add_argument("--samples", type=int, default=7, help="pairs of narrations")
    parser.add_argument("--bars-only", action="store_true", help="only the bar heights")
    args = parser.parse_args()

    header("druv", "numpy")
    rng = np.random.default_rng(3)
    for minutes in args.minutes:
        for dtype in (np.float32, np.float64):
            bar_heights(rng, minutes, dtype)
    if args.bars_only:
        return 0

    if shutil.which("espeak-ng") is None:
        print("narration: espeak-ng not installed, skipped")
        return 0
    with tempfile.TemporaryDirectory(prefix="druv-bench-", ignore_cleanup_errors=True) as folder:
        settings = Settings(folder)
        sounds = settings.声音文件夹
        with open(os.path.join(settings.角色文件夹, "角色.txt"), "w", encoding="utf-8") as f:
            f.write("角色：旁白\n音色：cmn\n")
        text = "<s>".join(CLAUSES)
        shot = media.字典({"序号": "1", "文案": text})
        stem = animation.获得媒体纯文件名(shot)
        exe = shutil.which("espeak-ng")
        voice = media._espeak_voice(exe, "cmn")
        scratch = os.path.join(folder, "bare.wav")  # beside the sound folder: not a shot's file

        def ours(cached):
            def run():
                for name in os.listdir(sounds):  # the shot file (its long name is cut and hashed)
                    if name.endswith(".wav"):
                        os.remove(os.path.join(sounds, name))
                if not cached:
                    shutil.rmtree(os.path.join(sounds, "原始"), ignore_errors=True)
                with quiet_console():  # the progress message
                    t0 = time.perf_counter()
                    animation.朗读声音(settings, text, stem, shot)
                    elapsed = time.perf_counter() - t0
                assert any(name.endswith(".wav") for name in os.listdir(sounds))
                return elapsed
            return run

        def bare():
            t0 = time.perf_counter()
            for clause in CLAUSES:
                subprocess.run([exe, "-v", voice, "-s", "175", "-p", "50", "-a", "100", "-b", "1", "--stdin",
                                "-w", scratch], input=clause.encode(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=True)
            return time.perf_counter() - t0

        compare("朗读声音, 20 clauses, synthesised", Measured(ours(False)), Measured(bare),
                samples=args.samples, warmup=1, unit="ms")
        compare("朗读声音, 20 clauses, clause cache hits", Measured(ours(True)), Measured(bare),
                samples=args.samples, warmup=1, unit="ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
