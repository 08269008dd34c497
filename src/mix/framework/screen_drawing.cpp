// 游戏屏幕's drawing: shape primitives with widths and radii in design units,
// pasting with a blend mode, and the pixel exchange with Pillow that the
// blend path uses. Only the part of an image that is on the screen ever goes
// through Pillow.
#include "mix/imaging/pixels.hpp"
#include "mix/framework/screen.hpp"

namespace druv::mix::screen {
namespace {

// Widths and radii are converted only when the fit ratio compares unequal
// to 1 (an integer 1 and a float 1.0 both leave them alone).
bool scaled(handle self) { return !(attr(self, "_fit_ratio"_n) == 1); }

object to_canvas(handle self, handle value) { return call_method(self, "标准数据转实际画板"_n, {value}); }

// pygame.draw.<shape>(...)
object draw(handle shape, std::initializer_list<handle> args) {
    return call_method(attr("pygame"_g, "draw"_n), shape, args);
}

handle rgba() { return "RGBA"_n; }

// pygame's tobytes (the current name of tostring) in the RGBA layout.
object surface_bytes(handle surface) {
    return call_method(attr("pygame"_g, "image"_n), "tobytes"_n, {surface, rgba()});
}

object pillow_from(handle size, handle bytes) { return call_method("Image"_g, "frombytes"_n, {rgba(), size, bytes}); }

// A Python int that fits a C long, read; false otherwise.
bool small_int(handle v, long &out) {
    auto value = int_value(v);
    if (!value || *value < std::numeric_limits<long>::min() || *value > std::numeric_limits<long>::max()) return false;
    out = static_cast<long>(*value);
    return true;
}

// A rectangle's field; pygame's rectangles hold C ints, and one past them
// names no pixel of any surface: refused as pygame refuses it.
long rect_int(handle rect, handle name) {
    object v = attr(rect, name);
    if (v < std::numeric_limits<int>::min() || std::numeric_limits<int>::max() < v)
        throw py::value_error("invalid rectstyle argument");
    return static_cast<long>(to_int(v));
}

// mode == 0, with a shortcut for the usual int 0
bool is_zero(handle mode) {
    if (auto value = int_value(mode)) return *value == 0;
    return mode == 0;
}

}  // namespace

// -- shape primitives ---------------------------------------------------------

void fill(handle self, handle colour) { call_method(attr(self, "screen"_n), "fill"_n, {colour}); }

// A positive width is converted and kept at 1 at least; 0 fills, and 0 or a
// negative width passes unchanged.
void rectangle(handle self, handle colour, handle rect, handle width) {
    object w = borrow(width);
    if (scaled(self) && 0 < w) {
        w = to_canvas(self, w);
        if (w < 1) w = py::int_(1);
    }
    draw("rect"_n, {attr(self, "screen"_n), colour, call_method(rect, "to_rect"_n), w});
}

// Radius and width are both converted, with no lower bound: a width of 0
// fills the circle and a radius of 0 draws nothing.
void circle(handle self, handle colour, handle center, handle radius, handle width) {
    object r = borrow(radius), w = borrow(width);
    if (scaled(self)) {
        r = to_canvas(self, r);
        w = to_canvas(self, w);
    }
    draw("circle"_n, {attr(self, "screen"_n), colour, center, r, w});
}

// The width is converted; pygame draws nothing for a width below 1.
void line(handle self, handle colour, handle start, handle end, handle width) {
    object w = borrow(width);
    if (scaled(self)) w = to_canvas(self, w);
    draw("line"_n, {attr(self, "screen"_n), colour, start, end, w});
}

// -- pixel exchange with Pillow ------------------------------------------------------

// The screen's pixels under `rect` (which lies within the screen). Only that
// part is read, in place, never a copy of the whole screen.
object capture_to_pillow(handle self, handle rect) {
    object surface = attr(self, "screen"_n);
    long x = rect_int(rect, "x"_n), y = rect_int(rect, "y"_n);
    long w = rect_int(rect, "width"_n), h = rect_int(rect, "height"_n);
    object size = tuple_of({py::int_(w), py::int_(h)});
    if (object bytes = rgba_bytes(surface, x, y, w, h)) return pillow_from(size, bytes);
    // other pixel formats, and rectangles that stick out (pygame's error)
    return pillow_from(size, surface_bytes(call_method(surface, "subsurface"_n, {rect})));
}

// `image` read as an origin_w × origin_h RGBA picture, cropped to the box
// (start_x, start_y, end_x, end_y) when the box is not the whole picture.
// When the image has exactly that size and the box lies inside it, only the
// box is converted: the same pixels, without turning the whole image into
// bytes first. Anything else takes the literal path.
object image_to_pillow(handle self, handle image, handle origin_w, handle origin_h, handle start_x, handle start_y,
                       handle end_x, handle end_y) {
    bool crop = 0 < start_x || 0 < start_y || end_x < origin_w || end_y < origin_h;
    long ow, oh, sx = 0, sy = 0, ex = 0, ey = 0;
    bool exact = small_int(origin_w, ow) && small_int(origin_h, oh);
    if (exact && crop)
        exact = small_int(start_x, sx) && small_int(start_y, sy) && small_int(end_x, ex) && small_int(end_y, ey) &&
                0 <= sx && sx < ex && ex <= ow && 0 <= sy && sy < ey && ey <= oh;
    if (exact) {
        auto [w, h] = unpack<2>(call_method(image, "get_size"_n));
        exact = w == origin_w && h == origin_h;
    }
    if (exact && !crop) {
        object bytes = rgba_bytes(image, 0, 0, ow, oh);
        return pillow_from(tuple_of({origin_w, origin_h}), bytes ? bytes : surface_bytes(image));
    }
    if (exact) {
        py::int_ w(ex - sx), h(ey - sy);
        object bytes = rgba_bytes(image, sx, sy, ex - sx, ey - sy);
        if (!bytes) bytes = surface_bytes(call_method(image, "subsurface"_n, {tuple_of({start_x, start_y, w, h})}));
        return pillow_from(tuple_of({w, h}), bytes);
    }
    object whole = pillow_from(tuple_of({origin_w, origin_h}), surface_bytes(image));
    if (!crop) return whole;
    return call_method(whole, "crop"_n, {tuple_of({start_x, start_y, end_x, end_y})});
}

// A new per-pixel-alpha surface from a Pillow image of any mode; the image
// passed in keeps its mode. The pixels travel in BGRA order: the surface then
// has the display's channel order (what an "RGBA" surface lacks), so blitting
// it onto the screen takes pygame's fast alpha path. Same pixels either way.
object pillow_to_image(handle self, handle picture) {
    object p = borrow(picture);
    if (!(attr(p, "mode"_n) == rgba())) p = call_method(p, "convert"_n, {rgba()});
    handle bgra = "BGRA"_n;
    object bytes = call_method(p, "tobytes"_n, {"raw"_n, bgra});
    return call_method(attr("pygame"_g, "image"_n), "frombytes"_n, {bytes, attr(p, "size"_n), bgra});
}

namespace {

// One direction of a pygame Rect: its low and high edge and its extent.
struct Axis {
    handle low, high, size;
};

// Clips `rect` along one axis to [lo, hi] in place (low edge first, then the
// high edge, a negative extent becoming 0) and returns the visible part as
// (start, end) in the unclipped rectangle's own coordinates.
std::pair<long, long> clip_axis(handle rect, const Axis &axis, long lo, long hi) {
    auto put = [&](handle name, long v) { set(rect, name, py::int_(v)); };
    auto shrink = [&](long by) { put(axis.size, rect_int(rect, axis.size) - by); };
    long start = 0, end = rect_int(rect, axis.size);
    if (long low = rect_int(rect, axis.low); low < lo) {
        start = lo - low;
        shrink(start);
        put(axis.low, lo);
        if (rect_int(rect, axis.size) < 0) put(axis.size, 0);
    }
    if (long high = rect_int(rect, axis.high); high > hi) {
        long delta = high - hi;
        shrink(delta);
        end -= delta;
        put(axis.high, hi);
        if (rect_int(rect, axis.size) < 0) put(axis.size, 0);
    }
    return {start, end};
}

}  // namespace

// Clips `rect` in place to the screen and says which part of the unclipped
// rectangle is visible, in its own coordinates: columns start_x..end_x-1 and
// rows start_y..end_y-1. The two directions do not touch each other, so each
// is clipped whole (left, top, right, bottom in turn would give the same).
object clip_to_screen(handle self, handle rect) {
    object bounds = call_method(attr(self, "screen"_n), "get_rect"_n);
    auto [start_x, end_x] =
        clip_axis(rect, {"left"_n, "right"_n, "width"_n}, rect_int(bounds, "left"_n), rect_int(bounds, "right"_n));
    auto [start_y, end_y] =
        clip_axis(rect, {"top"_n, "bottom"_n, "height"_n}, rect_int(bounds, "top"_n), rect_int(bounds, "bottom"_n));
    return tuple_of({rect, py::int_(start_x), py::int_(start_y), py::int_(end_x), py::int_(end_y)});
}

// -- pasting ---------------------------------------------------------------------------

void paste(handle self, handle component, handle rect, handle mode) {
    call_method(self, "paste_image"_n, {attr(component, "image"_n), rect, mode});
}

// Mode 0 is a plain blit at the rectangle's top-left. Any other mode blends
// the visible part of the image with the screen under it through Pillow and
// media's apply_blend_mode. The image is placed as in mode 0, at the
// rectangle's top-left with its own size, so an image whose size differs
// from the rectangle's is never read with the rectangle's stride.
void paste_image(handle self, handle image, handle rect_like, handle mode) {
    object rect = call_method(rect_like, "to_rect"_n);
    object surface = attr(self, "screen"_n);
    if (is_zero(mode)) {
        call_method(surface, "blit"_n, {image, rect});
        return;
    }
    object image_size = call_method(image, "get_size"_n);
    set(rect, "size"_n, image_size);
    auto [origin_w, origin_h] = unpack<2>(image_size);

    auto [visible, start_x, start_y, end_x, end_y] = unpack<5>(call_method(self, "clip_to_screen"_n, {rect}));
    if (origin_w <= start_x || origin_h <= start_y || rect_int(visible, "width"_n) == 0 ||
        rect_int(visible, "height"_n) == 0)
        return;  // wholly off the screen, or no area

    object background = call_method(self, "capture_to_pillow"_n, {visible});
    object foreground =
        call_method(self, "image_to_pillow"_n, {image, origin_w, origin_h, start_x, start_y, end_x, end_y});
    object blended = call("apply_blend_mode"_g, {background, foreground, mode});
    call_method(surface, "blit"_n, {call_method(self, "pillow_to_image"_n, {blended}), visible});
}

}  // namespace druv::mix::screen
