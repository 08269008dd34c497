// 游戏事件: one pygame event under the system's names. The fields are read
// from the wrapped event each time; the four pygame_gui event types are
// copied in when the wrapper is built, for callers to compare 类型 with.
#include "mix/framework/framework.hpp"

namespace druv::mix {
namespace {

void init(handle self, handle event) {
    set(self, "event"_n, event);
    object gui = "pygame_gui"_g;
    set(self, "列表选中"_n, attr(gui, "UI_SELECTION_LIST_NEW_SELECTION"_n));
    set(self, "列表双击选中"_n, attr(gui, "UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION"_n));
    set(self, "弹窗关闭"_n, attr(gui, "UI_WINDOW_CLOSE"_n));
    set(self, "文件选中"_n, attr(gui, "UI_FILE_DIALOG_PATH_PICKED"_n));
}

// The pointer position, or None for an event that carries none (only an
// attribute error means "no position"). The other fields raise the event's
// own error when it lacks them.
object position(handle self) { return attr(attr(self, "event"_n), "pos"_n, py::none()); }

// The keyboard's pressed flags at the moment of the read, key index → flag,
// read by subscript (pygame's key-state sequence maps key codes itself).
object pressed_keys(handle) {
    object state = call_method(attr("pygame"_g, "key"_n), "get_pressed"_n);
    std::size_t n = py::len(state);
    py::dict flags;
    for (std::size_t i = 0; i < n; ++i) {
        py::int_ key(i);
        set_item(flags, key, get_item(state, key));
    }
    return call("字典"_g, {flags});
}

}  // namespace

DRUV_ONCE void register_event(Namespace &ns) {
    ns.make_class("游戏事件", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "event"}),
                      prop<&field<"event", "unicode">>("编码"),
                      prop<&field<"event", "text">>("文本"),
                      prop<&position>("坐标"),
                      prop<&field<"event", "type">>("类型"),
                      prop<&field<"event", "button">>("按钮"),
                      prop<&field<"event", "ui_element">>("元素"),
                      prop<&field<"event", "key">>("键盘"),
                      prop<&field<"event", "y">>("纵坐标"),
                      prop<&field<"event", "x">>("横坐标"),
                      prop<&pressed_keys>("当前按键字典"),
                  });
}

}  // namespace druv::mix
