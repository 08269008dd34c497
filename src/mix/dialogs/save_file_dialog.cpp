// SaveFileDialog: the dialog for choosing a folder and naming a file, with
// Cancel and OK. OK posts the folder shown as a pick event and closes the
// dialog. The other bodies are shared with its twin CustomFileDialog.
#include "mix/dialogs/dialogs.hpp"
#include "mix/dialogs/file_dialog.hpp"

namespace druv::mix {
namespace {

namespace fd = file_dialog;

void process_ok_cancel_events(handle self, handle event) {
    object pressed = "UI_BUTTON_PRESSED"_g;
    if (fd::is_event_of(event, pressed, attr(self, "cancel_button"_n))) call_method(self, "kill"_n);
    if (fd::is_event_of(event, pressed, attr(self, "ok_button"_n))) call_method(self, "send_ok_event"_n);
}

// The old-style event first, then the pick, both naming the folder shown;
// the file name stays in the `file_name` line for whoever reads it. A dialog
// that is already closed posts nothing: a second OK from the program would
// otherwise report a pick the user never made.
void send_ok_event(handle self) {
    if (!truthy(call_method(self, "alive"_n))) return;
    object picked = "UI_FILE_DIALOG_PATH_PICKED"_g;
    object text = op::str(attr(self, "current_directory_path"_n));
    object id = attr(self, "most_specific_combined_id"_n);
    object event = attr("pygame"_g, "event"_n);
    object make = attr(event, "Event"_n);

    object old_style = py::dict();
    set_item(old_style, "user_type"_n, call("OldType"_g, {picked}));
    set_item(old_style, "text"_n, text);
    set_item(old_style, "ui_element"_n, self);
    set_item(old_style, "ui_object_id"_n, id);
    call_method(event, "post"_n, {call(make, {attr("pygame"_g, "USEREVENT"_n), old_style})});

    object data = py::dict();
    set_item(data, "text"_n, text);
    set_item(data, "ui_element"_n, self);
    set_item(data, "ui_object_id"_n, id);
    call_method(event, "post"_n, {call(make, {picked, data})});
    call_method(self, "kill"_n);
}

}  // namespace

DRUV_ONCE void register_save_file_dialog(Namespace &ns) {
    fd::Members<true> m(ns);
    object cls =
        ns.make_class("SaveFileDialog", tuple_of({ns.get("UIWindow")}),
                      {m.init, m.highlight, m.validate_file, m.validate_file_or_dir, m.validate_in_directory,
                       m.validate_allowed, m.search_events, m.path_entry_events, m.list_events, m.confirmation_events,
                       m.mini_button_events, m.change_directory_path, m.update_file_list, m.events,
                       def<&process_ok_cancel_events>("_process_ok_cancel_events", {"self", "event"}),
                       def<&send_ok_event>("send_ok_event", {"self"})});
    fd::annotate(cls);
}

}  // namespace druv::mix
