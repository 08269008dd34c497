// Surface pixels viewed row by row and read as RGBA bytes, through the
// buffer protocol.
#include "mix/imaging/pixels.hpp"
#include "core/module_functions.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace druv::mix {
namespace {

struct Layout {
    int shift[3];  // red, green, blue: bit positions of whole bytes
    int alpha;     // bit position, or -1: opaque
};

// Four-byte pixels whose channels are whole bytes, and no colour key (pygame
// turns colour-keyed pixels transparent, which it then does itself).
bool byte_layout(handle surface, Layout &l) {
    if (to_int(call_method(surface, "get_bytesize"_n)) != 4) return false;
    if (!call_method(surface, "get_colorkey"_n).is_none()) return false;
    auto masks = unpack<4>(call_method(surface, "get_masks"_n));
    auto shifts = unpack<4>(call_method(surface, "get_shifts"_n));
    for (int i = 0; i < 4; ++i) {
        long long mask = to_int(masks[i]), shift = to_int(shifts[i]);
        if (i == 3 && mask == 0) {
            l.alpha = -1;
            continue;
        }
        if (shift < 0 || shift % 8 != 0 || shift > 24 || mask != (0xffLL << shift)) return false;
        if (i < 3) l.shift[i] = static_cast<int>(shift);
        else l.alpha = static_cast<int>(shift);
    }
    return true;
}

// Any whole-byte layout.
void convert(const unsigned char *src, Py_ssize_t pitch, unsigned char *dst, long w, long h, const Layout &l) {
    const int rs = l.shift[0], gs = l.shift[1], bs = l.shift[2], as = l.alpha;
    for (long row = 0; row < h; ++row) {
        const unsigned char *in = src + row * pitch;
        for (long col = 0; col < w; ++col, in += 4, dst += 4) {
            std::uint32_t p;
            std::memcpy(&p, in, 4);
            dst[0] = static_cast<unsigned char>(p >> rs);
            dst[1] = static_cast<unsigned char>(p >> gs);
            dst[2] = static_cast<unsigned char>(p >> bs);
            dst[3] = as < 0 ? 0xff : static_cast<unsigned char>(p >> as);
        }
    }
}

// The layouts pygame makes (display surfaces, convert(), convert_alpha(),
// SRCALPHA surfaces), with the shifts known to the compiler: whole-word
// arithmetic that vectorises. Little-endian words give R, G, B, A bytes,
// written in rows `out_pitch` bytes apart.
template <int R, int G, int B, int A>
[[gnu::noinline]] void convert_fixed(const unsigned char *__restrict src, Py_ssize_t pitch,
                                     unsigned char *__restrict dst, Py_ssize_t out_pitch, long w, long h) {
    for (long row = 0; row < h; ++row) {
        const unsigned char *__restrict in = src + row * pitch;
        unsigned char *__restrict out = dst + row * out_pitch;
        for (long col = 0; col < w; ++col) {
            std::uint32_t p;
            std::memcpy(&p, in + col * 4, 4);
            std::uint32_t a = A < 0 ? 0xffu : (p >> (A < 0 ? 0 : A)) & 0xffu;
            std::uint32_t o = ((p >> R) & 0xffu) | ((p >> G) & 0xffu) << 8 | ((p >> B) & 0xffu) << 16 | a << 24;
            std::memcpy(out + col * 4, &o, 4);
        }
    }
}

bool is_layout(const Layout &l, int r, int g, int b, int a) {
    return l.shift[0] == r && l.shift[1] == g && l.shift[2] == b && l.alpha == a;
}

void dispatch(const unsigned char *src, Py_ssize_t pitch, unsigned char *dst, long w, long h, const Layout &l) {
    if constexpr (std::endian::native == std::endian::little) {
        auto is = [&](int r, int g, int b, int a) { return is_layout(l, r, g, b, a); };
        if (is(16, 8, 0, 24)) return convert_fixed<16, 8, 0, 24>(src, pitch, dst, w * 4, w, h);
        if (is(16, 8, 0, -1)) return convert_fixed<16, 8, 0, -1>(src, pitch, dst, w * 4, w, h);
        if (is(0, 8, 16, 24)) return convert_fixed<0, 8, 16, 24>(src, pitch, dst, w * 4, w, h);
        if (is(0, 8, 16, -1)) return convert_fixed<0, 8, 16, -1>(src, pitch, dst, w * 4, w, h);
    }
    convert(src, pitch, dst, w, h, l);
}

// RGBA bytes into a layout with alpha: the inverse of convert above, rows
// `pitch` bytes apart into rows `out_pitch` apart. pygame's two layouts
// swap red and blue or keep them, each its own inverse.
void from_rgba(const unsigned char *src, Py_ssize_t pitch, unsigned char *dst, Py_ssize_t out_pitch, long w, long h,
               const Layout &l) {
    if constexpr (std::endian::native == std::endian::little) {
        auto is = [&](int r, int g, int b, int a) { return is_layout(l, r, g, b, a); };
        if (is(16, 8, 0, 24)) return convert_fixed<16, 8, 0, 24>(src, pitch, dst, out_pitch, w, h);
        if (is(0, 8, 16, 24)) return convert_fixed<0, 8, 16, 24>(src, pitch, dst, out_pitch, w, h);
    }
    for (long row = 0; row < h; ++row) {
        const unsigned char *in = src + row * pitch;
        unsigned char *out = dst + row * out_pitch;
        for (long col = 0; col < w; ++col, in += 4, out += 4) {
            std::uint32_t o =
                static_cast<std::uint32_t>(in[0]) << l.shift[0] | static_cast<std::uint32_t>(in[1]) << l.shift[1] |
                static_cast<std::uint32_t>(in[2]) << l.shift[2] | static_cast<std::uint32_t>(in[3]) << l.alpha;
            std::memcpy(out, &o, 4);
        }
    }
}

}  // namespace

object converted_with_alpha(handle rgba) {
    auto [w, h] = unpack<2>(call_method(rgba, "get_size"_n));
    const long long width = to_int(w), height = to_int(h);
    // below this many pixels pygame converts sooner than this asks its questions
    constexpr long long FEWEST_CONVERTED_HERE = 4096;
    Layout from{};
    if (width < 1 || height < 1 || width * height < FEWEST_CONVERTED_HERE || !byte_layout(rgba, from)) return object();
    if (std::endian::native != std::endian::little || !is_layout(from, 0, 8, 16, 24)) return object();
    // What convert_alpha() makes, from one pixel of the same surface: its
    // layout, flags, blend mode and surface alpha, and its refusal where the
    // display gives no format to convert to.
    object probe =
        call_method(call_method(rgba, "subsurface"_n, {tuple_of({py::int_(0), py::int_(0), py::int_(1), py::int_(1)})}),
                    "convert_alpha"_n);
    Layout to{};
    if (!byte_layout(probe, to) || to.alpha < 0) return object();
    object made = call(attr("pygame"_g, "Surface"_n), {tuple_of({w, h}), call_method(probe, "get_flags"_n), probe});
    for (handle question :
         {"get_flags"_n, "get_masks"_n, "get_bitsize"_n, "get_blendmode"_n, "get_alpha"_n, "get_colorkey"_n})
        if (!(call_method(made, question) == call_method(probe, question))) return object();
    Rows in, out;
    if (!view_rows(rgba, in) || !view_rows(made, out, true)) return object();
    if (in.pixel != 4 || out.pixel != 4 || in.count != height || out.count != height ||
        in.bytes != static_cast<std::size_t>(width) * 4 || out.bytes != in.bytes)
        return object();
    // both surfaces are this call's alone, and locked by their views
    without_gil([&] { from_rgba(in.first, in.pitch, out.first, out.pitch, width, height, to); });
    return made;
}

bool view_rows(handle surface, Rows &r, bool writable) {
    try {
        r.view = call_method(surface, "get_view"_n, {py::str("2")});
        r.buffer.emplace(r.view, writable);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        return false;
    }
    const Py_buffer &b = **r.buffer;
    if (b.ndim != 2 || !b.strides || b.strides[0] != b.itemsize || b.strides[1] < 0 || b.shape[0] < 0 || b.shape[1] < 0)
        return false;
    r.first = static_cast<unsigned char *>(b.buf);
    r.pitch = b.strides[1];
    r.count = b.shape[1];
    r.pixel = b.itemsize;
    r.bytes = static_cast<std::size_t>(b.shape[0]) * static_cast<std::size_t>(b.itemsize);
    return true;
}

object picture_copy(handle surface) {
    object transform = attr("pygame"_g, "transform"_n);
    // pygame's own: a copy is no transform of a host's or a test's
    object flip = own_function(transform, "flip");
    if (!flip) raise("RuntimeError"_g, py::str("pygame.transform defines no flip"));
    return call(flip, {surface, py::bool_(false), py::bool_(false)});
}

object rgba_bytes(handle surface, long x, long y, long w, long h) {
    Layout layout{};
    if (w <= 0 || h <= 0 || !byte_layout(surface, layout)) return object();
    // The view locks the surface while it lives. A surface whose pixels
    // cannot be viewed (an OpenGL display, say) goes to pygame instead.
    Rows r;
    if (!view_rows(surface, r) || r.pixel != 4) return object();
    const long long width = static_cast<long long>(r.bytes / 4);
    // x + w and y + h could overflow: compare against what is left instead
    if (x < 0 || y < 0 || x > width - w || y > r.count - h) return object();
    Py_ssize_t pitch = r.pitch;
    const unsigned char *src = r.first + y * pitch + x * 4;
    unsigned char *dst;
    object out = new_bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, dst);
    // The view keeps the surface locked, and pygame refuses to blit onto a
    // locked surface: the copy keeps the GIL, so no other thread can try one
    // until the view is gone. One pass over the region, a few ms at most.
    dispatch(src, pitch, dst, w, h, layout);
    return out;
}

}  // namespace druv::mix
