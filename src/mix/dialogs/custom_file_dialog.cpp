// CustomFileDialog: the dialog for picking a file, with a thumbnail list of
// the folder shown. The bodies are shared with its twin SaveFileDialog.
#include "mix/dialogs/dialogs.hpp"
#include "mix/dialogs/file_dialog.hpp"

namespace druv::mix {

namespace fd = file_dialog;

DRUV_ONCE void register_custom_file_dialog(Namespace &ns) {
    fd::Members<false> m(ns);
    object cls =
        ns.make_class("CustomFileDialog", tuple_of({ns.get("UIWindow")}),
                      {m.init, m.highlight, m.update_file_list, m.validate_file, m.validate_file_or_dir,
                       m.validate_in_directory, m.validate_allowed, m.events, m.search_events, m.path_entry_events,
                       m.list_events, m.change_directory_path, m.confirmation_events, m.mini_button_events});
    fd::annotate(cls);
}

}  // namespace druv::mix
