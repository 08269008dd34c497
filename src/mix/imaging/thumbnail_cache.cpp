// The module-wide thumbnail cache: list rows ask for the same picture again
// every time they are rebuilt, so each (path, height) is loaded, scaled and
// laid on an opaque light-grey card once, and kept in a least-recently-used
// OrderedDict (`thumbnail_cache`) bounded by the module's MAX_CACHE_SIZE.
// An entry serves only while its file is the one it was made from: a file
// whose size, modification time or inode changed is made again. Pictures
// larger than Pillow's pixel limit get no thumbnail, nor do those whose card
// would be out of bounds; large ones below it are scaled by Pillow from a
// reduced decode, not loaded whole. Each picture is opened once, at the door.
#include "mix/imaging/media_tools.hpp"
#include "mix/imaging/picture_bounds.hpp"
#include "mix/imaging/picture_door.hpp"
#include "mix/imaging/thumbnails.hpp"

namespace druv::mix {
namespace {

object none_triple() { return tuple_of({py::none(), py::none(), py::none()}); }

// -- file stamps -----------------------------------------------------------------------
//
// `_thumbnail_stamps` maps a cache key to the file_stamp of the file its
// entry was made from; the cache itself keeps its documented key and value.

void forget_stamp(handle key) { call_method("_thumbnail_stamps"_g, "pop"_n, {key, py::none()}); }

// Pops the least recently used entry and its stamp.
void pop_oldest(handle cache) {
    object oldest = call_method(cache, "popitem"_n, {}, {{"last"_n, py::bool_(false)}});
    forget_stamp(get_item(oldest, py::int_(0)));
}

// The least recently used entries go until at most `bound` remain. The
// bound is compared as given (any number); an empty cache ends the loop, so
// a negative bound empties it instead of failing on the empty store.
void trim(handle cache, handle bound) {
    while (py::len(cache) > 0 && bound < py::int_(py::len(cache))) pop_oldest(cache);
}

// The least recently used entry goes when the cache holds more than the
// module's MAX_CACHE_SIZE, read at each insertion. Stamps of entries that a
// host took out of the cache itself go too.
void remember(handle cache, handle key, handle triple, handle stamp) {
    object stamps = "_thumbnail_stamps"_g;
    set_item(cache, key, triple);
    if (stamp && !stamp.is_none()) set_item(stamps, key, stamp);
    else forget_stamp(key);
    if ("MAX_CACHE_SIZE"_g < py::int_(py::len(cache))) pop_oldest(cache);
    if (py::len(stamps) > py::len(cache))
        for (handle kept : iterate(call("list"_g, {stamps})))
            if (!contains(cache, kept)) del_item(stamps, kept);
}

// -- the card ------------------------------------------------------------------------

// The card: opaque (240, 240, 240) with the scaled picture (when there is
// one) blended on.
object card_of(handle scaled, handle width, handle height) {
    object card = new_surface(width, height, attr("pygame"_g, "SRCALPHA"_n), MAX_THUMBNAIL_PIXELS);
    py::int_ grey(240), zero(0);
    call_method(card, "fill"_n, {tuple_of({grey, grey, grey})});
    if (scaled) call_method(card, "blit"_n, {scaled, tuple_of({zero, zero})});
    return tuple_of({card, width, height});
}

// The card's width, truncated, never rounded, and a pixel at least: a tall
// strip's card shows a column of it, not nothing. ValueError when the card
// would be out of bounds.
object card_width(handle picture_w, handle picture_h, handle height) {
    object width = op::trunc(picture_w * height / picture_h);
    py::int_ one(1);
    if (width < one && !(height < one)) width = one;
    if (Refusal why = too_large_to_make(to_double(width), to_double(height), MAX_THUMBNAIL_PIXELS))
        raise("ValueError"_g, message("thumbnail {}", {why.text()}));
    return width;
}

// The open picture scaled to `height` rows, as it is shown: (RGBA bytes, the
// card's width), the bytes None for a card less than a pixel wide, for which
// nothing is decoded.
std::pair<object, object> scaled_of(OpenPicture &picture, handle height) {
    auto [shown_w, shown_h] = unpack<2>(picture.shown_size());
    object width = card_width(shown_w, shown_h, height);
    if (width < py::int_(1)) return {py::none(), width};
    // scaled as it is stored, then turned upright
    object box = picture.sideways() ? tuple_of({height, width}) : tuple_of({width, height});
    return {picture.scaled_rgba(box), width};
}

// A (width, height) card: the picture smooth-scaled to the height by pygame,
// or for a large picture (or one with a side pygame may not scale) scaled by
// Pillow in the door's worker without decoding all of it. A card less than a
// pixel wide (a height under one) shows nothing, and nothing is decoded for
// it.
object make_thumbnail(handle image_path, handle height) {
    OpenPicture picture(image_path);
    auto [picture_w, picture_h] = unpack<2>(picture.shown_size());
    object width = card_width(picture_w, picture_h, height);
    if (width < py::int_(1)) return card_of(object(), width, height);
    double w = to_double(picture_w), h = to_double(picture_h);
    if (w * h > static_cast<double>(LARGE_PICTURE_PIXELS) || w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE) {
        auto [rgba, scaled_width] = scaled_of(picture, height);
        return store_scaled(object(), height, tuple_of({rgba, scaled_width, py::none()}));
    }
    object surface = picture.surface();
    auto [loaded_w, loaded_h] = unpack<2>(call_method(surface, "get_size"_n));
    width = card_width(loaded_w, loaded_h, height);
    return card_of(scale_surface(surface, tuple_of({width, height})), width, height);
}

// A hit returns the stored triple itself and reads no picture. The lookup
// comes before the guard, so an unhashable path raises TypeError; a failed
// load is reported and not stored, and the next call tries again. The file
// is stamped before it is read, so a change while it is read shows at the
// next call.
object get_thumbnail(handle image_path, handle height) {
    object cache = "thumbnail_cache"_g;
    object key = tuple_of({image_path, height});
    if (contains(cache, key) && cached_fresh(key)) {
        object hit = get_item(cache, key);
        call_method(cache, "move_to_end"_n, {key});
        return hit;
    }
    try {
        object stamp = file_stamp(image_path);
        object triple = make_thumbnail(image_path, height);
        remember(cache, key, triple, stamp);
        return triple;
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        thumbnail_failed(image_path, e.value());
        return none_triple();
    }
}

void clear_thumbnail_cache() {
    call_method("thumbnail_cache"_g, "clear"_n);
    call_method("_thumbnail_stamps"_g, "clear"_n);
}

object get_cache_size() { return py::int_(py::len("thumbnail_cache"_g)); }

// A negative size binds 0: the bound means "at most this many entries".
void set_max_cache_size(handle size) {
    object bound = borrow(size);
    if (bound < py::int_(0)) bound = py::int_(0);
    set_global("MAX_CACHE_SIZE"_n, bound);
    trim("thumbnail_cache"_g, "MAX_CACHE_SIZE"_g);
}

void cleanup_old_cache(handle keep_count) {
    trim("thumbnail_cache"_g, keep_count.is_none() ? "MAX_CACHE_SIZE"_g : borrow(keep_count));
}

}  // namespace

bool cached_fresh(handle key) {
    object cache = "thumbnail_cache"_g;
    if (!contains(cache, key)) return false;
    object kept = call_method("_thumbnail_stamps"_g, "get"_n, {key});
    if (kept.is_none()) return true;  // nothing to compare it with
    if (same_file(get_item(key, py::int_(0)), kept)) return true;
    del_item(cache, key);
    forget_stamp(key);
    return false;
}

object cached_thumbnail(handle key, handle stamp, bool &changed) {
    object cache = "thumbnail_cache"_g;
    changed = false;
    if (!contains(cache, key)) return object();
    object kept = call_method("_thumbnail_stamps"_g, "get"_n, {key});
    if (kept.is_none() || kept == stamp) {  // an entry without a stamp has nothing to compare with
        call_method(cache, "move_to_end"_n, {key});
        return get_item(cache, key);
    }
    changed = true;
    return object();
}

// The door's worker scales it: a JPEG decoded at 1/2, 1/4 or 1/8 of its size
// where that still covers the thumbnail, other formats whole, then reduced
// by whole factors first and resampled with Lanczos.
object scaled_picture(handle image_path, handle height) {
    object stamp = file_stamp(image_path);
    OpenPicture picture(image_path);
    auto [rgba, width] = scaled_of(picture, height);
    return tuple_of({rgba, width, stamp ? stamp : object(py::none())});
}

object store_scaled(handle image_path, handle height, handle scaled) {
    auto [rgba, width, stamp] = unpack<3>(scaled);
    object picture;
    if (!rgba.is_none())
        picture =
            call(attr(attr("pygame"_g, "image"_n), "frombytes"_n), {rgba, tuple_of({width, height}), py::str("RGBA")});
    object triple = card_of(picture, width, height);
    if (image_path) remember("thumbnail_cache"_g, tuple_of({image_path, height}), triple, stamp);
    return triple;
}

void thumbnail_failed(handle image_path, handle error) {
    print(message("无法加载图片: {}, 错误: {}", {image_path, error}));
}

DRUV_ONCE void register_thumbnail_cache(Namespace &ns) {
    ns.set("_thumbnail_stamps", py::dict());
    ns.def(def<&get_thumbnail>("get_thumbnail", {"image_path", "height"}));
    ns.def(def<&clear_thumbnail_cache>("clear_thumbnail_cache", {}, "清空缩略图缓存"));
    ns.def(def<&get_cache_size>("get_cache_size", {}, "获取当前缓存大小"));
    ns.def(def<&set_max_cache_size>("set_max_cache_size", {"size"}, "设置最大缓存大小并清理多余缓存"));
    ns.def(def<&cleanup_old_cache>("cleanup_old_cache", {"keep_count"_p = py::none()},
                                   "清理缓存，只保留指定数量的最新项目"));
}

}  // namespace druv::mix
