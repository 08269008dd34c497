// 窗口输入框: a one-line Tk entry editing its text variable; 展示 masks what
// is typed (a password field).
#include "mix/shell/shell.hpp"

namespace druv::mix {
namespace {

void init(handle self, handle window, handle text, handle width, handle background, handle foreground, handle show) {
    object variable = init_tk_widget(self, window, text);
    make_tk_widget(self, "Entry"_n,
                   {{"textvariable"_n, variable},
                    {"width"_n, width},
                    {"bg"_n, background},
                    {"fg"_n, foreground},
                    {"show"_n, show}});
}

// A write trace: Tk calls `method(name, index, "w")` after every edit of the
// entry and every 修改文本. Traces add up; none can be removed from here.
void bind_input(handle self, handle method) {
    call_method(attr(self, "text_var"_n), "trace"_n, {py::str("w"), method});
}

}  // namespace

DRUV_ONCE void register_tk_entry(Namespace &ns) {
    ns.make_class(
        "窗口输入框", tuple_of({ns.get("窗口部件")}),
        {
            def<&init>("__init__", {"self", "窗口", "文本"_p = py::str(""), "宽度"_p = py::none(),
                                    "背景颜色"_p = py::none(), "前景颜色"_p = py::none(), "展示"_p = py::none()}),
            def<&bind_input>("绑定输入事件", {"self", "方法"}),
        });
}

}  // namespace druv::mix
