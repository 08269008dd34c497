// The icon's side of the host's input: dragging, turning and scaling by
// pointer, nudging by arrow keys, the move a program makes that carries the
// stored states along, the double selection that opens the menu, and the
// hit test. The host decides which event reaches which of these.
#include "animation/icons/icon.hpp"

namespace druv::animation::icon {

namespace {

constexpr long NUDGE = 2;                  // pixels per arrow key
constexpr long DOUBLE_SELECTION_MS = 300;  // a second selection sooner opens the menu

// The five position keys of a stored record moved by offsets in design units.
void shift_record(handle record, handle dx, handle dy, handle dox, handle doy) {
    auto shift = [&](handle key, handle by) {
        call_method(record, "填写"_n, {key, call_method(record, "获取"_n, {key}) + by});
    };
    shift("横坐标"_n, dx);
    shift("纵坐标"_n, dy);
    shift("origin_x"_n, dox);
    shift("origin_y"_n, doy);
    object pivot = call_method(record, "获取"_n, {"旋转中心"_n});
    if (truthy(pivot)) {
        auto xy = unpack<2>(pivot);
        call_method(record, "填写"_n, {"旋转中心"_n, tuple_of({xy[0] + dx, xy[1] + dy})});
    }
}

void nudge(handle self, long dx, long dy) {
    call_method(self, "移动至目标"_n, {attr(self, "x"_n) + dx, attr(self, "y"_n) + dy});
}

}  // namespace

// Keeps the pointer's offset from the top-left while the host holds an
// anchor; either direction flag holds that axis where it is.
void drag(handle self, handle event, handle system, handle x_only, handle y_only) {
    call_method(self, "取消菜单"_n);
    auto xy = unpack<2>(attr(event, "坐标"_n));
    object anchor = attr(self, "移动锚点"_n);
    if (!truthy(anchor)) return;
    auto h = unpack<2>(anchor);
    object y = xy[1] - h[1], x = xy[0] - h[0];
    if (truthy(x_only)) y = attr(self, "y"_n);
    if (truthy(y_only)) x = attr(self, "x"_n);
    call_method(self, "移动至目标"_n, {x, y, system});
}

// An absolute angle from the pointer's horizontal distance to the pivot:
// left of the pivot turns counter-clockwise. A new pivot is taken even by a
// locked icon, which does not turn.
object turn(handle self, handle event, handle precision, handle pivot, handle angle, handle system) {
    call_method(self, "取消菜单"_n);
    auto xy = unpack<2>(attr(event, "坐标"_n));
    if (!pivot.is_none()) set(self, "rotate_pivot"_n, pivot);
    object to = borrow(angle);
    object about = attr(self, "rotate_pivot"_n);
    if (to.is_none()) to = (unpack<2>(about)[0] - xy[0]) / precision;
    call_method(self, "旋转"_n, {to}, {{"旋转轴位置"_n, about}});
    return attr(self, "rotate_angle"_n);
}

// One wheel step is 1 / 精度 of scale ratio; the ratio asked for comes back
// even when the lock or the scale backup refuses it.
object wheel(handle self, handle event, handle precision, handle center, handle system) {
    call_method(self, "取消菜单"_n);
    object ratio = attr(self, "scale_ratio"_n) + attr(event, "纵坐标"_n) / precision;
    if (ratio <= 0) return py::none();
    call_method(self, "缩放"_n, {ratio}, {{"缩放中心"_n, center}});
    return ratio;
}

// The first release of the left or right button takes the scale backup.
void release(handle self, handle event) {
    object button = attr(event, "按钮"_n);
    if ((button == 1 || button == 3) && !truthy(attr(self, "缩放备份"_n)))
        set(self, "缩放备份"_n, call_method(self, "报告"_n, {}, {{"缩放备份"_n, py::bool_(false)}}));
}

void arrow_key(handle self, handle event, handle x_only, handle y_only) {
    object key = attr(event, "键盘"_n);
    object pygame = "pygame"_g;
    auto is = [&](handle name) { return key == attr(pygame, name); };
    if (is("K_UP"_n)) {
        if (!truthy(x_only)) call_method(self, "上移"_n);
    } else if (is("K_DOWN"_n)) {
        if (!truthy(x_only)) call_method(self, "下移"_n);
    } else if (is("K_LEFT"_n)) {
        if (!truthy(y_only)) call_method(self, "左移"_n);
    } else if (is("K_RIGHT"_n)) {
        if (!truthy(y_only)) call_method(self, "右移"_n);
    }
}

void up(handle self) { nudge(self, 0, -NUDGE); }
void down(handle self) { nudge(self, 0, NUDGE); }
void left(handle self) { nudge(self, -NUDGE, 0); }
void right(handle self) { nudge(self, NUDGE, 0); }

// A move the program makes shifts every stored state, and the live record
// kept aside, by what the icon really moved (nothing on a locked icon).
void move_to(handle self, handle x, handle y, handle system) {
    object states = attr(self, "状态列表"_n);
    if (!truthy(states) || !truthy(system)) {
        call_method(self, "移动"_n, {x, y});
        return;
    }
    object ox = attr(self, "横坐标"_n), oy = attr(self, "纵坐标"_n);
    object oox = attr(self, "origin_x"_n), ooy = attr(self, "origin_y"_n);
    call_method(self, "移动"_n, {x, y});
    object dox = attr(self, "origin_x"_n) - oox, doy = attr(self, "origin_y"_n) - ooy;
    object dx = attr(self, "横坐标"_n) - ox, dy = attr(self, "纵坐标"_n) - oy;
    object screen = canvas(self);
    dox = to_design(screen, dox);
    doy = to_design(screen, doy);
    dx = to_design(screen, dx);
    dy = to_design(screen, dy);
    long i = 0;
    for (handle record : iterate(states)) {
        shift_record(record, dx, dy, dox, doy);
        call_method(states, "替换"_n, {py::int_(i++), record});
    }
    object kept = attr(self, "当前状态备份"_n);
    if (truthy(kept)) shift_record(kept, dx, dy, dox, doy);
}

// Measured against the selection just before, on pygame's clock.
void select(handle self) {
    object now = call(attr(attr("pygame"_g, "time"_n), "get_ticks"_n), {});
    object last = attr(self, "上次选中时间"_n);
    if (truthy(last) && now - last < py::int_(DOUBLE_SELECTION_MS)) call_method(self, "弹出菜单"_n);
    set(self, "上次选中时间"_n, now);
}

bool hit(handle self, handle event) {
    return truthy(call_method(self, "是否在矩形内"_n, {attr(event, "坐标"_n), attr(self, "矩形"_n)}));
}

}  // namespace druv::animation::icon
