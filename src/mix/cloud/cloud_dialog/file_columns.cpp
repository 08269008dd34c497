// CloudDialog's lists: a category reply fills the category list and loads
// one category, a file reply is spread over the columns, and the columns'
// double clicks and state buttons report the file to the host.
//
// The dialog has three display modes, decided afresh at every call: player
// mode (a library of players), movie mode (bound to a movie: rows are
// materials to download and insert) and plain mode.
#include "mix/cloud/cloud_dialog/members.hpp"

namespace druv::mix::cloud_dialog {
namespace {

enum class Mode { player, movie, plain };

Mode mode(handle self) {
    if (truthy(attr(self, "is_player"_n))) return Mode::player;
    if (truthy(attr(self, "movie_id"_n))) return Mode::movie;
    return Mode::plain;
}

// A record's optional field: None when the service left it out.
object value_of(handle record, const char *key) { return call_method(record, "get"_n, {py::str(key)}); }

// The state label of one row. A text row (the `text` of set_file_list) has
// no record to read and gets the action text; in plain mode so does every
// record whose asset no batch is fetching.
object state_label(handle self, handle record, Mode m) {
    if (is_instance(record, "str"_g)) return attr(self, "action_button_text"_n);
    if (m == Mode::plain)
        return downloading(self, get_item(record, "id"_n)) ? object(py::str(DOWNLOADING_TEXT))
                                                           : attr(self, "action_button_text"_n);
    if (m == Mode::player) return py::str(truthy(value_of(record, "element")) ? "定制动作" : "配置形象");
    if (!truthy(value_of(record, "file"))) return py::str("拉取图片");
    object preview = preview_path(self, get_item(record, "id"_n));
    return py::str(preview && exists(preview) ? "插入图层" : DOWNLOADING_TEXT);
}

bool any_downloading(handle self, handle records) {
    if (!truthy(attr(self, "_downloads"_n, py::none()))) return false;
    for (handle record : iterate(records))
        if (!is_instance(record, "str"_g) && downloading(self, get_item(record, "id"_n))) return true;
    return false;
}

// A dialog made by a subclass that skipped our constructor has no line.
void show_loading_line(handle self, bool on) {
    object line = attr(self, "_loading_line"_n, py::none());
    if (line.is_none() || truthy(attr(line, "visible"_n)) == on) return;
    call_method(line, on ? "show"_n : "hide"_n);
}

}  // namespace

bool exists(handle path) { return truthy(call_method(attr("os"_g, "path"_n), "exists"_n, {path})); }

object preview_path(handle self, handle id) {
    object stem = file_stem(id);
    if (!stem) return object();
    return call(attr(attr("os"_g, "path"_n), "join"_n), {attr(self, "current_directory"_n), stem + ".png"});
}

// Rows the lists cannot show are left out here too: the host may hand its
// own data in.
void refresh_data(handle self, handle given) {
    object data = is_instance(given, "list"_g) ? listed_records(given, py::str("refresh_data")) : borrow(given);
    if (!truthy(attr(self, "has_category"_n))) {
        set(self, "file_list"_n, data);
        call_method(self, "set_file_list"_n);
        return;
    }
    call("print"_g, {py::str("data"), data});
    call_method(self, "set_categories"_n, {data});
    if (!truthy(data)) return;
    // The current category stays picked while the reply still holds it.
    object current = attr(self, "current_category_id"_n);
    bool kept = false;
    if (truthy(current))
        for (handle record : iterate(data))
            if (get_item(record, "id"_n) == current) {
                kept = true;
                break;
            }
    if (!kept) {
        current = get_item(get_item(data, py::int_(0)), "id"_n);
        set(self, "current_category_id"_n, current);
    }
    call_method(self, "select_category"_n, {current});
}

// The list's rows carry each id as text (pygame_gui builds widget ids from
// them, and the service's ids are numbers); a pick maps it back to the
// category's own id. The names are the service's, made fit to draw.
void set_categories(handle self, handle categories) {
    set(self, "categories"_n, categories);
    py::list rows;
    for (handle row : iterate(call_method(self, "dict_list_to_tuple_list"_n, {categories}))) {
        if (is_instance(row, "tuple"_g)) {
            auto pair = unpack<2>(row);
            call_method(rows, "append"_n, {tuple_of({widget_text(pair[0]), object_id_text(pair[1])})});
        } else {
            call_method(rows, "append"_n, {widget_text(row)});
        }
    }
    call_method(attr(self, "category_list"_n), "set_item_list"_n, {rows});
}

// Until its files arrive the columns show the loading line, not the rows
// of another category under this one's highlight.
void select_category(handle self, handle selected_id) {
    set(self, "current_category_id"_n, selected_id);
    start_category_load(self, selected_id);
    set(self, "_category_loading"_n, py::bool_(true));
    call_method(self, "set_file_list"_n);
}

void end_category_load(handle self) {
    set(self, "_category_loading"_n, py::bool_(false));
    call_method(self, "set_file_list"_n);
}

void highlight_category(handle self, handle id) {
    object list = attr(self, "category_list"_n);
    if (!truthy(list)) return;
    object row_id = id.is_none() ? object() : object_id_text(id);
    for (handle row : iterate(attr(list, "item_list"_n))) {
        const bool on = row_id && get_item(row, "object_id"_n) == row_id;
        set_item(row, "selected"_n, py::bool_(on));
        object button = get_item(row, "button_element"_n);
        if (button.is_none()) continue;
        if (on) call_method(button, "select"_n);
        else call_method(button, "unselect"_n);
    }
}

object category_name(handle self, handle id) {
    if (!id.is_none())
        for (handle category : iterate(attr(self, "categories"_n)))
            if (is_instance(category, "dict"_g) && value_of(category, "id") == id) return value_of(category, "name");
    return py::none();
}

void back_to_shown_category(handle self) {
    object shown = attr(self, "_shown_category_id"_n, py::none());
    object name = category_name(self, shown);
    set(self, "current_category_id"_n, shown);
    set(self, "current_category"_n, name);
    highlight_category(self, shown);
}

namespace {

object picked_category_id(handle self, handle row_id) {
    for (handle category : iterate(attr(self, "categories"_n))) {
        if (is_instance(category, "str"_g)) continue;
        object id = get_item(category, "id"_n);
        if (object_id_text(id) == row_id) return id;
    }
    return borrow(row_id);
}

}  // namespace

object process_event(handle self, handle event) {
    bool handled = truthy(call_method(druv::super(self), "process_event"_n, {event}));
    call_method(self, "_process_event_queue"_n);

    object type = attr(event, "type"_n);
    object element = attr(event, "ui_element"_n, py::none());
    object categories = attr(self, "category_list"_n);
    if (type == "UI_SELECTION_LIST_NEW_SELECTION"_g && truthy(categories) && element == categories) {
        object selection =
            call_method(element, "get_single_selection"_n, {}, {{"include_object_id"_n, py::bool_(true)}});
        if (truthy(selection)) {
            auto pair = unpack<2>(selection);
            object id = picked_category_id(self, pair[1]);
            set(self, "current_category_id"_n, id);
            set(self, "current_category"_n, pair[0]);
            call_method(self, "select_category"_n, {id});
            handled = true;
        }
    }
    if (type == "UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION"_g) {
        for (handle column : iterate(attr(self, "file_selection_lists"_n))) {
            if (!(element == column)) continue;
            object selection =
                call_method(element, "get_single_selection"_n, {}, {{"include_object_id"_n, py::bool_(true)}});
            if (!truthy(selection)) continue;
            auto pair = unpack<2>(selection);
            object callback = attr(self, "item_double_click_event"_n);
            if (truthy(callback)) call(callback, {pair[0], pair[1]});
            handled = true;
            break;
        }
    }
    return py::bool_(handled);
}

// The source rows go to the columns in contiguous runs, in order: each
// column takes N // n of them and the first N % n columns one more. The
// runs are cut at the end of the source as a slice would be: with column_num
// lowered after construction there are more columns than n, and their runs
// lie past the last row. While the current category's files are on their
// way the columns are empty and the first shows the loading line instead.
void set_file_list(handle self, handle text, handle from_search) {
    if (!truthy(from_search)) set(self, "current_file_list"_n, attr(self, "file_list"_n));
    object columns = attr(self, "file_selection_lists"_n);
    if (!truthy(columns)) return;
    object source = py::list();
    const bool loading = !truthy(text) && truthy(attr(self, "_category_loading"_n, py::bool_(false)));
    if (truthy(text)) {
        call_method(source, "append"_n, {text});
    } else if (!loading) {
        object list = attr(self, "file_list"_n);
        if (truthy(list)) source = call("list"_g, {list});
    }
    show_loading_line(self, loading);
    const long long total = static_cast<long long>(py::len(source));
    object count = attr(self, "column_num"_n);
    const long long n = to_int(count);
    // Through Python's division: no columns is a ZeroDivisionError.
    const long long each = to_int(floordiv(total, count));
    const long long extra = total - each * n;
    const Mode m = mode(self);
    long long start = 0, index = 0;
    for (handle column : iterate(columns)) {
        const long long size = each + (index < extra ? 1 : 0);
        py::list run;
        for (long long k = start; k < start + size && k < total; ++k)
            call_method(run, "append"_n, {get_item(source, py::int_(k))});
        object rows = call_method(self, "dict_list_to_tuple_list"_n, {run});
        if (m == Mode::plain && !any_downloading(self, run)) {
            call_method(column, "set_state_item_list"_n, {rows},
                        {{"button_name"_n, attr(self, "action_button_text"_n)}});
        } else {
            py::list labels;
            for (handle record : iterate(run)) call_method(labels, "append"_n, {state_label(self, record, m)});
            call_method(column, "set_state_item_list"_n, {rows, labels});
        }
        start += size;
        ++index;
    }
}

object dict_list_to_tuple_list(handle self, handle dict_list) {
    py::list rows;
    for (handle record : iterate(dict_list)) {
        if (is_instance(record, "str"_g)) call_method(rows, "append"_n, {record});
        else call_method(rows, "append"_n, {tuple_of({get_item(record, "name"_n), get_item(record, "id"_n)})});
    }
    return rows;
}

object get_element_data_by_id(handle self, handle id) {
    for (handle record : iterate(attr(self, "file_list"_n)))
        if (get_item(record, "id"_n) == id) return borrow(record);
    return py::none();
}

object current_file(handle self) {
    for (handle column : iterate(attr(self, "file_selection_lists"_n))) {
        object row = attr(column, "selected_item"_n);
        if (!truthy(row)) continue;
        object id = get_item(row, "object_id"_n);
        for (handle record : iterate(attr(self, "file_list"_n)))
            if (get_item(record, "id"_n) == id) return borrow(record);
    }
    return py::none();
}

void on_item_clicked(handle self, handle item_id, handle state) {
    const Mode m = mode(self);
    object callback = attr(self, "item_event"_n);
    for (handle record : iterate(attr(self, "file_list"_n))) {
        object id = get_item(record, "id"_n);
        if (!(id == item_id)) continue;
        if (m == Mode::player) {
            set(self, "current_player_id"_n, item_id);
            object element = value_of(record, "element");
            if (truthy(element)) call(callback, {get_item(element, "id"_n), get_item(record, "name"_n)});
            else call(callback, {py::none()});
        } else if (m == Mode::movie) {
            if (!truthy(value_of(record, "file"))) {
                call(callback, {py::none()});
                continue;
            }
            object preview = preview_path(self, id);
            if (preview && exists(preview)) call(callback, {preview, get_item(record, "name"_n)});
        } else {
            object preview = preview_path(self, id);
            call(callback,
                 {id, preview ? preview : object(py::none()), call_method(self, "get_element_data_by_id"_n, {id})});
        }
    }
}

}  // namespace druv::mix::cloud_dialog
