// CustomManager: pygame_gui's UI manager with a focus hand-over that cannot
// take the UI down.
#include "mix/framework/framework.hpp"

namespace druv::mix {
namespace {

void init(handle self, handle args, handle kwargs) { apply(attr(druv::super(self), "__init__"_n), args, kwargs); }

// Moves the keyboard focus to `focus`: None, one element (which brings its
// own focus set) or a set of elements. Members shared by the old and the new
// set keep their focus without a round trip.
void focus_set(handle self, handle focus) {
    if (focus.is(attr(self, "focused_set"_n))) return;
    try {
        bool is_set = is_instance(focus, "set"_g);
        object old = attr(self, "focused_set"_n);
        if (!old.is_none()) {
            for (handle item : old) {
                if (is_set && contains(focus, item)) continue;
                call_method(item, "unfocus"_n);
            }
            set(self, "focused_set"_n, py::none());
        }
        if (focus.is_none()) {
        } else if (is_instance(focus, "IUIElementInterface"_g)) {
            set(self, "focused_set"_n, call_method(focus, "get_focus_set"_n));
        } else if (is_set) {
            set(self, "focused_set"_n, focus);
        }
        object now = attr(self, "focused_set"_n);
        if (!now.is_none())
            for (handle item : now)
                if (!op::truthy(attr(item, "is_focused"_n))) call_method(item, "focus"_n);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        print_trace(e);
        print("焦点系统异常，请截图发给管理员：");
    }
}

}  // namespace

void register_custom_manager(Namespace &ns) {
    ns.make_class("CustomManager", tuple_of({attr(ns.get("pygame_gui"), "UIManager"_n)}),
                  {
                      def<&init>("__init__", {"self", "*args", "**kwargs"}),
                      def<&focus_set>("set_focus_set", {"self", "focus"}),
                  });
}

}  // namespace druv::mix
