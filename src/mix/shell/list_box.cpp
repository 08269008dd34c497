// 窗口列表: a Tk list box. It shows rows, not its (empty) text variable.
#include "mix/shell/shell.hpp"

namespace druv::mix {
namespace {

void init(handle self, handle window, handle width, handle height, handle background, handle foreground) {
    init_tk_widget(self, window, py::str(""));
    make_tk_widget(self, "Listbox"_n,
                   {{"width"_n, width}, {"height"_n, height}, {"bg"_n, background}, {"fg"_n, foreground}});
}

// One row before the row at `index` (a number, or Tk's end index to append).
void add(handle self, handle index, handle content) { call_method(attr(self, "clip"_n), "insert"_n, {index, content}); }

}  // namespace

DRUV_ONCE void register_tk_list(Namespace &ns) {
    ns.make_class("窗口列表", tuple_of({ns.get("窗口部件")}),
                  {
                      def<&init>("__init__", {"self", "窗口", "宽度"_p = py::none(), "高度"_p = py::none(),
                                              "背景颜色"_p = py::none(), "前景颜色"_p = py::none()}),
                      def<&add>("添加", {"self", "序号", "内容"}),
                  });
}

}  // namespace druv::mix
