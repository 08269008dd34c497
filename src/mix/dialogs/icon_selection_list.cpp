// IconSelectionList: pygame_gui's selection list with 60-pixel rows, a
// thumbnail left of every row that names a picture in `current_directory`,
// and UI elements only for the rows in view. Rows are built, moved and killed
// as the scroll bar moves; their records (with the selection) stay. Large
// pictures' thumbnails are made off the frame and shown when they come.
#include "mix/dialogs/dialogs.hpp"
#include "shared/forms.hpp"
#include "mix/framework/widgets.hpp"
#include "mix/imaging/thumbnails.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace druv::mix {
namespace {

using forms::rect;

constexpr long ROW_HEIGHT = 60;

object none_triple() { return tuple_of({py::none(), py::none(), py::none()}); }

// -- the thumbnail of a row ------------------------------------------------------------

// The picture file a row names, or a null object for a row that gets no
// thumbnail: only regular files with a picture suffix (any letter case).
object thumb_path(handle self, handle record) {
    object name = truthy(attr(self, "thumb_by_id"_n)) ? op::str(get_item(record, "object_id"_n)) + py::str(".png")
                                                      : get_item(record, "text"_n);
    return list_picture(self, name);
}

// Pictures not cached yet are made on the frame while the frame's allowance
// lasts, the others off it (thumbnail_work.cpp).
object get_item_thumb(handle self, handle record) {
    object path = thumb_path(self, record);
    if (!path) return none_triple();
    return list_thumbnail(self, path);
}

// -- building one row --------------------------------------------------------------------

// A row's button spans the whole item container from `button_x`, so the
// container clips what reaches past its right edge. The layout sizes the
// image from the thumbnail; a row rebuilt while scrolling sizes it from the
// row height and the surface's aspect. Either size is fitted into the room
// the row keeps for pictures, so a wide picture (a caption strip) leaves
// its name in view. A layout hands in the button and the images that the
// rows it replaces leave (`kept`, `pool`), already showing this row's
// object id and text; they only move into place.
void build_row(handle self, handle record, handle top, bool scrolling, handle kept = handle(),
               RowPool *pool = nullptr) {
    auto [thumb, thumb_w, thumb_h] = unpack<3>(call_method(self, "get_item_thumb"_n, {record}));
    bool has_thumb = !thumb.is_none();
    object row_height = attr(self, "list_item_height"_n);
    object row_width = attr(attr(attr(self, "item_list_container"_n), "relative_rect"_n), "width"_n);
    object button_x = py::int_(0);
    if (has_thumb) button_x = thumbnail_size(thumb_w, thumb_h, row_height, row_width).first + py::int_(20);
    object button = row_text_button(self, kept, get_item(record, "object_id"_n), get_item(record, "text"_n), button_x,
                                    top, row_height);
    object image;
    if (has_thumb) {
        object w = thumb_w, h = thumb_h;
        if (scrolling) {
            h = row_height;
            w = row_height * call_method(thumb, "get_width"_n) / call_method(thumb, "get_height"_n);
        }
        std::tie(w, h) = thumbnail_size(w, h, row_height, row_width);
        image = row_thumbnail(self, pool, thumb, thumbnail_top(top, row_height, h), w, h);
    }
    if (scrolling && truthy(get_item(record, "selected"_n))) call_method(button, "select"_n);
    set_item(record, "button_element"_n, button);
    set_item(record, "image_element"_n, image ? image : object(py::none()));
    set_item(record, "button_x"_n, button_x);
}

// A row leaving the window hands its elements to `leaving` (as a record of
// their own) for the rows that come into it, and holds none itself; a
// picture it still waits for is no longer made for it.
void leave_row(handle self, handle record, handle leaving) {
    object button = get_item(record, "button_element"_n);
    object image = call_method(record, "get"_n, {"image_element"_n});
    if (button.is_none() && image.is_none()) return;
    if (object path = thumb_path(self, record)) leave_thumbnail(self, path);
    py::dict held;
    set_item(held, "button_element"_n, button);
    set_item(held, "image_element"_n, image);
    call_method(leaving, "append"_n, {held});
    set_item(record, "button_element"_n, py::none());
    set_item(record, "image_element"_n, py::none());
}

void kill_row(handle record) {
    object button = get_item(record, "button_element"_n);
    if (!button.is_none()) {
        call_method(button, "kill"_n);
        set_item(record, "button_element"_n, py::none());
    }
    object image = call_method(record, "get"_n, {"image_element"_n});
    if (!image.is_none()) {
        call_method(image, "kill"_n);
        set_item(record, "image_element"_n, py::none());
    }
}

// Rows [first, last) may hold elements, placed for the scroll offset
// `offset`; every other row holds none. The scroll step then only visits the
// rows around the old and the new window.
void remember_built(handle self, Py_ssize_t first, Py_ssize_t last, double offset) {
    set(self, "_built_rows"_n, tuple_of({py::int_(first), py::int_(last), py::float_(offset)}));
}

// -- layout ----------------------------------------------------------------------------------

object make_record(handle text, handle object_id, handle top) {
    object record = py::dict();
    set_item(record, "text"_n, text);
    set_item(record, "button_element"_n, py::none());
    set_item(record, "selected"_n, py::bool_(false));
    set_item(record, "object_id"_n, object_id);
    set_item(record, "height"_n, top);
    return record;
}

void lay_out(handle self, handle records, RowPool &pool, handle total);

// Replaces every row: the records of all items, then elements for the rows
// from the top down to the first one that starts below the window. The
// rows' old elements serve the new rows where they fit; the rest are killed.
void set_item_list(handle self, handle new_items) {
    set(self, "_raw_item_list"_n, new_items);
    // pictures of the last listing no longer wait, and what the worker still
    // makes for it is not this listing's: this one asks again, failed ones too
    new_thumbnail_listing(self);
    object records = attr(self, "item_list"_n);
    RowPool pool(self, records);
    call_method(records, "clear"_n);
    remember_built(self, 0, 0, 0.0);
    object row_height = attr(self, "list_item_height"_n);
    object append = attr(records, "append"_n);
    py::str default_id("#item_list_item");
    Py_ssize_t index = 0;
    object str_type = "str"_g, tuple_type = "tuple"_g;
    for (handle item : iterate(new_items)) {
        object top = py::int_(index) * row_height;
        if (is_instance(item, str_type)) {
            call(append, {make_record(item, default_id, top)});
        } else if (is_instance(item, tuple_type)) {
            object text = get_item(item, py::int_(0));
            object id = get_item(item, py::int_(1));
            call(append, {make_record(text, id, top)});
        } else {
            raise("ValueError"_g, py::str("Invalid item list"));
        }
        ++index;
    }

    object total = row_height * py::int_(index);
    lay_out(self, records, pool, total);
}

// The scroll bar, the row container and the rows in view.
void lay_out(handle self, handle records, RowPool &pool, handle total) {
    fit_list(self, total);
    object container = attr(self, "item_list_container"_n);
    if (container.is_none()) return;
    object row_height = attr(self, "list_item_height"_n);
    object height = attr(attr(container, "relative_rect"_n), "height"_n);
    std::vector<std::pair<object, object>> wants;
    std::vector<object> tops;
    object y = py::int_(0);
    for (handle record : iterate(records)) {
        if (!(y <= height)) break;
        wants.emplace_back(get_item(record, "object_id"_n), get_item(record, "text"_n));
        tops.push_back(y);
        y = y + row_height;
    }
    std::vector<object> buttons = pool.buttons("button_element"_n, wants);
    for (std::size_t i = 0; i < wants.size(); ++i)
        build_row(self, get_item(records, py::int_(static_cast<Py_ssize_t>(i))), tops[i], false, buttons[i], &pool);
    pool.finish(container, records, {"button_element"_n, "image_element"_n});
    remember_built(self, 0, static_cast<Py_ssize_t>(wants.size()), 0.0);
}

// -- scrolling ----------------------------------------------------------------------------

// How far the rows are scrolled: the scroll bar's start fraction of the whole
// list, at most the lowest position. The bar's slider never gets shorter than
// a few pixels, so in a long folder its travel ends short of 1 − the visible
// fraction (and the fraction is rounded besides), and the plain product would
// leave the last rows out of reach; there the slider's position along its
// travel is stretched over the list instead. For a list whose slider has its
// true size both give the same offset.
double scroll_offset(handle self, handle bar) {
    double total = to_double(attr(self, "total_height_of_list"_n));
    double lowest = to_double(attr(self, "lowest_list_pos"_n));
    double offset = to_double(attr(bar, "start_percentage"_n)) * total;
    object slider = attr(bar, "sliding_button"_n, py::none());
    object position = attr(bar, "scroll_position"_n, py::none());
    if (!slider.is_none() && !position.is_none() && total > 0) {
        double top = to_double(attr(bar, "top_limit"_n));
        double travel =
            to_double(attr(bar, "bottom_limit"_n)) - to_double(attr(attr(slider, "relative_rect"_n), "height"_n)) - top;
        double track = to_double(attr(bar, "scrollable_height"_n));
        if (travel > 0 && track > 0 && travel / track < lowest / total)
            offset = (to_double(position) - top) / travel * lowest;
    }
    return std::min(offset, lowest);
}

void scroll_rows(handle self, handle records, Py_ssize_t first, Py_ssize_t last, double off, double row, double height,
                 handle leaving);

// The rows in view whose picture the worker has made since the last frame
// are built again where they stand, now with it, in their own elements: the
// button keeps what the user did to it (a first click of a double click).
void show_delivered(handle self) {
    object arrived = delivered_thumbnails(self);
    if (py::len(arrived) == 0) return;
    object records = attr(self, "item_list"_n);
    auto [first, last, offset] = unpack<3>(attr(self, "_built_rows"_n));
    Py_ssize_t n = static_cast<Py_ssize_t>(py::len(records));
    for (Py_ssize_t i = std::min<Py_ssize_t>(to_int(first), n); i < std::min<Py_ssize_t>(to_int(last), n); ++i) {
        object record = get_item(records, py::int_(i));
        object button = get_item(record, "button_element"_n);
        if (button.is_none()) continue;
        object path = thumb_path(self, record);
        if (!path || !contains(arrived, tuple_of({path, attr(self, "list_item_height"_n)}))) continue;
        object top = attr(attr(button, "relative_rect"_n), "y"_n);
        object image = call_method(record, "get"_n, {"image_element"_n});
        RowPool pool(self, tuple_of({record}));
        build_row(self, record, top, true, button, &pool);
        if (truthy(image) && !(call_method(record, "get"_n, {"image_element"_n}).is(image)))
            call_method(image, "kill"_n);
    }
}

// Only the rows whose top lies within one row height above the window down to
// its bottom edge keep elements; the others lose theirs. The rows that had
// elements before and those in view now are the only ones visited.
//
// Without a scroll bar nothing moves, with one exception: a list that grows
// (the dialog is resizable) until it needs no scroll bar loses the bar while
// its rows are still placed for the last window, scrolled and cut off at the
// old bottom edge. Those rows are laid out once more from the top.
void update(handle self, handle) {
    show_delivered(self);
    object container = attr(self, "item_list_container"_n);
    if (container.is_none()) return;
    object bar = attr(self, "scroll_bar"_n);
    if (!bar.is_none() && !truthy(call_method(bar, "check_has_moved_recently"_n))) return;
    object records = attr(self, "item_list"_n);
    Py_ssize_t n = static_cast<Py_ssize_t>(py::len(records));
    auto [built_first, built_last, built_offset] = unpack<3>(attr(self, "_built_rows"_n));
    double off = 0.0;
    if (bar.is_none()) {
        bool settled = to_int(built_first) == 0 && to_int(built_last) == n && to_double(built_offset) == 0.0;
        if (settled) return;
    } else {
        off = scroll_offset(self, bar);
    }
    double row = to_double(attr(self, "list_item_height"_n));
    double height = to_double(attr(attr(container, "relative_rect"_n), "height"_n));
    if (!(row > 0) || !std::isfinite(off) || !std::isfinite(height)) return;

    auto clamp = [n](double v) { return static_cast<Py_ssize_t>(std::clamp(v, 0.0, static_cast<double>(n))); };
    // a margin of one row on each side; the exact test below decides
    Py_ssize_t first = clamp(std::floor((off - row) / row) - 1);
    Py_ssize_t last = clamp(std::floor((off + height) / row) + 2);

    Py_ssize_t old_first = std::min(static_cast<Py_ssize_t>(to_int(built_first)), n);
    Py_ssize_t old_last = std::min(static_cast<Py_ssize_t>(to_int(built_last)), n);
    py::list leaving;
    for (Py_ssize_t i = old_first; i < old_last; ++i)
        if (i < first || i >= last) leave_row(self, get_item(records, py::int_(i)), leaving);

    scroll_rows(self, records, first, last, off, row, height, leaving);
    remember_built(self, first, last, off);
}

// Builds, moves or takes the elements from the rows [first, last) for the
// scroll offset `off`. A drag of the scroll bar brings a window of new rows
// at every frame, and pygame_gui spends most of a row's construction on its
// theme ids: the rows that come into view take the elements of those that
// left it (`leaving`) where they look as new ones would (RowPool), and the
// rest of those are killed.
void scroll_rows(handle self, handle records, Py_ssize_t first, Py_ssize_t last, double off, double row, double height,
                 handle leaving) {
    std::vector<std::pair<object, object>> wants;   // (object id, text) of each row to build
    std::vector<std::pair<object, object>> coming;  // (record, top) of each
    for (Py_ssize_t i = first; i < last; ++i) {
        object record = get_item(records, py::int_(i));
        // int(index × row height − offset), truncated toward zero
        double top = std::trunc(static_cast<double>(i) * row - off);
        if (-row <= top && top <= height) {
            py::int_ y(static_cast<long long>(top));
            object button = get_item(record, "button_element"_n);
            if (button.is_none()) {
                wants.emplace_back(get_item(record, "object_id"_n), get_item(record, "text"_n));
                coming.emplace_back(record, y);
                continue;
            }
            call_method(button, "set_relative_position"_n, {tuple_of({get_item(record, "button_x"_n), y})});
            object image = call_method(record, "get"_n, {"image_element"_n});
            if (truthy(image)) {
                object image_top = thumbnail_top(y, attr(self, "list_item_height"_n),
                                                 attr(attr(image, "relative_rect"_n), "height"_n));
                call_method(image, "set_relative_position"_n, {tuple_of({py::int_(10), image_top})});
            }
        } else {
            leave_row(self, record, leaving);
        }
    }
    if (coming.empty()) {
        for (handle held : iterate(leaving)) kill_row(held);
        return;
    }
    RowPool pool(self, leaving);
    std::vector<object> buttons = pool.buttons("button_element"_n, wants);
    for (std::size_t k = 0; k < coming.size(); ++k)
        build_row(self, coming[k].first, coming[k].second, true, buttons[k], &pool);
    pool.finish(attr(self, "item_list_container"_n),
                get_item(records, call("slice"_g, {py::int_(first), py::int_(last)})),
                {"button_element"_n, "image_element"_n});
}

// The base list lays its rows out inside its own constructor, at the theme's
// row height; the rows are 60 pixels whatever the theme says, so a theme that
// gives another height costs one more layout.
void init(handle self, handle relative_rect, handle item_list, handle manager, handle container, handle object_id,
          handle anchor_map, handle current_directory, handle thumb_by_id) {
    // before the base constructor: its first layout looks up thumbnails
    set(self, "current_directory"_n, current_directory);
    set(self, "thumb_by_id"_n, thumb_by_id);
    call_method(super(self), "__init__"_n, {},
                {{"relative_rect"_n, relative_rect},
                 {"item_list"_n, item_list},
                 {"manager"_n, manager},
                 {"container"_n, container},
                 {"object_id"_n, object_id},
                 {"anchors"_n, anchor_map}});
    py::int_ row_height(ROW_HEIGHT);
    bool laid_out_at_60 = attr(self, "list_item_height"_n) == row_height;
    set(self, "list_item_height"_n, row_height);
    if (!laid_out_at_60) call_method(self, "set_item_list"_n, {attr(self, "_raw_item_list"_n)});
}

}  // namespace

DRUV_ONCE void register_icon_selection_list(Namespace &ns) {
    object default_id = call(ns.get("ObjectID"), {}, {{"class_id"_n, py::str("@icon_selection_list")}});
    object cls = ns.make_class(
        "IconSelectionList", tuple_of({ns.get("UISelectionList")}),
        {
            def<&init>("__init__", {"self", "relative_rect", "item_list", "manager", "container"_p = py::none(),
                                    "object_id"_p = default_id, "anchors"_p = py::none(),
                                    "current_directory"_p = py::none(), "thumb_by_id"_p = false}),
            def<&set_item_list>("set_item_list", {"self", "new_item_list"}),
            def<&get_item_thumb>("get_item_thumb", {"self", "item"}),
            def<&update>("update", {"self", "time_delta"}),
        });
    object annotations = py::dict();
    set_item(annotations, "new_item_list"_n, py::str("List[str | Tuple[str, str]]"));
    set(attr(cls, "set_item_list"_n), "__annotations__"_n, annotations);
}

}  // namespace druv::mix
