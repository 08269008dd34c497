// ImageHandler's import of a material archive: the first PSD of a
// password-protected ZIP becomes the layer cache of its file id and a preview
// PNG 100 pixels high (at most 16384 wide). A document with more pixels than
// Pillow allows, in its canvas or any layer, or whose import would take more
// memory than DRUV_MATERIAL_MAX_MEMORY (psd_budget.cpp), is refused before
// anything is decoded. Layers psd-tools composites pixel by pixel go in
// bands. The preview is composited from the document as it is; the layer pass
// then switches every layer on and composites each alone at full size,
// reusing the preview's pictures where they come out the same. Layer images
// wait on disk until the cache is written. The cache is written first and the
// preview last, each under a temporary name: the preview's existence is what
// marks a material as ready.
#include "mix/imaging/image_handler/members.hpp"

#include "core/outside_files.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "mix/imaging/pixel_limit.hpp"

namespace druv::mix::image_handler {
namespace {

constexpr double PREVIEW_HEIGHT = 100;

// The archive password: the setting DRUV_MATERIAL_PASSWORD, as bytes. It is
// never printed or put into a message.
object archive_password() {
    object text = call_method(attr("os"_g, "environ"_n), "get"_n, {py::str("DRUV_MATERIAL_PASSWORD"), py::str("")});
    return call_method(text, "encode"_n, {py::str("utf-8"), py::str("surrogateescape")});
}

bool says_password(const py::error_already_set &e) {
    object text = call_method(op::str(e.value()), "lower"_n);
    return contains(text, py::str("password"));
}

// The first member, in the archive's order, whose name ends in ".psd" in
// any case; null when there is none.
object first_psd(handle archive) {
    for (handle name : iterate(call_method(archive, "namelist"_n))) {
        object lower = call_method(name, "lower"_n);
        if (truthy(call_method(lower, "endswith"_n, {py::str(".psd")}))) return borrow(name);
    }
    return object();
}

// What process_psd_in_memory returned, or None when there is no PSD.
object import_archive(handle self, handle png_filepath, handle zip_path, handle file_id) {
    // a FIFO or a device would block or never end: said as an archive that does not read
    OutsideFile file;
    if (Refusal why = open_outside(zip_path, file))
        raise(attr("zipfile"_g, "BadZipFile"_n), message("{!r} is {}", {zip_path, why.text()}));
    object opened = file.file_object();
    return with(opened, [&](handle) -> object {
        return with(call(attr("zipfile"_g, "ZipFile"_n), {opened}), [&](handle archive) -> object {
            object password = archive_password();
            call_method(archive, "setpassword"_n, {password});
            object member = first_psd(archive);
            if (!member) return py::none();
            // zipfile would raise for it with no word of the archive: said here, in one line
            if (object why = unreadable_member(call_method(archive, "getinfo"_n, {member}))) {
                print(message("ZIP文件不支持: {}（{}）", {zip_path, why}));
                return py::none();
            }
            object stream = read_member(archive, member, password, judge_psd_head);
            if (!stream) return py::none();  // refused from its first bytes
            return call_method(self, "process_psd_in_memory"_n, {stream, png_filepath, file_id});
        });
    });
}

struct Layer {
    object layer;
    object name;
    bool shown;    // its own flag and every enclosing group's: drawn in the preview
    bool hidden;   // its own flag is off: the layer pass switches it on
    bool banded;   // psd-tools makes each pixel from that pixel alone: composited in bands
    object image;  // the preview's picture, kept where the layer pass would draw the same
};

void layer_failed(handle name, const py::error_already_set &e) {
    print(message("处理图层失败 {}: {}", {name, e.value()}));
}

// A layer's picture in RGBA, the mode the preview canvas and the layer
// manager's surfaces take. psd-tools gives grayscale (as LA), CMYK,
// duotone and Lab documents' layers in their own modes; Lab goes through
// a colour-managed conversion to sRGB (Pillow's plain one gives alpha 0).
// The transform is made at the first Lab layer and kept in `lab`.
object as_rgba(handle image, object &lab) {
    if (image.is_none()) return py::none();
    object mode = attr(image, "mode"_n);
    if (mode == py::str("RGBA")) return borrow(image);
    object picture = borrow(image);
    if (mode == py::str("LAB")) {
        object cms = import_module("PIL.ImageCms");
        if (!lab)
            lab = call(attr(cms, "buildTransform"_n),
                       {call(attr(cms, "createProfile"_n), {py::str("LAB")}),
                        call(attr(cms, "createProfile"_n), {py::str("sRGB")}), py::str("LAB"), py::str("RGB")});
        picture = call(attr(cms, "applyTransform"_n), {picture, lab});
    }
    return call_method(picture, "convert"_n, {py::str("RGBA")});
}

// Layers of at least this many pixels whose every pixel psd-tools composites
// from that pixel alone are composited in this many bands of rows.
constexpr long long BAND_MIN_PIXELS = 1 << 20;
constexpr long long BANDS = 4;

// psd-tools composites a layer in float32 arrays of its box, about a hundred
// bytes a pixel at the peak. Given a smaller box (a viewport) it makes the
// same pixels of it, holding arrays of that box beside its float read of the
// whole layer (16 bytes a pixel). That holds where each pixel depends on that
// pixel alone: stored pixels, a raster mask, opacity and fill opacity, any
// blend mode but dissolve (its noise), the document's colour profile. It
// does not for vector masks and fills (drawn with antialiasing over the
// box), effects (strokes reach across pixels), and layers that clip or are
// clipped (composited through other layers).
bool pointwise(handle layer) {
    return attr(layer, "kind"_n) == py::str("pixel") && truthy(call_method(layer, "has_pixels"_n)) &&
           !truthy(call_method(layer, "has_vector_mask"_n)) &&
           !truthy(call_method(layer, "has_effects"_n, {}, {{"enabled"_n, py::bool_(false)}})) &&
           !truthy(call_method(layer, "has_clip_layers"_n)) && !truthy(attr(layer, "clipping"_n)) &&
           !(attr(layer, "blend_mode"_n) ==
             attr(attr(import_module("psd_tools.constants"), "BlendMode"_n), "DISSOLVE"_n));
}

struct Box {
    long long width, height;
    bool banded;
    bool pixelless;  // the canvas, for a layer without pixels
};

// The box composite() works over (the layer's, or the canvas for a layer
// without pixels) and whether it goes in bands.
Box composite_box(handle psd, const Layer &l) {
    auto e = unpack<4>(attr(l.layer, "bbox"_n));
    long long w = to_int(e[2]) - to_int(e[0]), h = to_int(e[3]) - to_int(e[1]);
    if (w <= 0 || h <= 0) return {to_int(attr(psd, "width"_n)), to_int(attr(psd, "height"_n)), false, true};
    return {w, h, l.banded && w * h >= BAND_MIN_PIXELS && h >= BANDS, false};
}

object composite_whole(const Layer &l) { return call_method(l.layer, "composite"_n); }

// The bands pasted into one picture of the mode psd-tools gives; the same
// pixels as composite() of the whole box.
object composite_in_bands(const Layer &l) {
    auto e = unpack<4>(attr(l.layer, "bbox"_n));
    const long long x1 = to_int(e[0]), y1 = to_int(e[1]), x2 = to_int(e[2]), y2 = to_int(e[3]);
    object whole;
    for (long long i = 0; i < BANDS; ++i) {
        const long long top = y1 + (y2 - y1) * i / BANDS, bottom = y1 + (y2 - y1) * (i + 1) / BANDS;
        object viewport = tuple_of({py::int_(x1), py::int_(top), py::int_(x2), py::int_(bottom)});
        object band = call_method(l.layer, "composite"_n, {}, {{"viewport"_n, viewport}});
        if (band.is_none()) return composite_whole(l);
        if (!whole) {
            whole = call(attr("Image"_g, "new"_n),
                         {attr(band, "mode"_n), tuple_of({py::int_(x2 - x1), py::int_(y2 - y1)})});
            set(whole, "info"_n, call("dict"_g, {attr(band, "info"_n)}));
        }
        call_method(whole, "paste"_n, {band, tuple_of({py::int_(0), py::int_(top - y1)})});
    }
    return whole;
}

object composite(handle psd, const Layer &l, object &lab) {
    return as_rgba(composite_box(psd, l).banded ? composite_in_bands(l) : composite_whole(l), lab);
}

// The widest preview: the largest texture side graphics hardware commonly
// takes. A preview is then a picture every reader opens (Pillow refuses
// 2 × MAX_IMAGE_PIXELS, libpng a row past a million pixels, pygame's
// smoothscale aborts past about 131,000), and holds at most 6.5 MB.
constexpr long long PREVIEW_MAX_WIDTH = 16384;

// A side of a layer's picture on the preview: truncated, never below one
// pixel.
long long scaled_side(long long side, double scale) {
    return std::max(1LL, static_cast<long long>(static_cast<double>(side) * scale));
}

// The preview's copy of one layer: the part of the layer, scaled (never
// below one pixel), that lands on the canvas, and where. The scaling runs on
// the pool's thread while the next layer composites (Pillow's resize runs
// without the GIL); failures show when the copy is taken. A layer past the
// canvas costs no more than the canvas: scaled down, the whole copy is made
// and cut (no larger than the layer's own picture); scaled up, Pillow makes
// only the window on the canvas, the same pixels up to its rounding.
struct PreviewPart {
    bool live = false;  // made: it counts as a layer of the preview unless its copy fails
    object name;
    object image;   // the copy itself, or
    object scaled;  // the future that makes it; both null: nothing of it lands on the canvas
    object window;  // what to cut from the scaled copy, or null
    long long x = 0, y = 0;
};

PreviewPart preview_part(handle self, const Layer &l, handle image, const PreviewFrame &canvas, handle pool) {
    PreviewPart part{true, l.name, object(), object(), object()};
    object scale = py::float_(canvas.scale);
    object box = call_method(self, "get_bounding_box"_n, {l.layer, scale});
    const long long x = to_int(attr(box, "x1"_n)), y = to_int(attr(box, "y1"_n));
    const long long w = to_int(attr(image, "width"_n)), h = to_int(attr(image, "height"_n));
    const double s = canvas.scale;
    const bool unscaled = s == 1.0;
    const long long sw = unscaled ? w : scaled_side(w, s), sh = unscaled ? h : scaled_side(h, s);
    const long long left = std::max(0LL, -x), top = std::max(0LL, -y);
    const long long right = std::min(sw, canvas.width - x), bottom = std::min(sh, canvas.height - y);
    if (left >= right || top >= bottom) return part;
    part.x = x + left, part.y = y + top;
    const bool whole = left == 0 && top == 0 && right == sw && bottom == sh;
    object window = whole ? object() : tuple_of({py::int_(left), py::int_(top), py::int_(right), py::int_(bottom)});
    object resize = attr(image, "resize"_n), lanczos = attr(attr("Image"_g, "Resampling"_n), "LANCZOS"_n);
    if (unscaled) {
        part.image = whole ? borrow(image) : call_method(image, "crop"_n, {window});
    } else if (whole || s < 1) {
        part.scaled = call_method(pool, "submit"_n, {resize, tuple_of({py::int_(sw), py::int_(sh)}), lanczos});
        part.window = window;
    } else {
        // the window in the layer's own pixels, at the scale of the whole copy
        const double fx = static_cast<double>(w) / static_cast<double>(sw);
        const double fy = static_cast<double>(h) / static_cast<double>(sh);
        object source =
            tuple_of({py::float_(static_cast<double>(left) * fx), py::float_(static_cast<double>(top) * fy),
                      py::float_(static_cast<double>(right) * fx), py::float_(static_cast<double>(bottom) * fy)});
        object size = tuple_of({py::int_(right - left), py::int_(bottom - top)});
        part.scaled = call_method(pool, "submit"_n, {resize, size, lanczos}, {{"box"_n, source}});
    }
    return part;
}

// Lays a part on the canvas, once its copy is made, and says whether it
// counts; a copy that failed is reported and left out.
bool lay_part(handle canvas, PreviewPart &part) {
    PreviewPart done = std::move(part);
    part = PreviewPart{};
    if (!done.live) return false;
    if (done.scaled) {
        try {
            done.image = call_method(done.scaled, "result"_n);
        } catch (py::error_already_set &e) {
            if (!is_exception(e)) throw;
            layer_failed(done.name, e);
            return false;
        }
        if (done.window) done.image = call_method(done.image, "crop"_n, {done.window});
    }
    if (done.image)
        call_method(canvas, "alpha_composite"_n, {done.image, tuple_of({py::int_(done.x), py::int_(done.y)})});
    return true;
}

py::dict layer_record(handle self, const Layer &l, handle image) {
    py::dict record;
    set_item(record, "name"_n, l.name);
    set_item(record, "visible"_n, attr(l.layer, "visible"_n));
    set_item(record, "bbox"_n, call_method(self, "get_bounding_box"_n, {l.layer}));
    set_item(record, "image"_n, image);
    set_item(record, "folder_path"_n, call_method(self, "_get_layer_folder_path"_n, {l.layer}));
    return record;
}

// Prints why a part of the document is refused (more pixels than Pillow
// allows) and says whether it was; nothing of it has been decoded.
bool refused(handle what, handle width, handle height) {
    Refusal why = too_many_pixels(width, height);
    if (!why) return false;
    print(message("PSD图像过大: {} {}", {what, why.text()}));
    return true;
}

bool refused_box(handle what, handle box) {
    auto e = unpack<4>(box);
    return refused(what, e[2] - e[0], e[3] - e[1]);
}

// Layer images wait on disk only for our own cache writer, which pickles
// them; a subclass's or an instance's own save_to_cache gets Pillow images.
bool own_cache_writer(handle self) {
    object stock = attr("ImageHandler"_g, "save_to_cache"_n, py::none());
    return attr(call("type"_g, {self}), "save_to_cache"_n, py::none()).is(stock) &&
           !contains(attr(self, "__dict__"_n, py::dict()), "save_to_cache"_n);
}

// The stream's length from where it stands; it is left there.
long long stream_length(handle stream) {
    object at = call_method(stream, "tell"_n);
    object end = call_method(stream, "seek"_n, {py::int_(0), py::int_(2)});
    call_method(stream, "seek"_n, {at});
    return to_int(end - at);
}

// The estimate from the header and the layer records, where the stream
// lends its bytes (a BytesIO; an archive's member was judged as it came).
bool first_bytes_refused(handle stream, long long document_bytes) {
    if (!has_attr(stream, "getbuffer"_n)) return false;
    object view = call_method(stream, "getbuffer"_n);
    Verdict verdict;
    {
        Buffer bytes(view);
        std::string_view all(static_cast<const char *>((*bytes).buf), static_cast<std::size_t>((*bytes).len));
        std::size_t at = static_cast<std::size_t>(to_int(call_method(stream, "tell"_n)));
        verdict = judge_psd_head(all.substr(std::min(at, all.size())), document_bytes);
    }
    call_method(view, "release"_n);
    return verdict == Verdict::refused;
}

// The estimate once psd-tools has parsed the document: each layer
// composited as it will be, in the order it will be: the shown ones for the
// preview, then those the layer pass composites again. Without our own
// cache writer the layers' pictures wait in memory, all of them; with it,
// the cache file the new records join is read whole before it is written.
bool over_budget(handle self, handle psd, handle file_id, const std::vector<Layer> &layers, long long document_bytes,
                 bool bytes_kept, bool caching, bool redrawn, std::size_t first_switch) {
    ImportCosts costs;
    costs.document_bytes = static_cast<double>(document_bytes);
    costs.bytes_kept = bytes_kept;
    document_planes(psd, costs);
    const PreviewFrame frame = preview_frame(to_int(attr(psd, "width"_n)), to_int(attr(psd, "height"_n)));
    costs.preview_width = frame.width, costs.preview_height = frame.height;
    auto composite_of = [&](const Layer &l) {
        Box box = composite_box(psd, l);
        const long long clips = static_cast<long long>(py::len(attr(l.layer, "clip_layers"_n)));
        Way way = box.banded ? Way::banded : Way::whole;
        if (box.pixelless) way = pixelless_way(l.layer);
        return Composite{box.width, box.height, way, clips, mask_pixels(l.layer)};
    };
    for (const Layer &l : layers)
        if (l.shown) costs.composites.push_back(composite_of(l));
    const bool own_writer = caching && own_cache_writer(self);
    for (std::size_t i = 0; caching && i < layers.size(); ++i) {
        const Layer &l = layers[i];
        const Composite c = composite_of(l);
        if (!l.shown || !(redrawn || i < first_switch)) costs.composites.push_back(c);
        if (!own_writer) costs.waiting += 4.0 * static_cast<double>(c.width) * static_cast<double>(c.height);
    }
    if (own_writer) {
        object path = call_method(self, "structure_cache_file"_n, {file_id});
        if (exists(path)) costs.cache_file = to_double(call(attr(attr("os"_g, "path"_n), "getsize"_n), {path}));
    }
    return over_memory_budget(estimate_import(costs), attr(psd, "width"_n), attr(psd, "height"_n));
}

object import_psd(handle self, handle psd_buffer, handle output_path, handle file_id) {
    // Without a file id there is no cache to write: the preview alone.
    const bool caching = !file_id.is_none();
    if (caching) call_method(self, "structure_cache_file"_n, {file_id});  // refuses an unusable id up front

    // Opening reads the records and the compressed channels; pixels are
    // decoded only by composite(), so every size is checked before that.
    // Only a BytesIO is asked for its length and bytes before psd-tools reads
    // it; any other stream is psd-tools' to read first.
    const bool in_memory = is_instance(psd_buffer, attr(import_module("io"), "BytesIO"_n));
    const long long document_bytes = in_memory ? stream_length(psd_buffer) : 0;
    if (in_memory && first_bytes_refused(psd_buffer, document_bytes)) return py::none();
    object psd = call(attr("PSDImage"_g, "open"_n), {psd_buffer});
    const bool own_stream = release_member(psd_buffer);
    if (refused(py::str("画布"), attr(psd, "width"_n), attr(psd, "height"_n))) return py::none();
    object background = py::str("背景"), unnamed = py::str("未知图层");
    std::vector<object> groups;
    std::vector<Layer> layers;
    bool found_background = false, hidden_group = false;
    for (handle layer : iterate(call_method(psd, "descendants"_n))) {
        if (truthy(call_method(layer, "is_group"_n))) {
            groups.push_back(borrow(layer));
            hidden_group = hidden_group || !truthy(attr(layer, "visible"_n));
            continue;
        }
        bool named = has_attr(layer, "name"_n);
        object name = named ? attr(layer, "name"_n) : unnamed;
        object what = message("图层 {!r}", {name});
        if (refused_box(what, attr(layer, "bbox"_n))) return py::none();
        object mask = truthy(call_method(layer, "has_mask"_n)) ? attr(layer, "mask"_n) : object();
        if (mask && !mask.is_none() && refused_box(message("{} 的蒙版", {what}), attr(mask, "bbox"_n)))
            return py::none();
        if (named && name == background) {
            set(layer, "visible"_n, py::bool_(false));
            found_background = true;
            continue;
        }
        bool own = truthy(attr(layer, "visible"_n));
        bool shown = own && truthy(call_method(layer, "is_visible"_n));
        layers.push_back({borrow(layer), name, shown, !own, pointwise(layer), object()});
    }
    // The preview is composited from the document as it is (the background
    // hidden). The layer pass switches every group and layer on; psd-tools
    // then counts the document as edited and draws vector content again
    // instead of using its stored pixels. So the preview's picture serves the
    // cache too where nothing it depends on has changed by the layer's turn:
    // when the preview's pictures were drawn that way already, or before the
    // first switch. (A layer's picture depends on its own and its enclosing
    // groups' flags, those of the layers clipped to it, which come after it,
    // and that mode.)
    const bool redrawn = truthy(call_method(psd, "is_updated"_n));
    std::size_t first_switch = 0;
    if (!hidden_group)
        while (first_switch < layers.size() && !layers[first_switch].hidden) ++first_switch;
    const bool bytes_kept = in_memory && !own_stream;
    if (over_budget(self, psd, file_id, layers, document_bytes, bytes_kept, caching, redrawn, first_switch))
        return py::none();
    if (!found_background) print("  - 未找到名为'背景'的图层，将保持原样处理");
    const PreviewFrame frame = preview_frame(to_int(attr(psd, "width"_n)), to_int(attr(psd, "height"_n)));

    std::optional<LayerSpill> spill;
    if (caching && own_cache_writer(self)) spill.emplace(attr(self, "cache_dir"_n));
    auto hold = [&](object image) { return spill ? spill->put(image) : image; };

    // Each layer's copy is laid on the canvas as soon as it is made, in the
    // layers' order, so the preview holds the canvas and one copy at a time.
    object lab;
    object canvas =
        call(attr("Image"_g, "new"_n), {py::str("RGBA"), tuple_of({py::int_(frame.width), py::int_(frame.height)}),
                                        tuple_of({py::int_(255), py::int_(255), py::int_(255), py::int_(0)})});
    bool kept = false;
    PreviewPart pending;
    object pool =
        call(attr(import_module("concurrent.futures"), "ThreadPoolExecutor"_n), {}, {{"max_workers"_n, py::int_(1)}});
    with(pool, [&](handle pool) {
        for (std::size_t i = 0; i < layers.size(); ++i) {
            Layer &l = layers[i];
            if (!l.shown) continue;
            object image;
            PreviewPart part;
            try {
                image = composite(psd, l, lab);
                part = preview_part(self, l, image, frame, pool);
            } catch (py::error_already_set &e) {
                if (!is_exception(e)) throw;
                layer_failed(l.name, e);
            }
            kept = lay_part(canvas, pending) || kept;  // its copy was made while this layer composited
            pending = std::move(part);
            if (caching && image && (redrawn || i < first_switch)) l.image = hold(image);
        }
        kept = lay_part(canvas, pending) || kept;
    });
    if (!kept) {
        print("没有找到任何可见图层可以合并");
        return py::none();
    }

    // The layer pass: every group, then each layer in turn, switched on and
    // composited alone. No error is caught here: a cache without one of the
    // layers would be wrong for good.
    py::list records;
    if (caching) {
        for (auto &group : groups) set(group, "visible"_n, py::bool_(true));
        for (auto &l : layers) {
            set(l.layer, "visible"_n, py::bool_(true));
            object image = l.image ? std::move(l.image) : hold(composite(psd, l, lab));
            call_method(records, "append"_n, {layer_record(self, l, image)});
        }
    }
    // The records hold everything the cache needs; the parsed document can go.
    layers.clear();
    groups.clear();
    psd = object();

    object content = call_method(canvas, "getbbox"_n);
    object preview = content.is_none() ? canvas : call_method(canvas, "crop"_n, {content});

    if (caching && call_method(self, "save_to_cache"_n, {file_id, records}).is(py::bool_(false))) return py::none();
    records = py::list();  // the layer images need not outlive the cache
    write_atomically(output_path, [&](handle temporary) {
        call_method(preview, "save"_n, {temporary}, {{"format"_n, py::str("PNG")}});
    });
    print(message("✓ 成功生成PNG: {} ", {output_path}));
    return borrow(output_path);
}

object scaled(handle v, handle scale) { return op::trunc(v * scale); }

}  // namespace

// 100 pixels high and as wide as the document at that scale; a document
// wider than PREVIEW_MAX_WIDTH at that scale (a strip a few pixels high is
// scaled up a hundredfold) is scaled to that width instead, its height
// following (at least one pixel). A document without a side has a one-pixel
// canvas.
PreviewFrame preview_frame(long long width, long long height) {
    if (width <= 0 || height <= 0) return {1.0, 1, 1};
    const double scale = PREVIEW_HEIGHT / static_cast<double>(height);
    const double wide = static_cast<double>(width) * scale;
    if (wide < static_cast<double>(PREVIEW_MAX_WIDTH) + 1)
        return {scale, scaled_side(width, scale), static_cast<long long>(PREVIEW_HEIGHT)};
    const double narrow = static_cast<double>(PREVIEW_MAX_WIDTH) / static_cast<double>(width);
    return {narrow, PREVIEW_MAX_WIDTH, scaled_side(height, narrow)};
}

// The preview path, or None when the archive holds no PSD, nothing in it is
// visible or its cache could not be written. Never raises.
object process_zip(handle self, handle png_filepath, handle zip_path, handle file_id) {
    try {
        object done;
        try {
            done = import_archive(self, png_filepath, zip_path, file_id);
        } catch (py::error_already_set &e) {
            if (e.matches(attr("zipfile"_g, "BadZipFile"_n))) {
                report("ZIP文件损坏: ", zip_path);
                return py::none();
            }
            if (e.matches("RuntimeError"_g) && says_password(e)) {
                report("ZIP密码错误: ", zip_path);
                return py::none();
            }
            throw;
        }
        if (done.is_none()) return done;
        report("处理完成: ", png_filepath);
        return borrow(png_filepath);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        print_trace(e);
        return py::none();
    }
}

// The preview path once the cache and the preview are written; None when
// nothing is visible or the cache could not be written. Other failures print
// their stack trace and propagate.
object process_psd_in_memory(handle self, handle psd_buffer, handle output_path, handle file_id) {
    try {
        return import_psd(self, psd_buffer, output_path, file_id);
    } catch (py::error_already_set &e) {
        if (is_exception(e)) print_trace(e);
        throw;
    }
}

object get_bounding_box(handle self, handle layer, handle scale_factor) {
    if (truthy(call_method(layer, "is_group"_n)))
        return call_method(self, "get_group_bounding_box"_n, {layer, scale_factor});
    auto e = unpack<4>(attr(layer, "bbox"_n));
    return call(attr(self, "PsdBBox"_n), {scaled(e[0], scale_factor), scaled(e[1], scale_factor),
                                          scaled(e[2], scale_factor), scaled(e[3], scale_factor)});
}

// The union of the visible children's boxes, formed at full size and then
// scaled once; (0, 0, 0, 0) unscaled when no child is visible.
object get_group_bounding_box(handle self, handle group, handle scale_factor) {
    object x1, y1, x2, y2;
    for (handle child : iterate(group)) {
        if (!truthy(call_method(child, "is_visible"_n))) continue;
        object box = call_method(self, "get_bounding_box"_n, {child});
        object a = attr(box, "x1"_n), b = attr(box, "y1"_n), c = attr(box, "x2"_n), d = attr(box, "y2"_n);
        if (!x1) {
            x1 = a, y1 = b, x2 = c, y2 = d;
            continue;
        }
        if (a < x1) x1 = a;
        if (b < y1) y1 = b;
        if (x2 < c) x2 = c;
        if (y2 < d) y2 = d;
    }
    object box = attr(self, "PsdBBox"_n);
    if (!x1) return call(box, {py::int_(0), py::int_(0), py::int_(0), py::int_(0)});
    return call(
        box, {scaled(x1, scale_factor), scaled(y1, scale_factor), scaled(x2, scale_factor), scaled(y2, scale_factor)});
}

}  // namespace druv::mix::image_handler
