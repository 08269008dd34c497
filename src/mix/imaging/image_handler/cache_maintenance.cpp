// ImageHandler's maintenance of its cache folder: clearing cache files,
// taking entries out of a layer cache, listing the files, printing the
// folder tree. Errors of the file system reach the caller.
#include "mix/imaging/image_handler/members.hpp"

namespace druv::mix::image_handler {
namespace {

object os_path(handle fn) { return attr(attr("os"_g, "path"_n), fn); }
object join(handle folder, handle name) { return call(os_path("join"_n), {folder, name}); }
object listing(handle folder) { return call(attr("os"_g, "listdir"_n), {folder}); }
void remove(handle path) { call(attr("os"_g, "remove"_n), {path}); }
bool starts_with(handle text, handle prefix) { return truthy(call_method(text, "startswith"_n, {prefix})); }
bool ends_with(handle text, const char *suffix) { return truthy(call_method(text, "endswith"_n, {py::str(suffix)})); }

// Takes the file id's layers out of one folder entry; true when it changed.
// Every record of the import's list form is the file's own.
bool take_out(handle entry, handle file_id) {
    if (is_file_mapping(entry)) {
        if (!contains(entry, file_id)) return false;
        del_item(entry, file_id);
        return true;
    }
    if (py::len(entry) == 0) return false;
    call_method(entry, "clear"_n);
    return true;
}

// (files, layers) of a folder entry
std::pair<object, object> counts(handle entry) {
    if (!is_file_mapping(entry)) return {py::int_(py::len(entry) > 0 ? 1 : 0), py::int_(py::len(entry))};
    std::size_t layers = 0;
    for (handle records : iterate(call_method(entry, "values"_n))) layers += py::len(records);
    return {py::int_(py::len(entry)), py::int_(layers)};
}

object spaces(handle indent) { return py::str("  ") * indent; }

// The folders right below `parent` (the top level when `top`), sorted by
// code point, each with its counts and then its own subfolders. The folder
// "根目录" is a top-level folder too: below it lie only paths "根目录/...",
// so the walk never comes back to the top.
void print_level(handle structure, handle parent, bool top, handle indent) {
    object slash = py::str("/");
    object depth = top ? py::int_(0) : call_method(parent, "count"_n, {slash}) + py::int_(1);
    object prefix = top ? object() : parent + slash;
    py::list chosen;
    for (handle path : iterate(structure)) {
        if (!top && !starts_with(path, prefix)) continue;
        if (call_method(path, "count"_n, {slash}) == depth) call_method(chosen, "append"_n, {path});
    }
    object inner = indent + py::int_(1);
    for (handle path : iterate(call("sorted"_g, {chosen}))) {
        object last = unpack<3>(call_method(path, "rpartition"_n, {slash}))[2];
        print(message("{}📁 {}", {spaces(indent), last}));
        auto [files, layers] = counts(get_item(structure, path));
        print(message("{}({} 个文件, {} 个图层)", {spaces(inner), files, layers}));
        print_level(structure, path, false, inner);
    }
}

}  // namespace

void clear_cache(handle self, handle file_id, handle folder_path) {
    object folder = attr(self, "cache_dir"_n);
    if (file_id.is_none() && folder_path.is_none()) {
        if (!exists(folder)) return;
        for (handle name : iterate(listing(folder))) remove(join(folder, name));
        print("所有缓存已清空");
        return;
    }
    if (!file_id.is_none()) {
        if (!exists(folder)) return;
        object prefix = op::str(file_id) + py::str("_");
        for (handle name : iterate(listing(folder)))
            if (starts_with(name, prefix)) remove(join(folder, name));
        call_method(self, "_remove_file_from_structure"_n, {file_id});
        print(message("file_id {} 的缓存已清空", {file_id}));
        return;
    }
    // A folder path alone is taken out of every file id's layer cache here
    // (the files named by a bare file id; hidden names are files being written).
    if (exists(folder)) {
        for (handle name : iterate(listing(folder))) {
            if (!ends_with(name, ".pkl") || starts_with(name, py::str(".")) || name == py::str("folder_structure.pkl"))
                continue;
            object key = call_method(name, "removesuffix"_n, {py::str(".pkl")});
            if (contains(key, py::str("_"))) continue;
            call_method(self, "_remove_folder_from_structure"_n, {key, folder_path});
        }
    }
    print(message("文件夹 {} 的缓存已清空", {folder_path}));
}

// Writes the cache back only when something was taken out: a missing or
// unreadable cache stays as it is.
void remove_file_from_structure(handle self, handle file_id) {
    object path = call_method(self, "structure_cache_file"_n, {file_id});
    with(cache_lock(path), [&](handle) {
        object structure = load_structure(self, file_id);
        bool changed = false;
        for (handle folder : iterate(call("list"_g, {structure}))) {
            object entry = get_item(structure, folder);
            changed = take_out(entry, file_id) || changed;
            if (py::len(entry) == 0) {
                del_item(structure, folder);
                changed = true;
            }
        }
        if (changed) write_structure(path, structure);
    });
}

// Only that folder goes; its subfolders stay.
void remove_folder_from_structure(handle self, handle file_id, handle folder_path) {
    object path = call_method(self, "structure_cache_file"_n, {file_id});
    with(cache_lock(path), [&](handle) {
        object structure = load_structure(self, file_id);
        if (!contains(structure, folder_path)) return;
        del_item(structure, folder_path);
        write_structure(path, structure);
    });
}

// cache key -> {"size", "modified_time"} for the .pkl files of the folder;
// with a file id, only its further cache files ("<id>_...").
object get_cache_info(handle self, handle file_id, handle folder_path) {
    object folder = attr(self, "cache_dir"_n);
    py::dict info;
    if (!exists(folder)) return info;
    object prefix = file_id.is_none() ? object() : op::str(file_id) + py::str("_");
    for (handle name : iterate(listing(folder))) {
        object path = join(folder, name);
        if (!ends_with(name, ".pkl") || name == py::str("folder_structure.pkl")) continue;
        object key = call_method(name, "removesuffix"_n, {py::str(".pkl")});
        if (prefix && !starts_with(key, prefix)) continue;
        py::dict entry;
        set_item(entry, "size"_n, call(os_path("getsize"_n), {path}));
        set_item(entry, "modified_time"_n, call(os_path("getmtime"_n), {path}));
        set_item(info, key, entry);
    }
    return info;
}

void print_folder_structure(handle self, handle file_id, handle root_folder, handle indent) {
    object structure = load_structure(self, file_id);
    print_level(structure, root_folder, root_folder == py::str("根目录"), indent);
}

}  // namespace druv::mix::image_handler
