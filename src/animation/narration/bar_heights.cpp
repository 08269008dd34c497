// calc_audio_bar_heights: the loudest sample of each of N equal slices of a
// time span, as the timeline button's waveform bars.
//
// Float32 and float64 NumPy arrays (1-D, or frames × channels) are scanned
// natively in one pass, without the GIL, and rounded by NumPy; any other
// audio_data takes NumPy's abs and max per slice, as the plain form does.
// Both give NumPy scalars of the samples' type, and the int 0 for a bar
// without samples.
#include "animation/narration/narration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <string>
#include <vector>

namespace druv::animation {
namespace {

// The span in samples, as slice bounds: a negative start or end counts as 0
// (a slice would count it from the end of the track), and the end stops at
// the track's length.
struct Span {
    object start, end;
};

Span span_of(handle audio_data, handle sample_rate, handle start_time, handle end_time) {
    object zero = py::int_(0);
    object start = op::trunc(start_time * sample_rate);
    if (start < zero) start = zero;
    object end = op::trunc(end_time * sample_rate);
    object length = py::int_(py::len(audio_data));
    if (length < end) end = length;
    if (end < zero) end = zero;
    return {start, end};
}

// max |x| over n consecutive samples. |x| of an IEEE float is its bit
// pattern without the sign bit, and for such patterns integer order is the
// order of the values, with every NaN above infinity: an integer maximum,
// which vectorises, gives the loudest sample, or a NaN (NumPy's max) when
// there is one. The patterns are compared as signed integers (the sign bit
// is clear), which SSE2 and AVX2 compare in one instruction.
template <class T>
[[gnu::always_inline]] inline T peak_of_patterns(const T *p, std::int64_t n) {
    using S = std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>;
    constexpr S magnitude = std::numeric_limits<S>::max();
    constexpr S infinity = sizeof(T) == 4 ? S(0x7f800000) : S(0x7ff0000000000000);
    S m = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        S bits;
        std::memcpy(&bits, p + k, sizeof bits);
        bits &= magnitude;
        m = bits > m ? bits : m;
    }
    if (m > infinity) return static_cast<T>(NAN);
    T value;
    std::memcpy(&value, &m, sizeof value);
    return value;
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop in AVX2, twice as wide, where the processor has it: NumPy's
// own loops pick their instructions by the processor too.
template <class T>
[[gnu::target("avx2")]] T peak_avx2(const T *p, std::int64_t n) {
    return peak_of_patterns(p, n);
}
#endif

template <class T>
T peak_contiguous(const T *p, std::int64_t n) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return peak_avx2(p, n);
#endif
    return peak_of_patterns(p, n);
}

// max |x| over rows [from, to) of all columns.
template <class T>
T peak(const char *base, std::int64_t row_stride, std::int64_t col_stride, std::int64_t cols, std::int64_t from,
       std::int64_t to) {
    // rows of packed samples, one channel or interleaved: one run of samples
    constexpr auto size = static_cast<std::int64_t>(sizeof(T));
    if ((cols == 1 || col_stride == size) && row_stride == cols * size)
        return peak_contiguous(reinterpret_cast<const T *>(base) + from * cols, (to - from) * cols);
    T m = 0;
    bool nan = false;
    for (std::int64_t r = from; r < to; ++r) {
        const char *row = base + r * row_stride;
        for (std::int64_t c = 0; c < cols; ++c) {
            T a = std::fabs(*reinterpret_cast<const T *>(row + c * col_stride));
            m = a > m ? a : m;
            nan |= a != a;
        }
    }
    return nan ? static_cast<T>(NAN) : m;
}

struct Layout {
    const char *base;
    std::int64_t row_stride, col_stride, cols;
};

// Fills out[i] with the peak of bar i and marks the bars without samples.
template <class T>
void scan(const Layout &in, std::int64_t start, std::int64_t length, std::int64_t per_bar, T *out,
          std::vector<char> &empty) {
    for (std::size_t i = 0; i < empty.size(); ++i) {
        std::int64_t first, last;
        if (__builtin_mul_overflow(static_cast<std::int64_t>(i), per_bar, &first) || first >= length) {
            empty[i] = 1;
            out[i] = 0;
            continue;
        }
        last = length - first > per_bar ? first + per_bar : length;
        out[i] = peak<T>(in.base, in.row_stride, in.col_stride, in.cols, start + first, start + last);
    }
}

// The bars of a float32 or float64 ndarray, or a null object for any other data.
object native_bars(handle audio_data, const Span &span, std::int64_t bars, std::int64_t per_bar) {
    object numpy = "numpy"_g;
    if (!attr(audio_data, "__class__"_n).is(attr(numpy, "ndarray"_n))) return object();
    Buffer in_buffer(audio_data);
    const Py_buffer &in = *in_buffer;
    const std::string_view format = in.format ? in.format : "B";
    bool f32 = format == "f" && in.itemsize == 4, f64 = format == "d" && in.itemsize == 8;
    // frames without channels: NumPy's max of an empty slice raises, so
    // they take the NumPy path and raise the same way
    if (!(f32 || f64) || in.ndim < 1 || in.ndim > 2 || (in.ndim == 2 && in.shape[1] == 0)) return object();
    Layout layout{static_cast<const char *>(in.buf), in.strides[0], in.ndim == 2 ? in.strides[1] : 0,
                  in.ndim == 2 ? in.shape[1] : 1};
    std::int64_t start = to_int(span.start), end = to_int(span.end);
    object peaks = call(attr(numpy, "empty"_n), {py::int_(bars), attr(audio_data, "dtype"_n)});
    Buffer out_buffer(peaks, true);
    void *out = (*out_buffer).buf;
    std::vector<char> empty(static_cast<std::size_t>(bars), 0);
    without_gil([&] {
        if (f32) scan(layout, start, end - start, per_bar, static_cast<float *>(out), empty);
        else scan(layout, start, end - start, per_bar, static_cast<double *>(out), empty);
    });
    object heights = call("list"_g, {call(attr(numpy, "round"_n), {peaks, py::int_(2)})});
    for (std::size_t i = 0; i < empty.size(); ++i)
        if (empty[i]) set_item(heights, py::int_(i), py::int_(0));
    return heights;
}

// Slice by slice through NumPy, for lists and arrays of other types.
object numpy_bars(handle audio_data, const Span &span, std::int64_t bars, std::int64_t per_bar) {
    object numpy = "numpy"_g, round = "round"_g;
    object segment = get_item(audio_data, py::slice(span.start, span.end, py::none()));
    std::int64_t length = py::len(segment);
    py::list heights;
    for (std::int64_t i = 0; i < bars; ++i) {
        std::int64_t first;
        if (__builtin_mul_overflow(i, per_bar, &first) || first >= length) {
            call_method(heights, "append"_n, {py::int_(0)});
            continue;
        }
        std::int64_t last = length - first > per_bar ? first + per_bar : length;
        object part = get_item(segment, py::slice(py::int_(first), py::int_(last), py::none()));
        object loudest = call(attr(numpy, "max"_n), {call(attr(numpy, "abs"_n), {part})});
        call_method(heights, "append"_n, {call(round, {loudest, py::int_(2)})});
    }
    return heights;
}

// None for a span without samples. A bar count of 0 raises Python's
// division-by-zero error; a negative count gives no bars.
object calc_audio_bar_heights(handle audio_data, handle sample_rate, handle current_start_time, handle current_end_time,
                              handle N) {
    Span span = span_of(audio_data, sample_rate, current_start_time, current_end_time);
    if (!(span.start < span.end)) return py::none();
    object length = span.end - span.start;
    object quotient = unpack<2>(call("divmod"_g, {length, N}))[0];
    std::int64_t bars = py::len(call("range"_g, {N}));
    std::int64_t per_bar = std::max<std::int64_t>(to_int(quotient), 1);
    if (object heights = native_bars(audio_data, span, bars, per_bar)) return heights;
    return numpy_bars(audio_data, span, bars, per_bar);
}

}  // namespace

DRUV_ONCE void register_bar_heights(Namespace &ns) {
    ns.def(def<&calc_audio_bar_heights>("calc_audio_bar_heights",
                                        {"audio_data", "sample_rate", "current_start_time", "current_end_time", "N"}));
}

}  // namespace druv::animation
