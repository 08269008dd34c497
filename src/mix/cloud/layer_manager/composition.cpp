// LayerManagerPanel's live half: show/hide toggles of single layers and of a
// whole folder, the preview of every shown layer (fitted and centred, never
// enlarged), and the full-size composite that "插入图层" hands to the
// panel's callback.
//
// Each layer's Pillow image is turned into a pygame surface once per
// material, and its preview-sized copy is kept until the preview scale
// changes, so a toggle only redraws.
#include <algorithm>
#include <vector>

#include "mix/cloud/layer_manager/members.hpp"
#include "mix/imaging/picture_bounds.hpp"

namespace druv::mix::layer_manager {
namespace {

bool shown(handle visibility, handle id) { return truthy(call_method(visibility, "get"_n, {id, py::bool_(false)})); }

// The shown layer records of every folder, in the structure's order.
std::vector<object> visible_records(handle self) {
    std::vector<object> out;
    object structure = attr(self, "folder_structure"_n);
    object visibility = attr(self, "layer_visibility"_n);
    for (handle path : iterate(structure)) {
        long index = 0;
        for (handle record : iterate(get_item(structure, path)))
            if (shown(visibility, layer_id(path, record, py::int_(index++)))) out.push_back(borrow(record));
    }
    return out;
}

// Whether a layer box covers any pixel.
bool has_area(handle box) { return attr(box, "x1"_n) < attr(box, "x2"_n) && attr(box, "y1"_n) < attr(box, "y2"_n); }

// [image, surface, scale, scaled surface] of one layer image, made on first
// use. Keyed by the image's id(); the entry keeps the image alive, so the id
// cannot be reused while the entry exists.
object layer_entry(handle self, handle image) {
    object cache = attr(self, "_layer_surfaces"_n);
    object key = call("id"_g, {image});
    object found = call_method(cache, "get"_n, {key});
    if (!found.is_none() && get_item(found, py::int_(0)).is(image)) return found;
    object pg_image = attr("pygame"_g, "image"_n);
    object surface = call_method(pg_image, "frombytes"_n,
                                 {call_method(image, "tobytes"_n), attr(image, "size"_n), attr(image, "mode"_n)});
    // In the display's own format blits are several times faster.
    if (!call(attr(attr("pygame"_g, "display"_n), "get_surface"_n), {}).is_none())
        surface = call_method(surface, "convert_alpha"_n);
    object entry = call("list"_g, {tuple_of({image, surface, py::none(), py::none()})});
    set_item(cache, key, entry);
    return entry;
}

// The layer at `scale`, or a null object and why when that copy may not be
// made.
object scaled_surface(handle entry, double scale, Refusal &why) {
    object surface = get_item(entry, py::int_(1));
    if (scale == 1.0) return surface;
    object kept = get_item(entry, py::int_(2));
    if (!kept.is_none() && to_double(kept) == scale) return get_item(entry, py::int_(3));
    const double w = to_double(call_method(surface, "get_width"_n)),
                 h = to_double(call_method(surface, "get_height"_n));
    object size = tuple_of({py::int_(static_cast<long long>(w * scale)), py::int_(static_cast<long long>(h * scale))});
    why = why_not_scaled(surface, size);
    if (why) return object();
    object result = call(attr(attr("pygame"_g, "transform"_n), "smoothscale"_n), {surface, size});
    set_item(entry, py::int_(2), py::float_(scale));
    set_item(entry, py::int_(3), result);
    return result;
}

void insert(handle self) {
    object surface = call_method(self, "make_surface"_n, {}, {{"scale"_n, py::int_(1)}});
    object callback = attr(self, "callback"_n);
    if (surface.is_none() || !truthy(callback)) return;
    call(callback, {surface, attr(self, "cache_key"_n), attr(self, "layer_visibility"_n), attr(self, "name"_n)});
    set(attr(attr(self, "container"_n), "画板"_n), "画布激活"_n, py::bool_(true));
}

}  // namespace

void forget_surfaces(handle self) { set(self, "_layer_surfaces"_n, py::dict()); }

object process_event(handle self, handle event) {
    bool handled = truthy(call_method(druv::super(self), "process_event"_n, {event}));
    if (is_ui_user_event(event, "UI_SELECTION_LIST_NEW_SELECTION"_g)) {
        object element = attr(event, "ui_element"_n);
        if (element == attr(self, "folder_list"_n)) {
            object selection =
                call_method(element, "get_single_selection"_n, {}, {{"include_object_id"_n, py::bool_(true)}});
            if (truthy(selection)) {
                call_method(self, "select_folder"_n, {unpack<2>(selection)[1]});
                handled = true;
            }
        }
    } else if (is_ui_user_event(event, "UI_BUTTON_PRESSED"_g)) {
        object element = attr(event, "ui_element"_n);
        if (element == attr(self, "show_all_button"_n)) {
            call_method(self, "_set_all_visibility"_n, {py::bool_(true)});
            handled = true;
        } else if (element == attr(self, "hide_all_button"_n)) {
            call_method(self, "_set_all_visibility"_n, {py::bool_(false)});
            handled = true;
        } else if (element == attr(self, "insert_button"_n)) {
            insert(self);
            handled = true;
        } else if (element == attr(self, "back_button"_n)) {
            call_method(self, "_返回"_n);
            handled = true;
        }
    }
    return py::bool_(handled);
}

void update(handle self, handle time_delta) {
    call_method(druv::super(self), "update"_n, {py::float_(to_double(time_delta))});
}

// The shown layers that cover an area, stacked folder by folder and in list
// order, within their union box. Into the preview (given as `surface`): fitted and
// centred, never enlarged. Without a surface: a new transparent one of the
// union box's size at `scale`. None when nothing is shown, or when the shown
// layers cover no area.
object make_surface(handle self, handle surface, handle scale) {
    std::vector<object> records = visible_records(self);
    if (records.empty()) return py::none();
    // Adjustment, fill and empty layers come from psd-tools with the box
    // (0, 0, 0, 0) and a picture of the whole document: they cover nothing
    // of their own, and would stretch the union to the document's corner.
    std::erase_if(records, [](const object &record) { return !has_area(get_item(record, "bbox"_n)); });

    object x0, y0, right, bottom;
    for (const object &record : records) {
        object box = get_item(record, "bbox"_n);
        object x1 = attr(box, "x1"_n), y1 = attr(box, "y1"_n), x2 = attr(box, "x2"_n), y2 = attr(box, "y2"_n);
        if (!x0 || x1 < x0) x0 = x1;
        if (!y0 || y1 < y0) y0 = y1;
        if (!right || right < x2) right = x2;
        if (!bottom || bottom < y2) bottom = y2;
    }
    object width = records.empty() ? py::int_(0) : right - x0;
    object height = records.empty() ? py::int_(0) : bottom - y0;
    const double tw = to_double(width), th = to_double(height);
    if (tw <= 0 || th <= 0) {
        print("图层合成失败：可见图层的范围没有面积");
        return py::none();
    }
    double factor = 1.0, ox = 0, oy = 0;
    if (!truthy(scale)) {
        object preview = attr(self, "preview_surface"_n);
        const double pw = to_double(call_method(preview, "get_width"_n)),
                     ph = to_double(call_method(preview, "get_height"_n));
        factor = std::min({pw / tw, ph / th, 1.0});
        ox = (pw - tw * factor) / 2;
        oy = (ph - th * factor) / 2;
    } else {
        factor = to_double(scale);
    }

    // Every picture this makes is bounded before anything is drawn: the
    // composite, and each layer's copy at the scale.
    if (Refusal too_large = surface.is_none() ? too_large_to_make(tw, th) : Refusal()) {
        print(message("图层合成失败：{}", {too_large.text()}));
        return py::none();
    }
    const double left = to_double(x0), top = to_double(y0);
    std::vector<std::pair<object, object>> placed;
    for (const object &record : records) {
        object image = get_item(record, "image"_n);
        if (image.is_none()) continue;
        Refusal why;
        object layer = scaled_surface(layer_entry(self, image), factor, why);
        if (!layer) {
            print(message("图层合成失败：{}", {why.text()}));
            return py::none();
        }
        placed.emplace_back(record, layer);
    }

    object target;
    if (!surface.is_none()) {
        target = borrow(surface);
        call_method(target, "fill"_n, {grey()});
    } else {
        object pygame = "pygame"_g;
        target = new_surface(width, height, attr(pygame, "SRCALPHA"_n));
        call_method(target, "fill"_n, {tuple_of({py::int_(0), py::int_(0), py::int_(0), py::int_(0)})});
    }
    py::list blits;
    for (const auto &[record, layer] : placed) {
        object box = get_item(record, "bbox"_n);
        const double x = ox + (to_double(attr(box, "x1"_n)) - left) * factor;
        const double y = oy + (to_double(attr(box, "y1"_n)) - top) * factor;
        call_method(blits, "append"_n, {tuple_of({layer, tuple_of({py::float_(x), py::float_(y)})})});
    }
    call_method(target, "blits"_n, {blits}, {{"doreturn"_n, py::bool_(false)}});
    return target;
}

void update_preview(handle self, handle layer_id_) {
    if (!truthy(attr(self, "cache_key"_n))) return;
    call_method(self, "update_folder_items_name"_n, {layer_id_});
    object preview = attr(self, "preview_surface"_n);
    call_method(preview, "fill"_n, {grey()});
    object image = attr(self, "preview_image"_n);
    try {
        call_method(self, "make_surface"_n, {preview});
        call_method(image, "set_image"_n, {preview});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        object error = op::str(e.value());
        print(message("预览更新失败: {}", {error}));
        object font = call(attr(attr("pygame"_g, "font"_n), "Font"_n), {py::none(), py::int_(20)});
        object text = call_method(font, "render"_n,
                                  {widget_text(message("预览错误: {}", {error})), py::bool_(true),
                                   tuple_of({py::int_(200), py::int_(50), py::int_(50)})});
        call_method(preview, "blit"_n, {text, tuple_of({py::int_(10), py::int_(10)})});
        call_method(image, "set_image"_n, {preview});
        print_trace(e);
    }
}

object count_visible_layer(handle self, handle folder_path, handle folder_layers) {
    object visibility = attr(self, "layer_visibility"_n);
    long index = 0, count = 0;
    for (handle record : iterate(folder_layers))
        if (shown(visibility, layer_id(folder_path, record, py::int_(index++)))) ++count;
    return py::int_(count);
}

void set_all_visibility(handle self, handle visible) {
    object folder = attr(self, "selected_folder"_n);
    object structure = attr(self, "folder_structure"_n);
    if (folder.is_none() || !contains(structure, folder)) return;
    object visibility = attr(self, "layer_visibility"_n);
    py::list triples;
    object last = py::none();
    long index = 0;
    for (handle record : iterate(get_item(structure, folder))) {
        object id = layer_id(folder, record, py::int_(index++));
        set_item(visibility, id, visible);
        call_method(triples, "append"_n, {tuple_of({get_item(record, "name"_n), id, visible})});
        last = id;
    }
    auto rows_labels = unpack<2>(call_method(self, "layer_data_to_state_list"_n, {triples}));
    call_method(attr(self, "layer_list_panel"_n), "set_state_item_list"_n, {rows_labels[0], rows_labels[1]});
    call_method(self, "update_preview"_n, {last});
}

object on_layer_visibility_changed(handle self, handle layer_id_, handle old_state) {
    if (!is_instance(layer_id_, "str"_g)) throw py::type_error("_on_layer_visibility_changed: layer_id must be a str");
    const bool show = old_state == "+";
    set_item(attr(self, "layer_visibility"_n), layer_id_, py::bool_(show));
    call_method(self, "update_preview"_n, {layer_id_});
    return py::str(show ? "关闭" : "+");
}

object layer_data_to_state_list(handle self, handle layer_data) {
    py::list rows, labels;
    for (handle triple : iterate(layer_data)) {
        auto t = unpack<3>(triple);
        call_method(rows, "append"_n, {tuple_of({t[0], t[1]})});
        call_method(labels, "append"_n, {py::str(truthy(t[2]) ? "关闭" : "+")});
    }
    return tuple_of({rows, labels});
}

}  // namespace druv::mix::layer_manager
