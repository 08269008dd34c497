// 游戏组件: a picture with a position that scales, rotates, moves, mirrors,
// saves and hit-tests itself. Every transform starts again from the source
// image: scale first, then rotate.
#include "mix/framework/framework.hpp"
#include "mix/framework/pixels.hpp"
#include "mix/imaging/picture_bounds.hpp"
#include "mix/imaging/picture_door.hpp"
#include "mix/imaging/turn.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace druv::mix {
namespace {

constexpr const char *DOC = "\n    哲学：所有流程一律遵循先变形后旋转\n    ";

// An integer pixel coordinate the way pygame's Rect takes a float:
// truncated, and refused past what a Rect holds (Python's errors: NaN has no
// integer, anything past a C int overflows).
long long pixel(double v) {
    if (std::isnan(v)) throw py::value_error("cannot convert float NaN to integer");
    if (std::fabs(v) > static_cast<double>(std::numeric_limits<int>::max()))
        raise("OverflowError"_g, message("coordinate out of range: {}", {std::to_string(v)}));
    return static_cast<long long>(v);
}

struct Vec {
    double x, y;
};

Vec vec(handle pair) {
    auto [x, y] = unpack<2>(pair);
    return {to_double(x), to_double(y)};
}

// Python's int() of a float, as an int object (of any size)
object int_of(double v) { return op::trunc(py::float_(v)); }

// pygame's Vector2.rotate: exact for multiples of 90 degrees, within the
// vector's default epsilon.
Vec rotate_like_pygame(Vec v, double degrees) {
    constexpr double eps = 1e-6;
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360.0;
    if (std::fmod(a + eps, 90.0) < 2 * eps) {
        switch (static_cast<int>((a + eps) / 90)) {
            case 1: return {-v.y, v.x};
            case 2: return {-v.x, -v.y};
            case 3: return {v.y, -v.x};
            default: return v;
        }
    }
    double r = a * M_PI / 180.0, s = std::sin(r), c = std::cos(r);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}

// -- construction and pictures ------------------------------------------------

void init(handle self, handle path, handle layer, handle rect, handle smooth, handle raw_path) {
    object source = py::none();
    if (truthy(path)) source = load_picture(path);
    else if (truthy(layer)) source = borrow(layer);
    set(self, "origin_image"_n, source);
    set(self, "image_path"_n, path);
    set(self, "raw_image_path"_n, raw_path);
    set(self, "image"_n, source);
    set(self, "smooth"_n, smooth);
    set(self, "rect"_n, py::none());
    object zero = py::int_(0);
    set(self, "x"_n, zero);
    set(self, "origin_x"_n, zero);
    set(self, "y"_n, zero);
    set(self, "origin_y"_n, zero);
    set(self, "scale_ratio"_n, py::int_(1));
    set(self, "rotate_angle"_n, zero);
    set(self, "rotate_pivot"_n, py::none());
    set(self, "_矩形"_n, rect);
    if (truthy(rect)) {
        object left = attr(rect, "左"_n), top = attr(rect, "上"_n);
        set(self, "x"_n, left);
        set(self, "origin_x"_n, left);
        set(self, "y"_n, top);
        set(self, "origin_y"_n, top);
    }
}

// Swaps the picture; the kept scale and angle apply at the next transform.
bool replace_picture(handle self, handle path) {
    try {
        object picture = load_picture(path);
        set(self, "image"_n, picture);
        set(self, "origin_image"_n, picture);
        set(self, "image_path"_n, path);
        return true;
    } catch (py::error_already_set &e) {
        if (!is_exception(e) || is_recursion(e)) throw;
        return false;
    }
}

// Reloads the picture, re-applies scale and rotation through the object (so
// subclasses take part) and keeps the drawn image centred where it was.
bool reload_picture(handle self, handle path) {
    object old_x = attr(self, "x"_n), old_y = attr(self, "y"_n);
    object old_w = attr(self, "宽"_n), old_h = attr(self, "高"_n);
    try {
        set(self, "origin_image"_n, load_picture(path));
    } catch (py::error_already_set &e) {
        if (!is_exception(e) || is_recursion(e)) throw;
        return false;
    }
    set(self, "image_path"_n, path);
    set(self, "raw_image_path"_n, path);
    call_method(self, "缩放"_n, {attr(self, "scale_ratio"_n)});
    call_method(self, "旋转"_n, {attr(self, "rotate_angle"_n), attr(self, "rotate_pivot"_n)});
    object two = py::int_(2);
    object dx = op::trunc((old_w - attr(self, "宽"_n)) / two);
    object dy = op::trunc((old_h - attr(self, "高"_n)) / two);
    object x = old_x + dx, y = old_y + dy;
    set(self, "x"_n, x);
    set(self, "origin_x"_n, x);
    set(self, "y"_n, y);
    set(self, "origin_y"_n, y);
    return true;
}

// -- sizes and position ---------------------------------------------------------

object size(handle self) {
    object rect = attr(self, "_矩形"_n);
    if (truthy(rect)) return attr(rect, "尺寸"_n);
    return call_method(attr(self, "image"_n), "get_size"_n);
}
object width(handle self) { return call_method(attr(self, "image"_n), "get_width"_n); }
object height(handle self) { return call_method(attr(self, "image"_n), "get_height"_n); }
object x_of(handle self) { return attr(self, "x"_n); }
object y_of(handle self) { return attr(self, "y"_n); }

// -- transforms ------------------------------------------------------------------

// The anchor and the pivot keep their offsets from the position. The new
// position is read back only where the class could make it differ from what
// was written.
void move(handle self, handle x, handle y, handle initial) {
    object old_x = attr(self, "x"_n), old_y = attr(self, "y"_n);
    object dx = x - old_x, dy = y - old_y;
    object anchor_dx = attr(self, "origin_x"_n) - old_x;
    object anchor_dy = attr(self, "origin_y"_n) - old_y;
    object new_x = set_state(self, "x"_n, x);
    object new_y = set_state(self, "y"_n, y);
    if (truthy(initial)) return;
    set(self, "origin_x"_n, new_x + anchor_dx);
    set(self, "origin_y"_n, new_y + anchor_dy);
    object pivot = attr(self, "rotate_pivot"_n);
    if (truthy(pivot)) {
        auto [a, b] = unpack<2>(pivot);
        set(self, "rotate_pivot"_n, tuple_of({a + dx, b + dy}));
    }
}

void set_anchor(handle self, handle origin_x, handle origin_y, handle ratio) {
    if (!origin_x.is_none()) set(self, "origin_x"_n, ratio * origin_x);
    if (!origin_y.is_none()) set(self, "origin_y"_n, ratio * origin_y);
}

// The size `image` takes at `ratio`: the products as they are, each at least
// one pixel.
object scaled_size(handle image, handle ratio) {
    auto [w, h] = unpack<2>(call_method(image, "get_size"_n));
    object new_w = w * ratio, new_h = h * ratio;
    object one = py::int_(1);
    if (new_w < one) new_w = one;
    if (new_h < one) new_h = one;
    return tuple_of({new_w, new_h});
}

// Steps shared by both scalings: the ratio to use (None keeps the current
// one), the drawn size before the change, the relative change, and `image`
// rebuilt from the source. False when the ratio is refused.
struct Rescale {
    object ratio;
    double w, h, delta;
    object delta_obj;
};

bool rescale(handle self, handle requested, Rescale &r) {
    if (requested.is_none()) {
        r.ratio = attr(self, "scale_ratio"_n);
    } else {
        if (requested <= py::int_(0)) return false;
        r.ratio = borrow(requested);
    }
    r.w = to_double(attr(self, "w"_n));
    r.h = to_double(attr(self, "h"_n));
    object old = attr(self, "scale_ratio"_n);
    r.delta_obj = r.ratio / old;
    object one = py::int_(1);
    if (!(r.ratio == one && old == one)) {
        // a ratio whose picture may not be made is refused like one <= 0,
        // before anything changes
        object source = attr(self, "origin_image"_n);
        if (Refusal why = why_not_scaled(source, scaled_size(source, r.ratio))) {
            report("图片缩放失败：", why.text());
            return false;
        }
        set(self, "scale_ratio"_n, r.ratio);
        set(self, "image"_n, call_method(self, "execute_scaling"_n, {attr(self, "origin_image"_n)}));
    }
    r.delta = to_double(r.delta_obj);
    return true;
}

// The old box's corners moved to `to` + (corner - `from`) × delta; the new
// position is the smallest corner, truncated toward zero.
// Returns the position as it now reads.
std::array<object, 2> place_scaled_box(handle self, Vec from, Vec to, const Rescale &r) {
    double x = to_double(attr(self, "x"_n)), y = to_double(attr(self, "y"_n));
    const Vec corners[4] = {{x, y}, {x + r.w, y}, {x + r.w, y + r.h}, {x, y + r.h}};
    double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
    for (const Vec &p : corners) {
        min_x = std::min(min_x, to.x + (p.x - from.x) * r.delta);
        min_y = std::min(min_y, to.y + (p.y - from.y) * r.delta);
    }
    return {set_state(self, "x"_n, int_of(min_x)), set_state(self, "y"_n, int_of(min_y))};
}

object scale(handle self, handle ratio, handle initial, handle center) {
    Rescale r;
    if (!rescale(self, ratio, r)) return py::none();
    Vec c = center.is_none() ? Vec{to_double(attr(self, "x"_n)), to_double(attr(self, "y"_n))} : vec(center);
    auto [x, y] = place_scaled_box(self, c, c, r);
    if (!truthy(initial)) {
        set(self, "origin_x"_n, x);
        set(self, "origin_y"_n, y);
    }
    return r.delta_obj;
}

// Follows a zoom of the group: the component keeps its shape, scaled, and
// its centre lands at the group's centre plus its scaled offset.
void follow_group_zoom(handle self, handle ratio, handle group_center, handle offset, handle measured_at) {
    Rescale r;
    if (!rescale(self, ratio, r)) return;
    double x = to_double(attr(self, "x"_n)), y = to_double(attr(self, "y"_n));
    Vec own_center{x + r.w / 2, y + r.h / 2};
    Vec g = vec(group_center), v = vec(offset);
    double zoom = to_double(r.ratio / measured_at);
    Vec target{g.x + v.x * zoom, g.y + v.y * zoom};
    auto [new_x, new_y] = place_scaled_box(self, own_center, target, r);
    set(self, "origin_x"_n, new_x);
    set(self, "origin_y"_n, new_y);
}

object draw(handle self) { return attr(self, "image"_n); }

// -- the scaled source, kept for the turn that follows --------------------------------
//
// A frame scales a component (缩放) and then turns it (旋转), and the turn
// starts again from the source at the same scale: the same picture, made
// twice. The picture a scaling makes is kept instead, under `_缩放结果`, as
//   (source, format, pixels, size, scaler, backend, picture, its format, its pixels)
// and the turn takes it only while everything that decides it is as it
// was: the same source object, whose format (surface_format) and pixels,
// byte for byte, are those it had (a host may change a source in place,
// even through a decoder's buffer that no pygame call touches), the same
// size, the same pygame function and smoothscale backend; and the picture
// itself as it was made (it is the `image` the scaling handed out, which a
// caller may have drawn on).
//
// It serves the turn that follows its scaling and is let go there: held on,
// every component would hold copies of its pictures' pixels, which costs a
// frame more than the scaling it saves when a turn comes with no scaling
// before it. The copies cost what the pictures cost: a picture past
// KEPT_BYTES is not kept, and the turn scales its source again. A scaling
// that finds the last one's picture still waiting for its turn is of a
// component scaled and not turned (a group's member, frame after frame):
// keeping costs it the copies at every scaling and saves nothing, so it
// keeps nothing (`_缩放结果` False) until a turn comes again. A turn that
// scales afresh keeps nothing either: it lets go at once what it took.
constexpr std::size_t KEPT_BYTES = 512 * 512 * 4;
enum Kept { SOURCE, FORMAT, PIXELS, SIZE, SCALER, BACKEND, PICTURE, PICTURE_FORMAT, PICTURE_PIXELS, KEPT };

// A turn takes the kept picture itself only where the component scales
// through this class's own execute_scaling, and otherwise calls the
// component's. The class is the one the module binds now: nothing outside
// the module may hold its functions (a module whose import failed must be
// collectable), and a host that rebinds the name only loses the shortcut.
bool scales_by_own(handle self) {
    object own = attr("游戏组件"_g, "execute_scaling"_n, py::none());
    object method = attr(self, "execute_scaling"_n);
    return !own.is_none() && attr(method, "__func__"_n, py::none()).is(own) &&
           attr(method, "__self__"_n, py::none()).is(self);
}

// `image` at the component's current scale, and whether it is the kept
// picture (which may be a caller's `image`: the caller may only read it).
struct Scaled {
    object picture;
    bool kept;
};

Scaled scale_source(handle self, handle image, bool for_turn) {
    object size = scaled_size(image, attr(self, "scale_ratio"_n));
    if (Refusal why = why_not_scaled(image, size)) {
        if (size == call_method(image, "get_size"_n)) return {picture_copy(image), false};
        report("图片缩放失败：", why.text());
        return {borrow(image), false};
    }
    object transform = attr("pygame"_g, "transform"_n);
    bool smooth = truthy(attr(self, "smooth"_n));
    object scaler = attr(transform, smooth ? "smoothscale"_n : "scale"_n);
    object backend = smooth ? call_method(transform, "get_smoothscale_backend"_n) : object(py::none());

    // A tuple's items stay as they are while it is held, whatever Python
    // code the comparisons run.
    object kept = attr(self, "_缩放结果"_n, py::none());
    std::optional<ItemView> k = borrowed_items(kept);
    if (!attr(kept, "__class__"_n).is("tuple"_g) || !k || k->size() != KEPT) k.reset();
    object format = surface_format(image);
    if (k && (*k)[SOURCE].is(image) && (*k)[SCALER].is(scaler) && (*k)[SIZE] == size && (*k)[BACKEND] == backend &&
        (*k)[FORMAT] == format && is_instance((*k)[PIXELS], "bytes"_g) && same_rows(image, (*k)[PIXELS]) &&
        is_instance((*k)[PICTURE_PIXELS], "bytes"_g)) {
        if ((*k)[PICTURE_FORMAT] == surface_format((*k)[PICTURE]) && same_rows((*k)[PICTURE], (*k)[PICTURE_PIXELS]))
            return {borrow((*k)[PICTURE]), true};
    }

    object picture;
    try {
        picture = call(scaler, {image, size});
    } catch (py::error_already_set &e) {
        if (!smooth || !is_exception(e)) throw;
        // not kept: the line is said at every scaling of such a picture
        call("输出"_g, {py::str("图片缩放出现小问题，请截图联系管理员优化："), attr(self, "image_path"_n)});
        return {call_method(transform, "scale"_n, {image, size}), false};
    }
    if (for_turn || kept.is(py::bool_(false))) return {picture, false};
    if (k) {
        set(self, "_缩放结果"_n, py::bool_(false));
        return {picture, false};
    }
    object pixels = surface_rows(image, KEPT_BYTES);
    object picture_pixels = pixels ? surface_rows(picture, KEPT_BYTES) : object();
    if (picture_pixels)
        set(self, "_缩放结果"_n,
            tuple_of({image, format, pixels, size, scaler, backend, picture, surface_format(picture), picture_pixels}));
    return {picture, false};
}

// The picture a turn starts from, which it only reads; what was kept is let
// go here.
object taken_for_turn(handle self, handle image) {
    Scaled s = scale_source(self, image, true);
    if (!attr(self, "_缩放结果"_n, py::none()).is_none()) set(self, "_缩放结果"_n, py::none());
    return s.picture;
}

// `image` at the component's current scale; a side below one pixel becomes
// one pixel rather than letting the picture show at full size. Every call
// gives a picture of its own, what scaling the source as it is now gives.
//
// A picture that may not be made (a side over pygame's bound, more pixels
// than Pillow's limit) is refused with a line, and `image` itself comes back
// unscaled; at its own size it is copied, which makes nothing larger. A
// copy, of such a picture or of the kept one, is picture_copy's: the
// picture as a scaling to its own size would make it.
object execute_scaling(handle self, handle image) {
    Scaled s = scale_source(self, image, false);
    return s.kept ? picture_copy(s.picture) : s.picture;
}

// Turns the component to an absolute angle about a pivot (its own centre by
// default), starting from the source at the current scale and the anchor.
// A turned picture that may not be made is refused with a line, and nothing
// changes.
void rotate(handle self, handle angle, handle pivot) {
    object origin = attr(self, "origin_image"_n);
    // the turn only reads the scaled picture: the kept one serves as it is
    object src = scales_by_own(self) ? taken_for_turn(self, origin) : call_method(self, "execute_scaling"_n, {origin});
    if (Refusal why = why_not_turned(src, angle)) {
        report("图片旋转失败：", why.text());
        return;
    }
    auto [src_w, src_h] = unpack<2>(call_method(src, "get_size"_n));
    long long sw = to_int(src_w), sh = to_int(src_h);
    object ox = attr(self, "origin_x"_n), oy = attr(self, "origin_y"_n);
    Vec pos{to_double(ox), to_double(oy)};
    Vec origin_pos;
    if (pivot.is_none()) {
        origin_pos = {static_cast<double>(sw / 2), static_cast<double>(sh / 2)};
    } else {
        origin_pos = {to_double(get_item(pivot, py::int_(0)) - ox), to_double(get_item(pivot, py::int_(1)) - oy)};
    }
    // the unrotated picture's whole-pixel rectangle, and its centre
    long long left = pixel(pos.x - origin_pos.x), top = pixel(pos.y - origin_pos.y);
    Vec rect_center{static_cast<double>(left + sw / 2), static_cast<double>(top + sh / 2)};
    Vec offset{pos.x - rect_center.x, pos.y - rect_center.y};
    double degrees = to_double(angle);
    Vec turned = rotate_like_pygame(offset, -degrees);
    Vec center{pos.x - turned.x + origin_pos.x, pos.y - turned.y + origin_pos.y};

    object image = turn_surface(src, angle);
    auto [turned_w, turned_h] = unpack<2>(call_method(image, "get_size"_n));
    long long rw = to_int(turned_w), rh = to_int(turned_h);
    set(self, "image"_n, image);
    set(self, "x"_n, py::int_(pixel(center.x) - rw / 2));
    set(self, "y"_n, py::int_(pixel(center.y) - rh / 2));
    set(self, "rotate_angle"_n, angle);
    set(self, "rotate_pivot"_n, pivot);
}

// With a logical rectangle, the rectangle keeps its size and follows the
// position; otherwise the drawn image's box at (x, y).
object rectangle(handle self) {
    object rect_class = "游戏矩形"_g;
    object x = attr(self, "x"_n), y = attr(self, "y"_n);
    object logical = attr(self, "_矩形"_n);
    if (truthy(logical)) {
        object r =
            call(rect_class, {},
                 {{"左"_n, x}, {"右"_n, x + attr(logical, "宽"_n)}, {"上"_n, y}, {"下"_n, y + attr(logical, "高"_n)}});
        set(self, "_矩形"_n, r);
        return r;
    }
    auto [w, h] = unpack<2>(call_method(attr(self, "image"_n), "get_size"_n));
    // an int position as it is, a float truncated the way pygame's Rect
    // takes it: Python ints either way, which do not overflow
    auto whole = [](const object &v) { return is_int(v) ? v : int_of(to_double(v)); };
    object left = whole(x), top = whole(y), right = left + w, bottom = top + h;
    return call(rect_class, {}, {{"左"_n, left}, {"右"_n, right}, {"上"_n, top}, {"下"_n, bottom}});
}

// -- saving -----------------------------------------------------------------------

void save(handle self, handle path) {
    object target = path.is_none() ? object(py::str("./游戏组件.png")) : borrow(path);
    call("make_sure_dir"_g, {target});
    object image = attr(self, "image"_n);
    object save_image = attr(attr("pygame"_g, "image"_n), "save"_n);
    write_atomically(target, [&](handle tmp) { call(save_image, {image, native_path(tmp)}); });
}

// A mirrored copy of the raw source file, at its own size.
void save_mirrored(handle self, handle path, handle horizontal, handle vertical) {
    call("make_sure_dir"_g, {path});
    object pygame = "pygame"_g;
    object raw_image = load_picture(attr(self, "raw_image_path"_n), false);
    object mirrored_image = call_method(attr(pygame, "transform"_n), "flip"_n, {raw_image, horizontal, vertical});
    object save_image = attr(attr(pygame, "image"_n), "save"_n);
    write_atomically(path, [&](handle tmp) { call(save_image, {mirrored_image, native_path(tmp)}); });
}

// All four edges count as inside.
bool inside(handle self, handle point, handle rect) {
    auto [x, y] = unpack<2>(point);
    return attr(rect, "左"_n) <= x && x <= attr(rect, "右"_n) && attr(rect, "上"_n) <= y && y <= attr(rect, "下"_n);
}

// The input hooks do nothing here; icons and timeline buttons override them.
void hook(handle, handle) {}

}  // namespace

DRUV_ONCE void register_component(Namespace &ns) {
    ns.make_class("游戏组件", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "图片路径"_p = py::none(), "图层"_p = py::none(),
                                              "矩形"_p = py::none(), "smooth"_p = true, "原始图片"_p = py::none()}),
                      def<&replace_picture>("替换图片", {"self", "图片路径"}),
                      def<&reload_picture>("刷新图片", {"self", "图片路径"}),
                      prop<&size>("尺寸"),
                      prop<&width>("宽"),
                      prop<&width>("w"),
                      prop<&height>("高"),
                      prop<&height>("h"),
                      prop<&x_of>("横坐标"),
                      prop<&y_of>("纵坐标"),
                      def<&move>("移动", {"self", "横坐标", "纵坐标", "初始"_p = false}),
                      def<&set_anchor>("设置旋转原初坐标", {"self", "origin_x"_p = py::none(),
                                                            "origin_y"_p = py::none(), "适配比例"_p = 1}),
                      def<&scale>("缩放", {"self", "缩放比例", "初始"_p = false, "缩放中心"_p = py::none()}),
                      def<&follow_group_zoom>("被动缩放", {"self", "缩放比例", "大盘中心", "大盘向量", "原始缩放比例"}),
                      def<&draw>("draw", {"self"}),
                      def<&execute_scaling>("execute_scaling", {"self", "image"}),
                      def<&rotate>("旋转", {"self", "角度", "旋转轴位置"_p = py::none()}),
                      prop<&rectangle>("矩形"),
                      def<&save>("保存", {"self", "路径"_p = py::none()}),
                      def<&save_mirrored>("镜像保存", {"self", "路径", "水平"_p = true, "垂直"_p = false}),
                      def<&inside>("是否在矩形内", {"self", "坐标", "矩形"}),
                      def<&hook>("鼠标移动", {"自己", "事件"}),
                      def<&hook>("鼠标旋转", {"自己", "事件"}),
                      def<&hook>("鼠标缩放", {"自己", "事件"}),
                      def<&hook>("鼠标弹起", {"自己", "事件"}),
                      def<&hook>("鼠标按下", {"自己", "事件"}),
                      def<&hook>("键盘按下", {"自己", "事件"}),
                      def<&hook>("输入文本", {"自己", "事件"}),
                  },
                  DOC);
}

}  // namespace druv::mix
