// 游戏组件: a picture with a position that scales, rotates, moves, mirrors,
// saves and hit-tests itself. Every transform starts again from the source
// image: scale first, then rotate.
#include "mix/framework/framework.hpp"
#include "core/instances.hpp"
#include "core/module_functions.hpp"
#include "mix/imaging/pixels.hpp"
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

// -- the drawn picture, made when it is first read ------------------------------
//
// A frame scales a component (缩放) and then turns it (旋转), and the turn
// starts again from the source at the same scale: a picture made at the
// scaling would be made only to be dropped at the turn. So a scaling
// records what it would make, (source, size, scaler, smooth, the picture
// `image` held), in a deferred value that stands in `image`'s place in the
// instance __dict__; whatever reads `image` first makes that picture, and
// the turn, which makes its own from the source, drops the record with the
// picture it replaces. Reading `image` costs one lookup either way.
//
// A picture made later is the one the scaling would have made only while
// the source is as it was, so a scaling waits only where nothing but the
// component can reach the source until the picture is made: no one else
// holds the source (nor a view, a subsurface or a weak reference of it),
// its pixels are its own (not a decoder's buffer, not a parent surface's),
// no one holds the instance __dict__; and every way to the source from then
// on makes the picture first: `image`, `origin_image`, `__dict__` (vars())
// and `__getstate__` (pickle, copy), the fields below. Nothing is held
// but the record: no copies, nothing to compare. A class that reads or
// scales in its own way, or a source held elsewhere, is scaled at once.
//
// The record names the scaler the scaling would have called; which of
// pygame's smoothscale backends runs it is a setting of the whole process,
// taken as it stands when the picture is made.

// The picture `pending` records, as the scaling would have made it.
object made_from(handle self, handle pending) {
    auto [source, size, scaler, smooth] = unpack<4>(pending);
    if (!truthy(smooth)) return call(scaler, {source, size});
    try {
        return call(scaler, {source, size});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        // said at every scaling of such a picture
        call("输出"_g, {py::str("图片缩放出现小问题，请截图联系管理员优化："), attr(self, "image_path"_n)});
        return call_method(attr("pygame"_g, "transform"_n), "scale"_n, {source, size});
    }
}

// Makes the picture a scaling left, if one waits; `image` holds it from
// then on. The record goes first, and `image` holds what it held before the
// scaling: a scaler that reads the component finds that, and one that fails
// leaves `image` as a failed scaling leaves it.
void make_waiting(handle self) {
    object pending = deferred_record(own_value(self, "image"_n));
    if (!pending) return;
    auto [source, size, scaler, smooth, before] = unpack<5>(pending);
    set_own_value(self, "image"_n, before);
    set_own_value(self, "image"_n, made_from(self, tuple_of({source, size, scaler, smooth})));
}

// The value of `name` in the instance __dict__, with any waiting picture made.
object made_value(handle self, handle name) {
    make_waiting(self);
    object value = own_value(self, name);
    if (!value) raise_no_attribute(self, name);
    return value;
}

void drop_value(handle self, handle name) {
    if (!drop_own_value(self, name)) raise_no_attribute(self, name);
}

object image_of(handle self) { return made_value(self, "image"_n); }
void set_image(handle self, handle image) { set_own_value(self, "image"_n, image); }
void drop_image(handle self) { drop_value(self, "image"_n); }

object source_of(handle self) { return made_value(self, "origin_image"_n); }
void set_source(handle self, handle source) { set_own_value(self, "origin_image"_n, source); }
void drop_source(handle self) { drop_value(self, "origin_image"_n); }

object dict_of(handle self) {
    make_waiting(self);
    return instance_dict(self);
}

void set_dict(handle self, handle dict) { set_instance_dict(self, dict); }
void drop_dict(handle self) { set_instance_dict(self, handle()); }

// What pickle and copy take of the component: the default state, with the
// picture made.
object state_of(handle self) {
    make_waiting(self);
    object default_state = attr("object"_g, "__getstate__"_n, py::none());
    if (default_state.is_none()) return attr(self, "__dict__"_n);
    return call(default_state, {self});
}

// Whether `self`'s class reads and scales as this class does: the same
// fields, state and scaling, and the generic attribute protocol. The class
// is the one the module binds now; a host that rebinds the name only loses
// the wait.
bool reads_as_own(handle self) {
    if (!generic_attributes(self)) return false;
    object own = "游戏组件"_g;
    for (handle name : {"image"_n, "origin_image"_n, "__dict__"_n, "__getstate__"_n, "execute_scaling"_n})
        if (!class_attribute(self, name).is(class_lookup(own, name))) return false;
    return !own_value(self, "execute_scaling"_n);
}

// The picture `image` holds while a scaling waits: the one before, as a
// waiting record keeps it.
object picture_before(handle self) {
    object before = own_value(self, "image"_n);
    if (object pending = deferred_record(before)) return get_item(pending, py::int_(4));
    return before;
}

// The deferred picture of a scaling of the component's source to `size`
// that may wait, or a null object where it is made at once. Whether only
// the fields reach the source is decided by held_only_under, the one place
// that counts references: the source under origin_image, the picture under
// image (which is the source until a first scaling), and what a waiting
// record there holds. This function holds none of the source while it
// asks.
object waiting_scaling(handle self, handle size) {
    if (!reads_as_own(self) || !own_value(self, "image"_n)) return object();  // no picture to keep meanwhile
    object pygame = "pygame"_g, transform = attr(pygame, "transform"_n);
    bool smooth = truthy(attr(self, "smooth"_n));
    object scaler = attr(transform, smooth ? "smoothscale"_n : "scale"_n);
    {
        object source = own_value(self, "origin_image"_n);
        if (!source || source.is_none()) return object();
        if (to_int(call_method(source, "get_flags"_n)) & to_int(attr(pygame, "PREALLOC"_n))) return object();
        if (smooth && is_own_function(transform, "smoothscale", scaler)) {
            // pygame's refuses these: said at the scaling, as it always was
            long long bytes = to_int(call_method(source, "get_bytesize"_n));
            if (bytes != 3 && bytes != 4) return object();
        }
    }
    if (!held_only_under(self, {"origin_image"_n, "image"_n})) return object();
    return deferred(
        tuple_of({own_value(self, "origin_image"_n), size, scaler, py::bool_(smooth), picture_before(self)}));
}

// -- construction and pictures ------------------------------------------------

// The component's fields in the order a reader of vars() finds them; the
// pictures (the first and the fourth) are this class's fields.
constexpr std::size_t FIELDS = 14, SOURCE_FIELD = 0, IMAGE_FIELD = 3;
const handle *field_names() {
    static const std::array<handle, FIELDS> names = {"origin_image"_n,
                                                     "image_path"_n,
                                                     "raw_image_path"_n,
                                                     "image"_n,
                                                     "smooth"_n,
                                                     "rect"_n,
                                                     "x"_n,
                                                     "origin_x"_n,
                                                     "y"_n,
                                                     "origin_y"_n,
                                                     "scale_ratio"_n,
                                                     "rotate_angle"_n,
                                                     "rotate_pivot"_n,
                                                     "_矩形"_n};
    return names.data();
}

// Whether `self`'s class keeps every field as this class does (these
// fields for the pictures, the __dict__ for the rest): construction then
// fills the __dict__ itself, in one go.
bool fields_as_own(handle self, const handle *names) {
    static const std::array<handle, FIELDS - 2> kept_in_dict = {names[1],  names[2],  names[4],  names[5],
                                                                names[6],  names[7],  names[8],  names[9],
                                                                names[10], names[11], names[12], names[13]};
    return dict_decides_all(self, kept_in_dict.data(), kept_in_dict.size()) &&
           is_field_reading(class_attribute(self, names[SOURCE_FIELD]), &source_of) &&
           is_field_reading(class_attribute(self, names[IMAGE_FIELD]), &image_of);
}

void init(handle self, handle path, handle layer, handle rect, handle smooth, handle raw_path) {
    object source = py::none();
    if (truthy(path)) source = load_picture(path);
    else if (truthy(layer)) source = borrow(layer);
    object zero = py::int_(0), one = py::int_(1), none = py::none(), yes = py::bool_(true);
    const handle *names = field_names();
    handle values[FIELDS] = {source, path, raw_path, source, smooth, none, zero,
                             zero,   zero, zero,     one,    zero,   none, rect};
    // what a component of nothing, unplaced, holds
    const handle defaults[FIELDS] = {none, none, none, none, yes, none, zero, zero, zero, zero, one, zero, none, none};
    auto fill = [&] {
        if (fields_as_own(self, names)) {
            fill_own_values(self, names, FIELDS, values, defaults);
        } else {
            for (std::size_t i = 0; i < FIELDS; ++i) set(self, names[i], values[i]);
        }
    };
    // The rectangle places the component: its corner is read before the
    // fields are filled, so they are filled once, placed; where reading it
    // fails, the fields are as an unplaced component's, as they were.
    object left, top;
    try {
        if (truthy(rect)) {
            left = attr(rect, "左"_n);
            top = attr(rect, "上"_n);
        }
    } catch (py::error_already_set &) {
        fill();
        throw;
    }
    if (!left) return fill();
    values[6] = values[7] = left;
    values[8] = values[9] = top;
    fill();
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
    return call_method(field_value(self, "image"_n), "get_size"_n);
}
object width(handle self) { return call_method(field_value(self, "image"_n), "get_width"_n); }
object height(handle self) { return call_method(field_value(self, "image"_n), "get_height"_n); }
object x_of(handle self) { return attr(self, "x"_n); }
object y_of(handle self) { return attr(self, "y"_n); }

// -- transforms ------------------------------------------------------------------

// self.name = value, then what self.name reads: `value` itself where the
// instance __dict__ alone decides the name, else a real read.
object assign(handle self, handle name, handle value) {
    set(self, name, value);
    if (dict_decides(self, name)) return borrow(value);
    return attr(self, name);
}

// Where a move reads and writes the position: straight in the instance
// __dict__ while the class leaves every name of the move to it and nothing
// the move meets can run code (exact ints and floats, a pivot of None or a
// tuple of them, a bool for `初始`); through getattr and setattr from the
// first value that may run code on. Either way the same values come of it.
class Position {
public:
    explicit Position(handle self) : self_(self) {
        static const std::array<handle, 5> names = {"x"_n, "y"_n, "origin_x"_n, "origin_y"_n, "rotate_pivot"_n};
        if (dict_decides_all(self, names.data(), names.size())) dict_ = instance_dict(self);
    }
    // self.name, where `hint` says where the __dict__s of components keep it
    object get(handle name, EntryHint &hint) {
        if (dict_)
            if (object v = dict_entry(dict_, name, hint)) return v;
        dict_ = object();  // the class's value, which may be a descriptor that runs code
        return attr(self_, name);
    }
    // self.name = value, then what self.name reads
    object put(handle name, handle value) const {
        if (!dict_) return assign(self_, name, value);
        set_dict_entry(dict_, name, value);
        return borrow(value);
    }
    // `v`, after which the move goes on in the __dict__ only where `v` runs
    // no code (and drops none where it goes)
    handle meet(handle v) {
        if (!is_plain_number(v)) dict_ = object();
        return v;
    }
    handle meet_pivot(handle v) {
        if (v.is_none()) return v;
        std::optional<ItemView> items = is_tuple(v) ? borrowed_items(v) : std::nullopt;
        if (!items || items->size() != 2) dict_ = object();
        else meet((*items)[0]), meet((*items)[1]);
        return v;
    }

private:
    handle self_;
    object dict_;  // null from the first value that may run code on
};

// The anchor and the pivot keep their offsets from the position, worked
// out as a Python method works them out: the new position is read back
// before the anchor follows it.
void move(handle self, handle x, handle y, handle initial) {
    static EntryHint at_x, at_y, at_origin_x, at_origin_y, at_pivot;
    Position p(self);
    p.meet(x), p.meet(y), p.meet(initial);
    object old_x = p.get("x"_n, at_x), old_y = p.get("y"_n, at_y);
    object origin_x = p.get("origin_x"_n, at_origin_x), origin_y = p.get("origin_y"_n, at_origin_y);
    p.meet(old_x), p.meet(old_y), p.meet(origin_x), p.meet(origin_y);
    object dx = x - old_x, dy = y - old_y;
    object anchor_dx = origin_x - old_x, anchor_dy = origin_y - old_y;
    object new_x = p.put("x"_n, x), new_y = p.put("y"_n, y);
    if (truthy(initial)) return;
    p.meet(new_x), p.meet(new_y);
    p.put("origin_x"_n, new_x + anchor_dx);
    p.put("origin_y"_n, new_y + anchor_dy);
    object pivot = p.get("rotate_pivot"_n, at_pivot);
    if (truthy(p.meet_pivot(pivot))) {
        auto [a, b] = unpack<2>(pivot);
        p.put("rotate_pivot"_n, tuple_of({a + dx, b + dy}));
    }
}

void set_anchor(handle self, handle origin_x, handle origin_y, handle ratio) {
    if (!origin_x.is_none()) set(self, "origin_x"_n, ratio * origin_x);
    if (!origin_y.is_none()) set(self, "origin_y"_n, ratio * origin_y);
}

// The size `image` takes at `ratio` (the products as they are, each at
// least one pixel), with the image's own size.
struct Sizing {
    object size, width, height;  // the size to make; the image's own sides
};

Sizing scaled_size(handle image, handle ratio) {
    auto [w, h] = unpack<2>(call_method(image, "get_size"_n));
    object new_w = w * ratio, new_h = h * ratio;
    object one = py::int_(1);
    if (new_w < one) new_w = one;
    if (new_h < one) new_h = one;
    return {tuple_of({new_w, new_h}), w, h};
}

// Why the image may not be scaled to `s.size`, or no refusal.
Refusal why_not_made(const Sizing &s) { return why_not_scaled(to_double(s.width), to_double(s.height), s.size); }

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
        Sizing sizing = scaled_size(source, r.ratio);
        if (Refusal why = why_not_made(sizing)) {
            report("图片缩放失败：", why.text());
            return false;
        }
        set(self, "scale_ratio"_n, r.ratio);
        object now = attr(self, "origin_image"_n);
        if (!now.is(source)) sizing = scaled_size(now, r.ratio);
        source = now = object();  // whether the scaling waits counts who holds the source: not us
        if (object pending = waiting_scaling(self, sizing.size)) set_own_value(self, "image"_n, pending);
        else set(self, "image"_n, call_method(self, "execute_scaling"_n, {attr(self, "origin_image"_n)}));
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
    return {assign(self, "x"_n, int_of(min_x)), assign(self, "y"_n, int_of(min_y))};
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

object draw(handle self) { return field_value(self, "image"_n); }

// `image` at the component's current scale; a side below one pixel becomes
// one pixel rather than letting the picture show at full size. Every call
// gives a picture of its own, what scaling the source as it is now gives.
//
// A picture that may not be made (a side over pygame's bound, more pixels
// than Pillow's limit) is refused with a line, and `image` itself comes back
// unscaled; at its own size it is copied (as picture_copy copies), which
// makes nothing larger.
object execute_scaling(handle self, handle image) {
    Sizing sizing = scaled_size(image, attr(self, "scale_ratio"_n));
    if (Refusal why = why_not_made(sizing)) {
        if (sizing.size == tuple_of({sizing.width, sizing.height})) return picture_copy(image);
        report("图片缩放失败：", why.text());
        return borrow(image);
    }
    object transform = attr("pygame"_g, "transform"_n);
    bool smooth = truthy(attr(self, "smooth"_n));
    return made_from(
        self, tuple_of({image, sizing.size, attr(transform, smooth ? "smoothscale"_n : "scale"_n), py::bool_(smooth)}));
}

// Turns the component to an absolute angle about a pivot (its own centre by
// default), starting from the source at the current scale and the anchor.
// A turned picture that may not be made is refused with a line, and nothing
// changes.
void rotate(handle self, handle angle, handle pivot) {
    // the turn makes its picture from the source itself: one a scaling left
    // waiting is not made, and goes with the picture the turn replaces
    bool own = reads_as_own(self);
    object origin = own ? own_value(self, "origin_image"_n) : attr(self, "origin_image"_n);
    if (!origin) raise_no_attribute(self, "origin_image"_n);
    object src = own ? execute_scaling(self, origin) : call_method(self, "execute_scaling"_n, {origin});
    auto [src_w, src_h] = unpack<2>(call_method(src, "get_size"_n));
    if (Refusal why = why_not_turned(to_double(src_w), to_double(src_h), angle)) {
        report("图片旋转失败：", why.text());
        return;
    }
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
    object x = attr(self, "x"_n), y = attr(self, "y"_n);
    object logical = attr(self, "_矩形"_n);
    if (truthy(logical)) {
        object right = x + attr(logical, "宽"_n);
        object bottom = y + attr(logical, "高"_n);
        object r = new_rect(x, right, y, bottom);
        set(self, "_矩形"_n, r);
        return r;
    }
    auto [w, h] = unpack<2>(call_method(field_value(self, "image"_n), "get_size"_n));
    // an int position as it is, a float truncated the way pygame's Rect
    // takes it: Python ints either way, which do not overflow
    auto whole = [](const object &v) { return is_int(v) ? v : int_of(to_double(v)); };
    object left = whole(x), top = whole(y), right = left + w, bottom = top + h;
    return new_rect(left, right, top, bottom);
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
                      field<&source_of, &set_source, &drop_source>("origin_image"),
                      direct_field<&image_of, &set_image, &drop_image>("image"),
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
                      field<&dict_of, &set_dict, &drop_dict>("__dict__"),
                      def<&state_of>("__getstate__", {"self"}),
                  },
                  DOC);
}

}  // namespace druv::mix
