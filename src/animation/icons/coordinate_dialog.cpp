// 坐标输入框: a modal panel that asks for an X and a Y value and hands both
// to a callback. Clicks reach its buttons through the UI manager.
#include "shared/forms.hpp"
#include "animation/icons/icons.hpp"

namespace druv::animation {
namespace {

using forms::n;

constexpr long WIDTH = 400, HEIGHT = 300;

void init(handle self, handle board, handle callback, handle default_x, handle default_y, handle x, handle y,
          handle centre, handle info) {
    object screen = forms::attach_host(self, board, callback, info);
    set(self, "visible"_n, py::bool_(false));
    set(self, "面板宽度"_n, n(WIDTH));
    set(self, "面板高度"_n, n(HEIGHT));
    object panel = forms::modal_panel(board, screen, x, y, centre, n(WIDTH), n(HEIGHT), 6);
    set(self, "面板"_n, panel);

    // Two fields 150 wide with a gap of 50, and two buttons 150 wide with a
    // gap of 20, each pair centred on the panel.
    set(self, "默认X"_n, default_x);
    set(self, "X输入"_n, forms::entry(screen, message("X: {}", {default_x}), panel, n(25), n(30), n(150), n(100)));
    set(self, "默认Y"_n, default_y);
    set(self, "Y输入"_n, forms::entry(screen, message("Y: {}", {default_y}), panel, n(225), n(30), n(150), n(100)));
    set(self, "取消按钮"_n, forms::button(screen, attr(self, "隐藏"_n), "取消", panel, n(40), n(200), n(150), n(80)));
    set(self, "完成按钮"_n,
        forms::button(screen, attr(self, "获得文本"_n), "确定", panel, n(210), n(200), n(150), n(80)));
    call_method(self, "隐藏"_n);
}

// The dialog has no single line to put a text into, so `文本` changes nothing.
void show(handle self, handle text) { forms::show(self); }

// Texts go out as typed; the callback converts and checks them. An empty
// field gives its default back as the very object it was.
void confirm(handle self) {
    object x = call_method(attr(self, "X输入"_n), "获取文本"_n);
    object y = call_method(attr(self, "Y输入"_n), "获取文本"_n);
    py::str empty("");
    if (x == empty) x = attr(self, "默认X"_n);
    if (y == empty) y = attr(self, "默认Y"_n);
    call_method(self, "隐藏"_n);
    call_method(attr(self, "X输入"_n), "清理"_n);
    call_method(attr(self, "Y输入"_n), "清理"_n);
    object info = attr(self, "信息"_n);
    object callback = attr(self, "回调"_n);
    if (info.is_none()) call(callback, {x, y});
    else call(callback, {x, y, info});
}

}  // namespace

DRUV_ONCE void register_coordinate_dialog(Namespace &ns) {
    ns.make_class("坐标输入框", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "画板", "回调", "默认X", "默认Y", "横坐标"_p = py::none(),
                                              "纵坐标"_p = py::none(), "居中"_p = false, "信息"_p = py::none()}),
                      def<&forms::hide>("隐藏", {"self"}),
                      def<&show>("展现", {"self", "文本"_p = py::none()}),
                      prop<&field<"面板", "可见">>("可见"),
                      def<&confirm>("获得文本", {"self"}),
                  });
}

}  // namespace druv::animation
