// The layout steps of pygame_gui's selection list, for the lists that lay
// out their own rows (IconSelectionList, StateButtonList): the scroll bar and
// the row container, as the base list makes them, and the row elements a
// refresh hands on from the old rows to the new ones.
#include "shared/forms.hpp"
#include "mix/framework/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>

namespace druv::mix {

using forms::rect;

constexpr long THUMBNAIL_X = 10;  // a row picture's left margin
constexpr long NAME_GAP = 10;     // between a row's picture and its name's button

static void fit_scroll_bar(handle self, handle total, handle visible, handle outer) {
    object bar = attr(self, "scroll_bar"_n);
    if (!(visible < total)) {
        if (!bar.is_none()) {
            call_method(bar, "kill"_n);
            set(self, "scroll_bar"_n, py::none());
        }
        set(self, "current_scroll_bar_width"_n, py::int_(0));
        return;
    }
    object bar_width = attr(self, "scroll_bar_width"_n);
    set(self, "current_scroll_bar_width"_n, bar_width);
    object shown = visible / (total < 1 ? object(py::int_(1)) : borrow(total));
    if (!bar.is_none()) {
        call_method(bar, "reset_scroll_position"_n);
        call_method(bar, "set_visible_percentage"_n, {shown});
        set(bar, "start_percentage"_n, py::int_(0));
        return;
    }
    bar = call("UIVerticalScrollBar"_g, {rect(0 - bar_width, py::int_(0), bar_width, visible)},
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
    object width = attr(outer_rect, "width"_n) - attr(self, "current_scroll_bar_width"_n);
    object height = attr(outer_rect, "height"_n);
    object rows = attr(self, "item_list_container"_n);
    if (!rows.is_none()) {
        if (!(attr(attr(rows, "relative_rect"_n), "width"_n) == width))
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
        set(self, "lowest_list_pos"_n, total - visible);
    }
    fit_scroll_bar(self, total, visible, outer);
    if (!outer.is_none()) fit_row_container(self, outer);
}

// -- handing row elements on --------------------------------------------------------------

void place_row_element(handle element, handle x, handle y, handle width, handle height) {
    object now = attr(element, "relative_rect"_n);
    if (!(attr(now, "width"_n) == width) || !(attr(now, "height"_n) == height))
        call_method(element, "set_dimensions"_n, {tuple_of({width, height})});
    if (!(attr(now, "x"_n) == x) || !(attr(now, "y"_n) == y))
        call_method(element, "set_relative_position"_n, {tuple_of({x, y})});
}

namespace {

// Under its text, a state the shape has drawn keeps the surface it had
// before the text went on, and drawing the state again makes those pixels
// anew while the shape keeps its size and theme (a resize or a theme change
// draws every state again). A new text is laid out and put on that surface:
// pygame_gui draws the whole state again for it, from its shape and through
// two copies of a surface as wide as the row, most of a relabel's time. The
// text goes on as pygame_gui puts it on (its own layout, colours and
// blend); the surface under it is added onto a new one, which keeps every
// pixel as it is, without the slow copy. False when the state has no such
// surface, for the shape's own path.
bool put_text_on(handle shape, handle state) {
    if (!truthy(attr(state, "generated"_n)) || attr(state, "text_surface"_n).is_none()) return false;
    object under = attr(state, "pre_text_surface"_n);
    object layout = attr(shape, "text_box_layout"_n);
    if (under.is_none() || layout.is_none()) return false;
    object size = call_method(under, "get_size"_n);
    if (!(size == tuple_of({attr(attr(shape, "containing_rect"_n), "width"_n),
                            attr(attr(shape, "containing_rect"_n), "height"_n)})))
        return false;
    object pygame = "pygame"_g;
    object theming = attr(shape, "theming"_n);
    object id = attr(state, "state_id"_n);
    object make = attr(pygame, "Surface"_n), alpha = attr(pygame, "SRCALPHA"_n);
    // a new surface is all zeros: nothing under the text, nothing added to
    object text_surface = call(make, {size, alpha, py::int_(32)});
    call_method(layout, "set_default_text_colour"_n, {get_item(theming, id + py::str("_text"))});
    call_method(layout, "set_default_text_shadow_colour"_n, {get_item(theming, id + py::str("_text_shadow"))});
    call_method(layout, "finalise_to_surf"_n, {text_surface});
    object surface = call(make, {size, alpha, py::int_(32)});
    object origin = tuple_of({py::int_(0), py::int_(0)});
    call_method(surface, "blit"_n, {under, origin}, {{"special_flags"_n, attr(pygame, "BLEND_RGBA_ADD"_n)}});
    call_method(surface, "blit"_n, {text_surface, origin},
                {{"special_flags"_n, attr(pygame, "BLEND_PREMULTIPLIED"_n)}});
    set(state, "text_surface"_n, text_surface);
    set(state, "surface"_n, surface);
    set(state, "has_fresh_surface"_n, py::bool_(true));
    return true;
}

// pygame_gui takes every text it is given for a translation key: a name from
// the disk or a service would show as whatever a translation file holds
// under it, and every name the translations miss costs a listing of their
// folders, on each row a scroll brings into view. A row's text is its name:
// it goes to the button's drawable shape as it is.
//
// The shape lays the text out and draws one state now, the others one a
// frame after; a row that a drag relabels at every frame would draw them
// all for nothing. A state the shape has not drawn is drawn when the
// button takes it (set_active_state), so the states the button does not
// show are marked undrawn instead, and the state it shows gets the new
// text now. A transition between two states blends both: then the shape
// keeps its own order.
void show_row_text(handle button, handle text) {
    set(button, "text"_n, text);
    object shape = attr(button, "drawable_shape"_n);
    if (shape.is_none()) return;
    object active = attr(shape, "active_state"_n);
    if (!attr(active, "transition"_n).is_none()) {
        call_method(shape, "set_text"_n, {text});
        return;
    }
    object theming = attr(shape, "theming"_n);
    set_item(theming, "text"_n, text);
    call_method(shape, "build_text_layout"_n);
    for (handle state : iterate(call_method(attr(shape, "states"_n), "values"_n)))
        if (!state.is(active)) set(state, "generated"_n, py::bool_(false));
    call_method(attr(shape, "states_to_redraw_queue"_n), "clear"_n);
    if (!put_text_on(shape, active)) call_method(shape, "redraw_state"_n, {attr(active, "state_id"_n)});
}

// The user has clicked it, or is pressing it: a press or double click of it
// may still wait in the event queue for the list.
bool touched(handle button) {
    return !attr(button, "last_click_button"_n, py::none()).is_none() || truthy(attr(button, "held"_n, py::none())) ||
           truthy(attr(button, "pressed"_n, py::none())) || truthy(attr(button, "pressed_event"_n, py::none()));
}

object last(handle list) { return get_item(list, py::int_(-1)); }

// A button handed on has no click for the next one to make a double click
// with: its last click was on the row it showed before (a folder of the
// same name the user has just left, or this row before a refresh). Its
// timer starts past the double-click time, as a new button's does. A press
// or a double click already posted stays posted.
void forget_last_click(handle button) {
    object manager = attr(button, "ui_manager"_n);
    set(button, "double_click_timer"_n, call_method(manager, "get_double_click_time"_n) + 1.0);
}

object own_object_id(handle element) { return last(attr(element, "object_ids"_n)); }

// The theme ids of `button` with its own object id `id` in place of `old`,
// made from the ids it has, or a null object where they cannot be. Each id
// joins the chosen ids of some levels with dots, and the order and number
// of the ids follow from which ids the levels have, never from their
// texts: only the ids whose last part is the button's own object id change,
// in place. That part is told by the text after the last dot, so no other
// id of the button's own level may read as `old` or hold a dot, and neither
// `old` nor `id` may hold one (the caller sees to that). Building them all
// again costs a refresh of forty rows more than a millisecond.
object with_own_id(handle button, handle old, handle id) {
    for (handle key : {"element_ids"_n, "class_ids"_n, "element_base_ids"_n}) {
        object ids = attr(button, key, py::none());
        if (!is_instance(ids, "list"_g) || py::len(ids) == 0) return object();
        object mine = last(ids);
        if (mine.is_none()) continue;
        if (!is_instance(mine, "str"_g) || mine == old || contains(mine, py::str("."))) return object();
    }
    object given = attr(button, "combined_element_ids"_n, py::none());
    if (!is_instance(given, "list"_g)) return object();
    object out = call("list"_g, {given});
    try {
        const std::string own(text_view(old));
        Py_ssize_t index = 0;
        for (handle each : iterate(given)) {
            if (!is_instance(each, "str"_g)) return object();
            std::string_view text = text_view(each);
            if (text.size() >= own.size() && text.substr(text.size() - own.size()) == own &&
                (text.size() == own.size() || text[text.size() - own.size() - 1] == '.')) {
                std::string changed(text.substr(0, text.size() - own.size()));
                set_item(out, py::int_(index), py::str(changed) + id);
            }
            ++index;
        }
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        return object();  // a text that is no UTF-8 (a lone surrogate): built the long way
    }
    return out;
}

}  // namespace

RowPool::RowPool(handle list, handle records)
    : list_(borrow(list)), old_(borrow<py::list>(call("list"_g, {records}))) {}

// A button takes another object id in place where nothing of the theme can
// tell the two apart: a theme entry is looked up by one of the element's
// theme ids, and those that differ between the ids all end in the object id
// itself, so the look-ups resolve alike unless the theme has an entry whose
// last part is one of them.
bool RowPool::takes_object_id(handle button, handle id) {
    object theme = call_method(attr(list_, "ui_manager"_n), "get_theme"_n);
    object old = own_object_id(button);
    if (!is_instance(old, "str"_g) || !is_instance(id, "str"_g) || py::len(id) == 0) return false;
    // a dot would make it two parts of the theme's keys
    if (contains(old, py::str(".")) || contains(id, py::str("."))) return false;
    if (!theme_builds_ids_as_pygame_gui_does(theme)) return false;
    if (!themed_ids_) {
        py::dict named;
        for (handle table : {"ui_element_colours"_n, "ui_element_fonts_info"_n, "ele_font_res"_n,
                             "ui_element_misc_data"_n, "ui_element_image_locs"_n, "ui_element_image_surfaces"_n})
            for (handle key : iterate(attr(theme, table)))
                if (is_instance(key, "str"_g))
                    set_item(named, last(call_method(key, "rpartition"_n, {py::str(".")})), py::none());
        themed_ids_ = named;
    }
    if (contains(*themed_ids_, old) || contains(*themed_ids_, id)) return false;

    object object_ids = call("list"_g, {attr(button, "object_ids"_n)});
    set_item(object_ids, py::int_(-1), id);
    object combined = with_own_id(button, old, id);
    if (!combined)
        combined = quick_theme_ids(theme, attr(button, "element_base_ids"_n), attr(button, "element_ids"_n),
                                   attr(button, "class_ids"_n), object_ids);
    set(button, "object_ids"_n, object_ids);
    set(button, "combined_element_ids"_n, combined);
    set(button, "most_specific_combined_id"_n, get_item(combined, py::int_(0)));
    return true;
}

// Four passes, so a row finds the button that showed it before ahead of a
// row that would only reuse it: the same id and text (any button); a
// button with a click on it, to the one row its id names (the row the user
// pressed, now with another label: its press, still on its way, is that
// row's); the same id (untouched ones); then any untouched button the row's
// id can be given.
std::vector<object> RowPool::buttons(handle key, const std::vector<std::pair<object, object>> &wants) {
    struct Old {
        object button;
        bool touched;
        bool taken = false;
    };
    std::vector<Old> pool;
    for (handle record : iterate(old_)) {
        object button = call_method(record, "get"_n, {key});
        if (button.is_none() || !truthy(call_method(button, "alive"_n))) continue;
        bool held = touched(button);
        pool.push_back({std::move(button), held});
    }
    std::vector<object> out(wants.size());
    auto pass = [&](auto fits) {
        for (std::size_t i = 0; i < wants.size() && !pool.empty(); ++i) {
            if (out[i]) continue;
            for (Old &old : pool) {
                if (old.taken || !fits(old, wants[i])) continue;
                old.taken = true;
                out[i] = old.button;
                break;
            }
        }
    };
    pass([](Old &old, auto &want) {
        return own_object_id(old.button) == want.first && attr(old.button, "text"_n) == want.second;
    });
    // an id that names one wanted row and one old button is that row's own
    auto named_once = [&](handle id) {
        std::size_t rows = 0, buttons = 0;
        for (const auto &want : wants) rows += want.first == id ? 1 : 0;
        for (const Old &old : pool) buttons += own_object_id(old.button) == id ? 1 : 0;
        return rows == 1 && buttons == 1;
    };
    pass([&](Old &old, auto &want) {
        return old.touched && own_object_id(old.button) == want.first && named_once(want.first);
    });
    pass([](Old &old, auto &want) { return !old.touched && own_object_id(old.button) == want.first; });
    pass([&](Old &old, auto &want) { return !old.touched && takes_object_id(old.button, want.first); });
    for (std::size_t i = 0; i < wants.size(); ++i) {
        if (!out[i]) continue;
        if (!(attr(out[i], "text"_n) == wants[i].second)) show_row_text(out[i], wants[i].second);
        // a new row is unselected
        if (truthy(attr(out[i], "is_selected"_n))) call_method(out[i], "unselect"_n);
        forget_last_click(out[i]);
    }
    return out;
}

// An image already at the row's place and size is taken first, then one of
// the size, then any. A picture of another size goes in at the old size,
// then the image is resized, which scales it back from the picture itself:
// the pixels a new image of that size would show.
object RowPool::image(handle surface, handle x, handle y, handle width, handle height) {
    if (!images_read_) {
        images_read_ = true;
        for (handle record : iterate(old_)) {
            object image = call_method(record, "get"_n, {"image_element"_n});
            if (truthy(image) && truthy(call_method(image, "alive"_n))) images_.push_back(std::move(image));
        }
    }
    if (images_.empty()) return object();
    auto sized = [&](const object &image) {
        object rect = attr(image, "relative_rect"_n);
        return attr(rect, "width"_n) == width && attr(rect, "height"_n) == height;
    };
    auto placed = [&](const object &image) {
        object rect = attr(image, "relative_rect"_n);
        return sized(image) && attr(rect, "x"_n) == x && attr(rect, "y"_n) == y;
    };
    auto it = std::find_if(images_.begin(), images_.end(), placed);
    if (it == images_.end()) it = std::find_if(images_.begin(), images_.end(), sized);
    bool same_size = it != images_.end();
    if (!same_size) it = images_.begin();
    object image = std::move(*it);
    images_.erase(it);
    call_method(image, "set_image"_n, {surface});
    if (!same_size) call_method(image, "set_dimensions"_n, {tuple_of({width, height})});
    return image;
}

void RowPool::finish(handle container, handle records, std::initializer_list<handle> keys) {
    std::unordered_set<PyObject *> kept;
    for (handle record : iterate(records))
        for (handle key : keys) {
            object element = call_method(record, "get"_n, {key});
            if (!element.is_none()) kept.insert(element.ptr());
        }
    for (handle element : iterate(call("list"_g, {attr(container, "elements"_n)})))
        if (!kept.count(element.ptr())) call_method(element, "kill"_n);
}

// -- the elements of one row -----------------------------------------------------------------

object row_text_button(handle list, handle kept, handle id, handle text, handle x, handle y, handle height) {
    object container = attr(list, "item_list_container"_n);
    object width = attr(attr(container, "relative_rect"_n), "width"_n);
    if (kept) {
        object button = borrow(kept);
        set(button, "allow_double_clicks"_n, attr(list, "allow_double_clicks"_n));
        place_row_element(button, x, y, width, height);
        return button;
    }
    object object_id = call("ObjectID"_g, {}, {{"object_id"_n, id}, {"class_id"_n, py::str("@selection_list_item")}});
    object button = call("UIButton"_g, {},
                         {{"relative_rect"_n, rect(x, y, width, height)},
                          {"text"_n, py::str("")},
                          {"manager"_n, attr(list, "ui_manager"_n)},
                          {"parent_element"_n, list},
                          {"container"_n, container},
                          {"object_id"_n, object_id},
                          {"allow_double_clicks"_n, attr(list, "allow_double_clicks"_n)},
                          {"anchors"_n, anchors("left", "right", "top", "top")}});
    show_row_text(button, text);
    call_method(list, "join_focus_sets"_n, {button});
    return button;
}

object row_thumbnail(handle list, RowPool *pool, handle surface, handle y, handle width, handle height) {
    py::int_ x(THUMBNAIL_X);
    object image = pool ? pool->image(surface, x, y, width, height) : object();
    if (image) {
        place_row_element(image, x, y, width, height);
        return image;
    }
    return call("UIImage"_g, {},
                {{"relative_rect"_n, rect(x, y, width, height)},
                 {"image_surface"_n, surface},
                 {"container"_n, attr(list, "item_list_container"_n)},
                 {"parent_element"_n, list},
                 {"manager"_n, attr(list, "ui_manager"_n)}});
}

std::pair<object, object> thumbnail_size(handle width, handle height, handle row_height, handle room_end) {
    double w = to_double(width), h = to_double(height);
    double room_w = std::floor((to_double(room_end) - THUMBNAIL_X - NAME_GAP) / 2), room_h = to_double(row_height);
    if (!(w > 0 && h > 0) || (w <= room_w && h <= room_h)) return {borrow(width), borrow(height)};
    double scale = std::min(room_w / w, room_h / h);
    // the side that meets the room's edge lands on it, not a pixel short
    auto pixels = [scale](double v) {
        return py::int_(static_cast<long long>(std::max(1.0, std::floor(v * scale + 1e-9))));
    };
    return {pixels(w), pixels(h)};
}

object thumbnail_top(handle top, handle row_height, handle height) {
    if (height == row_height) return borrow(top);
    return top + floordiv(row_height - height, 2);
}

}  // namespace druv::mix
