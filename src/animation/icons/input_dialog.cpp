// 通用输入框: a modal panel with one text field whose text goes to a
// callback. Icons ask through it for a scale ratio and a loop count.
#include "shared/forms.hpp"
#include "animation/icons/icons.hpp"

namespace druv::animation {
namespace {

using forms::n;

constexpr const char *DEFAULT_PROMPT = "请输入时长权重数字，从1开始\n（仅支持输入纯数字）";

void init(handle self, handle board, handle callback, handle x, handle y, handle prompt, handle centre, handle info,
          handle width, handle height, handle field_ratio) {
    object screen = forms::attach_host(self, board, callback, info);
    set(self, "visible"_n, py::bool_(false));
    set(self, "面板宽度"_n, width);
    set(self, "面板高度"_n, height);
    // Above the other forms: icons open this one over their own panels.
    object panel = forms::modal_panel(board, screen, x, y, centre, width, height, 50);
    set(self, "面板"_n, panel);

    object field_w = op::trunc(width * 0.9);
    object field_h = op::trunc(height * field_ratio);
    object field_x = op::trunc((width - field_w) / 2);
    set(self, "输入"_n, forms::entry(screen, prompt, panel, field_x, n(30), field_w, field_h));

    // The button row sits centred between the field's bottom (30 + h) and
    // the panel's, each button 150 wide with a gap of 20.
    object gap = op::trunc((height - field_h - 50 - 30) / 2);
    object row = height - gap - 50;
    object cancel_x = op::trunc((width - (2 * 150 + 20)) / 2);
    set(self, "取消按钮"_n, forms::button(screen, attr(self, "隐藏"_n), "取消", panel, cancel_x, row, n(150), n(50)));
    set(self, "完成按钮"_n,
        forms::button(screen, attr(self, "获得文本"_n), "确定", panel, cancel_x + 170, row, n(150), n(50)));
    call_method(self, "隐藏"_n);
}

// A text replaces what the field holds; none keeps the earlier typing.
void show(handle self, handle text) {
    // a closed dialog has nothing left to show, and must not take the
    // canvas's input for a panel that is gone
    if (!truthy(call_method(attr(attr(self, "面板"_n), "clip"_n), "alive"_n))) return;
    if (truthy(text)) call_method(attr(self, "输入"_n), "设置文本"_n, {text});
    forms::show(self);
}

// An empty field goes out as None, anything else as typed; the callback
// converts and checks it.
void confirm(handle self) {
    object text = call_method(attr(self, "输入"_n), "获取文本"_n);
    if (text == "") text = py::none();
    call_method(self, "隐藏"_n);
    call_method(attr(self, "输入"_n), "清理"_n);
    object callback = attr(self, "回调"_n);
    if (!truthy(callback)) return;
    object info = attr(self, "信息"_n);
    if (info.is_none()) call(callback, {text});
    else call(callback, {text, info});
}

}  // namespace

// Lets a dialog go: its panel leaves the UI manager and takes the field
// and the buttons along, which otherwise stay there (and keep the dialog
// alive through their actions) for as long as the screen lives. A shown
// dialog gives the canvas its input back first; a hidden one leaves the flag
// to whatever is shown now. A closed dialog is not shown again.
void close_dialog(handle self) {
    object panel = attr(attr(self, "面板"_n), "clip"_n);
    if (!truthy(call_method(panel, "alive"_n))) return;
    if (truthy(attr(self, "visible"_n))) call_method(self, "隐藏"_n);
    call_method(panel, "kill"_n);
    // The loops that the dead elements no longer need are cut, so that the
    // dialog and its pictures (about a megabyte) go as soon as the owner
    // drops it, not at some later full collection: a button's press handler
    // holds its wrapper, whose action holds this dialog, and the panel's
    // container names the panel as its parent.
    for (object button : {attr(self, "取消按钮"_n), attr(self, "完成按钮"_n)}) {
        call_method(attr(button, "clip"_n), "bind"_n, {"UI_BUTTON_PRESSED"_g, py::none()});
        set(button, "回调"_n, py::none());
    }
    set(call_method(panel, "get_container"_n), "parent_element"_n, py::none());
}

DRUV_ONCE void register_input_dialog(Namespace &ns) {
    ns.make_class("通用输入框", py::tuple(),
                  {
                      def<&init>("__init__",
                                 {"self", "画板", "回调"_p = py::none(), "横坐标"_p = py::none(),
                                  "纵坐标"_p = py::none(), "提示"_p = py::str(DEFAULT_PROMPT), "居中"_p = false,
                                  "信息"_p = py::none(), "面板宽度"_p = 400, "面板高度"_p = 300, "输入框比例"_p = 0.5}),
                      def<&forms::hide>("隐藏", {"self"}),
                      def<&show>("展现", {"self", "文本"_p = py::none()}),
                      prop<&field<"面板", "可见">>("可见"),
                      def<&confirm>("获得文本", {"self"}),
                      def<&close_dialog>("关闭", {"self"}),
                  });
}

}  // namespace druv::animation
