// The bounds of every picture made, scaled or turned: the phrase that
// refuses a size, and the scalings, turns and new surfaces that ask it first.
#include "mix/imaging/picture_bounds.hpp"

#include <cmath>

namespace druv::mix {
namespace {

// Spells out NaN and the infinities, which cannot be cast to an integer; any other side is
// truncated toward zero, so 12.9 gives "12" and -3.7 gives "-3".
std::string side_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return std::to_string(static_cast<long long>(std::trunc(v)));
}

py::str size_text(double w, double h) { return message("{} × {}", {side_text(w), side_text(h)}); }

std::pair<double, double> pair_of(handle size) {
    auto [w, h] = unpack<2>(size);
    return {to_double(w), to_double(h)};
}

std::pair<double, double> size_of(handle surface) { return pair_of(call_method(surface, "get_size"_n)); }

}  // namespace

// The checks run in a fixed order: finiteness, then each truncated side against MAX_PICTURE_SIDE,
// then the pixel count against Image.MAX_IMAGE_PIXELS, then against `most`. The first failure is
// the one reported, so 70000 × 10 is refused for its side before its pixels are counted.
Refusal too_large_to_make(double width, double height, double most) {
    if (!std::isfinite(width) || !std::isfinite(height)) return message("{} is not a size", {size_text(width, height)});
    const double w = std::trunc(width), h = std::trunc(height);
    if (w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE)
        return message("{} has a side over {} pixels", {size_text(w, h), MAX_PICTURE_SIDE});
    // Negative sides count as zero, so the product is never negative.
    const double pixels = std::max(w, 0.0) * std::max(h, 0.0);
    const long long count = static_cast<long long>(pixels);
    object limit = attr("Image"_g, "MAX_IMAGE_PIXELS"_n);
    // The limit is read at each call, and a None limit skips this check.
    if (!limit.is_none() && pixels > to_double(limit))
        return message("{} = {} pixels, more than Image.MAX_IMAGE_PIXELS ({})", {size_text(w, h), count, limit});
    if (most > 0 && pixels > most)
        return message("{} = {} pixels, more than {}", {size_text(w, h), count, static_cast<long long>(most)});
    return {};
}

Refusal why_not_scaled(handle surface, handle size) {
    auto [from_w, from_h] = size_of(surface);
    return why_not_scaled(from_w, from_h, size);
}

Refusal why_not_scaled(double from_w, double from_h, handle size) {
    auto [to_w, to_h] = pair_of(size);
    // The source is checked before the target, so an oversized source is the reason reported even
    // when the target is oversized too.
    Refusal why = too_large_to_make(from_w, from_h);
    if (!why) why = too_large_to_make(to_w, to_h);
    if (!why) return why;
    return message("cannot scale {} to {}: {}", {size_text(from_w, from_h), size_text(to_w, to_h), why.text()});
}

// The box pygame gives the turned surface: |cos|·w + |sin|·h wide and
// |sin|·w + |cos|·h high, truncated.
Refusal why_not_turned(handle surface, handle degrees) {
    auto [w, h] = size_of(surface);
    return why_not_turned(w, h, degrees);
}

Refusal why_not_turned(double w, double h, handle degrees) {
    const double angle = to_double(degrees);
    // A multiple of 90° only swaps or keeps the sides, so it returns early with no refusal.
    if (std::isfinite(angle) && std::fmod(angle, 90.0) == 0) return {};
    // For example, 100 × 50 turned by 30° gives s = 0.5 and c ≈ 0.866, a box of about 111.6 ×
    // 93.3.
    const double r = angle * .01745329251994329, s = std::fabs(std::sin(r)), c = std::fabs(std::cos(r));
    Refusal why = too_large_to_make(c * w + s * h, s * w + c * h);
    if (!why) return why;
    return message("cannot turn {} by {}°: {}", {size_text(w, h), degrees, why.text()});
}

object scale_surface(handle surface, handle size, bool smooth) {
    if (Refusal why = why_not_scaled(surface, size)) raise("ValueError"_g, why.text());
    return call_method(attr("pygame"_g, "transform"_n), smooth ? "smoothscale"_n : "scale"_n, {surface, size});
}

object new_surface(handle width, handle height, handle flags, double most) {
    // The size is bounded before pygame.Surface is called, so nothing is allocated for a refused
    // size.
    if (Refusal why = too_large_to_make(to_double(width), to_double(height), most)) raise("ValueError"_g, why.text());
    object surface_class = attr("pygame"_g, "Surface"_n);
    object size = tuple_of({width, height});
    // An empty `flags` handle leaves the flags argument out of the call.
    return flags ? call(surface_class, {size, flags}) : call(surface_class, {size});
}

}  // namespace druv::mix
