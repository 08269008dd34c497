// CustomManager: pygame_gui's UI manager with a focus hand-over that cannot
// take the UI down, and a theme that makes element ids without keeping a
// lookup key for each.
#include "mix/framework/framework.hpp"
#include "mix/framework/widgets.hpp"

#include <array>
#include <vector>

namespace druv::mix {

// -- the theme ids of elements ---------------------------------------------------------------

// The builder of ours that managers give their themes: one function for the
// process, bound to each theme it serves. Null until the first manager.
static PyObject *direct_builder = nullptr;

static object stock_theme() { return attr(import_module("pygame_gui.core"), "UIAppearanceTheme"_n); }

// An element's theme ids as pygame_gui's theme builds them from its id path
// (the element, class, object and base ids of each level, its own last):
// every full path, the object id before the class id before the element id
// before the base id at each level, then each path with its leading levels
// cut off one by one.
//
// The theme's own builder first looks the path up under a key that it makes
// by joining the four lists' texts into one another, so the key grows with
// the product of their lengths (about 1.75 MB for a row of a cloud column),
// and it keeps every key with its ids for good: each element with an id of
// its own (a material, a category, a PSD's folder) costs a millisecond and
// a megabyte or two that never come back. Nothing else reads those keys; the
// theme's look-ups (colours, fonts, images, misc data) walk the ids they are
// given. Here the ids are made directly, kept by nobody but the element.
// An unusual path (not lists of texts, lengths that differ) goes to the
// theme's builder, which says what is wrong with it.
object quick_theme_ids(handle theme, handle base_ids, handle element_ids, handle class_ids, handle object_ids) {
    object list_type = "list"_g, str_type = "str"_g;
    std::vector<std::array<object, 4>> path;
    bool plain = true;
    const handle lists[4] = {base_ids, element_ids, class_ids, object_ids};
    for (std::size_t k = 0; k < 4 && plain; ++k) {
        plain = is_instance(lists[k], list_type) && py::len(lists[k]) == py::len(element_ids);
        if (!plain) break;
        if (k == 0) path.resize(py::len(element_ids));
        std::size_t level = 0;
        for (handle id : iterate(lists[k])) {
            // element ids are texts; the others texts or None (exactly str:
            // the theme's builder hands a one-level id back as it is)
            bool text = call("type"_g, {id}).is(str_type);
            if (!text && (k == 1 || !id.is_none())) plain = false;
            path[level++][k] = borrow(id);
        }
    }
    if (!plain)
        return call(attr(stock_theme(), "build_all_combined_ids"_n),
                    {theme, base_ids, element_ids, class_ids, object_ids});
    const std::size_t depth = path.size();

    py::list combined;
    py::str dot(".");
    std::vector<handle> chosen;
    // object, class, element, base: the order the theme prefers them in
    constexpr std::size_t order[4] = {3, 2, 1, 0};
    auto walk = [&](auto &self, std::size_t level) -> void {
        if (level == depth) {
            py::list parts;
            for (handle part : chosen) call_method(parts, "append"_n, {part});
            call_method(combined, "append"_n, {call_method(dot, "join"_n, {parts})});
            return;
        }
        for (std::size_t k : order) {
            if (path[level][k].is_none()) continue;
            chosen.push_back(path[level][k]);
            self(self, level + 1);
            chosen.pop_back();
        }
    };
    if (depth > 0) walk(walk, 0);

    // then each one without its first level, as long as all have one to lose
    py::list current = borrow<py::list>(call("list"_g, {combined}));
    bool found_all = py::len(current) == 0;
    while (!found_all) {
        const Py_ssize_t count = static_cast<Py_ssize_t>(py::len(current));
        for (Py_ssize_t i = 0; i < count; ++i) {
            auto [head, sep, tail] = unpack<3>(call_method(get_item(current, py::int_(i)), "partition"_n, {dot}));
            if (!truthy(sep)) {
                found_all = true;
                continue;
            }
            set_item(current, py::int_(i), tail);
            call_method(combined, "append"_n, {tail});
        }
    }
    return combined;
}

// The ids pygame_gui's builder would give: the theme's class makes them as
// pygame_gui's theme does (a subclass may bring its own builder or its own
// steps of it), and the theme itself holds no builder, or ours.
bool theme_builds_ids_as_pygame_gui_does(handle theme) {
    object stock = stock_theme(), cls = call("type"_g, {theme});
    for (handle name : {"build_all_combined_ids"_n, "_get_next_id_node"_n, "_unwind_and_gather_ids"_n})
        if (!attr(cls, name, py::none()).is(attr(stock, name))) return false;
    object own = attr(theme, "__dict__"_n, py::none());
    if (own.is_none() || !contains(own, "build_all_combined_ids"_n)) return true;
    object builder = get_item(own, "build_all_combined_ids"_n);
    return direct_builder && attr(builder, "__func__"_n, py::none()).ptr() == direct_builder &&
           attr(builder, "__self__"_n, py::none()).is(theme);
}

namespace {

// The manager's theme makes its elements' ids directly from now on, unless
// it makes them in a way of its own. A theme the host sets later
// (set_ui_theme) builds them its own way, pygame_gui's or the host's.
void give_quick_theme_ids(handle theme) {
    if (!theme_builds_ids_as_pygame_gui_does(theme)) return;
    object own = attr(theme, "__dict__"_n, py::none());
    // nowhere to hold a builder, or ours is there already
    if (own.is_none() || contains(own, "build_all_combined_ids"_n)) return;
    if (!direct_builder) {
        object builder = closure<&quick_theme_ids>(
            "build_all_combined_ids", {"self", "element_base_ids", "element_ids", "class_ids", "object_ids"});
        direct_builder = builder.release().ptr();
    }
    set(theme, "build_all_combined_ids"_n, call_method(direct_builder, "__get__"_n, {theme}));
}

// -- the manager ----------------------------------------------------------------------------

void init(handle self, handle args, handle kwargs) {
    apply(attr(druv::super(self), "__init__"_n), args, kwargs);
    give_quick_theme_ids(call_method(self, "get_theme"_n));
}

// Moves the keyboard focus to `focus`: None, one element (which brings its
// own focus set) or a set of elements. Members shared by the old and the new
// set keep their focus without a round trip.
void focus_set(handle self, handle focus) {
    if (focus.is(attr(self, "focused_set"_n))) return;
    try {
        bool is_set = is_instance(focus, "set"_g);
        object old = attr(self, "focused_set"_n);
        if (!old.is_none()) {
            for (handle item : iterate(old)) {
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
            for (handle item : iterate(now))
                if (!truthy(attr(item, "is_focused"_n))) call_method(item, "focus"_n);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        print_trace(e);
        print("焦点系统异常，请截图发给管理员：");
    }
}

}  // namespace

DRUV_ONCE void register_custom_manager(Namespace &ns) {
    ns.make_class("CustomManager", tuple_of({attr(ns.get("pygame_gui"), "UIManager"_n)}),
                  {
                      def<&init>("__init__", {"self", "*args", "**kwargs"}),
                      def<&focus_set>("set_focus_set", {"self", "focus"}),
                  });
}

}  // namespace druv::mix
