// The layout steps of pygame_gui's selection list, for the lists that lay
// out their own rows (IconSelectionList, StateButtonList): the scroll bar and
// the row container, as the base list makes them.
#include "mix/framework/forms.hpp"
#include "mix/framework/widgets.hpp"

namespace druv::mix {

using forms::rect;

static void fit_scroll_bar(handle self, handle total, handle visible, handle outer) {
    object bar = attr(self, "scroll_bar"_n);
    if (!op::lt(visible, total)) {
        if (!bar.is_none()) {
            call_method(bar, "kill"_n);
            set(self, "scroll_bar"_n, py::none());
        }
        set(self, "current_scroll_bar_width"_n, py::int_(0));
        return;
    }
    object bar_width = attr(self, "scroll_bar_width"_n);
    set(self, "current_scroll_bar_width"_n, bar_width);
    object shown = op::div(visible, op::lt(total, py::int_(1)) ? object(py::int_(1)) : py::reinterpret_borrow<object>(total));
    if (!bar.is_none()) {
        call_method(bar, "reset_scroll_position"_n);
        call_method(bar, "set_visible_percentage"_n, {shown});
        set(bar, "start_percentage"_n, py::int_(0));
        return;
    }
    bar = call("UIVerticalScrollBar"_g, {rect(op::sub(py::int_(0), bar_width), py::int_(0), bar_width, visible)},
               {{"visible_percentage"_n, shown},
                {"manager"_n, attr(self, "ui_manager"_n)},
                {"parent_element"_n, self},
                {"container"_n, outer},
                {"anchors"_n, anchors("right", "right", "top", "bottom")}});
    set(self, "scroll_bar"_n, bar);
    call_method(self, "join_focus_sets"_n, {bar});
}

static void fit_row_container(handle self, handle outer) {
    object outer_rect = attr(outer, "relative_rect"_n);
    object width = op::sub(attr(outer_rect, "width"_n), attr(self, "current_scroll_bar_width"_n));
    object height = attr(outer_rect, "height"_n);
    object rows = attr(self, "item_list_container"_n);
    if (!rows.is_none()) {
        call_method(rows, "clear"_n);
        if (!op::eq(attr(attr(rows, "relative_rect"_n), "width"_n), width))
            call_method(rows, "set_dimensions"_n, {tuple_of({width, height})});
        return;
    }
    rows = call("UIContainer"_g, {rect(py::int_(0), py::int_(0), width, height)},
                {{"manager"_n, attr(self, "ui_manager"_n)},
                 {"starting_height"_n, py::int_(0)},
                 {"parent_element"_n, self},
                 {"container"_n, outer},
                 {"object_id"_n, py::str("#item_list_container")},
                 {"anchors"_n, anchors("left", "right", "top", "bottom")}});
    set(self, "item_list_container"_n, rows);
    call_method(self, "join_focus_sets"_n, {rows});
}

void fit_list(handle self, handle total) {
    set(self, "total_height_of_list"_n, total);
    object outer = attr(self, "list_and_scroll_bar_container"_n);
    object visible = py::int_(0);
    if (!outer.is_none()) {
        visible = op::trunc(attr(attr(outer, "relative_rect"_n), "height"_n));
        set(self, "lowest_list_pos"_n, op::sub(total, visible));
    }
    fit_scroll_bar(self, total, visible, outer);
    if (!outer.is_none()) fit_row_container(self, outer);
}

}  // namespace druv::mix
