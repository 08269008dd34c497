// LayerManagerPanel: the layer picker of the cloud library. The material's
// layer folders on the left, the selected folder's layers in the middle with
// a show/hide button each, a preview of the shown layers on the right; below
// the layers "全部显示", "全部隐藏" and "插入图层", and "返回" at the top left.
//
// This file builds the panel, loads a material's layer cache and keeps the
// folder list. A layer is named by its layer id: base64 of its folder path,
// base64 of its name without surrounding white space, and its index in the
// folder, joined by "_" (which base64 never uses). The visibility map keeps
// layer ids, so it holds nothing of the material itself.
#include <string>
#include <string_view>
#include <vector>

#include "mix/cloud/layer_manager/members.hpp"
#include "shared/forms.hpp"

namespace druv::mix::layer_manager {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += ALPHABET[v >> 18 & 63];
        out += ALPHABET[v >> 12 & 63];
        out += ALPHABET[v >> 6 & 63];
        out += ALPHABET[v & 63];
    }
    if (std::size_t rest = bytes.size() - i) {
        unsigned v = (unsigned char)bytes[i] << 16 | (rest == 2 ? (unsigned char)bytes[i + 1] << 8 : 0u);
        out += ALPHABET[v >> 18 & 63];
        out += ALPHABET[v >> 12 & 63];
        out += rest == 2 ? ALPHABET[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

void require_str(handle value, const char *what) {
    if (!is_instance(value, "str"_g)) raise("TypeError"_g, message("{} must be a str", {what}));
}

// A load, a toggle and a preview build the layer ids of a folder several
// times over, and a PSD may name a group or a layer with thousands of
// characters: the last few long texts are kept with their encoding (each
// entry holds its text, so an identity seen here is never a reused one).
constexpr std::size_t REMEMBER_FROM = 256, REMEMBERED = 8;

struct Encoding {
    object text, value;
};

std::vector<Encoding> &remembered() {
    static auto *entries = new std::vector<Encoding>();  // only touched with the GIL held
    return *entries;
}

object encoded(handle text) {
    require_str(text, "LayerManagerPanel.encode: text");
    const std::size_t length = py::len(text);
    std::vector<Encoding> &memo = remembered();
    if (length >= REMEMBER_FROM)
        for (const Encoding &entry : memo)
            if (entry.text.is(text) || (py::len(entry.text) == length && entry.text == text)) return entry.value;
    std::string bytes = to_string(text);
    object value = py::str(base64(bytes));
    if (length >= REMEMBER_FROM) {
        memo.insert(memo.begin(), Encoding{borrow(text), value});
        if (memo.size() > REMEMBERED) memo.pop_back();
    }
    return value;
}

// A folder row's id: the folder's encoded path, cut as every widget id from
// outside data is; select_folder maps a cut id back to its folder.
object folder_row_id(handle folder_path) { return object_id_text(encoded(folder_path)); }

object rect(long long x, long long y, long long width, long long height) {
    return forms::rect(py::int_(x), py::int_(y), py::int_(width), py::int_(height));
}

object button(handle self, object box, const char *text, const char *object_id) {
    return call("UIButton"_g, {},
                {{"relative_rect"_n, box},
                 {"text"_n, py::str(text)},
                 {"manager"_n, attr(self, "ui_manager"_n)},
                 {"container"_n, self},
                 {"object_id"_n, py::str(object_id)}});
}

// The panel's rectangle: 20 pixels in from the window's top-left corner,
// three times as wide as the dialog that opens it and 1.2 times as high, as
// far as the window holds that with 20 pixels to spare at its right and
// bottom too. A panel past the window's edge would hide its preview, the
// one place the chosen layers show.
object panel_box(handle manager, handle dialog_rect) {
    constexpr long MARGIN = 20;
    object width = attr(dialog_rect, "width"_n) * 3;
    object height = op::trunc(attr(dialog_rect, "height"_n) * 1.2);
    auto window = unpack<2>(attr(manager, "window_resolution"_n));
    object room_w = window[0] - 2 * MARGIN, room_h = window[1] - 2 * MARGIN;
    if (room_w < width && 0 < room_w) width = room_w;
    if (room_h < height && 0 < room_h) height = room_h;
    return forms::rect(py::int_(MARGIN), py::int_(MARGIN), width, height);
}

}  // namespace

object grey() { return tuple_of({py::int_(240), py::int_(240), py::int_(240)}); }

object layer_id(handle folder_path, handle record, handle index) {
    object name = call_method(get_item(record, "name"_n), "strip"_n);
    return encoded(folder_path) + "_" + encoded(name) + "_" + py::str(index);
}

// Folder paths are the PSD's group names, drawn as they are once made fit
// for the list; the count stays visible however long the path.
object folder_row_text(handle self, handle folder_path, handle records) {
    object count = call_method(self, "count_visible_layer"_n, {folder_path, records});
    object path = widget_text(folder_path);
    if (!(0 < count)) return path;
    return message("{} (开启{}层)", {path, count});
}

// The panel sits in the manager's root container (panel_box) and starts
// hidden.
void init(handle self, handle manager, handle current_directory, handle callback, handle object_id,
          handle starting_height, handle rect_, handle container) {
    require_str(current_directory, "LayerManagerPanel: current_directory");
    require_str(object_id, "LayerManagerPanel: object_id");
    if (!is_instance(starting_height, "int"_g))
        throw py::type_error("LayerManagerPanel: starting_height must be an int");
    set(self, "container"_n, container);
    call_method(druv::super(self), "__init__"_n, {panel_box(manager, rect_)},
                {{"manager"_n, manager},
                 {"starting_height"_n, starting_height},
                 {"object_id"_n, call("ObjectID"_g, {}, {{"object_id"_n, object_id}, {"class_id"_n, py::none()}})}});
    set(self, "current_directory"_n, current_directory);
    set(self, "callback"_n, callback);
    set(self, "image_handler"_n, call("ImageHandler"_g, {current_directory}));
    set(self, "layer_visibility"_n, py::dict());
    set(self, "folder_structure"_n, py::dict());
    set(self, "selected_folder"_n, py::none());
    set(self, "cache_key"_n, py::none());
    set(self, "name"_n, py::none());
    for (handle name :
         {"folder_list"_n, "layer_list_panel"_n, "preview_image"_n, "insert_button"_n, "show_all_button"_n,
          "hide_all_button"_n, "back_button"_n, "preview_surface"_n, "preview_rect"_n})
        set(self, name, py::none());
    forget_surfaces(self);
    call_method(self, "_setup_ui"_n);
    call_method(self, "hide"_n);
}

void setup_ui(handle self) {
    object inner = call_method(call_method(self, "get_container"_n), "get_rect"_n);
    const long long W = to_int(attr(inner, "width"_n)), H = to_int(attr(inner, "height"_n));
    const long long folder_width = static_cast<long long>(W * 0.25), layer_width = static_cast<long long>(W * 0.35);
    const long long preview_width = W - folder_width - layer_width - 20;
    const long long top = 55, row_y = H - 90;
    // (layer_width - 15) // 2, floored as // floors when the panel is too narrow for the buttons
    const long long rest = layer_width - 15, half = rest / 2 - (rest % 2 < 0);
    object manager = attr(self, "ui_manager"_n);

    set(self, "back_button"_n, button(self, rect(10, 10, 80, 35), "返回", "#push_button"));
    set(self, "folder_list"_n,
        call("UISelectionList"_g, {},
             {{"relative_rect"_n, rect(5, top, folder_width - 10, H - 50)},
              {"item_list"_n, py::list()},
              {"manager"_n, manager},
              {"container"_n, self},
              {"object_id"_n, py::str("#folder_list")}}));
    object layers = call("StateButtonList"_g, {},
                         {{"relative_rect"_n, rect(folder_width + 5, top, layer_width - 10, H - 200)},
                          {"manager"_n, manager},
                          {"container"_n, self},
                          {"object_id"_n, py::str("#layer_list_panel")}});
    set(layers, "button_action"_n, attr(self, "_on_layer_visibility_changed"_n));
    set(self, "layer_list_panel"_n, layers);
    set(self, "show_all_button"_n,
        button(self, rect(folder_width + 5, row_y, half, 35), "全部显示", "#show_all_button"));
    set(self, "hide_all_button"_n,
        button(self, rect(folder_width + 5 + half + 5, row_y, half, 35), "全部隐藏", "#hide_all_button"));
    set(self, "insert_button"_n,
        button(self, rect(folder_width + 5, row_y + 35 + 5, layer_width - 10, 35), "插入图层", "#insert_button"));

    object preview_rect = rect(folder_width + layer_width + 5, top, preview_width - 10, H - 55 - 10);
    set(self, "preview_rect"_n, preview_rect);
    object surface = call(attr("pygame"_g, "Surface"_n),
                          {tuple_of({attr(preview_rect, "width"_n), attr(preview_rect, "height"_n)})});
    call_method(surface, "fill"_n, {grey()});
    set(self, "preview_surface"_n, surface);
    set(self, "preview_image"_n,
        call("UIImage"_g, {},
             {{"relative_rect"_n, preview_rect},
              {"image_surface"_n, surface},
              {"manager"_n, manager},
              {"container"_n, self},
              {"object_id"_n, py::str("#preview_image")}}));
}

void go_back(handle self) {
    object dialog = attr(self, "container"_n);
    call_method(dialog, "show"_n);
    call_method(self, "hide"_n);
    set(attr(dialog, "画板"_n), "画布激活"_n, py::bool_(true));
}

// The cache of the file id before the key's first "_". The visibility map
// is the opener's business and stays as it is.
void load_folder_structure(handle self, handle cache_key, handle name) {
    require_str(cache_key, "load_folder_structure: cache_key");
    set(self, "cache_key"_n, cache_key);
    call("print"_g, {py::str("new name"), name});
    set(self, "name"_n, name);
    object file_id = get_item(call_method(cache_key, "split"_n, {py::str("_"), py::int_(1)}), py::int_(0));
    forget_surfaces(self);
    set(self, "folder_structure"_n,
        call_method(attr(self, "image_handler"_n), "_load_folder_structure_cache"_n, {file_id}));
    object rows = call_method(self, "update_folder_items"_n);
    if (truthy(rows)) {
        object first = get_item(rows, py::int_(0));
        call_method(self, "select_folder"_n, {get_item(first, py::int_(1))});
    } else {
        call_method(attr(self, "layer_list_panel"_n), "set_state_item_list"_n, {py::list()});
        call_method(self, "update_preview"_n);
    }
}

object update_folder_items(handle self) {
    py::list rows;
    object structure = attr(self, "folder_structure"_n);
    for (handle path : iterate(structure)) {
        object records = get_item(structure, path);
        call_method(rows, "append"_n, {tuple_of({folder_row_text(self, path, records), folder_row_id(path)})});
    }
    call_method(attr(self, "folder_list"_n), "set_item_list"_n, {rows});
    return rows;
}

// The row's text is kept up to date even while it is scrolled out of the
// list's view, so it comes back with the right count.
void update_folder_items_name(handle self, handle layer_id_) {
    if (!truthy(layer_id_)) return;
    object folder = attr(self, "selected_folder"_n);
    object target = folder_row_id(folder);
    for (handle row : iterate(attr(attr(self, "folder_list"_n), "item_list"_n))) {
        if (!(get_item(row, "object_id"_n) == target)) continue;
        object records = call_method(attr(self, "folder_structure"_n), "get"_n, {folder, py::list()});
        object text = folder_row_text(self, folder, records);
        set_item(row, "text"_n, text);
        object widget = call_method(row, "get"_n, {py::str("button_element")});
        if (truthy(widget)) call_method(widget, "set_text"_n, {text});
        return;
    }
}

// The id of a row of the folder list (which is the encoded path unless the
// path is long), or the encoded path of any folder.
void select_folder(handle self, handle folder_path_id) {
    require_str(folder_path_id, "select_folder: folder_path_id");
    object structure = attr(self, "folder_structure"_n);
    object path;
    for (handle known : iterate(structure))
        if (folder_row_id(known) == folder_path_id) {
            path = borrow(known);
            break;
        }
    if (!path) path = decode(self, folder_path_id);
    set(self, "selected_folder"_n, path);
    object layers = attr(self, "layer_list_panel"_n);
    if (!contains(structure, path)) {
        call_method(layers, "set_state_item_list"_n, {py::list()});
        return;
    }
    object visibility = attr(self, "layer_visibility"_n);
    py::list triples;
    long index = 0;
    for (handle record : iterate(get_item(structure, path))) {
        object id = layer_id(path, record, py::int_(index++));
        object visible = call_method(visibility, "get"_n, {id, py::bool_(false)});
        call_method(triples, "append"_n, {tuple_of({get_item(record, "name"_n), id, visible})});
    }
    auto rows_labels = unpack<2>(call_method(self, "layer_data_to_state_list"_n, {triples}));
    call_method(layers, "set_state_item_list"_n, {rows_labels[0], rows_labels[1]});
    call_method(self, "update_preview"_n);
}

object encode(handle self, handle text) { return encoded(text); }

object decode(handle self, handle encoded_string) {
    require_str(encoded_string, "LayerManagerPanel.decode: encoded_string");
    // The standard decoder, so malformed ids fail with base64's own errors.
    // As in base64.b64decode, characters outside the alphabet are skipped;
    // a non-ASCII character is one of them rather than an error.
    object a2b = attr(import_module("binascii"), "a2b_base64"_n);
    object bytes = call(a2b, {py::bytes(to_string(encoded_string))});
    return call_method(bytes, "decode"_n, {py::str("utf-8")});
}

object generate_layer_id(handle self, handle folder_path, handle layer_info, handle index) {
    require_str(folder_path, "_generate_layer_id: folder_path");
    if (!is_instance(layer_info, "dict"_g)) throw py::type_error("_generate_layer_id: layer_info must be a dict");
    if (!is_instance(index, "int"_g)) throw py::type_error("_generate_layer_id: index must be an int");
    return layer_id(folder_path, layer_info, index);
}

}  // namespace druv::mix::layer_manager
