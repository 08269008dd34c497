// What the storyboard boxes share beyond every modal form's steps
// (shared/forms.hpp): layout fractions, the callback convention and the
// frame each box is built in.
#pragma once

#include "shared/forms.hpp"

namespace druv::mix::boxes {

// The fraction f of a length, as the whole units of int() (toward zero)
inline object part(handle v, double f) { return op::trunc(v * f); }

// 回调(result...), with the box's 信息 appended whenever it is not None (a
// falsy 信息 such as 0 is passed too).
inline void deliver(handle self, handle result) {
    object info = attr(self, "信息"_n);
    if (info.is_none()) call(attr(self, "回调"_n), {result});
    else call(attr(self, "回调"_n), {result, info});
}

inline void deliver(handle self, handle first, handle second) {
    object info = attr(self, "信息"_n);
    if (info.is_none()) call(attr(self, "回调"_n), {first, second});
    else call(attr(self, "回调"_n), {first, second, info});
}

// The frame both boxes are built in: a panel as wide as the canvas and 1.2
// times as tall on layer 100 (centred on the host window when asked), kept
// as 面板 with its size as 面板宽度 and 面板高度, and the title across its
// top. `own(w, h, x, y)` sets the box's own fields from the panel's size and
// corner before the box's 初始化按钮区域 builds its button row, since a
// subclass's may read them; the box ends hidden.
inline void frame(handle self, handle board, handle x, handle y, handle centre, const char *title, auto &&own) {
    object screen = attr(self, "屏幕"_n);
    object w = attr(board, "画布宽度"_n);
    object h = attr(board, "画布高度"_n) * 1.2;
    set(self, "面板宽度"_n, w);
    set(self, "面板高度"_n, h);
    auto [left, top] = forms::position(board, x, y, centre, w, h);
    object panel = forms::panel(screen, left, top, w, h, 100);
    set(self, "面板"_n, panel);
    own(w, h, left, top);
    forms::label(screen, title, panel, part(w, 0.02), part(h, 0.02), w - part(w, 0.04), part(h, 0.06));
    call_method(self, "初始化按钮区域"_n);
    call_method(self, "隐藏"_n);
}

}  // namespace druv::mix::boxes

namespace druv::mix {
void register_shot_config_box(Namespace &ns);  // 分镜配置框
void register_material_box(Namespace &ns);     // 素材生成框
}  // namespace druv::mix
