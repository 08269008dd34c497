// What the storyboard boxes share: their modal panel, the widget wrappers
// they are built from, and the callback convention.
#pragma once

#include <utility>

#include "core/druv.hpp"

namespace druv::mix::boxes {

// int(v × f)
inline py::object part(py::handle v, double f) { return op::trunc(op::mul(v, py::float_(f))); }
inline py::object n(long v) { return py::int_(v); }

// The box's panel position: as given, or centred on the host window (true
// division truncated toward zero) when `centre` is true.
inline std::pair<py::object, py::object> position(py::handle board, py::handle x, py::handle y, py::handle centre,
                                                  py::handle width, py::handle height) {
    if (!op::truthy(centre))
        return {py::reinterpret_borrow<py::object>(x), py::reinterpret_borrow<py::object>(y)};
    auto centred = [](py::handle extent, py::handle size) {
        return op::trunc(op::div(op::sub(extent, size), py::int_(2)));
    };
    return {centred(attr(board, "窗口宽度"_n), width), centred(attr(board, "窗口高度"_n), height)};
}

inline py::object label(py::handle screen, const char *text, py::handle parent, py::handle x, py::handle y,
                        py::handle width, py::handle height) {
    return call("游戏标签"_g, {screen, py::str(text), parent, x, y, width, height});
}

inline py::object button(py::handle screen, py::handle action, const char *text, py::handle parent, py::handle x,
                         py::handle y, py::handle width, py::handle height) {
    return call("游戏按钮"_g, {screen, action, py::str(text), parent, x, y, width, height});
}

// A pygame.Rect in pixels
inline py::object rect(py::handle x, py::handle y, py::handle width, py::handle height) {
    return call(attr("pygame"_g, "Rect"_n), {x, y, width, height});
}

// 隐藏 and 展现: the host's canvas takes input exactly while the box is
// hidden.
inline void hide_panel(py::handle self) {
    set(attr(self, "画板"_n), "画布激活"_n, py::bool_(true));
    set(self, "visible"_n, py::bool_(false));
    call_method(attr(self, "面板"_n), "隐藏"_n);
}

inline void show_panel(py::handle self) {
    set(attr(self, "画板"_n), "画布激活"_n, py::bool_(false));
    set(self, "visible"_n, py::bool_(true));
    call_method(attr(self, "面板"_n), "展现"_n);
}

// 可见: the panel's own visibility, not the `visible` flag
inline py::object panel_visible(py::handle self) { return attr(attr(self, "面板"_n), "可见"_n); }

// 回调(result...), with the box's 信息 appended whenever it is not None (a
// falsy 信息 such as 0 is passed too).
inline void deliver(py::handle self, py::handle result) {
    py::object info = attr(self, "信息"_n);
    if (info.is_none()) call(attr(self, "回调"_n), {result});
    else call(attr(self, "回调"_n), {result, info});
}

inline void deliver(py::handle self, py::handle first, py::handle second) {
    py::object info = attr(self, "信息"_n);
    if (info.is_none()) call(attr(self, "回调"_n), {first, second});
    else call(attr(self, "回调"_n), {first, second, info});
}

}  // namespace druv::mix::boxes

namespace druv::mix {
void register_shot_config_box(Namespace &ns);  // 分镜配置框
void register_material_box(Namespace &ns);     // 素材生成框
}  // namespace druv::mix
