// 游戏输入框: a text entry box that the user types into.
#include "mix/framework/widgets.hpp"

namespace druv::mix {
namespace {

// The manager is named explicitly: left out, the toolkit would put the box
// into the first UI manager ever created in the process, which need not be
// this screen's, and the box would then neither draw nor take input beside
// its siblings.
void init(handle self, handle screen, handle hint, handle text, handle parent, handle x, handle y, handle width,
          handle height) {
    object rect = widget_rect(screen, x, y, width, height);
    object box = call("UITextEntryBox"_g, {},
                      {{"relative_rect"_n, rect},
                       {"initial_text"_n, text},
                       {"manager"_n, attr(screen, "ui_manager"_n)},
                       {"container"_n, container_of(parent)},
                       {"placeholder_text"_n, hint}});
    set(self, "clip"_n, box);
}

}  // namespace

DRUV_ONCE void register_entry_box(Namespace &ns) {
    ns.make_class("游戏输入框", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "屏幕", "提示"_p = py::str(""), "文本"_p = py::str(""),
                                              "父节点"_p = py::none(), "横坐标"_p = py::int_(0),
                                              "纵坐标"_p = py::int_(0), "宽度"_p = py::none(),
                                              "高度"_p = py::none()}),
                      def<forward<"clip", "set_text", 1>>("设置文本", {"self", "文本"}),
                      def<forward<"clip", "get_text">>("获取文本", {"self"}),
                      def<forward<"clip", "clear">>("清理", {"self"}),
                  });
}

}  // namespace druv::mix
