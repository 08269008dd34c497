// 游戏按钮: a push button that calls back when pressed.
#include "mix/framework/widgets.hpp"

namespace druv::mix {
namespace {

void init(handle self, handle screen, handle callback, handle text, handle parent, handle x, handle y, handle width,
          handle height, handle text_callback) {
    object rect = widget_rect(screen, x, y, width, height);
    set(self, "回调"_n, callback);
    set(self, "事件"_n, text_callback);
    set(self, "文本"_n, text);
    object button = call("UIButton"_g, {},
                         {{"relative_rect"_n, rect},
                          {"text"_n, text},
                          {"manager"_n, attr(screen, "ui_manager"_n)},
                          {"command"_n, attr(self, "command"_n)},
                          {"container"_n, container_of(parent)},
                          {"object_id"_n, py::str("#push_button")}});
    set(self, "clip"_n, button);
}

// The toolkit's press handler. A text callback gets the text the button was
// built with, whatever label it shows now. A button given neither callback
// stays inert rather than failing inside the UI's event processing.
void command(handle self) {
    object text_callback = attr(self, "事件"_n);
    if (truthy(text_callback)) {
        call(text_callback, {attr(self, "文本"_n)});
        return;
    }
    object callback = attr(self, "回调"_n);
    if (!callback.is_none()) call(callback);
}

}  // namespace

DRUV_ONCE void register_button(Namespace &ns) {
    ns.make_class(
        "游戏按钮", py::tuple(),
        {
            def<&init>("__init__", {"self", "屏幕", "回调"_p = py::none(), "文本"_p = py::str(""),
                                    "父节点"_p = py::none(), "横坐标"_p = py::int_(0), "纵坐标"_p = py::int_(0),
                                    "宽度"_p = py::none(), "高度"_p = py::none(), "事件"_p = py::none()}),
            def<&command>("command", {"self"}),
            def<forward<"clip", "set_text", 1>>("设置文本", {"self", "文本"}),
            def<forward<"clip", "disable">>("失效", {"self"}),
            def<forward<"clip", "enable">>("生效", {"self"}),
            def<forward<"clip", "kill">>("删除", {"self"}),
        });
}

}  // namespace druv::mix
