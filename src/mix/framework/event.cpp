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

// A field of the wrapped event; a missing one raises the event's own error.
template <fixed_string Field>
object field(handle self) {
    return attr(attr(self, "event"_n), name<Field>());
}

// The pointer position, or None for an event that carries none.
object position(handle self) {
    object event = attr(self, "event"_n);
    PyObject *pos = PyObject_GetAttr(event.ptr(), "pos"_n.ptr());
    if (pos) return py::reinterpret_steal<object>(pos);
    // hasattr(): only an attribute error means "no position"
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::none();
}

// The keyboard's pressed flags at the moment of the read, key index → flag,
// read by subscript (pygame's key-state sequence maps key codes itself).
object pressed_keys(handle) {
    object state = "pygame"_g.attr("key"_n).attr("get_pressed"_n)();
    Py_ssize_t n = py::len(state);
    py::dict flags;
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::int_ key(i);
        flags[key] = op::checked(PyObject_GetItem(state.ptr(), key.ptr()));
    }
    return call("字典"_g, {flags});
}

}  // namespace

void register_event(Namespace &ns) {
    ns.make_class("游戏事件", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "event"}),
                      prop<&field<"unicode">>("编码"),
                      prop<&field<"text">>("文本"),
                      prop<&position>("坐标"),
                      prop<&field<"type">>("类型"),
                      prop<&field<"button">>("按钮"),
                      prop<&field<"ui_element">>("元素"),
                      prop<&field<"key">>("键盘"),
                      prop<&field<"y">>("纵坐标"),
                      prop<&field<"x">>("横坐标"),
                      prop<&pressed_keys>("当前按键字典"),
                  });
}

}  // namespace druv::mix
