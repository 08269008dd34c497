// The module-wide thumbnail cache: list rows ask for the same picture again
// every time they are rebuilt, so each (path, height) is loaded, scaled and
// laid on an opaque light-grey card once, and kept in a least-recently-used
// OrderedDict (`thumbnail_cache`) bounded by the module's MAX_CACHE_SIZE.
// Pictures larger than Pillow's pixel limit get no thumbnail.
#include "mix/imaging/media_tools.hpp"
#include "mix/imaging/pixel_limit.hpp"

namespace druv::mix {
namespace {

object none_triple() { return tuple_of({py::none(), py::none(), py::none()}); }

// The least recently used entries go until at most `bound` remain. The
// bound is compared as given (any number); an empty cache ends the loop, so
// a negative bound empties it instead of failing on the empty store.
void trim(handle cache, handle bound) {
    while (py::len(cache) > 0 && op::lt(bound, py::int_(py::len(cache))))
        call_method(cache, "popitem"_n, {}, {{"last"_n, py::bool_(false)}});
}

// The picture is sized from its header before pygame decodes it: Pillow
// reads no pixel to give the size. More pixels than Image.MAX_IMAGE_PIXELS
// raise ValueError (Pillow itself refuses twice that many). A file object
// is left where it was.
void check_size(handle image_path) {
    object at = has_attr(image_path, "read"_n) ? call_method(image_path, "tell"_n) : object();
    object size = with(call(attr("Image"_g, "open"_n), {image_path}), [](handle image) { return attr(image, "size"_n); });
    if (at) call_method(image_path, "seek"_n, {at});
    auto [width, height] = unpack<2>(size);
    object why = too_many_pixels(width, height);
    if (why) raise("ValueError"_g, why);
}

// A (width, height) card: the picture smooth-scaled to the height, its
// width truncated (never rounded), blended onto opaque (240, 240, 240).
object make_thumbnail(handle image_path, handle height) {
    check_size(image_path);
    object pygame = "pygame"_g;
    object picture = call_method(call(attr(attr(pygame, "image"_n), "load"_n), {image_path}), "convert_alpha"_n);
    auto [picture_w, picture_h] = unpack<2>(call_method(picture, "get_size"_n));
    object width = op::trunc(op::div(op::mul(picture_w, height), picture_h));
    object box = tuple_of({width, height});
    object scaled = call(attr(attr(pygame, "transform"_n), "smoothscale"_n), {picture, box});
    object card = call(attr(pygame, "Surface"_n), {box, attr(pygame, "SRCALPHA"_n)});
    py::int_ grey(240), zero(0);
    call_method(card, "fill"_n, {tuple_of({grey, grey, grey})});
    call_method(card, "blit"_n, {scaled, tuple_of({zero, zero})});
    return tuple_of({card, width, height});
}

// A hit returns the stored triple itself and touches no file. The lookup
// comes before the guard, so an unhashable path raises TypeError; a failed
// load is reported and not stored, and the next call tries again.
object get_thumbnail(handle image_path, handle height) {
    object cache = "thumbnail_cache"_g;
    object key = tuple_of({image_path, height});
    if (contains(cache, key)) {
        object hit = get_item(cache, key);
        call_method(cache, "move_to_end"_n, {key});
        return hit;
    }
    try {
        object triple = make_thumbnail(image_path, height);
        set_item(cache, key, triple);
        if (op::lt("MAX_CACHE_SIZE"_g, py::int_(py::len(cache))))
            call_method(cache, "popitem"_n, {}, {{"last"_n, py::bool_(false)}});
        return triple;
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        print(op::add(op::add(py::str("无法加载图片: "), op::str(image_path)),
                      op::add(py::str(", 错误: "), op::str(e.value()))));
        return none_triple();
    }
}

void clear_thumbnail_cache() { call_method("thumbnail_cache"_g, "clear"_n); }

object get_cache_size() { return py::int_(py::len("thumbnail_cache"_g)); }

// A negative size binds 0: the bound means "at most this many entries".
void set_max_cache_size(handle size) {
    object bound = borrow(size);
    if (op::lt(bound, py::int_(0))) bound = py::int_(0);
    set_global("MAX_CACHE_SIZE"_n, bound);
    trim("thumbnail_cache"_g, "MAX_CACHE_SIZE"_g);
}

void cleanup_old_cache(handle keep_count) {
    trim("thumbnail_cache"_g, keep_count.is_none() ? "MAX_CACHE_SIZE"_g : borrow(keep_count));
}

}  // namespace

DRUV_ONCE void register_thumbnail_cache(Namespace &ns) {
    ns.def(def<&get_thumbnail>("get_thumbnail", {"image_path", "height"}));
    ns.def(def<&clear_thumbnail_cache>("clear_thumbnail_cache", {}, "清空缩略图缓存"));
    ns.def(def<&get_cache_size>("get_cache_size", {}, "获取当前缓存大小"));
    ns.def(def<&set_max_cache_size>("set_max_cache_size", {"size"}, "设置最大缓存大小并清理多余缓存"));
    ns.def(def<&cleanup_old_cache>("cleanup_old_cache", {"keep_count"_p = py::none()},
                                   "清理缓存，只保留指定数量的最新项目"));
}

}  // namespace druv::mix
