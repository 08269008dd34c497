// Turning a picture by an angle that is no quarter turn, as pygame's rotate
// turns it. pygame steps 16.16 fixed-point source coordinates along each
// row and tests every pixel against the source's bounds; the stepping is
// linear, so the pixels of a row that land inside form one run whose ends
// follow from the start and the step. Here that run is computed exactly,
// copied without a test (gathered eight at a time where the processor has
// AVX2), and the rest of the row filled with the background. Everything
// else (the box, the background, the surface and its settings) is pygame's
// own arithmetic, so the picture is the one pygame makes.
#include "mix/imaging/turn.hpp"

#include "mix/imaging/pixels.hpp"
#include "core/instances.hpp"
#include "core/module_functions.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace druv::mix {
namespace {

// Sides up to this keep every value of pygame's fixed-point arithmetic
// (int, about 2^16 times a few sides) far inside 32 bits, where its results
// are those of exact integers; a longer side goes to pygame itself.
constexpr int MAX_TURNED_SIDE = 4096;
// Below this many pixels pygame's own loop turns a picture sooner than the
// questions that decide whether this one may.
constexpr long long FEWEST_TURNED_HERE = 1024;

// Whether `rotate` is pygame's own rotate: the function its module defines
// under that name, which a host or a test may have rebound to another.
bool is_pygames_rotate(handle transform, handle rotate) { return is_own_function(transform, "rotate", rotate); }

// The angle as pygame reads it: a C float. Only exact ints and floats are
// read here; anything else (and an angle that is not finite) goes to pygame.
std::optional<float> angle_of(handle degrees) {
    double value;
    if (std::optional<double> f = float_value(degrees)) value = *f;
    else if (std::optional<long long> i = int_value(degrees)) value = static_cast<double>(*i);
    else return std::nullopt;
    float angle = static_cast<float>(value);
    if (!std::isfinite(angle)) return std::nullopt;
    return angle;
}

long long floor_div(long long a, long long b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

long long ceil_div(long long a, long long b) { return -floor_div(-a, b); }

// The x in [first, last) with lo <= start + x * step <= hi, clipped to [0, n).
struct Run {
    long long first, last;
};

Run inside(long long start, long long step, long long lo, long long hi, long long n) {
    Run r{0, n};
    if (step > 0) {
        r.first = ceil_div(lo - start, step);
        r.last = floor_div(hi - start, step) + 1;
    } else if (step < 0) {
        r.first = ceil_div(start - hi, -step);
        r.last = floor_div(start - lo, -step) + 1;
    } else if (start < lo || start > hi) {
        r.last = 0;
    }
    r.first = std::clamp(r.first, 0LL, n);
    r.last = std::clamp(r.last, r.first, n);
    return r;
}

// pygame's stepping for a sw × sh source turned into a dw × dh box.
struct Steps {
    int sw, sh, dw, dh;
    long long isin, icos, ax, ay, xd, yd, cy, xmax, ymax;
};

Steps steps_for(int sw, int sh, int dw, int dh, double sangle, double cangle) {
    Steps s{sw, sh, dw, dh};
    s.cy = dh / 2;
    s.xd = static_cast<long long>(sw - dw) * 32768;
    s.yd = static_cast<long long>(sh - dh) * 32768;
    s.isin = static_cast<int>(sangle * 65536);
    s.icos = static_cast<int>(cangle * 65536);
    // pygame takes the box's width for both (so must this, to match)
    s.ax = static_cast<long long>(dw) * 32768 - static_cast<int>(cangle * static_cast<double>((dw - 1LL) << 15));
    s.ay = static_cast<long long>(dh) * 32768 - static_cast<int>(sangle * static_cast<double>((dw - 1LL) << 15));
    s.xmax = (static_cast<long long>(sw) << 16) - 1;
    s.ymax = (static_cast<long long>(sh) << 16) - 1;
    return s;
}

struct Pixels {
    const unsigned char *src;
    Py_ssize_t src_pitch;
    unsigned char *dst;
    Py_ssize_t dst_pitch;
};

// The run [first, last) of one row, from source position (dx, dy) on.
void copy_run(const Pixels &p, std::uint32_t *out, long long first, long long last, int dx, int dy, int icos,
              int isin) {
    for (long long x = first; x < last; ++x, dx += icos, dy += isin)
        std::memcpy(out + x, p.src + (dy >> 16) * p.src_pitch + (dx >> 16) * 4, 4);
}

[[gnu::target("avx2")]] void copy_run_avx2(const Pixels &p, std::uint32_t *out, long long first, long long last, int dx,
                                           int dy, int icos, int isin) {
    const int pitch = static_cast<int>(p.src_pitch / 4);  // in pixels; the caller checked it fits
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i vx = _mm256_add_epi32(_mm256_set1_epi32(dx), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(icos)));
    __m256i vy = _mm256_add_epi32(_mm256_set1_epi32(dy), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(isin)));
    const __m256i step_x = _mm256_set1_epi32(icos * 8), step_y = _mm256_set1_epi32(isin * 8);
    const __m256i vpitch = _mm256_set1_epi32(pitch);
    const int *base = reinterpret_cast<const int *>(p.src);
    long long x = first;
    for (; x + 8 <= last; x += 8) {
        __m256i index =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(vy, 16), vpitch), _mm256_srli_epi32(vx, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_i32gather_epi32(base, index, 4));
        vx = _mm256_add_epi32(vx, step_x);
        vy = _mm256_add_epi32(vy, step_y);
    }
    const long long done = x - first;
    copy_run(p, out, x, last, dx + static_cast<int>(done * icos), dy + static_cast<int>(done * isin), icos, isin);
}

void turn_pixels(const Pixels &p, const Steps &s, std::uint32_t background, bool gather) {
    for (long long y = 0; y < s.dh; ++y) {
        auto *out = reinterpret_cast<std::uint32_t *>(p.dst + y * p.dst_pitch);
        const long long dx = s.ax + s.isin * (s.cy - y) + s.xd, dy = s.ay - s.icos * (s.cy - y) + s.yd;
        Run across = inside(dx, s.icos, 0, s.xmax, s.dw), down = inside(dy, s.isin, 0, s.ymax, s.dw);
        const long long first = std::max(across.first, down.first);
        const long long last = std::max(first, std::min(across.last, down.last));
        std::fill(out, out + first, background);
        // inside the run every position lies within the source: non-negative, and below 2^31
        const int x0 = static_cast<int>(dx + first * s.icos), y0 = static_cast<int>(dy + first * s.isin);
        const int icos = static_cast<int>(s.icos), isin = static_cast<int>(s.isin);
        if (gather) copy_run_avx2(p, out, first, last, x0, y0, icos, isin);
        else copy_run(p, out, first, last, x0, y0, icos, isin);
        std::fill(out + last, out + s.dw, background);
    }
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// A view of a surface's w x h pixels of four bytes each, row by row.
bool view_pixels(handle surface, long long w, long long h, bool writable, Rows &v) {
    return view_rows(surface, v, writable) && v.pixel == 4 && v.bytes == static_cast<std::size_t>(4 * w) &&
           v.count == h && v.pitch >= 4 * w;
}

// The turned surface made here, or a null object where pygame makes it.
object turned_here(handle surface, handle degrees) {
    object pygame = "pygame"_g;
    std::optional<float> angle = angle_of(degrees);
    if (!angle || !std::fmod(static_cast<double>(*angle), 90.0)) return object();  // quarter turns are pygame's
    auto [width, height] = unpack<2>(call_method(surface, "get_size"_n));
    const long long sw = to_int(width), sh = to_int(height);
    if (sw < 1 || sh < 1 || sw > MAX_TURNED_SIDE || sh > MAX_TURNED_SIDE || sw * sh < FEWEST_TURNED_HERE)
        return object();
    // A subclass may answer the questions below in its own way, and pygame
    // makes a plain Surface of it (pygame's own class is no heap type, a
    // class rebound in its place is).
    object surface_class = attr(pygame, "Surface"_n);
    if (!attr(surface, "__class__"_n).is(surface_class) || is_heap_type(surface_class)) return object();
    if (to_int(call_method(surface, "get_bytesize"_n)) != 4) return object();

    const double radangle = *angle * .01745329251994329;
    const double sangle = std::sin(radangle), cangle = std::cos(radangle);
    const double x = static_cast<double>(sw), y = static_cast<double>(sh);
    const double cx = cangle * x, cy = cangle * y, sx = sangle * x, sy = sangle * y;
    const double wide = std::max({std::fabs(cx + sy), std::fabs(cx - sy), std::fabs(-cx + sy), std::fabs(-cx - sy)});
    const double tall = std::max({std::fabs(sx + cy), std::fabs(sx - cy), std::fabs(-sx + cy), std::fabs(-sx - cy)});
    const int dw = static_cast<int>(wide), dh = static_cast<int>(tall);
    if (dw < 1 || dh < 1 || dw > MAX_TURNED_SIDE || dh > MAX_TURNED_SIDE) return object();

    // What pygame copies to the turned surface: format, surface alpha, blend
    // mode and colour key. Run-length encoding, blend modes pygame cannot
    // set, and a colour key whose unused bits get_colorkey does not show
    // are left to pygame.
    const long long flags = to_int(call_method(surface, "get_flags"_n));
    if (flags & (to_int(attr(pygame, "RLEACCEL"_n)) | to_int(attr(pygame, "RLEACCELOK"_n)))) return object();
    const long long blend_mode = to_int(call_method(surface, "get_blendmode"_n));
    if (blend_mode != 0 && blend_mode != 1) return object();
    auto masks = unpack<4>(call_method(surface, "get_masks"_n));
    std::uint32_t mask[4];
    for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint32_t>(to_int(masks[i]));
    const bool whole_bytes = std::all_of(mask, mask + 4, [](std::uint32_t m) {
        return m == 0xffu || m == 0xff00u || m == 0xff0000u || m == 0xff000000u;
    });
    const bool keyed = flags & to_int(attr(pygame, "SRCCOLORKEY"_n));
    if (keyed && !(whole_bytes && mask[3])) return object();
    // pygame sets a surface alpha only together with blending (set_alpha(None)
    // puts back 255). The turned surface blends as its model does where the
    // model has an alpha channel, and otherwise exactly while its surface
    // alpha is below 255.
    const long long alpha = blend_mode == 1 ? to_int(call_method(surface, "get_alpha"_n)) : 255;
    const bool alpha_blends = mask[3] ? blend_mode == 1 : alpha != 255;

    Rows source;
    if (!view_pixels(surface, sw, sh, false, source)) return object();
    std::uint32_t background;
    if (keyed) {
        background = static_cast<std::uint32_t>(
            to_int(call_method(surface, "map_rgb"_n, {call_method(surface, "get_colorkey"_n)})));
    } else {
        std::memcpy(&background, source.first, 4);
        background &= ~mask[3];
    }

    // pygame.Surface with SRCALPHA makes ARGB8888 whatever the model; without
    // it, the model's own format, filled opaque when it has alpha.
    const bool argb = to_int(call_method(surface, "get_bitsize"_n)) == 32 && mask[0] == 0xff0000u &&
                      mask[1] == 0xff00u && mask[2] == 0xffu && mask[3] == 0xff000000u;
    object made_flags = argb ? attr(pygame, "SRCALPHA"_n) : object(py::int_(0));
    object turned = call(surface_class, {tuple_of({py::int_(dw), py::int_(dh)}), made_flags, surface});
    if (alpha_blends && (!argb || alpha != 255)) call_method(turned, "set_alpha"_n, {py::int_(alpha)});
    else if (!alpha_blends && argb) call_method(turned, "set_alpha"_n, {py::none()});
    if (keyed) call_method(turned, "set_colorkey"_n, {py::int_(background)});

    {
        Rows target;
        if (!view_pixels(turned, dw, dh, true, target)) return object();
        const Steps s = steps_for(static_cast<int>(sw), static_cast<int>(sh), dw, dh, sangle, cangle);
        const Pixels p{source.first, source.pitch, target.first, target.pitch};
        // gathers index in 32 bits, in whole pixels
        const bool gather = has_avx2() && p.src_pitch % 4 == 0 && p.src_pitch / 4 * sh < (1LL << 31);
        // as pygame turns: without the GIL, both surfaces locked by their views
        without_gil([&] { turn_pixels(p, s, background, gather); });
    }  // the new surface's view lets go of its lock here, the source's at the return
    return turned;
}

}  // namespace

object turn_surface(handle surface, handle degrees) {
    object transform = attr("pygame"_g, "transform"_n);
    object rotate = attr(transform, "rotate"_n);
    if (is_pygames_rotate(transform, rotate)) {
        object turned;
        try {
            turned = turned_here(surface, degrees);
        } catch (py::error_already_set &e) {
            // a surface that cannot answer is pygame's to refuse, in its own words
            if (!is_exception(e)) throw;
        }
        if (turned) return turned;
    }
    return call(rotate, {surface, degrees});
}

}  // namespace druv::mix
