// CustomFileDialog: the dialog for picking a file, with a thumbnail list of
// the folder shown. The bodies are shared with its twin SaveFileDialog.
#include "mix/dialogs/dialogs.hpp"
#include "mix/dialogs/file_dialog.hpp"

namespace druv::mix {

namespace fd = file_dialog;

DRUV_ONCE void register_custom_file_dialog(Namespace &ns) {
    object cls = ns.make_class(
        "CustomFileDialog", tuple_of({ns.get("UIWindow")}),
        {
            fd::init_def<false>(ns),
            def<&fd::highlight_file_name>("_highlight_file_name_for_editing", {"self"}),
            def<&fd::update_current_file_list>("update_current_file_list", {"self"}),
            def<&fd::validate_file_path>("_validate_file_path", {"self", "path_to_validate"}),
            def<&fd::validate_file_or_dir_path>("_validate_file_or_dir_path", {"self", "path_to_validate"}),
            static_def<&fd::validate_in_existing_directory>("_validate_path_in_existing_directory",
                                                            {"path_to_validate"}),
            static_def<&fd::validate_exists_and_of_allowed_type>("_validate_path_exists_and_of_allowed_type",
                                                                 {"path_to_validate", "allow_directories"}),
            def<&fd::process_event<false>>("process_event", {"self", "event"}),
            def<&fd::process_search_events<false>>("_process_search_events", {"self", "event"}),
            def<&fd::process_file_path_entry_events<false>>("_process_file_path_entry_events", {"self", "event"}),
            def<&fd::process_file_list_events<false>>("_process_file_list_events", {"self", "event"}),
            def<&fd::change_directory<false>>("_change_directory_path", {"self", "new_directory_path"}),
            def<&fd::process_confirmation_dialog_events<false>>("_process_confirmation_dialog_events",
                                                                {"self", "event"}),
            def<&fd::process_mini_button_events>("_process_mini_file_operation_button_events", {"self", "event"}),
        });
    fd::annotate(cls);
}

}  // namespace druv::mix
