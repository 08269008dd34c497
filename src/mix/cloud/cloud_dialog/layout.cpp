// CloudDialog's construction: the data model, then from top to bottom an
// optional back button, an optional row of one or two action buttons, and
// below them the category list on the left and the file columns beside it.
// Every margin and height is a multiple of the fit ratio f; widths follow
// from the panel's inner size.
#include <cmath>
#include <string>

#include "mix/cloud/cloud_dialog/members.hpp"
#include "shared/forms.hpp"

namespace druv::mix::cloud_dialog {
namespace {

object box(double x, double y, double width, double height) {
    return forms::rect(py::float_(x), py::float_(y), py::float_(width), py::float_(height));
}

object push_button(handle self, object relative_rect, handle text, handle command) {
    return call("UIButton"_g, {},
                {{"relative_rect"_n, relative_rect},
                 {"text"_n, text},
                 {"manager"_n, attr(self, "ui_manager"_n)},
                 {"container"_n, self},
                 {"command"_n, command},
                 {"object_id"_n, py::str("#push_button")}});
}

void set_model(handle self, handle rect, handle is_player, handle url, handle type, handle current_directory,
               handle result_callback, handle item_event, handle item_double_click_event, handle scale, handle movie_id,
               handle board, handle column_num) {
    set(self, "scale"_n, scale);
    set(self, "画板"_n, board);
    set(self, "movie_id"_n, movie_id);
    set(self, "result_callback"_n, result_callback);
    set(self, "is_player"_n, is_player);
    set(self, "item_event"_n, item_event);
    set(self, "item_double_click_event"_n, item_double_click_event);
    // The caller's own Rect: the layer picker is sized from it later.
    set(self, "relative_rect"_n, rect);
    set(self, "action_button_text"_n, py::str(""));
    set(self, "current_directory"_n, current_directory);
    set(self, "file_list"_n, py::list());
    set(self, "current_player_id"_n, py::none());
    set(self, "current_category_id"_n, py::none());
    set(self, "current_file_list"_n, py::list());
    set(self, "column_num"_n, column_num);
    set(self, "file_selection_lists"_n, py::list());
    set(self, "categories"_n, py::list());
    set(self, "current_category"_n, py::none());
    // the category whose files the columns show (None before the first)
    set(self, "_shown_category_id"_n, py::none());
    // whether the current category's files are still on their way
    set(self, "_category_loading"_n, py::bool_(false));
    // the number of the latest category pick (None before the first)
    set(self, "_category_pick"_n, py::none());
    // preview stem -> number of download batches that will fetch it
    set(self, "_downloads"_n, py::dict());
    set(self, "event_queue"_n, call(attr("queue"_g, "Queue"_n), {}));
    set(self, "url"_n, url);
    set(self, "type"_n, type);
    set(self, "layer_manager"_n, py::none());
    set(self, "change_pose"_n, py::bool_(false));
    set(self, "allow_existing_files_only"_n, py::bool_(false));
    set(self, "allow_picking_directories"_n, py::bool_(false));
    set(self, "delete_confirmation_dialog"_n, py::none());
    set(self, "current_file_path"_n, py::none());
    set(self, "search_key"_n, py::str(""));
}

// The line the first column shows while a category's files are on their
// way, in place of its rows, where the first row's name would start. It
// lies in the column's own frame, above the row container, so it is drawn
// over the emptied list and scrolls with nothing.
object loading_line(handle self, handle column) {
    object frame = attr(column, "list_and_scroll_bar_container"_n);
    object width = get_item(call_method(frame, "get_size"_n), py::int_(0));
    return call(
        "UILabel"_g, {},
        {{"relative_rect"_n, forms::rect(py::int_(10), py::int_(0), width - 20, attr(column, "list_item_height"_n))},
         {"text"_n, py::str(LOADING_TEXT)},
         {"manager"_n, attr(self, "ui_manager"_n)},
         {"container"_n, frame},
         {"anchors"_n, anchors("left", "right", "top", "top")},
         {"visible"_n, py::int_(0)}});
}

}  // namespace

void init(handle self, handle rect, handle manager, handle close_event, handle add_event, handle add_event2,
          handle add_text, handle add_text2, handle fit_ratio, handle column_num, handle starting_height,
          handle object_id, handle window, handle is_player, handle category, handle url, handle type,
          handle current_directory, handle result_callback, handle item_event, handle item_double_click_event,
          handle scale, handle movie_id, handle board) {
    call_method(druv::super(self), "__init__"_n, {rect},
                {{"manager"_n, manager}, {"object_id"_n, object_id}, {"starting_height"_n, starting_height}});
    set_model(self, rect, is_player, url, type, current_directory, result_callback, item_event, item_double_click_event,
              scale, movie_id, board, column_num);

    const double f = to_double(fit_ratio);
    auto size = unpack<2>(call_method(call_method(self, "get_container"_n), "get_size"_n));
    const double W = to_double(size[0]), H = to_double(size[1]);
    double y = 20 * f;

    if (truthy(window)) {
        set(self, "back_button"_n,
            push_button(self, box(20 * f, 20 * f, 150 * f, 50 * f), py::str("返回"), close_event));
        y += 50 * f + 20 * f;
    }
    if (truthy(add_text2)) {
        const double w = std::floor((W - 3 * 20 * f) / 2);
        set(self, "add_button"_n, push_button(self, box(20 * f, y, w, 40 * f), add_text, add_event));
        set(self, "add_button2"_n, push_button(self, box(40 * f + w, y, w, 40 * f), add_text2, add_event2));
        y += 40 * f + 10 * f;
    } else if (truthy(add_text)) {
        // W − 60f wide: the right margin is twice the left one.
        set(self, "add_button"_n, push_button(self, box(20 * f, y, W - 3 * 20 * f, 40 * f), add_text, add_event));
        y += 40 * f + 10 * f;
    }

    object key = attr("pygame"_g, "key"_n);
    call_method(key, "start_text_input"_n);
    call_method(key, "set_text_input_rect"_n, {attr(self, "rect"_n)});

    const double top = y, height = H - top;
    double start = 10 * f;
    if (truthy(category)) {
        const double width = 0.3 * W;
        set(self, "category_list"_n,
            call("UISelectionList"_g, {},
                 {{"relative_rect"_n, box(10 * f, top, width, height)},
                  {"item_list"_n, py::list()},
                  {"manager"_n, attr(self, "ui_manager"_n)},
                  {"container"_n, self},
                  {"object_id"_n, py::str("#category_list")},
                  {"anchors"_n, anchors("left", "left", "top", "bottom")}}));
        start = 10 * f + width + 10 * f;
    } else {
        set(self, "category_list"_n, py::none());
    }
    set(self, "has_category"_n, category);

    object count = attr(self, "column_num"_n);
    const long long n = to_int(count);
    const double gap = 10 * f;
    // Through Python's division: no columns is a ZeroDivisionError.
    const double column_width = to_double((W - start - 10 * f - (n - 1) * gap) / count);
    object columns = attr(self, "file_selection_lists"_n);
    object on_item_clicked = attr(self, "on_item_clicked"_n);
    for (long i = 0; i < n; ++i) {
        object column = call("StateButtonList"_g, {},
                             {{"relative_rect"_n, box(start + i * (column_width + gap), top, column_width, height)},
                              {"manager"_n, attr(self, "ui_manager"_n)},
                              {"container"_n, self},
                              {"object_id"_n, py::str("#file_display_list_" + std::to_string(i))},
                              {"current_directory"_n, current_directory},
                              {"thumb_by_id"_n, py::bool_(true)},
                              {"scale"_n, scale}});
        set(column, "allow_double_clicks"_n, py::bool_(true));
        set(column, "button_action"_n, on_item_clicked);
        call_method(columns, "append"_n, {column});
    }
    set(self, "_loading_line"_n, loading_line(self, get_item(columns, py::int_(0))));
    set(self, "handler"_n, call("ImageHandler"_g, {current_directory}));
}

void update(handle self, handle time_delta) {
    call_method(druv::super(self), "update"_n, {py::float_(to_double(time_delta))});
    process_event_queue(self);
}

}  // namespace druv::mix::cloud_dialog
