// What modal forms share -- animation's input dialogs and the storyboard
// boxes: building from the widget wrappers, placing a panel (centred on the
// host window if asked), and showing and hiding them with the host canvas's
// 画布激活 flag.
#pragma once

#include <utility>

#include "core/druv.hpp"

namespace druv::forms {

// Python ints for literal layout values
inline object n(long v) { return py::int_(v); }

// A pygame.Rect; pixel rectangles for elements made inside a wrapper's clip
inline object rect(handle x, handle y, handle width, handle height) {
    return call(attr("pygame"_g, "Rect"_n), {x, y, width, height});
}

// The corner that centres a panel of `size` on the host window's `extent`,
// both in design units; true division truncated toward zero.
inline object centred(handle extent, handle size) { return op::trunc((extent - size) / 2); }

// A modal panel's corner: (x, y) as given, or centred on the host window
// when `centre` is true (the board's window size is read only then).
inline std::pair<object, object> position(handle board, handle x, handle y, handle centre, handle width,
                                          handle height) {
    if (!truthy(centre)) return {borrow(x), borrow(y)};
    return {centred(attr(board, "窗口宽度"_n), width), centred(attr(board, "窗口高度"_n), height)};
}

inline object panel(handle screen, handle x, handle y, handle width, handle height, long layer) {
    return call("游戏面板"_g, {screen},
                {{"横坐标"_n, x}, {"纵坐标"_n, y}, {"宽度"_n, width}, {"高度"_n, height}, {"层级"_n, py::int_(layer)}});
}

inline object modal_panel(handle board, handle screen, handle x, handle y, handle centre, handle width, handle height,
                          long layer) {
    auto [left, top] = position(board, x, y, centre, width, height);
    return panel(screen, left, top, width, height, layer);
}

// Entry boxes take every argument by keyword.
inline object entry(handle screen, handle hint, handle parent, handle x, handle y, handle width, handle height) {
    return call("游戏输入框"_g, {},
                {{"屏幕"_n, screen},
                 {"提示"_n, hint},
                 {"父节点"_n, parent},
                 {"横坐标"_n, x},
                 {"纵坐标"_n, y},
                 {"宽度"_n, width},
                 {"高度"_n, height}});
}

inline object button(handle screen, handle action, const char *label, handle parent, handle x, handle y, handle width,
                     handle height) {
    return call("游戏按钮"_g, {screen, action, py::str(label)},
                {{"父节点"_n, parent}, {"横坐标"_n, x}, {"纵坐标"_n, y}, {"宽度"_n, width}, {"高度"_n, height}});
}

inline object label(handle screen, const char *text, handle parent, handle x, handle y, handle width, handle height) {
    return call("游戏标签"_g, {screen, py::str(text), parent, x, y, width, height});
}

// A form's first fields: its callback and the value handed back with it,
// the host's screen and canvas object. Returns the screen.
inline object attach_host(handle self, handle board, handle callback, handle info) {
    set(self, "回调"_n, callback);
    set(self, "信息"_n, info);
    object screen = attr(board, "屏幕"_n);
    set(self, "屏幕"_n, screen);
    set(self, "画板"_n, board);
    return screen;
}

// 隐藏 and 展现 of a modal form with a `visible` flag: the host's canvas
// takes input exactly while the form is hidden.
inline void hide(handle self) {
    set(attr(self, "画板"_n), "画布激活"_n, py::bool_(true));
    set(self, "visible"_n, py::bool_(false));
    call_method(attr(self, "面板"_n), "隐藏"_n);
}

inline void show(handle self) {
    set(attr(self, "画板"_n), "画布激活"_n, py::bool_(false));
    set(self, "visible"_n, py::bool_(true));
    call_method(attr(self, "面板"_n), "展现"_n);
}

}  // namespace druv::forms
