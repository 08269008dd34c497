// What the input dialogs share: building their forms from the widget
// wrappers, and centring a panel on the host window.
#pragma once

#include "core/druv.hpp"

namespace druv::animation::form {

// The corner that centres a panel of `size` on the host window's `extent`,
// both in design units; true division truncated toward zero.
inline object centred(handle extent, handle size) {
    return op::trunc(op::div(op::sub(extent, size), py::int_(2)));
}

inline object panel(handle screen, handle x, handle y, handle width, handle height, long layer) {
    return call("游戏面板"_g, {screen},
                {{"横坐标"_n, x}, {"纵坐标"_n, y}, {"宽度"_n, width}, {"高度"_n, height}, {"层级"_n, py::int_(layer)}});
}

// The panel of a modal dialog: at (x, y), or centred on the host window
// when `centre` is true (the board's window size is read only then).
inline object modal_panel(handle board, handle screen, handle x, handle y, handle centre, handle width,
                          handle height, long layer) {
    if (!op::truthy(centre)) return panel(screen, x, y, width, height, layer);
    return panel(screen, centred(attr(board, "窗口宽度"_n), width), centred(attr(board, "窗口高度"_n), height), width,
                 height, layer);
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

inline object button(handle screen, handle action, const char *label, handle parent, handle x, handle y,
                     handle width, handle height) {
    return call("游戏按钮"_g, {screen, action, py::str(label)},
                {{"父节点"_n, parent}, {"横坐标"_n, x}, {"纵坐标"_n, y}, {"宽度"_n, width}, {"高度"_n, height}});
}

// 隐藏 and 展现 of a modal dialog with a `visible` flag: the host's canvas
// takes input exactly while the dialog is hidden.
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

// Python ints for literal layout values
inline object n(long v) { return py::int_(v); }

}  // namespace druv::animation::form
