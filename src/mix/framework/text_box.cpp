// 游戏文本: a box of rich text in the toolkit's HTML subset.
#include "mix/framework/widgets.hpp"

namespace druv::mix {
namespace {

// Builds a pygame_gui UITextBox and keeps it as `clip`. That is the attribute container_of reads
// when this wrapper is passed as another widget's parent, so the box must exist before any child
// is made.
void init(handle self, handle screen, handle text, handle parent, handle x, handle y, handle width, handle height) {
    // The position and size come in design units and become canvas pixels through widget_rect,
    // unless the screen's fit ratio is 1.
    object rect = widget_rect(screen, x, y, width, height);
    object box = call("UITextBox"_g, {},
                      {{"relative_rect"_n, rect},
                       {"html_text"_n, text},
                       {"manager"_n, attr(screen, "ui_manager"_n)},
                       {"container"_n, container_of(parent)},
                       {"object_id"_n, py::str("#text_display")}});
    set(self, "clip"_n, box);
}

}  // namespace

DRUV_ONCE void register_text_box(Namespace &ns) {
    // 设置文本 is forwarded with one argument to the stored box's set_text. It therefore depends on
    // __init__ having set `clip`.
    ns.make_class("游戏文本", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "屏幕", "文本"_p = py::str(""), "父节点"_p = py::none(),
                                              "横坐标"_p = py::int_(0), "纵坐标"_p = py::int_(0), "宽度"_p = py::none(),
                                              "高度"_p = py::none()}),
                      def<forward<"clip", "set_text", 1>>("设置文本", {"self", "文本"}),
                  });
}

}  // namespace druv::mix
