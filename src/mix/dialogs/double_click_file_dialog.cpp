// DoubleClickFileDialog: the open dialog. A double click on a file posts that
// file as a pick event, and the dialog stays open for more.
#include "mix/dialogs/dialogs.hpp"
#include "mix/dialogs/file_dialog.hpp"

namespace druv::mix {
namespace {

void init(handle self, handle args, handle kwargs) {
    apply(attr(super(self), "__init__"_n), args, kwargs);
    set(attr(self, "file_selection_list"_n), "allow_double_clicks"_n, py::bool_(true));
}

// The pick is the row that was double-clicked, in the folder it was listed
// in (the handlers may have entered a double-clicked folder meanwhile), not
// whatever an earlier click left current. A folder is picked only where
// folders may be.
object process_event(handle self, handle event) {
    object folder = attr(self, "current_directory_path"_n);
    object handled = call_method(super(self), "process_event"_n, {event});
    if (!file_dialog::is_event_of(event, "UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION"_g,
                                  attr(self, "file_selection_list"_n)))
        return handled;
    object picked = call("Path"_g, {folder}) / attr(event, "text"_n);
    if (!truthy(call_method(self, "_validate_file_path"_n, {picked}))) return handled;
    if (!truthy(attr(self, "allow_picking_directories"_n)) && truthy(call_method(picked, "is_dir"_n))) return handled;

    object data = py::dict();
    set_item(data, "text"_n, op::str(picked));
    set_item(data, "ui_element"_n, self);
    set_item(data, "ui_object_id"_n, attr(self, "most_specific_combined_id"_n));
    object event_module = attr("pygame"_g, "event"_n);
    call_method(event_module, "post"_n, {call(attr(event_module, "Event"_n), {"UI_FILE_DIALOG_PATH_PICKED"_g, data})});
    return handled;
}

}  // namespace

DRUV_ONCE void register_double_click_file_dialog(Namespace &ns) {
    ns.make_class("DoubleClickFileDialog", tuple_of({ns.get("CustomFileDialog")}),
                  {
                      def<&init>("__init__", {"self", "*args", "**kwargs"}),
                      def<&process_event>("process_event", {"self", "event"}),
                  });
}

}  // namespace druv::mix
