// Registration of LayerManagerPanel: names, parameters and defaults. The
// bodies live in the files of this folder.
#include "mix/cloud/layer_manager/members.hpp"

namespace druv::mix {

// Binds each Python-visible name of LayerManagerPanel to a body in the layer_manager namespace
// declared in members.hpp, so renaming a method here changes only what Python callers must write,
// not the C++ function.
DRUV_ONCE void register_layer_manager(Namespace &ns) {
    using namespace layer_manager;
    // The base class is fetched from ns by name when this runs, so UIPanel has to be in ns first.
    // The names and defaults listed here are what Python sees: object_id defaults to
    // "#layer_manager", starting_height to 100000, and rect, container, update_preview's layer_id
    // and make_surface's surface and scale to None. Names such as _返回 and _generate_layer_id must
    // be called exactly as written.
    ns.make_class(
        "LayerManagerPanel", tuple_of({ns.get("UIPanel")}),
        {
            def<&init>("__init__",
                       {"self", "manager", "current_directory", "callback", "object_id"_p = "#layer_manager",
                        "starting_height"_p = 100000, "rect"_p = py::none(), "container"_p = py::none()}),
            def<&setup_ui>("_setup_ui", {"self"}),
            def<&go_back>("_返回", {"self"}),
            // loading a material and its folders
            def<&load_folder_structure>("load_folder_structure", {"self", "cache_key", "name"}),
            def<&update_folder_items>("update_folder_items", {"self"}),
            def<&update_folder_items_name>("update_folder_items_name", {"self", "layer_id"}),
            def<&select_folder>("select_folder", {"self", "folder_path_id"}),
            def<&encode>("encode", {"self", "text"}),
            def<&decode>("decode", {"self", "encoded_string"}),
            def<&generate_layer_id>("_generate_layer_id", {"self", "folder_path", "layer_info", "index"}),
            // events, visibility, preview and composition
            def<&process_event>("process_event", {"self", "event"}),
            def<&update>("update", {"self", "time_delta"}),
            def<&make_surface>("make_surface", {"self", "surface"_p = py::none(), "scale"_p = py::none()}),
            def<&update_preview>("update_preview", {"self", "layer_id"_p = py::none()}),
            def<&count_visible_layer>("count_visible_layer", {"self", "folder_path", "folder_layers"}),
            def<&set_all_visibility>("_set_all_visibility", {"self", "visible"}),
            def<&on_layer_visibility_changed>("_on_layer_visibility_changed", {"self", "layer_id", "old_state"}),
            def<&layer_data_to_state_list>("layer_data_to_state_list", {"self", "layer_data"}),
        });
}

}  // namespace druv::mix
