// 游戏面板: the frame of a form. The other wrappers go inside it, and hiding
// or showing the panel hides or shows them all.
#include "mix/framework/framework.hpp"
#include "mix/framework/widgets.hpp"

namespace druv::mix {
namespace {

// The panel lies in the window's root container; `层级` stacks overlays
// above the forms beneath them.
void init(handle self, handle screen, handle x, handle y, handle width, handle height, handle layer, handle visible) {
    object rect = widget_rect(screen, x, y, width, height);
    object panel =
        call("UIPanel"_g, {rect},
             {{"starting_height"_n, layer}, {"manager"_n, attr(screen, "ui_manager"_n)}, {"visible"_n, visible}});
    set(self, "clip"_n, panel);
}

// The input dialogs are made at heights 6 and 50 (the general one higher,
// as long as it shows alone): they are one floor of forms, the dialog shown
// last over the others.
bool among_dialogs(handle height) { return height >= py::int_(6) && height <= py::int_(50); }

bool one_floor(handle a, handle b) { return a == b || (among_dialogs(a) && among_dialogs(b)); }

// Forms made on one floor (the storyboard boxes at 100, the input dialogs)
// share their layers: two of them showing at once would interleave, each
// one's widgets drawn over the other's background. So a panel shown goes
// over the panels of its floor that are showing, and they keep their order
// among themselves. The stack is laid again from the lowest height among
// them each time, so panels that take turns do not climb past the overlays
// above them.
void stack_last(handle panel) {
    object elements = import_module("pygame_gui.elements");
    object panel_type = attr(elements, "UIPanel"_n);
    object container = call_method(attr(panel, "ui_container"_n), "get_container"_n);
    object own = call_method(panel, "get_starting_height"_n), height = own;
    py::list peers;
    for (handle element : iterate(call("list"_g, {attr(container, "elements"_n)}))) {
        if (element.is(panel) || !is_instance(element, panel_type) || !truthy(attr(element, "visible"_n))) continue;
        object other = call_method(element, "get_starting_height"_n);
        if (!one_floor(other, own)) continue;
        if (other < height) height = other;
        call_method(peers, "append"_n, {element});
    }
    object by_layer = call(attr(import_module("operator"), "attrgetter"_n), {py::str("_layer")});
    call_method(peers, "sort"_n, {}, {{"key"_n, by_layer}});
    call_method(peers, "append"_n, {panel});
    object layer = attr(container, "_layer"_n) + height;
    for (handle peer : iterate(peers)) {
        call_method(peer, "change_layer"_n, {layer});
        object inner = call_method(peer, "get_container"_n);
        call_method(inner, "change_layer"_n, {layer});
        layer = call_method(inner, "get_top_layer"_n) + py::int_(1);
    }
    call_method(container, "recalculate_container_layer_thickness"_n);
}

void show(handle self) {
    object panel = attr(self, "clip"_n);
    call_method(panel, "show"_n);
    stack_last(panel);
}

}  // namespace

DRUV_ONCE void register_panel(Namespace &ns) {
    ns.make_class(
        "游戏面板", py::tuple(),
        {
            def<&init>("__init__", {"self", "屏幕", "横坐标"_p = py::int_(0), "纵坐标"_p = py::int_(0),
                                    "宽度"_p = py::none(), "高度"_p = py::none(), "层级"_p = 6, "可见"_p = 1}),
            def<forward<"clip", "hide">>("隐藏", {"self"}),
            def<&show>("展现", {"self"}),
            prop<&field<"clip", "visible">>("可见"),
        });
}

}  // namespace druv::mix
