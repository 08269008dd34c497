#include "mix/imaging/pixel_limit.hpp"
#include "mix/imaging/media_tools.hpp"
#include "mix/imaging/picture_bounds.hpp"

namespace druv::mix {

object too_many_pixels(handle width, handle height) {
    object limit = attr("Image"_g, "MAX_IMAGE_PIXELS"_n);
    if (limit.is_none()) return object();
    object pixels = op::mul(width, height);
    if (!op::lt(limit, pixels)) return object();
    return call_method(py::str("{} × {} = {} pixels, more than Image.MAX_IMAGE_PIXELS ({})"), "format"_n,
                       {width, height, pixels, limit});
}

// Pillow reads no pixel to give the size. More pixels than
// Image.MAX_IMAGE_PIXELS raise ValueError (Pillow itself refuses twice that
// many). A file object is left where it was.
object picture_size(handle image_path) {
    object at = has_attr(image_path, "read"_n) ? call_method(image_path, "tell"_n) : object();
    object size = with(call(attr("Image"_g, "open"_n), {image_path}), [](handle image) { return attr(image, "size"_n); });
    if (at) call_method(image_path, "seek"_n, {at});
    auto [width, height] = unpack<2>(size);
    object why = too_many_pixels(width, height);
    if (why) raise("ValueError"_g, why);
    return size;
}

object loadable_size(handle path) {
    if (!has_attr(path, "read"_n) && !is_instance(path, "str"_g) && !is_instance(path, "bytes"_g) &&
        !is_instance(path, attr("os"_g, "PathLike"_n)))
        return py::none();  // no picture at all: the loader's error says what it takes
    try {
        return picture_size(path);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        // an error of the file system's (it carries an errno), not of the picture
        if (is_instance(e.value(), "OSError"_g) && !attr(e.value(), "errno"_n).is_none()) return py::none();
        object why = call_method(py::str("picture {!r} not loaded: {}"), "format"_n, {path, e.value()});
        raise(attr("pygame"_g, "error"_n), why);
    }
}

object load_picture(handle path, bool alpha) {
    loadable_size(path);
    object picture = call_method(attr("pygame"_g, "image"_n), "load"_n, {native_path(path)});
    return alpha ? call_method(picture, "convert_alpha"_n) : picture;
}

object video_frames_refused(handle capture) {
    auto side = [&](handle id) { return to_double(call_method(capture, "get"_n, {attr("cv2"_g, id)})); };
    std::string why = too_large_to_make(side("CAP_PROP_FRAME_WIDTH"_n), side("CAP_PROP_FRAME_HEIGHT"_n));
    if (why.empty()) return py::none();
    return py::str("video frames " + why);
}

namespace {

object load_for_python(handle path) { return load_picture(path); }

}  // namespace

// For animation's icons, which load their own pictures and reduce them with
// Pillow, and read their own videos: the same sizing before any decodes.
DRUV_ONCE void register_picture_loading(Namespace &ns) {
    ns.def(def<&load_for_python>("_load_picture", {"图片路径"}));
    ns.def(def<&loadable_size>("_loadable_size", {"图片路径"}));
    ns.def(def<&video_frames_refused>("_video_frames_refused", {"capture"}));
}

}  // namespace druv::mix
