// 窗口部件: what the Tk widget wrappers share. The wrapped widget sits in
// `clip`, its text in the Tk string variable `text_var`; Tk's three geometry
// managers go by names of their own.
#include "mix/shell/shell.hpp"

namespace druv::mix {
namespace {

// The variable's master is the window's own root. Without one the binding
// would hand it to the process's first root, and a second window's widgets
// would show and trace a variable of another interpreter.
void init(handle self, handle window, handle text) {
    set(self, "窗口"_n, window);
    set(self, "clip"_n, py::none());
    object variable =
        call(attr("tkinter"_g, "StringVar"_n), {}, {{"master"_n, attr(window, "root"_n)}, {"value"_n, text}});
    set(self, "text_var"_n, variable);
}

object root(handle self) { return attr(attr(self, "窗口"_n), "root"_n); }

void place(handle self, handle x, handle y) {
    call_method(attr(self, "clip"_n), "place"_n, {}, {{"x"_n, x}, {"y"_n, y}});
}

void grid(handle self, handle row, handle column, handle pad_x, handle pad_y) {
    call_method(attr(self, "clip"_n), "grid"_n, {},
                {{"row"_n, row}, {"column"_n, column}, {"padx"_n, pad_x}, {"pady"_n, pad_y}});
}

void pack(handle self, handle pad_x, handle pad_y, handle fill, handle side) {
    call_method(attr(self, "clip"_n), "pack"_n, {},
                {{"padx"_n, pad_x}, {"pady"_n, pad_y}, {"fill"_n, fill}, {"side"_n, side}});
}

void set_text(handle self, handle text) { call_method(attr(self, "text_var"_n), "set"_n, {text}); }
object get_text(handle self) { return call_method(attr(self, "text_var"_n), "get"_n); }

// The size the widget asks of its geometry manager, known before it is placed.
object width(handle self) { return call_method(attr(self, "clip"_n), "winfo_reqwidth"_n); }
object height(handle self) { return call_method(attr(self, "clip"_n), "winfo_reqheight"_n); }

}  // namespace

object init_tk_widget(handle self, handle window, handle text) {
    call_method(super(self), "__init__"_n, {window, text});
    return attr(self, "text_var"_n);
}

void make_tk_widget(handle self, handle widget, Keywords options) {
    object parent = attr(self, "root"_n);
    set(self, "clip"_n, call(attr("tkinter"_g, widget), {parent}, options));
}

void make_text_tk_widget(handle self, handle widget, handle window, handle text, handle width, handle height,
                         handle background, handle foreground, handle pad_x, handle pad_y, handle wrap_length) {
    object variable = init_tk_widget(self, window, text);
    make_tk_widget(self, widget,
                   {{"text"_n, text},
                    {"textvariable"_n, variable},
                    {"width"_n, width},
                    {"height"_n, height},
                    {"bg"_n, background},
                    {"fg"_n, foreground},
                    {"padx"_n, pad_x},
                    {"pady"_n, pad_y},
                    {"wraplength"_n, wrap_length}});
}

DRUV_ONCE void register_tk_widget(Namespace &ns) {
    ns.make_class(
        "窗口部件", py::tuple(),
        {
            def<&init>("__init__", {"self", "窗口", "文本"_p = py::str("")}),
            prop<&root>("root"),
            def<&place>("摆放", {"self", "横坐标", "纵坐标"}),
            def<&grid>("网格", {"self", "行"_p = 0, "列"_p = 0, "横向距离"_p = py::none(), "纵向距离"_p = py::none()}),
            def<&pack>("安装", {"self", "横向距离"_p = py::none(), "纵向距离"_p = py::none(), "填充"_p = py::none(),
                                "靠边"_p = py::none()}),
            def<&set_text>("修改文本", {"self", "文本"}),
            def<&get_text>("获取文本", {"self"}),
            prop<&width>("宽度"),
            prop<&height>("高度"),
        });
}

}  // namespace druv::mix
