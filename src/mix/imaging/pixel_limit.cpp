#include "mix/imaging/pixel_limit.hpp"
#include "mix/imaging/media_tools.hpp"
#include "mix/imaging/picture_bounds.hpp"

#include <charconv>
#include <string>
#include <string_view>

namespace druv::mix {

object too_many_pixels(handle width, handle height) {
    object limit = attr("Image"_g, "MAX_IMAGE_PIXELS"_n);
    if (limit.is_none()) return object();
    object pixels = op::mul(width, height);
    if (!op::lt(limit, pixels)) return object();
    return message("{} × {} = {} pixels, more than Image.MAX_IMAGE_PIXELS ({})", {width, height, pixels, limit});
}

// Pillow reads no pixel to give the size. More pixels than
// Image.MAX_IMAGE_PIXELS raise ValueError (Pillow itself refuses twice that
// many). A file object is left where it was.
object picture_size(handle image_path) {
    object at = has_attr(image_path, "read"_n) ? call_method(image_path, "tell"_n) : object();
    object size =
        with(call(attr("Image"_g, "open"_n), {image_path}), [](handle image) { return attr(image, "size"_n); });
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
        if (!is_exception(e) || is_recursion(e)) throw;
        // an error of the file system's (it carries an errno), not of the picture
        if (is_instance(e.value(), "OSError"_g) && !attr(e.value(), "errno"_n).is_none()) return py::none();
        object why = message("picture {!r} not loaded: {}", {path, e.value()});
        raise(attr("pygame"_g, "error"_n), why);
    }
}

object load_picture(handle path, bool alpha) {
    loadable_size(path);
    object picture = call_method(attr("pygame"_g, "image"_n), "load"_n, {native_path(path)});
    return alpha ? call_method(picture, "convert_alpha"_n) : picture;
}

namespace {

// The most one allocation of the probe may take: an 8-bit RGB frame at
// Pillow's default limit (what OpenCV makes of any frame it reads). The
// probe needs no frame decoded whole: FFmpeg knows a frame's size before it
// allocates its pixels, and a decode this refuses still reports the size.
constexpr const char *PROBE_MAX_ALLOC = "268435456";

struct Probe {
    object size = py::none();  // (width, height) of the frames refused
    std::string why;           // empty: the video may be opened
};

// "width,height" of one video stream, as ffprobe's csv writes it; 0 × 0 for
// a size it does not know ("N/A", "0,0").
std::pair<long long, long long> stream_size(std::string_view line) {
    auto number = [](std::string_view text) {
        long long v = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
        return error == std::errc() && end == text.data() + text.size() && v > 0 ? v : 0;
    };
    std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) return {0, 0};
    std::string_view height = line.substr(comma + 1);
    height = height.substr(0, height.find(','));
    return {number(line.substr(0, comma)), number(height)};
}

// What the frames of the video streams that ffprobe listed (its standard
// output) say of opening the video.
Probe judge_streams(std::string_view listed) {
    Probe probe;
    bool any = false, unknown = false;
    while (!listed.empty()) {
        std::size_t end = listed.find('\n');
        std::string_view line = listed.substr(0, end);
        listed = end == std::string_view::npos ? std::string_view() : listed.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        any = true;
        auto [w, h] = stream_size(line);
        if (w == 0 || h == 0) {
            unknown = true;
            continue;
        }
        std::string why = too_large_to_make(static_cast<double>(w), static_cast<double>(h));
        if (!why.empty()) {
            probe.size = tuple_of({py::int_(w), py::int_(h)});
            probe.why = why;
            return probe;
        }
    }
    if (!any) probe.why = "ffprobe found no video stream in it";
    else if (unknown) probe.why = "ffprobe could not tell the size of a video stream's frames";
    return probe;
}

// Sizes the video at `name` (absolute, bytes) in an ffprobe child. Its
// console text is not kept: only the sizes and its exit status say
// anything here. A probe that could not be started says nothing.
std::optional<Probe> probe_video(handle name) {
    object subprocess = import_module("subprocess");
    py::list argv;
    for (const char *a : {"ffprobe", "-v", "error", "-max_alloc", PROBE_MAX_ALLOC, "-select_streams", "v",
                          "-show_entries", "stream=width,height", "-of", "csv=p=0"})
        call_method(argv, "append"_n, {py::str(a)});
    // "file:" before the whole name: nothing in it reads as an option or a protocol
    call_method(argv, "append"_n, {op::add(py::bytes("file:"), name)});
    object seconds = "_VIDEO_PROBE_SECONDS"_g;
    object done;
    try {
        done = call(attr(subprocess, "run"_n), {argv},
                    {{"stdin"_n, attr(subprocess, "DEVNULL"_n)},
                     {"stdout"_n, attr(subprocess, "PIPE"_n)},
                     {"stderr"_n, attr(subprocess, "DEVNULL"_n)},
                     {"timeout"_n, seconds}});
    } catch (py::error_already_set &e) {
        if (e.matches(attr(subprocess, "TimeoutExpired"_n)))  // run() has ended the child
            return Probe{py::none(), std::string(message("ffprobe took longer than {} s", {seconds}))};
        if (e.matches("OSError"_g)) return std::nullopt;
        throw;
    }
    object status = attr(done, "returncode"_n);
    if (op::truthy(status))
        return Probe{py::none(), std::string(message("ffprobe ended with exit status {}", {status}))};
    return judge_streams(text_view(attr(done, "stdout"_n)));
}

}  // namespace

object open_video(handle path) {
    object os = "os"_g;
    object name = call_method(attr(os, "path"_n), "abspath"_n, {call_method(os, "fsencode"_n, {path})});
    object video_capture = attr("cv2"_g, "VideoCapture"_n);
    std::optional<Probe> probe = probe_video(name);
    if (probe && !probe->why.empty()) return tuple_of({call(video_capture), probe->size, py::str(probe->why)});
    return tuple_of({call(video_capture, {name}), py::none(), py::none()});
}

object video_frames_refused(handle capture) {
    auto side = [&](handle id) { return to_double(call_method(capture, "get"_n, {attr("cv2"_g, id)})); };
    std::string why = too_large_to_make(side("CAP_PROP_FRAME_WIDTH"_n), side("CAP_PROP_FRAME_HEIGHT"_n));
    if (why.empty()) return py::none();
    return message("video frames {}", {why});
}

namespace {

object load_for_python(handle path) { return load_picture(path); }

}  // namespace

// For animation's icons, which load their own pictures and reduce them with
// Pillow, and read their own videos, and for the media stand-in's video
// sizes: the same sizing before any decodes.
DRUV_ONCE void register_picture_loading(Namespace &ns) {
    ns.def(def<&load_for_python>("_load_picture", {"图片路径"}));
    ns.def(def<&loadable_size>("_loadable_size", {"图片路径"}));
    ns.def(def<&open_video>("_open_video", {"path"}));
    ns.def(def<&video_frames_refused>("_video_frames_refused", {"capture"}));
    ns.set("_VIDEO_PROBE_SECONDS", py::int_(30));
}

}  // namespace druv::mix
