// StateButtonList: a scrolling list whose rows show a thumbnail, a text
// button and, at the right end, a state button whose label is the row's
// state. The owner decides a pressed row's next state through
// `button_action`; an owner whose rows' states stand for something else
// (what a field of its holds) sets `button_state_of`, the state of a row's
// id now, and the rows follow it whenever the user changes a text field.
// Rows are given only through set_state_item_list; only
// rows in or next to the visible area have widgets, built, moved and killed
// by `update` while the list scrolls.
#include "mix/cloud/cloud.hpp"
#include "mix/imaging/thumbnails.hpp"
#include "shared/forms.hpp"

#include <tuple>
#include <utility>
#include <vector>

namespace druv::mix {
namespace {

using forms::rect;

constexpr const char *DOC = "自定义图层列表面板，基于UISelectionList实现滚动";

// The state button's box in a row h high; floored by a float, its height
// and offset are floats.
struct StateButtonBox {
    object width, height, offset;
};

StateButtonBox state_button_box(handle self) {
    object h = attr(self, "list_item_height"_n);
    py::float_ by(1.5);
    object height = floordiv(h, by);
    object offset = floordiv(h - height, by);
    return {op::trunc(130 * attr(self, "scale"_n)), height, offset};
}

// pygame_gui draws only texts, and refuses some: row texts and labels come
// from the owner's data (the material service's names, a PSD's layer names).
object label_text(handle value) { return widget_text(value); }

// The state button's object id: "#toggle_" and the row's id as text.
object state_button_id(handle id) { return "#toggle_" + object_id_text(id); }

// The widgets a row is built with: new ones, or those that set_state_item_list
// hands on from the rows it replaced, already showing this row's ids and
// texts.
struct Kept {
    handle text_button, state_button;
    RowPool *pool = nullptr;
};

// The state button's x in a row container `width` wide.
object state_button_x(handle width, const StateButtonBox &box) { return width - box.width - 10; }

// The size a row's picture shows at: it keeps to its room left of the state
// button at `state_x`, so a wide one (a caption strip) leaves the name in
// view.
std::pair<object, object> picture_box(handle self, handle thumb_w, handle thumb_h, handle state_x) {
    return thumbnail_size(thumb_w, thumb_h, attr(self, "list_item_height"_n), state_x);
}

// The x of the text button: right of the picture, or at the row's margin.
object text_button_x(handle picture_width) { return picture_width ? picture_width + 20 : object(py::int_(10)); }

// Builds the widgets of one row at `top` in the row container. `update`
// rebuilds rows that scroll back into view with their selection.
void build_row(handle self, handle row, handle container, handle top, bool with_selection, Kept kept = {}) {
    auto [thumb, thumb_w, thumb_h] = unpack<3>(call_method(self, "get_item_thumb"_n, {row}));
    bool has_thumb = truthy(thumb);
    object width = attr(attr(container, "relative_rect"_n), "width"_n);
    object height = attr(self, "list_item_height"_n);
    object manager = attr(self, "ui_manager"_n);
    StateButtonBox box = state_button_box(self);
    object state_x = state_button_x(width, box);
    object state_top = top + box.offset;
    object thumb_width = thumb_w, thumb_height = thumb_h;
    if (has_thumb) std::tie(thumb_width, thumb_height) = picture_box(self, thumb_w, thumb_h, state_x);
    object text_x = text_button_x(has_thumb ? thumb_width : object());

    // As wide as the whole container, so it runs under the state button;
    // only the container's area shows.
    object text_button = row_text_button(self, kept.text_button, object_id_text(get_item(row, "object_id"_n)),
                                         label_text(get_item(row, "text"_n)), text_x, top, height);
    set_item(row, "button_element"_n, text_button);
    object image = has_thumb ? row_thumbnail(self, kept.pool, thumb, thumbnail_top(top, height, thumb_height),
                                             thumb_width, thumb_height)
                             : object(py::none());
    set_item(row, "image_element"_n, image);

    object state_button;
    if (kept.state_button) {
        state_button = borrow(kept.state_button);
        place_row_element(state_button, state_x, state_top, box.width, box.height);
    } else {
        state_button = call("UIButton"_g, {},
                            {{"relative_rect"_n, rect(state_x, state_top, box.width, box.height)},
                             {"text"_n, label_text(get_item(row, "button_state"_n))},
                             {"manager"_n, manager},
                             {"container"_n, container},
                             {"starting_height"_n, py::int_(5)},
                             {"object_id"_n, state_button_id(get_item(row, "object_id"_n))}});
    }
    set_item(row, "action_button"_n, state_button);
    set_item(row, "button_x"_n, text_x);
    set_item(row, "action_button_x"_n, state_x);
    if (with_selection && truthy(get_item(row, "selected"_n))) call_method(text_button, "select"_n);
}

// Kills a built row's three widgets.
void unbuild_row(handle row) {
    call_method(get_item(row, "button_element"_n), "kill"_n);
    set_item(row, "button_element"_n, py::none());
    if (contains(row, "image_element"_n) && truthy(get_item(row, "image_element"_n))) {
        call_method(get_item(row, "image_element"_n), "kill"_n);
        set_item(row, "image_element"_n, py::none());
    }
    call_method(get_item(row, "action_button"_n), "kill"_n);
    set_item(row, "action_button"_n, py::none());
}

void init(handle self, handle relative_rect, handle manager, handle container, handle object_id,
          handle current_directory, handle thumb_by_id, handle scale) {
    set(self, "current_directory"_n, current_directory);
    set(self, "thumb_by_id"_n, thumb_by_id);
    set(self, "scale"_n, scale);
    call_method(druv::super(self), "__init__"_n, {},
                {{"relative_rect"_n, relative_rect},
                 {"item_list"_n, py::list()},
                 {"manager"_n, manager},
                 {"container"_n, container},
                 {"object_id"_n, object_id},
                 {"allow_multi_select"_n, py::bool_(false)}});
    set(self, "button_action"_n, py::none());
    set(self, "button_state_of"_n, py::none());
    set(self, "selected_item"_n, py::none());
    set(self, "list_item_height"_n, py::int_(60));
}

// The row dicts for `items`, all made before the list changes, so an
// invalid item (or a short state list) leaves the old rows as they were.
py::list make_rows(handle self, handle items, handle states, handle button_name) {
    object height = attr(self, "list_item_height"_n);
    bool labels_from_states = truthy(states);
    py::list rows;
    long index = 0;
    for (handle item : iterate(items)) {
        py::int_ i(index);
        object label = labels_from_states ? get_item(states, i) : borrow(button_name);
        object text, id;
        if (is_instance(item, "str"_g)) {
            text = borrow(item);
            id = py::str("#item_list_item");
        } else if (is_instance(item, "tuple"_g)) {
            text = get_item(item, py::int_(0));
            id = get_item(item, py::int_(1));
        } else {
            throw py::value_error("Invalid item list");
        }
        py::dict row;
        set_item(row, "text"_n, text);
        set_item(row, "button_element"_n, py::none());
        set_item(row, "selected"_n, py::bool_(false));
        set_item(row, "object_id"_n, id);
        set_item(row, "button_state"_n, label);
        set_item(row, "height"_n, i * height);
        call_method(rows, "append"_n, {row});
        ++index;
    }
    return rows;
}

void lay_out(handle self, handle rows, RowPool &pool, handle total);

// The rows' old widgets serve the new rows where they fit; the rest are
// killed.
void set_state_item_list(handle self, handle items, handle states, handle button_name) {
    py::list rows = make_rows(self, items, states, button_name);
    object item_list = attr(self, "item_list"_n);
    RowPool pool(self, item_list);
    set(self, "_raw_item_list"_n, items);
    new_thumbnail_listing(self);
    call_method(item_list, "clear"_n);
    call_method(item_list, "extend"_n, {rows});

    object total = attr(self, "list_item_height"_n) * py::len(rows);
    lay_out(self, rows, pool, total);
}

// The scroll bar, the row container and the first screen of rows; a row
// whose top equals the container's height still counts.
void lay_out(handle self, handle rows, RowPool &pool, handle total) {
    fit_list(self, total);
    object container = attr(self, "item_list_container"_n);
    if (container.is_none()) return;
    object bottom = attr(attr(container, "relative_rect"_n), "height"_n);
    object step = attr(self, "list_item_height"_n);
    std::vector<std::pair<object, object>> texts, labels;
    std::vector<object> tops;
    object top = py::int_(0);
    for (handle row : iterate(rows)) {
        if (!(top <= bottom)) break;
        object id = get_item(row, "object_id"_n);
        texts.emplace_back(object_id_text(id), label_text(get_item(row, "text"_n)));
        labels.emplace_back(state_button_id(id), label_text(get_item(row, "button_state"_n)));
        tops.push_back(top);
        top = top + step;
    }
    std::vector<object> text_buttons = pool.buttons("button_element"_n, texts);
    std::vector<object> state_buttons = pool.buttons("action_button"_n, labels);
    for (std::size_t i = 0; i < tops.size(); ++i)
        build_row(self, get_item(rows, py::int_(static_cast<Py_ssize_t>(i))), container, tops[i], false,
                  {text_buttons[i], state_buttons[i], &pool});
    pool.finish(container, rows, {"button_element"_n, "image_element"_n, "action_button"_n});
}

// The picture file a row shows, or a null object for a row without one.
object thumb_path(handle self, handle item) {
    if (!truthy(attr(self, "thumb_by_id"_n))) return object();
    object stem = file_stem(get_item(item, "object_id"_n));
    if (!stem) return object();
    return list_picture(self, stem + ".png");
}

// (surface, width, height) of the row's thumbnail, or three Nones. Pictures
// not cached yet are made on the frame while the frame's allowance lasts,
// the others off it, as the file dialogs' list makes them.
object get_item_thumb(handle self, handle item) {
    object path = thumb_path(self, item);
    if (!path) return tuple_of({py::none(), py::none(), py::none()});
    object thumb = list_thumbnail(self, path);
    if (!truthy(unpack<3>(thumb)[0])) return tuple_of({py::none(), py::none(), py::none()});
    return thumb;
}

// A built row without a picture gets the one now in the cache: the picture
// is added and the name moved right of it, where a build would put them; the
// row's other widgets stay. Pictures for a whole listing arrive in a few
// frames, and building all their rows again would cost each of those frames
// what the listing cost.
void add_picture(handle self, handle row, handle container) {
    auto [thumb, thumb_w, thumb_h] = unpack<3>(call_method(self, "get_item_thumb"_n, {row}));
    if (!truthy(thumb)) return;
    object button = get_item(row, "button_element"_n);
    object top = attr(attr(button, "relative_rect"_n), "y"_n);
    object state_x = state_button_x(attr(attr(container, "relative_rect"_n), "width"_n), state_button_box(self));
    auto [thumb_width, thumb_height] = picture_box(self, thumb_w, thumb_h, state_x);
    object image =
        row_thumbnail(self, nullptr, thumb, thumbnail_top(top, attr(self, "list_item_height"_n), thumb_height),
                      thumb_width, thumb_height);
    set_item(row, "image_element"_n, image);
    object text_x = text_button_x(thumb_width);
    call_method(button, "set_relative_position"_n, {tuple_of({text_x, top})});
    set_item(row, "button_x"_n, text_x);
}

// The built rows whose picture was made off the frame since the last frame
// show it: a row without one gets it added, a row that shows another is
// built again where it stands.
void show_delivered(handle self, handle container) {
    object arrived = delivered_thumbnails(self);
    if (py::len(arrived) == 0 || container.is_none()) return;
    object height = attr(self, "list_item_height"_n);
    for (handle row : iterate(attr(self, "item_list"_n))) {
        object button = get_item(row, "button_element"_n);
        if (button.is_none()) continue;
        object path = thumb_path(self, row);
        if (!path || !contains(arrived, tuple_of({path, height}))) continue;
        if (!truthy(call_method(row, "get"_n, {"image_element"_n}))) {
            add_picture(self, row, container);
            continue;
        }
        object top = attr(attr(button, "relative_rect"_n), "y"_n);
        unbuild_row(row);
        build_row(self, row, container, top, true);
    }
}

void scroll_rows(handle self, handle container, handle offset, handle above, handle bottom, handle state_offset);

// Shows the pictures made off the frame, and lays the rows out in frames in
// which the scroll bar moved: rows from one row height above the container's
// top to its bottom edge are built or moved, the others lose their widgets.
// A row's top comes from its index.
void update(handle self, handle time_delta) {
    object container = attr(self, "item_list_container"_n);
    show_delivered(self, container);
    object bar = attr(self, "scroll_bar"_n);
    if (container.is_none() || bar.is_none() || !truthy(call_method(bar, "check_has_moved_recently"_n))) return;
    object offset = attr(bar, "start_percentage"_n) * attr(self, "total_height_of_list"_n);
    object lowest = attr(self, "lowest_list_pos"_n);
    if (lowest < offset) offset = lowest;

    object height = attr(self, "list_item_height"_n);
    object above = 0 - height;
    object bottom = attr(attr(container, "relative_rect"_n), "height"_n);
    object state_offset = state_button_box(self).offset;
    scroll_rows(self, container, offset, above, bottom, state_offset);
}

// Builds, moves or kills every row for the scroll offset `offset`.
void scroll_rows(handle self, handle container, handle offset, handle above, handle bottom, handle state_offset) {
    object height = attr(self, "list_item_height"_n);
    long index = 0;
    for (handle row : iterate(attr(self, "item_list"_n))) {
        object top = op::trunc(index * height - offset);
        ++index;
        bool built = !object(get_item(row, "button_element"_n)).is_none();
        if (above <= top && top <= bottom) {
            if (!built) {
                build_row(self, row, container, top, true);
                continue;
            }
            call_method(get_item(row, "button_element"_n), "set_relative_position"_n,
                        {tuple_of({get_item(row, "button_x"_n), top})});
            call_method(get_item(row, "action_button"_n), "set_relative_position"_n,
                        {tuple_of({get_item(row, "action_button_x"_n), top + state_offset})});
            object image = call_method(row, "get"_n, {"image_element"_n});
            if (truthy(image)) {
                object image_top = thumbnail_top(top, height, attr(attr(image, "relative_rect"_n), "height"_n));
                call_method(image, "set_relative_position"_n, {tuple_of({py::int_(10), image_top})});
            }
        } else if (built) {
            unbuild_row(row);
        }
    }
}

// The base list handles the text buttons first (selection, double clicks);
// a state-button press then asks the owner for the row's next label. A text
// field the user changed may change what the owner's rows read (a name
// written into it, or deleted from it): the rows follow it.
object process_event(handle self, handle event) {
    object handled = call_method(druv::super(self), "process_event"_n, {event});
    if (attr(event, "type"_n) == attr(import_module("pygame_gui"), "UI_TEXT_ENTRY_CHANGED"_n)) {
        follow_states(self);
        return handled;
    }
    if (!is_ui_user_event(event, "UI_BUTTON_PRESSED"_g)) return handled;
    object pressed = attr(event, "ui_element"_n);
    for (handle row : iterate(attr(self, "item_list"_n))) {
        if (!(call_method(row, "get"_n, {py::str("action_button")}) == pressed)) continue;
        object action = attr(self, "button_action"_n);
        // A press before the owner set its handler is ignored.
        if (action.is_none()) break;
        set(self, "selected_item"_n, row);
        object state = call(action, {get_item(row, "object_id"_n), get_item(row, "button_state"_n)});
        if (truthy(state)) {
            set_item(row, "button_state"_n, state);
            call_method(get_item(row, "action_button"_n), "set_text"_n, {label_text(state)});
        }
        break;
    }
    return handled;
}

}  // namespace

void follow_states(handle list) {
    object state_of = attr(list, "button_state_of"_n, py::none());
    if (state_of.is_none()) return;
    for (handle row : iterate(attr(list, "item_list"_n))) {
        object state = call(state_of, {get_item(row, "object_id"_n)});
        if (!truthy(state) || state == get_item(row, "button_state"_n)) continue;
        set_item(row, "button_state"_n, state);
        object button = call_method(row, "get"_n, {py::str("action_button")});
        if (truthy(button)) call_method(button, "set_text"_n, {label_text(state)});
    }
}

DRUV_ONCE void register_state_button_list(Namespace &ns) {
    // One object id, made now, serves every list built without one.
    object default_id = call(ns.get("ObjectID"), {py::str("#layer_list_panel"), py::none()});
    ns.make_class(
        "StateButtonList", tuple_of({ns.get("UISelectionList")}),
        {
            def<&init>("__init__",
                       {"self", "relative_rect", "manager", "container"_p = py::none(), "object_id"_p = default_id,
                        "current_directory"_p = py::none(), "thumb_by_id"_p = false, "scale"_p = 1}),
            def<&set_state_item_list>("set_state_item_list", {"self", "new_item_list", "state_list"_p = py::none(),
                                                              "button_name"_p = py::str("打开")}),
            def<&get_item_thumb>("get_item_thumb", {"self", "item"}),
            def<&update>("update", {"self", "time_delta"}),
            def<&process_event>("process_event", {"self", "event"}),
        },
        DOC);
}

}  // namespace druv::mix
