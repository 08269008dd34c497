// CloudDialog's side of composing a picture from a material's layers: it
// opens the layer manager over itself with a starting visibility map, and
// saves what the manager's insert button composes, on a worker, as a PNG
// cropped to its visible content. The host's result_callback receives the
// file when the drain applies the SAVE_IMAGE_COMPLETE record.
#include "mix/cloud/cloud_dialog/members.hpp"

namespace druv::mix::cloud_dialog {
namespace {

// The visibility map stored with the pressed row's record ("info", a JSON
// object with "layer_visibility"), or a null object when there is none or
// it cannot be read.
object stored_visibility(handle self) {
    object record = call_method(self, "current_file"_n);
    if (!is_instance(record, "dict"_g)) return object();
    object info = call_method(record, "get"_n, {py::str("info")});
    if (!truthy(info)) return object();
    try {
        object parsed = call(attr("json"_g, "loads"_n), {info});
        if (!is_instance(parsed, "dict"_g)) return object();
        object map = call_method(parsed, "get"_n, {py::str("layer_visibility")});
        if (!is_instance(map, "dict"_g) || !truthy(map)) return object();
        return map;
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        report("图层可见性读取失败：", e.value());
        return object();
    }
}

object layer_manager(handle self) {
    object manager = attr(self, "layer_manager"_n);
    if (!manager.is_none()) return manager;
    manager = call("LayerManagerPanel"_g, {},
                   {{"manager"_n, attr(self, "ui_manager"_n)},
                    {"rect"_n, attr(self, "relative_rect"_n)},
                    {"container"_n, self},
                    {"current_directory"_n, attr(self, "current_directory"_n)},
                    {"callback"_n, attr(self, "save_image"_n)}});
    set(self, "layer_manager"_n, manager);
    return manager;
}

void set_canvas_active(handle self, bool active) {
    object board = attr(self, "画板"_n);
    if (!board.is_none()) set(board, "画布激活"_n, py::bool_(active));
}

}  // namespace

// A caller's map is used as it is (the manager's toggles change the caller's
// dict); without one the material starts from its stored map, or from an
// empty one, never from the previous material's choices.
void open_photo_builder(handle self, handle file_id, handle name, handle layer_visibility) {
    object manager = layer_manager(self);
    if (truthy(layer_visibility)) {
        set(self, "change_pose"_n, py::bool_(true));
        set(manager, "layer_visibility"_n, layer_visibility);
    } else {
        set(self, "change_pose"_n, py::bool_(false));
        object stored = stored_visibility(self);
        set(manager, "layer_visibility"_n, stored ? stored : object(py::dict()));
    }
    call_method(manager, "show"_n);
    set_canvas_active(self, false);
    call_method(manager, "load_folder_structure"_n, {file_id, name});
}

namespace {

// The save itself, on a worker that touches no widget. The record carries
// the pose flag of the save's start, and a failure still ends in a record,
// so the user hears of it.
void save_composite(handle self, handle change_pose, handle surface, handle file_id, handle layer_visibility,
                    handle name) {
    py::dict record;
    set_item(record, "type"_n, "SAVE_IMAGE_COMPLETE"_g);
    object error = py::none();
    try {
        object path = call(attr(attr("os"_g, "path"_n), "join"_n),
                           {attr(self, "current_directory"_n), call("random_str"_g, {}) + ".png"});
        object pixels = call(attr(attr("pygame"_g, "image"_n), "tobytes"_n), {surface, py::str("RGBA")});
        object size = tuple_of({call_method(surface, "get_width"_n), call_method(surface, "get_height"_n)});
        object image = call(attr("Image"_g, "frombytes"_n), {py::str("RGBA"), size, pixels});
        // No visible pixel: getbbox gives None and the picture stays whole.
        object picture = call_method(image, "crop"_n, {call_method(image, "getbbox"_n)});
        write_atomically(path, [&](handle temporary) { call_method(picture, "save"_n, {temporary}); });
        set_item(record, "file_path"_n, path);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        report("图片保存失败：", e.value());
        print_trace(e);
        set_item(record, "file_path"_n, py::none());
        error = op::str(e.value());
    }
    set_item(record, "file_id"_n, file_id);
    set_item(record, "layer_visibility"_n, layer_visibility);
    set_item(record, "name"_n, name);
    set_item(record, "change_pose"_n, change_pose);
    if (!error.is_none()) set_item(record, "error"_n, error);
    call_method(attr(self, "event_queue"_n), "put"_n, {record});
}

}  // namespace

void save_image(handle self, handle surface, handle file_id, handle layer_visibility, handle name) {
    call_method(self, "show"_n);
    call_method(attr(self, "layer_manager"_n), "hide"_n);
    tell_user(self, py::str("正常处理图层..."));
    object target = closure<&save_composite>("sub_save_image", {"surface", "file_id", "layer_visibility", "name"},
                                             {self, attr(self, "change_pose"_n)});
    start_daemon(target, tuple_of({surface, file_id, layer_visibility, name}));
}

void sub_save_image(handle self, handle surface, handle file_id, handle layer_visibility, handle name) {
    save_composite(self, attr(self, "change_pose"_n), surface, file_id, layer_visibility, name);
}

}  // namespace druv::mix::cloud_dialog
