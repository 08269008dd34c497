// 游戏面板: the frame of a form. The other wrappers go inside it, and hiding
// or showing the panel hides or shows them all.
#include "mix/framework/framework.hpp"
#include "mix/framework/widgets.hpp"

namespace druv::mix {
namespace {

// The panel lies in the window's root container; `层级` stacks overlays
// above the forms beneath them.
void init(handle self, handle screen, handle x, handle y, handle width, handle height, handle layer,
          handle visible) {
    object rect = widget_rect(screen, x, y, width, height);
    object panel = call("UIPanel"_g, {rect},
                        {{"starting_height"_n, layer},
                         {"manager"_n, attr(screen, "ui_manager"_n)},
                         {"visible"_n, visible}});
    set(self, "clip"_n, panel);
}

}  // namespace

DRUV_ONCE void register_panel(Namespace &ns) {
    ns.make_class("游戏面板", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "屏幕", "横坐标"_p = py::int_(0), "纵坐标"_p = py::int_(0),
                                              "宽度"_p = py::none(), "高度"_p = py::none(), "层级"_p = 6,
                                              "可见"_p = 1}),
                      def<forward<"clip", "hide">>("隐藏", {"self"}),
                      def<forward<"clip", "show">>("展现", {"self"}),
                      prop<&field<"clip", "visible">>("可见"),
                  });
}

}  // namespace druv::mix
