// ImageHandler's layer cache: one pickle file per file id in cache_dir,
// mapping folder path -> layer records ({"name", "image", "visible",
// "bbox"}). Merges only add records whose name is new in their folder.
#include "mix/imaging/image_handler/members.hpp"

namespace druv::mix::image_handler {
namespace {

// Made by make_cache_unpickler; lives as long as the process.
py::handle cache_unpickler;

// Only the classes a layer cache holds may be built from a cache file: a
// planted file must not be able to call anything else on load.
object find_class(handle self, handle module, handle name) {
    static const std::pair<const char *, const char *> allowed[] = {
        {"mix", "ImageHandler.PsdBBox"},
        {"PIL.Image", "Image"},
    };
    for (auto [m, n] : allowed)
        if (module == py::str(m) && name == py::str(n))
            return call(attr(attr("pickle"_g, "Unpickler"_n), "find_class"_n), {self, module, name});
    raise(attr("pickle"_g, "UnpicklingError"_n),
          message("global '{}.{}' is forbidden in a layer cache", {module, name}));
}

// The stored object of a cache file, or None when the file does not exist;
// an unreadable file raises.
object read_cache_file(handle path) {
    if (!exists(path)) return py::none();
    return with(call("open"_g, {path, py::str("rb")}), [](handle file) { return restricted_load(file); });
}

}  // namespace

// -- shared by the files -------------------------------------------------------

bool exists(handle path) { return truthy(call(attr(attr("os"_g, "path"_n), "exists"_n), {path})); }

object plain_name(handle key) {
    object text = op::str(key);
    bool bad = text == py::str("") || text == py::str(".") || text == py::str("..");
    for (const char *part : {"/", "\\", ":", "\0"}) bad = bad || contains(text, py::str(part, 1));
    if (bad) raise("ValueError"_g, message("not a plain file id: {!r}", {text}));
    return text;
}

object cache_file(handle self, handle key) {
    object name = plain_name(key) + py::str(".pkl");
    return call(attr(attr("os"_g, "path"_n), "join"_n), {attr(self, "cache_dir"_n), name});
}

object cache_lock(handle path) {
    // Never freed: locks must outlive every handler and thread that uses them.
    static py::handle locks = py::dict().release();
    object key = call(attr(attr("os"_g, "path"_n), "abspath"_n), {path});
    return call_method(locks, "setdefault"_n, {key, call(attr("threading"_g, "RLock"_n), {})});
}

object restricted_load(handle file) { return call_method(call(cache_unpickler, {file}), "load"_n); }

void make_cache_unpickler(Namespace &ns) {
    object bases = tuple_of({attr(ns.get("pickle"), "Unpickler"_n)});
    cache_unpickler =
        ns.build_class("CacheUnpickler", bases, {def<&find_class>("find_class", {"self", "module", "name"})}).release();
}

void write_structure(handle path, handle structure) {
    write_atomically(path, [&](handle temporary) {
        with(call("open"_g, {temporary, py::str("wb")}), [&](handle file) {
            object pickler = call(attr("pickle"_g, "Pickler"_n), {file});
            // Without the memo the pickler keeps no reference to what it has
            // written; with it, every image's pixel copy would stay alive
            // until the whole cache is written, doubling the peak memory of
            // an import. The cache holds no cycles, and the stream loads the
            // same either way.
            set(pickler, "fast"_n, py::bool_(true));
            call_method(pickler, "dump"_n, {structure});
        });
    });
}

bool is_file_mapping(handle entry) { return is_instance(entry, "dict"_g); }

// -- members ---------------------------------------------------------------------

void init(handle self, handle current_directory) {
    object cache_dir = call(attr(attr("os"_g, "path"_n), "join"_n), {current_directory, py::str("pkl")});
    call("新建文件夹"_g, {cache_dir});
    set(self, "cache_dir"_n, cache_dir);
}

// A number and its text name the same file; the disk is not consulted.
object structure_cache_file(handle self, handle file_id) { return cache_file(self, file_id); }

// Adds the records whose name is new in their folder, then writes the whole
// cache again. Returns None, or False when the cache could not be written:
// an existing cache that cannot be read is left as it is rather than
// replaced by the new records alone.
object save_to_cache(handle self, handle cache_key, handle layer_info) {
    object file_id = unpack<3>(call_method(cache_key, "partition"_n, {py::str("_")}))[0];
    object path = call_method(self, "structure_cache_file"_n, {file_id});
    return with(cache_lock(path), [&](handle) -> object {
        object structure;
        try {
            structure = read_cache_file(path);
            if (structure.is_none()) structure = py::dict();
            else if (!is_file_mapping(structure))
                raise("TypeError"_g,
                      message("the cache holds a {}, not a dict", {attr(call("type"_g, {structure}), "__name__"_n)}));
        } catch (py::error_already_set &e) {
            if (!is_exception(e)) throw;
            report("文件夹结构缓存加载失败: ", e.value());
            return py::bool_(false);
        }
        object root = py::str("根目录"), unnamed = py::str("未知图层");
        for (handle record : iterate(layer_info)) {
            object folder = call_method(record, "get"_n, {"folder_path"_n, root});
            object name = call_method(record, "get"_n, {"name"_n, unnamed});
            if (!contains(structure, folder)) set_item(structure, folder, py::list());
            object layers = get_item(structure, folder);
            bool known = false;
            for (handle stored : iterate(layers))
                if ((known = get_item(stored, "name"_n) == name)) break;
            if (known) continue;
            py::dict fresh;
            set_item(fresh, "name"_n, name);
            for (handle key : {"image"_n, "visible"_n, "bbox"_n})
                set_item(fresh, key, call_method(record, "get"_n, {key}));
            call_method(layers, "append"_n, {fresh});
        }
        try {
            write_structure(path, structure);
        } catch (py::error_already_set &e) {
            if (!is_exception(e)) throw;
            report("文件夹结构缓存保存失败: ", e.value());
            return py::bool_(false);
        }
        return py::none();
    });
}

// The stored mapping; a new empty dict for a missing or unreadable file.
object load_folder_structure_cache(handle self, handle file_id) {
    try {
        object structure = read_cache_file(call_method(self, "structure_cache_file"_n, {file_id}));
        return structure.is_none() ? py::dict() : structure;
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        report("文件夹结构缓存加载失败: ", e.value());
        return py::dict();
    }
}

// The names of the groups that enclose the layer, outermost first, joined by
// "/"; "根目录" when there is none. psd-tools also gives the document a name
// ("Root") at the top of every chain; the document is not a folder.
object get_layer_folder_path(handle self, handle layer) {
    try {
        py::list parts;
        object current = borrow(layer);
        object document = "PSDImage"_g;
        while (has_attr(current, "parent"_n)) {
            object parent = attr(current, "parent"_n);
            if (parent.is_none()) break;
            if (has_attr(parent, "name"_n) && !is_instance(parent, document))
                call_method(parts, "insert"_n, {py::int_(0), attr(parent, "name"_n)});
            current = parent;
        }
        if (py::len(parts) == 0) return py::str("根目录");
        return call_method(py::str("/"), "join"_n, {parts});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        report("获取图层文件夹路径失败: ", e.value());
        return py::str("根目录");
    }
}

}  // namespace druv::mix::image_handler
