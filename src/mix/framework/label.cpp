// 游戏标签: a one-line label. Its text, if it changes at all, changes
// through `clip`.
#include "mix/framework/widgets.hpp"

namespace druv::mix {
namespace {

// Builds a pygame_gui UILabel from the screen's position and size arguments and keeps it in
// `clip`. The label is put in the screen's own UI manager and in the container that container_of
// gives for `parent`.
void init(handle self, handle screen, handle text, handle parent, handle x, handle y, handle width, handle height) {
    object rect = widget_rect(screen, x, y, width, height);
    // UILabel is looked up from pygame_gui.elements on each call, not held from registration.
    object label = call(attr(attr("pygame_gui"_g, "elements"_n), "UILabel"_n), {},
                        {{"relative_rect"_n, rect},
                         {"text"_n, text},
                         {"manager"_n, attr(screen, "ui_manager"_n)},
                         {"container"_n, container_of(parent)}});
    set(self, "clip"_n, label);
}

}  // namespace

DRUV_ONCE void register_label(Namespace &ns) {
    // The class has only __init__, with defaults of an empty text, no parent, position 0,0, and
    // None width and height handed on to widget_rect.
    ns.make_class("游戏标签", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "屏幕", "文本"_p = py::str(""), "父节点"_p = py::none(),
                                              "横坐标"_p = py::int_(0), "纵坐标"_p = py::int_(0), "宽度"_p = py::none(),
                                              "高度"_p = py::none()}),
                  });
}

}  // namespace druv::mix
