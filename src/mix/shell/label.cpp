// 窗口标签: a Tk label showing its text variable, wrapped at 换行宽度 pixels
// when given.
#include "mix/shell/shell.hpp"

namespace druv::mix {
namespace {

// Unlike 窗口按钮, the label passes its wrap length (换行宽度) on; with None, Tk's own wrapping applies.
void init(handle self, handle window, handle text, handle width, handle height, handle background, handle foreground,
          handle pad_x, handle pad_y, handle wrap_length) {
    // Runs the 窗口部件 constructor, then builds tkinter.Label on the shared text variable, so 修改文本
    // relabels it.
    make_text_tk_widget(self, "Label"_n, window, text, width, height, background, foreground, pad_x, pad_y,
                        wrap_length);
}

}  // namespace

DRUV_ONCE void register_tk_label(Namespace &ns) {
    // The base 窗口部件 is fetched from ns when this runs, so register_tk_widget must have run first.
    ns.make_class("窗口标签", tuple_of({ns.get("窗口部件")}),
                  {
                      def<&init>("__init__",
                                 {"self", "窗口", "文本"_p = py::str(""), "宽度"_p = py::none(), "高度"_p = py::none(),
                                  "背景颜色"_p = py::none(), "前景颜色"_p = py::none(), "横向内边距"_p = py::none(),
                                  "纵向内边距"_p = py::none(), "换行宽度"_p = py::none()}),
                  });
}

}  // namespace druv::mix
