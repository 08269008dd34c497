// Drawing an icon: its picture pasted with its blend mode, and in the host's
// developer mode an overlay of its group box and the point its stored
// group offset gives.
#include "animation/icons/icon.hpp"

namespace druv::animation::icon {

namespace {

// 0, None, "" and "正常" draw plainly; any other mode blends with what is
// under the picture.
void paste(handle self, handle screen) {
    object mode = attr(self, "模式"_n);
    if (truthy(mode) && !(mode == "正常"_n))
        call_method(screen, "粘贴"_n, {self, attr(self, "矩形"_n)}, {{"mode"_n, mode}});
    else call_method(screen, "粘贴"_n, {self, attr(self, "矩形"_n)});
}

// The group box in blue, and a red point where the group centre plus the
// offset (grown with the icon's scaling since it was taken) lies; darker
// for an inactive icon.
void group_overlay(handle self, handle board, handle screen) {
    auto edges = unpack<4>(call_method(board, "获取组合矩形"_n, {self}));
    const object &left = edges[0], &top = edges[1], &bottom = edges[2], &right = edges[3];
    call_method(screen, "长方形"_n,
                {tuple_of({py::int_(0), py::int_(0), py::int_(255)}), call("游戏矩形"_g, {left, right, top, bottom})},
                {{"线条宽度"_n, py::int_(3)}});
    object cx = left + (right - left) / 2;
    object cy = top + (bottom - top) / 2;
    auto offset = unpack<2>(attr(self, "相对坐标"_n));
    object grown = attr(self, "scale_ratio"_n) / attr(self, "原始缩放比例"_n);
    object i = cx + offset[0] * grown, j = cy + offset[1] * grown;
    object colour = truthy(attr(self, "激活"_n)) ? tuple_of({py::int_(255), py::int_(0), py::int_(0)})
                                                 : tuple_of({py::int_(190), py::int_(0), py::int_(0)});
    call_method(screen, "圆形"_n, {colour, tuple_of({op::trunc(i), op::trunc(j)})},
                {{"半径"_n, py::int_(5)}, {"线条宽度"_n, py::int_(5)}});
}

}  // namespace

void draw(handle self) {
    object board = icon::board(self);
    object screen = attr(board, "屏幕"_n);
    paste(self, screen);
    if (truthy(attr(board, "开发者模式"_n)) && truthy(attr(self, "相对坐标"_n))) group_overlay(self, board, screen);
}

void system_draw(handle self, handle screen) { paste(self, screen); }

}  // namespace druv::animation::icon
