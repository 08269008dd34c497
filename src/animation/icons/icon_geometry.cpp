// The icon's transforms over 游戏组件's: the lock, placement from stored
// values in design units (初始), the scale backup, and the group ("大盘")
// bookkeeping that lets an icon follow its group's scaling.
#include "animation/icons/icon.hpp"

namespace druv::animation::icon {

namespace {

// A locked icon refuses what the user does; the program and stored values
// pass.
bool refused(handle self, handle initial, handle system) {
    return truthy(attr(self, "锁"_n)) && !truthy(initial) && !truthy(system);
}

// The centre of the drawn picture, unrounded
std::pair<object, object> picture_center(handle self) {
    return {attr(self, "x"_n) + attr(self, "宽"_n) / 2, attr(self, "y"_n) + attr(self, "高"_n) / 2};
}

}  // namespace

void move(handle self, handle x, handle y, handle initial, handle system) {
    if (refused(self, initial, system)) return;
    object to_x = borrow(x), to_y = borrow(y);
    if (truthy(initial)) {
        object screen = canvas(self);
        if (scaled(screen)) {
            to_x = to_canvas(screen, to_x);
            to_y = to_canvas(screen, to_y);
        }
    }
    base_call(self, "移动"_n, {to_x, to_y}, {{"初始"_n, initial}});
}

void rotate(handle self, handle angle, handle pivot, handle initial, handle system) {
    if (refused(self, initial, system)) return;
    object about = borrow(pivot);
    if (truthy(initial)) {
        object screen = canvas(self);
        if (scaled(screen) && truthy(about)) {
            auto xy = unpack<2>(about);
            about = tuple_of({to_canvas(screen, xy[0]), to_canvas(screen, xy[1])});
        }
    }
    // the base records the angle when it turns the picture: a turn it
    // refuses (a picture too large to turn) leaves the icon's angle too
    base_call(self, "旋转"_n, {}, {{"角度"_n, angle}, {"旋转轴位置"_n, about}});
}

// A stored ratio is a design ratio: canvas terms are that times the fit
// ratio, and so is a stored centre (not truncated). Without a centre the
// icon scales about the canvas origin.
void scale(handle self, handle ratio, handle initial, handle system, handle center) {
    if (refused(self, initial, system)) return;
    object to = borrow(ratio), about = borrow(center);
    if (truthy(initial)) {
        if (!truthy(to)) to = py::int_(1);
        object screen = canvas(self);
        if (scaled(screen)) {
            object r = attr(screen, "适配比例"_n);
            to = to * r;
            if (truthy(about)) {
                auto xy = unpack<2>(about);
                about = tuple_of({xy[0] * r, xy[1] * r});
            }
        }
    }
    if (about.is_none()) about = tuple_of({py::int_(0), py::int_(0)});
    // A user scale of a rotated icon is consumed by putting its backup back.
    if (!truthy(system) && truthy(call_method(self, "恢复缩放备份"_n))) return;
    base_call(self, "缩放"_n, {}, {{"缩放比例"_n, to}, {"初始"_n, initial}, {"缩放中心"_n, about}});
}

// No lock here: a locked icon still follows its group.
void follow_group(handle self, handle ratio, handle group_center) {
    if (truthy(call_method(self, "恢复缩放备份"_n))) return;
    object offset = attr(self, "相对坐标"_n);
    if (!truthy(offset)) return;
    base_call(self, "被动缩放"_n, {},
              {{"缩放比例"_n, ratio},
               {"大盘中心"_n, group_center},
               {"大盘向量"_n, offset},
               {"原始缩放比例"_n, attr(self, "原始缩放比例"_n)}});
}

// An icon without states that has been turned goes back to its backup
// before it scales: the host re-applies the record, the rotation fields
// drop to 0 and a fresh backup is taken.
bool restore_scale_backup(handle self) {
    if (truthy(attr(self, "状态列表"_n))) return false;
    object backup = attr(self, "缩放备份"_n);
    if (attr(self, "rotate_angle"_n) == 0 || !truthy(backup)) return false;
    object board = icon::board(self);
    call_method(board, "调整新图标初始状态"_n, {backup, self}, {{"系统"_n, py::bool_(true)}});
    call_method(board, "标记相对坐标"_n, {self});
    set(self, "大盘旋转角度"_n, py::int_(0));
    set(self, "rotate_angle"_n, py::int_(0));
    set(self, "缩放备份"_n, call_method(self, "报告"_n, {}, {{"缩放备份"_n, py::bool_(false)}}));
    return true;
}

// The icon's centre less the group box's centre, and the scale it was
// taken at, so group scaling can put the icon back relative to the group.
void mark_group(handle self, handle left, handle top, handle bottom, handle right) {
    object gx = left + (right - left) / 2;
    object gy = top + (bottom - top) / 2;
    auto [cx, cy] = picture_center(self);
    set(self, "相对坐标"_n, tuple_of({cx - gx, cy - gy}));
    set(self, "原始缩放比例"_n, attr(self, "scale_ratio"_n));
}

// The inverse of the group placement: centre less the offset grown by the
// scaling since it was taken.
object group_center(handle self) {
    auto [cx, cy] = picture_center(self);
    auto ab = unpack<2>(attr(self, "相对坐标"_n));
    object k = attr(self, "scale_ratio"_n) / attr(self, "原始缩放比例"_n);
    return tuple_of({cx - ab[0] * k, cy - ab[1] * k});
}

object center(handle self) {
    auto [cx, cy] = picture_center(self);
    return tuple_of({op::trunc(cx), op::trunc(cy)});
}

}  // namespace druv::animation::icon
