// 窗口按钮: a Tk button. It shows its text variable, so 修改文本 relabels it.
#include "mix/shell/shell.hpp"

namespace druv::mix {
namespace {

void init(handle self, handle window, handle text, handle width, handle height, handle background, handle foreground,
          handle pad_x, handle pad_y) {
    // no wrap length: Tk's own (None is left out of the widget's options)
    make_text_tk_widget(self, "Button"_n, window, text, width, height, background, foreground, pad_x, pad_y,
                        py::none());
}

// Tk calls `method()` on each click; a later binding replaces this one.
void bind_click(handle self, handle method) {
    call_method(attr(self, "clip"_n), "config"_n, {}, {{"command"_n, method}});
}

}  // namespace

DRUV_ONCE void register_tk_button(Namespace &ns) {
    ns.make_class(
        "窗口按钮", tuple_of({ns.get("窗口部件")}),
        {
            def<&init>("__init__", {"self", "窗口", "文本"_p = py::str(""), "宽度"_p = py::none(),
                                    "高度"_p = py::none(), "背景颜色"_p = py::none(), "前景颜色"_p = py::none(),
                                    "横向内边距"_p = py::none(), "纵向内边距"_p = py::none()}),
            def<&bind_click>("绑定点击事件", {"self", "方法"}),
        });
}

}  // namespace druv::mix
