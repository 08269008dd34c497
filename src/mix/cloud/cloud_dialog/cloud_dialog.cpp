// Registration of CloudDialog: names, parameters and defaults. The bodies
// live in the files of this folder.
#include "mix/cloud/cloud_dialog/members.hpp"

namespace druv::mix {

// Registers CloudDialog on `ns`, reading "ObjectID" and "UIPanel" from `ns` as it runs, so both
// must be registered on it before this call. The method bodies are the cloud_dialog functions;
// this call only binds them to their Python names, parameters and defaults.
DRUV_ONCE void register_cloud_dialog(Namespace &ns) {
    using namespace cloud_dialog;
    // One object id, made now, serves every dialog built without one.
    object default_id = call(ns.get("ObjectID"), {py::str("#file_dialog"), py::none()});
    // Builds the class with UIPanel as its only base; each def gives a method its Python name and
    // signature. "画板" defaults to None, and while it is None tell_user prints the user's messages
    // instead of passing them to the board's 上报日志. "_load_category_in_thread" is read from the
    // instance by start_category_load when a pick is made, so a host that replaces or wraps it on
    // the instance still runs under that pick's number. "download_files_async",
    // "download_all_file" and "download_file" are also looked up as attributes at call time, so an
    // override on the instance takes their place too.
    ns.make_class(
        "CloudDialog", tuple_of({ns.get("UIPanel")}),
        {
            def<&init>("__init__", {"self",
                                    "rect",
                                    "manager",
                                    "close_event"_p = py::none(),
                                    "add_event"_p = py::none(),
                                    "add_event2"_p = py::none(),
                                    "add_text"_p = py::none(),
                                    "add_text2"_p = py::none(),
                                    "fit_ratio"_p = 1,
                                    "column_num"_p = 1,
                                    "starting_height"_p = 1,
                                    "object_id"_p = default_id,
                                    "window"_p = false,
                                    "is_player"_p = false,
                                    "category"_p = true,
                                    "url"_p = py::none(),
                                    "type"_p = py::none(),
                                    "current_directory"_p = py::none(),
                                    "result_callback"_p = py::none(),
                                    "item_event"_p = py::none(),
                                    "item_double_click_event"_p = py::none(),
                                    "scale"_p = 1,
                                    "movie_id"_p = py::none(),
                                    "画板"_p = py::none()}),
            def<&update>("update", {"self", "time_delta"}),
            // categories, columns and item actions
            def<&refresh_data>("refresh_data", {"self", "data"}),
            def<&set_categories>("set_categories", {"self", "categories"}),
            def<&select_category>("select_category", {"self", "selected_id"}),
            def<&process_event>("process_event", {"self", "event"}),
            def<&set_file_list>("set_file_list", {"self", "text"_p = py::none(), "from_search"_p = false}),
            def<&dict_list_to_tuple_list>("dict_list_to_tuple_list", {"self", "dict_list"}),
            def<&get_element_data_by_id>("get_element_data_by_id", {"self", "id"}),
            def<&current_file>("current_file", {"self"}),
            def<&on_item_clicked>("on_item_clicked", {"self", "item_id", "state"}),
            // workers, downloads and the queue
            def<&load_category_in_thread>("_load_category_in_thread", {"self", "category_id", "url", "type"}),
            def<&download_files_async>("download_files_async", {"self", "file_list"}),
            def<&download_all_file>("download_all_file", {"self", "file_list"}),
            def<&download_file>("download_file", {"self", "url", "file_id"}),
            def<&process_event_queue>("_process_event_queue", {"self"}),
            // the layer picker and saving composites
            def<&open_photo_builder>("open_photo_builder",
                                     {"self", "file_id", "name", "layer_visibility"_p = py::none()}),
            def<&save_image>("save_image", {"self", "surface", "file_id", "layer_visibility", "name"}),
            def<&sub_save_image>("sub_save_image", {"self", "surface", "file_id", "layer_visibility", "name"}),
        });
}

}  // namespace druv::mix
