// ImageHandler's read-side queries. Each call loads the cache afresh, so
// what it returns belongs to the caller and changing it changes nothing on
// disk.
#include "mix/imaging/image_handler/members.hpp"
#include "mix/imaging/picture_bounds.hpp"

namespace druv::mix::image_handler {
namespace {

// The folder's entry; null when the folder is not in the cache.
object entry_of(handle self, handle file_id, handle folder_path) {
    object structure = load_structure(self, file_id);
    if (!contains(structure, folder_path)) return object();
    return get_item(structure, folder_path);
}

}  // namespace

// The whole mapping when folder_path is None; else the folder's entry, or {}.
object get_layer_folder_structure(handle self, handle file_id, handle folder_path) {
    if (folder_path.is_none()) return load_structure(self, file_id);
    return get_layers_by_folder(self, file_id, folder_path);
}

object get_layers_by_folder(handle self, handle file_id, handle folder_path) {
    object entry = entry_of(self, file_id, folder_path);
    return entry ? entry : py::dict();
}

// The file ids with layers in the folder. The import's list form holds
// layers of one file only, the one that names the cache.
object get_files_in_folder(handle self, handle file_id, handle folder_path) {
    object entry = entry_of(self, file_id, folder_path);
    py::list files;
    if (!entry) return files;
    if (is_file_mapping(entry)) return call("list"_g, {entry});
    if (py::len(entry) > 0) call_method(files, "append"_n, {op::str(file_id)});
    return files;
}

// The folder's layer records of the file id: the whole list in the import's
// form, where every record is that file's.
object get_layers_in_file_folder(handle self, handle file_id, handle folder_path) {
    object entry = entry_of(self, file_id, folder_path);
    if (!entry) return py::list();
    if (is_file_mapping(entry)) return call_method(entry, "get"_n, {file_id, py::list()});
    return entry;
}

// Any cache file of the folder by its key; None when there is none or it
// cannot be read.
object load_from_cache(handle self, handle cache_key) {
    try {
        object path = cache_file(self, cache_key);
        if (!exists(path)) return py::none();
        return with(call("open"_g, {path, py::str("rb")}), [&](handle file) {
            report("从缓存加载: ", cache_key);
            return restricted_load(file);
        });
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        report("缓存加载失败: ", e.value());
        return py::none();
    }
}

// Pillow images from plain values: {"images_data": [{"mode", "size",
// "pixels"}, ...]}, each pixel a sequence of channel values. A size out of
// the bounds of a picture made here is refused before the image is made.
object images_from_cache_data(handle self, handle cache_data) {
    py::list images;
    for (handle description : iterate(get_item(cache_data, "images_data"_n))) {
        object size = get_item(description, "size"_n);
        auto [width, height] = unpack<2>(size);
        if (Refusal why = too_large_to_make(to_double(width), to_double(height))) raise("ValueError"_g, why.text());
        object image = call(attr("Image"_g, "new"_n), {get_item(description, "mode"_n), size});
        py::list pixels;
        for (handle pixel : iterate(get_item(description, "pixels"_n)))
            call_method(pixels, "append"_n, {call("tuple"_g, {pixel})});
        call_method(image, "putdata"_n, {pixels});
        call_method(images, "append"_n, {image});
    }
    return images;
}

}  // namespace druv::mix::image_handler
