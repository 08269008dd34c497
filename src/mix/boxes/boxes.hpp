// What the storyboard boxes share beyond every modal form's steps
// (shared/forms.hpp): layout fractions, the callback convention and the
// frame each box is built in.
#pragma once

#include <utility>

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

// A label that holds its whole text: pygame_gui draws a text its rectangle
// cannot hold cut short, with only a warning, and the theme's font keeps its
// size whatever the fit ratio, so at a small ratio a text outgrows the
// design units that hold it at full size. A probe with room to spare
// measures the text; the label gets the units the text needs where those
// are more. -> (the label, the width in design units it took)
inline std::pair<object, object> whole_label(handle screen, const char *text, handle parent, handle x, handle y,
                                             handle width, handle height) {
    object probe = forms::label(screen, text, parent, x, y, width * py::int_(4) + py::int_(400),
                                height * py::int_(4) + py::int_(100));
    object size = call_method(attr(attr(probe, "clip"_n), "font"_n), "size"_n, {py::str(text)});
    call_method(attr(probe, "clip"_n), "kill"_n);
    object ratio = attr(screen, "适配比例"_n), ceil = attr(import_module("math"), "ceil"_n);
    object w = call(ceil, {(get_item(size, py::int_(0)) + py::int_(4)) / ratio});
    object h = call(ceil, {(get_item(size, py::int_(1)) + py::int_(4)) / ratio});
    if (w < width) w = borrow(width);
    if (h < height) h = borrow(height);
    return {forms::label(screen, text, parent, x, y, w, h), w};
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
    whole_label(screen, title, panel, part(w, 0.02), part(h, 0.02), w - part(w, 0.04), part(h, 0.06));
    call_method(self, "初始化按钮区域"_n);
    call_method(self, "隐藏"_n);
}

}  // namespace druv::mix::boxes

namespace druv::mix {
void register_shot_config_box(Namespace &ns);  // 分镜配置框
void register_material_box(Namespace &ns);     // 素材生成框
}  // namespace druv::mix
