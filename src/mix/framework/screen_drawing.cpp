// 游戏屏幕's drawing: shape primitives with widths and radii in design units,
// pasting with a blend mode, and the pixel exchange with Pillow that the
// blend path uses. Only the part of an image that is on the screen ever goes
// through Pillow.
#include "mix/framework/pixels.hpp"
#include "mix/framework/screen.hpp"

namespace druv::mix::screen {


namespace {

// Widths and radii are converted only when the fit ratio compares unequal
// to 1 (an integer 1 and a float 1.0 both leave them alone).
bool scaled(handle self) { return !op::eq(attr(self, "_fit_ratio"_n), py::int_(1)); }

object to_canvas(handle self, handle value) { return attr(self, "标准数据转实际画板"_n)(value); }

object draw(const char *what) { return "pygame"_g.attr("draw"_n).attr(what); }

object rgba() {
    static PyObject *const s = intern("RGBA");
    return py::reinterpret_borrow<object>(s);
}

// pygame's tobytes (the current name of tostring) in the RGBA layout.
object surface_bytes(handle surface) { return call("pygame"_g.attr("image"_n).attr("tobytes"_n), {surface, rgba()}); }

object pillow_from(handle size, handle bytes) { return call("Image"_g.attr("frombytes"_n), {rgba(), size, bytes}); }

// A Python int that fits a C long, read; false otherwise.
bool small_int(handle v, long &out) {
    if (!PyLong_CheckExact(v.ptr())) return false;
    int overflow = 0;
    out = PyLong_AsLongAndOverflow(v.ptr(), &overflow);
    if (out == -1 && PyErr_Occurred()) throw py::error_already_set();
    return overflow == 0;
}

long rect_int(handle rect, handle name) { return attr(rect, name).cast<long>(); }

// mode == 0, with a shortcut for the usual int 0
bool is_zero(handle mode) {
    if (PyLong_CheckExact(mode.ptr())) return PyObject_Not(mode.ptr()) == 1;
    return op::eq(mode, py::int_(0));
}

}  // namespace

// -- shape primitives ---------------------------------------------------------

void fill(handle self, handle colour) { attr(self, "screen"_n).attr("fill"_n)(colour); }

// A positive width is converted and kept at 1 at least; 0 fills, and 0 or a
// negative width passes unchanged.
void rectangle(handle self, handle colour, handle rect, handle width) {
    object w = py::reinterpret_borrow<object>(width);
    if (scaled(self) && op::lt(py::int_(0), w)) {
        w = to_canvas(self, w);
        if (op::lt(w, py::int_(1))) w = py::int_(1);
    }
    draw("rect")(attr(self, "screen"_n), colour, rect.attr("to_rect"_n)(), w);
}

// Radius and width are both converted, with no lower bound: a width of 0
// fills the circle and a radius of 0 draws nothing.
void circle(handle self, handle colour, handle center, handle radius, handle width) {
    object r = py::reinterpret_borrow<object>(radius), w = py::reinterpret_borrow<object>(width);
    if (scaled(self)) {
        r = to_canvas(self, r);
        w = to_canvas(self, w);
    }
    draw("circle")(attr(self, "screen"_n), colour, center, r, w);
}

// The width is converted; pygame draws nothing for a width below 1.
void line(handle self, handle colour, handle start, handle end, handle width) {
    object w = py::reinterpret_borrow<object>(width);
    if (scaled(self)) w = to_canvas(self, w);
    draw("line")(attr(self, "screen"_n), colour, start, end, w);
}

// -- pixel exchange with Pillow ------------------------------------------------------

// The screen's pixels under `rect` (which lies within the screen). Only that
// part is read, in place, never a copy of the whole screen.
object capture_to_pillow(handle self, handle rect) {
    object surface = attr(self, "screen"_n);
    long x = rect_int(rect, "x"_n), y = rect_int(rect, "y"_n);
    long w = rect_int(rect, "width"_n), h = rect_int(rect, "height"_n);
    py::tuple size = py::make_tuple(w, h);
    if (object bytes = rgba_bytes(surface, x, y, w, h)) return pillow_from(size, bytes);
    // other pixel formats, and rectangles that stick out (pygame's error)
    return pillow_from(size, surface_bytes(surface.attr("subsurface"_n)(rect)));
}

// `image` read as an origin_w × origin_h RGBA picture, cropped to the box
// (start_x, start_y, end_x, end_y) when the box is not the whole picture.
// When the image has exactly that size and the box lies inside it, only the
// box is converted: the same pixels, without turning the whole image into
// bytes first. Anything else takes the literal path.
object image_to_pillow(handle self, handle image, handle origin_w, handle origin_h, handle start_x, handle start_y,
                       handle end_x, handle end_y) {
    object zero = py::int_(0);
    bool crop = op::lt(zero, start_x) || op::lt(zero, start_y) || op::lt(end_x, origin_w) || op::lt(end_y, origin_h);
    long ow, oh, sx = 0, sy = 0, ex, ey;
    bool exact = small_int(origin_w, ow) && small_int(origin_h, oh);
    if (exact && crop)
        exact = small_int(start_x, sx) && small_int(start_y, sy) && small_int(end_x, ex) && small_int(end_y, ey) &&
                0 <= sx && sx < ex && ex <= ow && 0 <= sy && sy < ey && ey <= oh;
    if (exact) {
        auto wh = unpack(image.attr("get_size"_n)(), 2);
        exact = wh[0].cast<long>() == ow && wh[1].cast<long>() == oh;
    }
    if (exact && !crop) {
        object bytes = rgba_bytes(image, 0, 0, ow, oh);
        return pillow_from(py::make_tuple(ow, oh), bytes ? bytes : surface_bytes(image));
    }
    if (exact) {
        object bytes = rgba_bytes(image, sx, sy, ex - sx, ey - sy);
        if (!bytes) bytes = surface_bytes(image.attr("subsurface"_n)(py::make_tuple(sx, sy, ex - sx, ey - sy)));
        return pillow_from(py::make_tuple(ex - sx, ey - sy), bytes);
    }
    object whole = pillow_from(py::make_tuple(origin_w, origin_h), surface_bytes(image));
    if (!crop) return whole;
    return whole.attr("crop"_n)(py::make_tuple(start_x, start_y, end_x, end_y));
}

// A new per-pixel-alpha surface from a Pillow image of any mode; the image
// passed in keeps its mode. The pixels travel in BGRA order: the surface then
// has the display's channel order (what an "RGBA" surface lacks), so blitting
// it onto the screen takes pygame's fast alpha path. Same pixels either way.
object pillow_to_image(handle self, handle picture) {
    object p = py::reinterpret_borrow<object>(picture);
    if (!op::eq(attr(p, "mode"_n), rgba())) p = p.attr("convert"_n)(rgba());
    object bgra = py::str("BGRA");
    object bytes = call_method(p, "tobytes"_n, {py::str("raw"), bgra});
    return call("pygame"_g.attr("image"_n).attr("frombytes"_n), {bytes, attr(p, "size"_n), bgra});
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
    auto shrink = [&](long by) {
        put(axis.size, rect_int(rect, axis.size) - by);
    };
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
    object bounds = attr(self, "screen"_n).attr("get_rect"_n)();
    auto [start_x, end_x] = clip_axis(rect, {"left"_n, "right"_n, "width"_n}, rect_int(bounds, "left"_n),
                                      rect_int(bounds, "right"_n));
    auto [start_y, end_y] = clip_axis(rect, {"top"_n, "bottom"_n, "height"_n}, rect_int(bounds, "top"_n),
                                      rect_int(bounds, "bottom"_n));
    return py::make_tuple(rect, start_x, start_y, end_x, end_y);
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
    object image_size = image.attr("get_size"_n)();
    set(rect, "size"_n, image_size);
    auto wh = unpack(image_size, 2);
    const object &origin_w = wh[0], &origin_h = wh[1];

    auto clip = unpack(call_method(self, "clip_to_screen"_n, {rect}), 5);
    const object &visible = clip[0];
    if (op::le(origin_w, clip[1]) || op::le(origin_h, clip[2]) || rect_int(visible, "width"_n) == 0 ||
        rect_int(visible, "height"_n) == 0)
        return;  // wholly off the screen, or no area

    object background = call_method(self, "capture_to_pillow"_n, {visible});
    object foreground =
        call_method(self, "image_to_pillow"_n, {image, origin_w, origin_h, clip[1], clip[2], clip[3], clip[4]});
    object blended = call("apply_blend_mode"_g, {background, foreground, mode});
    call_method(surface, "blit"_n, {call_method(self, "pillow_to_image"_n, {blended}), visible});
}

}  // namespace druv::mix::screen
