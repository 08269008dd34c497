"""calc_audio_bar_heights: peaks of N equal slices of a span, rounded to two
decimals, against the slice-by-slice NumPy form."""
import numpy as np
import pytest


def numpy_twin(audio_data, sample_rate, start_time, end_time, N):
    start = max(int(start_time * sample_rate), 0)
    end = max(min(int(end_time * sample_rate), len(audio_data)), 0)
    segment = audio_data[start:end]
    if len(segment) == 0:
        return None
    per_bar = max(len(segment) // N, 1)
    heights = []
    for i in range(N):
        part = segment[i * per_bar:min((i + 1) * per_bar, len(segment))]
        heights.append(round(np.max(np.abs(part)), 2) if len(part) else 0)
    return heights


TEN = np.array([0.1, -0.5, 0.25, 0.125, 0.0, -0.12, 0.456, 0.3, -0.2, 0.99])


@pytest.mark.parametrize(
    "data, rate, start, end, N, expected",
    [
        (TEN, 10, 0, 1, 3, [0.5, 0.12, 0.46]),  # sample 9 belongs to no bar; 0.125 ties to 0.12
        (TEN, 10, 0, 5, 3, [0.5, 0.12, 0.46]),  # an end past the data stops at its length
        (TEN[:2], 1, 0, 2, 5, [0.1, 0.5, 0, 0, 0]),  # short span: bars past its end are the int 0
        (TEN, 10, 0.85, 1, 1, [0.99]),
        (TEN, 10, -0.3, 0.3, 3, [0.1, 0.5, 0.25]),  # a negative start counts as 0, not from the end
        (TEN, 10, 1.0, 2.0, 4, None),  # wholly past the end
        (TEN, 10, 0.5, 0.5, 4, None),
        (TEN, 10, 0.6, 0.2, 4, None),
        (TEN, 10, -2, -0.5, 2, None),  # nor does a negative end
    ],
)
def test_heights_table(animation, data, rate, start, end, N, expected):
    got = animation.calc_audio_bar_heights(data, rate, start, end, N)
    assert got == expected
    if expected is not None:
        assert [type(v) for v in got] == [int if v == 0 and k >= len(data) else np.float64 for k, v in enumerate(got)]


@pytest.mark.parametrize(
    "make",
    [
        lambda r: r.uniform(-1, 1, 48_000).astype(np.float32),
        lambda r: r.uniform(-1, 1, 48_000),
        lambda r: r.uniform(-1, 1, (48_000, 2)).astype(np.float32),  # frames × channels: peak over both
        lambda r: r.uniform(-1, 1, (2, 48_000)).T,  # not contiguous
        lambda r: r.uniform(-1, 1, 48_000)[::-1],
        lambda r: (r.uniform(-1, 1, 48_000) * 32767).astype(np.int16),
        lambda r: list(r.uniform(-1, 1, 4_800)),
    ],
)
@pytest.mark.parametrize("span, N", [((0.1, 0.9), 200), ((0, 1), 7), ((0.25, 0.2501), 40)])
def test_same_as_the_numpy_form(animation, make, span, N):
    data = make(np.random.default_rng(7))
    got = animation.calc_audio_bar_heights(data, 48_000, *span, N)
    expected = numpy_twin(data, 48_000, *span, N)
    assert got == expected
    assert [type(v) for v in got or []] == [type(v) for v in expected or []]


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.int16])
def test_frames_without_channels_raise_as_numpy_does(animation, dtype):
    with pytest.raises(ValueError, match="zero-size array"):
        animation.calc_audio_bar_heights(np.zeros((10, 0), dtype), 10, 0, 1, 2)


def test_nan_samples_give_nan_bars(animation):
    data = np.array([0.1, np.nan, 0.2, 0.3], np.float32)
    got = animation.calc_audio_bar_heights(data, 4, 0, 1, 2)
    assert np.isnan(got[0]) and got[1] == pytest.approx(0.3)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("channels", [None, 2])
def test_special_values_anywhere_in_long_bars(animation, dtype, channels):
    """NaN, infinities, negative zero and the smallest numbers at every
    position of bars long enough for the widest vector loops, as NumPy's
    max of abs sees them."""
    rng = np.random.default_rng(5)
    shape = (64 * 333,) if channels is None else (64 * 333, channels)
    data = rng.uniform(-1, 1, shape).astype(dtype)
    flat = data.reshape(-1)
    tiny = np.finfo(dtype).smallest_subnormal
    specials = [np.nan, -np.nan, np.inf, -np.inf, -0.0, tiny, -tiny, np.finfo(dtype).max / 1e3, -np.finfo(dtype).max / 1e3]
    for bar in range(0, 64, 2):  # every other bar gets one, at a random place
        flat[rng.integers(bar * 333, (bar + 1) * 333) * (channels or 1)] = specials[bar // 2 % len(specials)]
    flat[64 * 333 * (channels or 1) - 1] = np.nan  # the very last sample
    got = animation.calc_audio_bar_heights(data, 333, 0, 64, 64)
    want = numpy_twin(data, 333, 0, 64, 64)
    assert [str(v) for v in got] == [str(v) for v in want]


@pytest.mark.parametrize("N, error", [(0, ZeroDivisionError), (2.0, TypeError)])
def test_bad_bar_counts(animation, N, error):
    with pytest.raises(error):
        animation.calc_audio_bar_heights(TEN, 10, 0, 1, N)
