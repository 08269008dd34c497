// Registration of ImageHandler: names, parameters and defaults. The bodies
// live in the files of this folder.
#include "mix/imaging/image_handler.hpp"

#include "mix/imaging/image_handler/members.hpp"

namespace druv::mix {

DRUV_ONCE void register_image_handler(Namespace &ns) {
    using namespace image_handler;
    // This runs first: restricted_load calls cache_unpickler, which is empty until this call, so
    // any cache read before it could not load.
    make_cache_unpickler(ns);
    make_spilled_image_class(ns);
    make_member_stream_class(ns);
    // ImageHandler has no bases. Members reach each other through self by these Python names:
    // clear_cache calls _remove_file_from_structure and _remove_folder_from_structure, and
    // save_to_cache calls structure_cache_file. Renaming an entry here breaks those calls. The
    // nested class stays at ImageHandler.PsdBBox because find_class lets only "mix"
    // "ImageHandler.PsdBBox" and PIL's Image be built from a cache file. The default root "根目录"
    // makes print_folder_structure start print_level at the top level with depth 0.
    ns.make_class(
        "ImageHandler", py::tuple(),
        {
            def<&init>("__init__", {"self", "current_directory"}),
            psd_bbox_class(),
            // importing a material archive
            def<&process_zip>("process_zip", {"self", "png_filepath", "zip_path", "file_id"}),
            def<&process_psd_in_memory>("process_psd_in_memory",
                                        {"self", "psd_buffer", "output_path", "file_id"_p = py::none()}),
            def<&get_bounding_box>("get_bounding_box", {"self", "layer", "scale_factor"_p = 1}),
            def<&get_group_bounding_box>("get_group_bounding_box", {"self", "group", "scale_factor"}),
            // the layer cache
            def<&get_layer_folder_path>("_get_layer_folder_path", {"self", "layer"}),
            def<&structure_cache_file>("structure_cache_file", {"self", "file_id"}),
            def<&save_to_cache>("save_to_cache", {"self", "cache_key", "layer_info"}),
            def<&load_folder_structure_cache>("_load_folder_structure_cache", {"self", "file_id"}),
            // queries
            def<&get_layer_folder_structure>("get_layer_folder_structure",
                                             {"self", "file_id", "folder_path"_p = py::none()}),
            def<&get_layers_by_folder>("get_layers_by_folder", {"self", "file_id", "folder_path"}),
            def<&get_files_in_folder>("get_files_in_folder", {"self", "file_id", "folder_path"}),
            def<&get_layers_in_file_folder>("get_layers_in_file_folder", {"self", "file_id", "folder_path"}),
            def<&load_from_cache>("load_from_cache", {"self", "cache_key"}),
            def<&images_from_cache_data>("images_from_cache_data", {"self", "cache_data"}),
            // maintenance
            def<&clear_cache>("clear_cache", {"self", "file_id"_p = py::none(), "folder_path"_p = py::none()}),
            def<&remove_file_from_structure>("_remove_file_from_structure", {"self", "file_id"}),
            def<&remove_folder_from_structure>("_remove_folder_from_structure", {"self", "file_id", "folder_path"}),
            def<&get_cache_info>("get_cache_info", {"self", "file_id"_p = py::none(), "folder_path"_p = py::none()}),
            def<&print_folder_structure>("print_folder_structure",
                                         {"self", "file_id", "root_folder"_p = "根目录", "indent"_p = 0}),
            def<&post_process_image>("post_process_image", {"self", "image"}),
        });
}

}  // namespace druv::mix
