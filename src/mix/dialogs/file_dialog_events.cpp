// The file dialogs' input: the window's own handling first, then each
// handler in turn, every one checking that the event comes from this
// dialog's own element.
#include "mix/dialogs/dialogs.hpp"
#include "mix/dialogs/file_dialog.hpp"
#include "shared/forms.hpp"

namespace druv::mix::file_dialog {
namespace {

using forms::rect;

// Both the per-keystroke change and the Enter finish count as an edit, so the path and search
// handlers run on every keystroke; the path handler later checks the event type to tell Enter
// apart.
bool is_text_edit_of(handle event, handle element) {
    return is_event_of(event, "UI_TEXT_ENTRY_FINISHED"_g, element) ||
           is_event_of(event, "UI_TEXT_ENTRY_CHANGED"_g, element);
}

// Asks before deleting, naming the file; the path is captured now, so the
// file deleted is the one the question names whatever is picked meanwhile.
void ask_to_delete(handle self) {
    // The 300 by 200 box starts at the origin and is then moved so its centre is the dialog's
    // centre, so the question sits over the dialog wherever the dialog is.
    object box = rect(py::int_(0), py::int_(0), py::int_(300), py::int_(200));
    set(box, "center"_n, attr(attr(self, "rect"_n), "center"_n));
    object target = attr(self, "current_file_path"_n);
    // Only the file's name, not its full path, fills the translated question's file_name slot.
    object description = call("translate"_g, {py::str("pygame-gui.Delete_filename")},
                              {{"file_name"_n, op::str(attr(target, "name"_n))}});
    object dialog = call("UIConfirmationDialog"_g, {},
                         {{"rect"_n, box},
                          {"action_long_desc"_n, description},
                          {"manager"_n, attr(self, "ui_manager"_n)},
                          {"action_short_name"_n, py::str("pygame-gui.Delete")},
                          {"window_title"_n, py::str("pygame-gui.Delete")}});
    set(self, "delete_confirmation_dialog"_n, dialog);
    set(self, "_delete_target"_n, target);
}

}  // namespace

// Asks the class's own registered validator with allow_directories false, so a folder never
// enables the delete button, even in a dialog that allows picking folders.
void set_delete_enabled_for(handle self, handle path) {
    bool deletable = truthy(call_method(self, "_validate_path_exists_and_of_allowed_type"_n, {path},
                                        {{"allow_directories"_n, py::bool_(false)}}));
    call_method(attr(self, "delete_button"_n), deletable ? "enable"_n : "disable"_n);
}

bool is_event_of(handle event, handle type, handle element) {
    // The type is compared first, and && stops there on a mismatch, so ui_element is never read
    // from events of other types.
    return attr(event, "type"_n) == type && attr(event, "ui_element"_n) == element;
}

template <bool Save>
object process_event(handle self, handle event) {
    // Only the window's own answer is returned; the handlers below run for every event whether or
    // not the window handled it, and their results are discarded.
    object handled = call_method(super(self), "process_event"_n, {event});
    // Only the save dialog has OK and Cancel, so only it checks for them, before the other
    // handlers.
    if constexpr (Save) call_method(self, "_process_ok_cancel_events"_n, {event});
    call_method(self, "_process_confirmation_dialog_events"_n, {event});
    call_method(self, "_process_mini_file_operation_button_events"_n, {event});
    call_method(self, "_process_file_path_entry_events"_n, {event});
    call_method(self, "_process_file_list_events"_n, {event});
    call_method(self, "_process_search_events"_n, {event});
    return handled;
}

// Explicit instantiations let the other files, where each twin's members are made, link against
// both versions.
template object process_event<false>(handle, handle);
template object process_event<true>(handle, handle);

// Each button is checked on its own; refresh enters the current folder again, so it is listed
// afresh, and the parent of a root folder is that same root.
void process_mini_button_events(handle self, handle event) {
    object pressed = "UI_BUTTON_PRESSED"_g;
    object path_type = "Path"_g;
    if (is_event_of(event, pressed, attr(self, "delete_button"_n))) ask_to_delete(self);
    if (is_event_of(event, pressed, attr(self, "parent_directory_button"_n)))
        call_method(self, "_change_directory_path"_n,
                    {attr(call(path_type, {attr(self, "current_directory_path"_n)}), "parent"_n)});
    if (is_event_of(event, pressed, attr(self, "refresh_button"_n)))
        call_method(self, "_change_directory_path"_n, {call(path_type, {attr(self, "current_directory_path"_n)})});
    if (is_event_of(event, pressed, attr(self, "home_button"_n)))
        call_method(self, "_change_directory_path"_n, {call_method(path_type, "home"_n)});
}

// Deletes the file the confirmed question named, and only a regular file. A
// file that has gone or cannot be removed leaves everything as it was.
template <bool Save>
void process_confirmation_dialog_events(handle self, handle event) {
    // A confirmation from any other dialog, including an older delete question, is ignored.
    if (!is_event_of(event, "UI_CONFIRMATION_DIALOG_CONFIRMED"_g, attr(self, "delete_confirmation_dialog"_n))) return;
    object target = attr(self, "_delete_target"_n);
    // The target is cleared after a deletion, so a repeated confirmation does nothing.
    if (target.is_none()) return;
    try {
        // The type is checked again at confirmation time: if the named path is no longer a regular
        // file, nothing is deleted and the target is kept.
        if (!truthy(call_method(target, "is_file"_n))) return;
        call_method(target, "unlink"_n);
    } catch (py::error_already_set &e) {
        // Only these two errors are swallowed; any other error from unlink reaches the caller.
        if (e.matches("PermissionError"_g) || e.matches("FileNotFoundError"_g)) return;
        throw;
    }
    set(self, "_delete_target"_n, py::none());
    set(self, "current_file_path"_n, py::none());
    call_method(attr(self, "delete_button"_n), "disable"_n);
    // The folder is read again before the list is refilled, because update_current_file_list only
    // sets current_file_list and refill_list only copies it into the list element.
    call_method(self, "update_current_file_list"_n);
    call_method(attr(self, "file_path_text_line"_n), "set_text"_n, {attr(self, "current_directory_path"_n)});
    refill_list<Save>(self);
}

template void process_confirmation_dialog_events<false>(handle, handle);
template void process_confirmation_dialog_events<true>(handle, handle);

template <bool Save>
void process_file_list_events(handle self, handle event) {
    object list = attr(self, "file_selection_list"_n);
    object path_type = "Path"_g;
    if (is_event_of(event, "UI_SELECTION_LIST_NEW_SELECTION"_g, list)) {
        object current = call(path_type, {attr(self, "current_directory_path"_n)});
        // If current_directory_path is not a folder, its parent is used: a current path "/a/b.txt"
        // makes a click on "x" pick "/a/x".
        object folder = truthy(call_method(current, "is_dir"_n)) ? current : attr(current, "parent"_n);
        object picked = folder / attr(event, "text"_n);
        // A folder row is picked only when allow_picking_directories is set; otherwise the
        // previous pick stays and only the delete button is turned off.
        if (truthy(call_method(self, "_validate_path_exists_and_of_allowed_type"_n,
                               {picked, attr(self, "allow_picking_directories"_n)}))) {
            set(self, "current_file_path"_n, picked);
            call_method(attr(self, "file_path_text_line"_n), "set_text"_n, {op::str(picked)});
            call_method(self, "_highlight_file_name_for_editing"_n);
            set_delete_enabled_for(self, picked);
        } else {
            call_method(attr(self, "delete_button"_n), "disable"_n);
        }
    }
    if (is_event_of(event, "UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION"_g, list)) {
        // The save dialog prints the clicked name before trying to enter it.
        if constexpr (Save) print(op::str(attr(event, "text"_n)));
        // change_directory ignores anything that is not an existing folder, so double-clicking a
        // file row leaves the directory as it is.
        call_method(self, "_change_directory_path"_n,
                    {call(path_type, {attr(self, "current_directory_path"_n)}) / attr(event, "text"_n)});
    }
}

template void process_file_list_events<false>(handle, handle);
template void process_file_list_events<true>(handle, handle);

// Typing settles what is current at every edit; Enter also lists the folder
// the text points into and rewrites the line. A text the file system cannot
// even look up (a name longer than it allows, a NUL, a loop of links) is
// taken like one whose folder does not exist: the user is still typing.
template <bool Save>
void process_file_path_entry_events(handle self, handle event) {
    object line = attr(self, "file_path_text_line"_n);
    if (!is_text_edit_of(event, line)) return;
    // absolute makes relative text start from the working directory but does not follow links.
    object entered = call_method(call("Path"_g, {call_method(line, "get_text"_n)}), "absolute"_n);
    object delete_button = attr(self, "delete_button"_n);
    // A root such as "/" has an empty name, so it is never taken as a file.
    bool named = py::len(attr(entered, "name"_n)) > 0;
    bool in_folder = false, is_file = false, exists = false, is_dir = false;
    try {
        // The parent must exist as a file or folder; the entry itself is checked only then.
        in_folder = truthy(call_method(self, "_validate_file_or_dir_path"_n, {attr(entered, "parent"_n)}));
        if (in_folder) {
            is_file = truthy(call_method(entered, "is_file"_n));
            exists = truthy(call_method(entered, "exists"_n));
            is_dir = truthy(call_method(entered, "is_dir"_n));
        }
    } catch (py::error_already_set &e) {
        if (!e.matches("OSError"_g) && !e.matches("ValueError"_g)) throw;
        in_folder = false;
    }
    // The folder goes back to the last one listed, and the pick is dropped.
    if (!in_folder) {
        set(self, "current_directory_path"_n, attr(self, "last_valid_directory_path"_n));
        set(self, "current_file_path"_n, py::none());
        call_method(delete_button, "disable"_n);
        return;
    }
    // With new names allowed, "/tmp/new.png" in an existing /tmp is picked even though it does not
    // exist yet; any other text is taken as a folder.
    if (named && (is_file || (!truthy(attr(self, "allow_existing_files_only"_n)) && !exists))) {
        set(self, "current_file_path"_n, entered);
        set_delete_enabled_for(self, entered);
    } else {
        set(self, "current_directory_path"_n, op::str(entered));
        set(self, "current_file_path"_n, py::none());
        call_method(delete_button, "disable"_n);
    }
    // Only Enter relists the folder and rewrites the line.
    if (!(attr(event, "type"_n) == "UI_TEXT_ENTRY_FINISHED"_g)) return;

    object shown;
    // "/tmp/new.png" shows /tmp; an existing folder shows itself.
    if (named && is_dir) shown = op::str(entered);
    else if (named && (is_file || !exists)) shown = op::str(call_method(attr(entered, "parent"_n), "absolute"_n));
    else shown = op::str(entered);
    set(self, "current_directory_path"_n, shown);
    call_method(self, "update_current_file_list"_n);
    refill_list<Save>(self);
    object file = attr(self, "current_file_path"_n);
    // The line shows the picked file, or else the folder; if listing fell back, this is the last
    // folder that was listed.
    call_method(line, "set_text"_n, {file.is_none() ? attr(self, "current_directory_path"_n) : object(op::str(file))});
}

template void process_file_path_entry_events<false>(handle, handle);
template void process_file_path_entry_events<true>(handle, handle);

// Every edit filters the folder again, read afresh.
template <bool Save>
void process_search_events(handle self, handle event) {
    // The new key filters the folder, which is read again from the file system.
    if (!is_text_edit_of(event, attr(self, "search"_n))) return;
    set(self, "search_key"_n, attr(event, "text"_n));
    call_method(self, "update_current_file_list"_n);
    refill_list<Save>(self);
}

template void process_search_events<false>(handle, handle);
template void process_search_events<true>(handle, handle);

}  // namespace druv::mix::file_dialog
