// What the open dialog (CustomFileDialog) and the save dialog
// (SaveFileDialog) share. The two are twins, not base and subclass: each
// class gets its own function objects made from these bodies. `Save` marks
// the save dialog's few differences: a plain selection list that looks up no
// thumbnails, a name printed on a double click, and OK and Cancel.
#pragma once

#include "core/druv.hpp"

namespace druv::mix::file_dialog {

// The members both twins define, with the same names, parameters and
// defaults, made afresh for each class (file_dialog.cpp); each register
// function lists them in its own class's member order.
template <bool Save>
struct Members {
    explicit Members(Namespace &ns);
    Member init, highlight, update_file_list, validate_file, validate_file_or_dir, validate_in_directory,
        validate_allowed, events, search_events, path_entry_events, list_events, change_directory_path,
        confirmation_events, mini_button_events;
};

// construction (file_dialog.cpp)
void highlight_file_name(handle self);
// The constructor's annotations and the validators' (both twins alike).
void annotate(handle cls);

// listing and directory change (file_listing.cpp)
void update_current_file_list(handle self);
template <bool Save>
void change_directory(handle self, handle new_directory_path);
// Refills the list element with `current_file_list`; the open dialog's
// thumbnail list first learns the folder it shows.
template <bool Save>
void refill_list(handle self);
bool validate_file_path(handle self, handle path);
bool validate_file_or_dir_path(handle self, handle path);
bool validate_in_existing_directory(handle path);
bool validate_exists_and_of_allowed_type(handle path, handle allow_directories);

// input events (file_dialog_events.cpp)
template <bool Save>
object process_event(handle self, handle event);
template <bool Save>
void process_search_events(handle self, handle event);
template <bool Save>
void process_file_path_entry_events(handle self, handle event);
template <bool Save>
void process_file_list_events(handle self, handle event);
template <bool Save>
void process_confirmation_dialog_events(handle self, handle event);
void process_mini_button_events(handle self, handle event);

// The delete button follows the path: enabled only for an existing regular
// file (as the dialog's own validator says).
void set_delete_enabled_for(handle self, handle path);

// event.type == type and event.ui_element == element (the element is read
// only for an event of that type: other events may carry none)
bool is_event_of(handle event, handle type, handle element);

}  // namespace druv::mix::file_dialog
