// 窗口文本框: a multi-line Tk text box. A Tk Text has no text variable, so
// its text is read and written in the widget itself: it shows the text it
// was built with, and 获取文本 returns what the user typed.
#include "mix/shell/shell.hpp"

namespace druv::mix {
namespace {

void init(handle self, handle window, handle text, handle width, handle height, handle background, handle foreground,
          handle pad_x, handle pad_y) {
    init_tk_widget(self, window, text);
    make_tk_widget(self, "Text"_n,
                   {{"width"_n, width},
                    {"height"_n, height},
                    {"bg"_n, background},
                    {"fg"_n, foreground},
                    {"padx"_n, pad_x},
                    {"pady"_n, pad_y}});
    call_method(attr(self, "clip"_n), "insert"_n, {py::str("1.0"), text});
}

void set_text(handle self, handle text) {
    object box = attr(self, "clip"_n);
    call_method(box, "delete"_n, {py::str("1.0"), py::str("end")});
    call_method(box, "insert"_n, {py::str("1.0"), text});
}

// Tk keeps a newline after the last line; "end-1c" leaves it out, so the
// text comes back as it was put in.
object get_text(handle self) { return call_method(attr(self, "clip"_n), "get"_n, {py::str("1.0"), py::str("end-1c")}); }

}  // namespace

DRUV_ONCE void register_tk_text_box(Namespace &ns) {
    ns.make_class(
        "窗口文本框", tuple_of({ns.get("窗口部件")}),
        {
            def<&init>("__init__", {"self", "窗口", "文本"_p = py::str(""), "宽度"_p = py::none(),
                                    "高度"_p = py::none(), "背景颜色"_p = py::none(), "前景颜色"_p = py::none(),
                                    "横向内边距"_p = py::none(), "纵向内边距"_p = py::none()}),
            def<&set_text>("修改文本", {"self", "文本"}),
            def<&get_text>("获取文本", {"self"}),
        });
}

}  // namespace druv::mix
