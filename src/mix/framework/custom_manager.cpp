// CustomManager: pygame_gui's UI manager with a focus hand-over that cannot
// take the UI down.
#include "mix/framework/framework.hpp"

namespace druv::mix {
namespace {

void init(py::handle self, py::tuple args, py::dict kwargs) {
    druv::super(self).attr("__init__"_n)(*args, **kwargs);
}

// Moves the keyboard focus to `focus`: None, one element (which brings its
// own focus set) or a set of elements. Members shared by the old and the new
// set keep their focus without a round trip.
void focus_set(py::handle self, py::handle focus) {
    if (focus.is(self.attr("focused_set"_n))) return;
    try {
        py::object old = self.attr("focused_set"_n);
        if (!old.is_none()) {
            bool is_set = PySet_Check(focus.ptr());
            for (py::handle item : old) {
                if (is_set && PySequence_Contains(focus.ptr(), item.ptr()) == 1) continue;
                if (PyErr_Occurred()) throw py::error_already_set();
                item.attr("unfocus"_n)();
            }
            self.attr("focused_set"_n) = py::none();
        }
        if (focus.is_none()) {
        } else if (py::isinstance(focus, "IUIElementInterface"_g)) {
            self.attr("focused_set"_n) = focus.attr("get_focus_set"_n)();
        } else if (PySet_Check(focus.ptr())) {
            self.attr("focused_set"_n) = focus;
        }
        py::object now = self.attr("focused_set"_n);
        if (!now.is_none())
            for (py::handle item : now)
                if (!py::bool_(item.attr("is_focused"_n))) item.attr("focus"_n)();
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        print_trace(e);
        print("焦点系统异常，请截图发给管理员：");
    }
}

}  // namespace

void register_custom_manager(Namespace &ns) {
    ns.make_class("CustomManager", py::make_tuple(ns.get("pygame_gui").attr("UIManager"_n)),
                  {
                      def<&init>("__init__", {"self", "*args", "**kwargs"}),
                      def<&focus_set>("set_focus_set", {"self", "focus"}),
                  });
}

}  // namespace druv::mix
