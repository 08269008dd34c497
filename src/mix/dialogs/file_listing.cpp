// The file dialogs' listing (folders first, then the files that pass the
// suffix and search filters, each group in the locale's order), the
// directory change, and the path validators.
#include "mix/dialogs/dialogs.hpp"
#include "mix/dialogs/file_dialog.hpp"

namespace druv::mix::file_dialog {
namespace {

// A name the file system gave as bytes that are not UTF-8 (Python's
// surrogate escapes) cannot be drawn: pygame's font refuses it, and one such
// row would stop the dialog from opening or listing the folder at all.
bool drawable(handle name) {
    try {
        call_method(name, "encode"_n, {py::str("utf-8")});
        return true;
    } catch (py::error_already_set &e) {
        if (!e.matches("UnicodeEncodeError"_g)) throw;
        return false;
    }
}

// Whether a folder entry is a regular file (or a link to one). An entry the
// test cannot look through (a link that loops, a target it may not see) is
// not, as Path.is_file says, instead of failing the whole folder.
bool regular_file(handle entry) {
    try {
        return truthy(call_method(entry, "is_file"_n));
    } catch (py::error_already_set &e) {
        if (!e.matches("OSError"_g)) throw;
        return false;
    }
}

// Rows of the folder `current_directory_path`. One pass over the folder's
// entries: an entry that is not a regular file (a folder, a link to one, a
// broken or looping link) is a folder row, filtered by the search key alone; a regular
// file is listed when its name ends with an allowed suffix in any letter
// case (".JPG" is a picture) and holds the search key. Names that cannot be
// drawn are left out, and said so once per folder.
object list_rows(handle self) {
    object search_key = attr(self, "search_key"_n);
    object lowered = py::list();
    for (handle suffix : iterate(attr(self, "allowed_suffixes"_n)))
        call_method(lowered, "append"_n, {call_method(suffix, "lower"_n)});
    object suffixes = call("tuple"_g, {lowered});

    object folders = py::list(), files = py::list(), hidden = py::list();
    object entries = call(attr("os"_g, "scandir"_n), {attr(self, "current_directory_path"_n)});
    with(entries, [&](handle iterator) {
        for (handle entry : iterate(iterator)) {
            object name = attr(entry, "name"_n);
            if (!drawable(name)) {
                call_method(hidden, "append"_n, {name});
            } else if (!regular_file(entry)) {
                call_method(folders, "append"_n, {name});
            } else if (truthy(call_method(call_method(name, "lower"_n), "endswith"_n, {suffixes})) &&
                       contains(name, search_key)) {
                call_method(files, "append"_n, {name});
            }
        }
    });
    // Said once per folder, not at every keystroke of the search line; the
    // list's text shows each name escaped (repr), which prints safely.
    object folder = attr(self, "current_directory_path"_n);
    if (py::len(hidden) > 0 && !(attr(self, "_unshown_names_of"_n, py::none()) == folder)) {
        report("无法显示的文件名，未列出：", op::str(hidden));
        set(self, "_unshown_names_of"_n, folder);
    }

    // strxfrm follows the locale the constructor set; without one the
    // names keep code-point order
    object key = truthy(attr(self, "_collate_by_locale"_n, py::bool_(true))) ? attr("locale"_g, "strxfrm"_n)
                                                                             : object(py::none());
    call_method(folders, "sort"_n, {}, {{"key"_n, key}});
    call_method(files, "sort"_n, {}, {{"key"_n, key}});
    object rows = py::list();
    py::str folder_id("#directory_list_item"), file_id("#file_list_item");
    for (handle name : iterate(folders))
        if (contains(name, search_key)) call_method(rows, "append"_n, {tuple_of({name, folder_id})});
    for (handle name : iterate(files)) call_method(rows, "append"_n, {tuple_of({name, file_id})});
    return rows;
}

// Any failure of the file system to list the folder: unreadable, gone, not a
// folder (Enter on "a file/x" in the path line lists "a file"), a name too long.
bool unlistable(const py::error_already_set &e) { return e.matches("OSError"_g); }

object is_file(handle path) { return call_method(path, "is_file"_n); }

}  // namespace

// A folder that cannot be listed (unreadable, gone, not a folder) falls back
// once to the last one listed. When that fails too there is nothing to show: the list is empty
// and the user is told why.
void update_current_file_list(handle self) {
    object rows;
    try {
        rows = list_rows(self);
    } catch (py::error_already_set &e) {
        if (!unlistable(e)) throw;
        set(self, "current_directory_path"_n, attr(self, "last_valid_directory_path"_n));
        try {
            rows = list_rows(self);
        } catch (py::error_already_set &again) {
            if (!unlistable(again)) throw;
            report("无法读取文件夹：", again.value());
            set(self, "current_file_list"_n, py::list());
            return;
        }
    }
    set(self, "current_file_list"_n, rows);
    set(self, "last_valid_directory_path"_n, attr(self, "current_directory_path"_n));
}

template <bool Save>
void refill_list(handle self) {
    object list = attr(self, "file_selection_list"_n);
    if constexpr (!Save) set(list, "current_directory"_n, attr(self, "current_directory_path"_n));
    call_method(list, "set_item_list"_n, {attr(self, "current_file_list"_n)});
}

template void refill_list<false>(handle);
template void refill_list<true>(handle);

// Enters `new_directory_path` (a folder; anything else is ignored) and
// carries the name being edited over into it.
template <bool Save>
void change_directory(handle self, handle new_directory_path) {
    if (!truthy(call_method(new_directory_path, "exists"_n)) || truthy(is_file(new_directory_path))) return;
    set(self, "current_directory_path"_n, op::str(call_method(new_directory_path, "resolve"_n)));
    call_method(self, "update_current_file_list"_n);
    refill_list<Save>(self);

    object line = attr(self, "file_path_text_line"_n);
    object delete_button = attr(self, "delete_button"_n);
    object file = attr(self, "current_file_path"_n);
    if (file.is_none() || truthy(attr(self, "allow_existing_files_only"_n))) {
        set(self, "current_file_path"_n, py::none());
        call_method(line, "set_text"_n, {attr(self, "current_directory_path"_n)});
        call_method(delete_button, "disable"_n);
        return;
    }
    // a folder that was itself the picked entry stays picked
    if (!(file == new_directory_path)) {
        file = call_method(new_directory_path / attr(file, "name"_n), "resolve"_n);
        set(self, "current_file_path"_n, file);
    }
    call_method(line, "set_text"_n, {op::str(file)});
    call_method(self, "_highlight_file_name_for_editing"_n);
    set_delete_enabled_for(self, file);
}

template void change_directory<false>(handle, handle);
template void change_directory<true>(handle, handle);

// -- validators --------------------------------------------------------------------------

bool validate_exists_and_of_allowed_type(handle path, handle allow_directories) {
    if (path.is_none()) return false;
    bool type_ok = truthy(is_file(path)) || (truthy(allow_directories) && truthy(call_method(path, "is_dir"_n)));
    bool exists = truthy(call_method(path, "exists"_n));
    return type_ok && exists;
}

// A non-empty name inside a folder that exists; the path itself need not.
bool validate_in_existing_directory(handle path) {
    if (path.is_none()) return false;
    return py::len(attr(path, "name"_n)) > 0 && truthy(call_method(attr(path, "parent"_n), "exists"_n));
}

bool validate_file_or_dir_path(handle self, handle path) {
    return truthy(call_method(self, "_validate_path_exists_and_of_allowed_type"_n, {path, py::bool_(true)}));
}

bool validate_file_path(handle self, handle path) {
    if (truthy(attr(self, "allow_existing_files_only"_n)))
        return truthy(call_method(self, "_validate_path_exists_and_of_allowed_type"_n,
                                  {path, attr(self, "allow_picking_directories"_n)}));
    return truthy(call_method(self, "_validate_path_in_existing_directory"_n, {path}));
}

}  // namespace druv::mix::file_dialog
