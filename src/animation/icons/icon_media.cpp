// The icon's media: what kind its source file is, the picture file it shows
// (a video's middle frame, a GIF's first frame, a palette copy of a large
// picture), and the frame of a video or GIF for a playback time.
//
// Derived files are named by the digest of the picture they come from (its
// decoded pixels, not its file: a file's length is not bounded by its
// picture, and a few kilobytes of picture may be followed by gigabytes, or
// a hole of them), so they are made once and reused by every icon and every
// run, and a changed picture is made again; each is written under a
// temporary name and renamed, so an interrupted write never leaves a broken
// file under a name that would be reused.
#include "animation/icons/icon.hpp"
#include "animation/icons/icons.hpp"

#include <algorithm>

namespace druv::animation::icon {

namespace {

constexpr long REDUCE_FROM_KIB = 200;  // pictures from this size show a palette copy
constexpr long GIF_FPS = 10;           // GIF frames per second, whatever the file says

object temporary_folder(handle self) { return attr(board(self), "临时文件夹"_n); }

// The hex MD5 of a decoded picture: a Pillow image or an array of pixels,
// its shape and kind of sample with it.
object picture_digest(handle picture) {
    object digest = call(attr(import_module("hashlib"), "md5"_n), {}, {{"usedforsecurity"_n, py::bool_(false)}});
    bool pillow = has_attr(picture, "tobytes"_n) && has_attr(picture, "mode"_n);
    object shape = pillow ? tuple_of({attr(picture, "mode"_n), attr(picture, "size"_n)})
                          : tuple_of({op::str(attr(picture, "dtype"_n)), attr(picture, "shape"_n)});
    call_method(digest, "update"_n, {call_method(op::str(shape), "encode"_n)});
    call_method(digest, "update"_n,
                {pillow ? call_method(picture, "tobytes"_n) : call(attr("numpy"_g, "ascontiguousarray"_n), {picture})});
    return call_method(digest, "hexdigest"_n);
}

// <temporary folder>/<parts...>/<digest of `picture`>.png
object digest_name(handle self, handle picture, std::initializer_list<handle> folders = {}) {
    object name = picture_digest(picture) + py::str(".png");
    object path = temporary_folder(self);
    for (handle f : folders) path = call("路径"_g, {path, f});
    return call("路径"_g, {path, name});
}

void make_folder_of(handle path) {
    object folder = call(attr(attr("os"_g, "path"_n), "dirname"_n), {path});
    if (!truthy(call("是否文件夹"_g, {folder}))) call("新建文件夹"_g, {folder});
}

// A 200 × 200 white frame for a video without a readable frame. It is kept
// under a name of its own, never the video's, so the next icon of that
// video tries the video again.
std::pair<object, object> placeholder(handle self) {
    object numpy = "numpy"_g;
    object ones = call(attr(numpy, "ones"_n), {tuple_of({py::int_(200), py::int_(200), py::int_(3)})},
                       {{"dtype"_n, attr(numpy, "uint8"_n)}});
    return {ones * py::int_(255), call("路径"_g, {temporary_folder(self), py::str("video_placeholder.png")})};
}

void write_frame(handle path, handle frame) {
    write_atomically(path, [&](handle temporary) {
        if (!truthy(call(attr("cv2"_g, "imwrite"_n), {native_path(temporary), frame})))
            raise("ValueError"_g, message("无法写入视频帧：{}", {path}));
    });
}

object cv2_constant(handle name) { return attr("cv2"_g, name); }

}  // namespace

object process_file(handle self, handle file, handle system, handle preview) {
    object path = start_directory_path(file);
    if (!truthy(call("是否存在"_g, {path}))) {
        call("输出"_g, {message("文件不存在：{}", {file})});
        return py::none();
    }
    if (truthy(call("是否文件夹"_g, {path}))) {
        call("输出"_g, {message("该图层路径是文件夹：{}", {file})});
        return py::none();
    }
    if (truthy(call("是否视频"_g, {path}))) {
        set(self, "type"_n, "video"_n);
        path = call_method(self, "获取视频首帧"_n, {path});
    } else if (truthy(call_method(call("文本"_g, {path}), "是否结尾"_n, {py::str(".gif")}))) {
        set(self, "type"_n, "gif"_n);
        path = call_method(self, "获取gif首帧"_n, {path});
    } else {
        set(self, "type"_n, "photo"_n);
    }
    if (truthy(preview)) return call_method(self, "get_optimize_file"_n, {path}, {{"force"_n, py::bool_(true)}});
    if (truthy(system)) return path;
    return call_method(self, "get_optimize_file"_n, {path});
}

// Large pictures (and every picture when forced) show a 256-colour copy;
// a small one below true colour is shown as it is, with plain scaling. The
// picture is sized before Pillow decodes it to reduce it.
object optimized_file(handle self, handle file, handle force) {
    call("_loadable_size"_g, {file});
    object kib = call(attr(attr("os"_g, "path"_n), "getsize"_n), {file}) / py::int_(1024);
    if (!truthy(force) && kib < py::int_(REDUCE_FROM_KIB)) {
        if (call("get_image_bit_depth"_g, {file}) < py::int_(24)) set(self, "smooth"_n, py::bool_(false));
        return borrow(file);
    }
    // the picture as it is shown (upright, in true colour), sized before it is decoded
    object picture = call("_upright_picture"_g, {file});
    object copy = digest_name(self, picture, {py::str("optimize_png")});
    if (!truthy(call("是否存在"_g, {copy}))) {
        call("输出"_g, {message("正在优化图片文件：{}", {file})});
        make_folder_of(copy);
        object reduced = call_method(picture, "quantize"_n, {}, {{"colors"_n, py::int_(256)}});
        write_atomically(copy, [&](handle temporary) {
            call_method(
                reduced, "save"_n, {temporary},
                {{"format"_n, py::str("PNG")}, {"optimize"_n, py::bool_(true)}, {"compress_level"_n, py::int_(9)}});
        });
    }
    set(self, "smooth"_n, py::bool_(false));
    return copy;
}

// Opens the video for playback and shows its middle frame (frame 149 of
// 300), written once as a four-channel PNG. A video whose frames are too
// large to be read (sized before it is opened, and again before a frame is
// read) shows the placeholder as a frame that does not read does, saying
// why, and is left closed, so that no frame of it is decoded later either.
object video_first_frame(handle self, handle video_file) {
    // Only a path reaches OpenCV: an int would open a camera, and OpenCV
    // tries any other value against each of its overloads, every failure
    // part of the next one's message, work that grows with the square of
    // the depth when the value's use calls back into this method.
    object video = call(attr("os"_g, "fsdecode"_n), {video_file});
    auto [capture, size, why] = unpack<3>(call("_open_video"_g, {video}));
    set(self, "video_cap"_n, capture);
    // A file OpenCV cannot open, or was not given, has no frames, rate or size.
    bool opened = truthy(call_method(capture, "isOpened"_n));
    auto property = [&](handle id) -> object {
        if (!opened) return py::int_(0);
        return call_method(capture, "get"_n, {cv2_constant(id)});
    };
    set(self, "video_frame_num"_n, op::trunc(property("CAP_PROP_FRAME_COUNT"_n)));
    set(self, "video_fps"_n, property("CAP_PROP_FPS"_n));
    object refused = py::none();
    if (!size.is_none()) {  // frames too large even to open it: their size is known
        auto [w, h] = unpack<2>(size);
        set(self, "video_w"_n, w);
        set(self, "video_h"_n, h);
        refused = message("video frames {}", {why});
    } else {
        set(self, "video_w"_n, op::trunc(property("CAP_PROP_FRAME_WIDTH"_n)));
        set(self, "video_h"_n, op::trunc(property("CAP_PROP_FRAME_HEIGHT"_n)));
        if (opened) refused = call("_video_frames_refused"_g, {capture});
    }

    object frame = py::none();
    if (!refused.is_none()) {
        call_method(capture, "release"_n);
        call("输出"_g, {message("无法读取视频帧：{}（{}）", {video, refused})});
    } else if (!opened && !why.is_none()) {  // never handed to OpenCV: the probe says why
        call("输出"_g, {message("视频损坏：{}（{}）", {video, why})});
    } else if (!opened) {
        call("输出"_g, {message("视频损坏：{}", {video})});
    } else {
        long long frames = to_int(attr(self, "video_frame_num"_n));
        long long middle = std::max<long long>((frames - 1) / 2, 0);
        call_method(capture, "set"_n, {cv2_constant("CAP_PROP_POS_FRAMES"_n), py::int_(middle)});
        auto read = unpack<2>(call_method(capture, "read"_n));
        if (!truthy(read[0])) call("输出"_g, {message("无法读取视频帧：{}", {video})});
        else frame = call(attr("cv2"_g, "cvtColor"_n), {read[1], cv2_constant("COLOR_BGR2BGRA"_n)});
    }
    object shown;
    if (frame.is_none()) {
        auto [white, path] = placeholder(self);
        frame = white;
        shown = path;
    } else {
        shown = digest_name(self, frame);  // named by the frame: reading it costs what the frame does
    }
    if (truthy(call("是否存在"_g, {shown}))) return shown;
    write_frame(shown, frame);
    return shown;
}

// Opens the GIF for playback. Only an animated GIF gets a first-frame
// file; any other is shown as a still picture. Its frames, here and at
// playback, are decoded by the picture door's worker, each judged first.
object gif_first_frame(handle self, handle gif) {
    object picture = call("_picture_frames"_g, {gif});
    set(self, "gif_cap"_n, picture);
    if (!(attr(picture, "format"_n) == py::str("GIF") && truthy(attr(picture, "is_animated"_n)))) {
        set(self, "gif_frames"_n, py::none());
        return borrow(gif);
    }
    object frames = call(attr("ImageSequence"_g, "Iterator"_n), {picture});
    set(self, "gif_frames"_n, frames);
    object first = get_item(frames, py::int_(0));
    object shown = digest_name(self, first);
    if (truthy(call("是否存在"_g, {shown}))) return shown;
    write_atomically(shown, [&](handle temporary) { call_method(first, "save"_n, {temporary}); });
    return shown;
}

// The icon's file names the new path even when it cannot be shown.
object replace_picture(handle self, handle path) {
    set(self, "_文件"_n, path);
    object shown = call_method(self, "处理文件"_n, {path, attr(self, "系统"_n)});
    return base_call(self, "替换图片"_n, {shown});
}

// Reloads the picture from the path as given and applies scale and
// rotation again as the program, so a locked icon does not keep a stale
// picture; the drawn picture keeps its centre.
object reload_picture(handle self, handle path) {
    set(self, "_文件"_n, path);
    object old_x = attr(self, "x"_n), old_y = attr(self, "y"_n);
    object old_w = attr(self, "宽"_n), old_h = attr(self, "高"_n);
    try {
        set(self, "origin_image"_n, call("_load_picture"_g, {path}));
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        return py::bool_(false);
    }
    set(self, "image_path"_n, path);
    set(self, "raw_image_path"_n, path);
    py::bool_ program(true);
    call_method(self, "缩放"_n, {attr(self, "scale_ratio"_n)}, {{"系统"_n, program}});
    call_method(self, "旋转"_n, {attr(self, "rotate_angle"_n), attr(self, "rotate_pivot"_n)}, {{"系统"_n, program}});
    object two = py::int_(2);
    object x = old_x + op::trunc((old_w - attr(self, "宽"_n)) / two);
    object y = old_y + op::trunc((old_h - attr(self, "高"_n)) / two);
    set(self, "x"_n, x);
    set(self, "origin_x"_n, x);
    set(self, "y"_n, y);
    set(self, "origin_y"_n, y);
    return py::bool_(true);
}

// The frame for `current_time` seconds becomes the source picture, unscaled
// and unrotated; the caller transforms it. False when a video has no frame
// there. `start_time` is accepted for the layer sprites and not used.
bool update_content(handle self, handle start_time, handle current_time) {
    object kind = attr(self, "type"_n);
    if (kind == "video"_n) {
        object index = op::trunc(current_time * attr(self, "video_fps"_n));
        if (attr(self, "video_frame_num"_n) < index) return false;
        object capture = attr(self, "video_cap"_n);
        // sized at every frame: the limit is the host's to change
        if (!call("_video_frames_refused"_g, {capture}).is_none()) return false;
        object position = cv2_constant("CAP_PROP_POS_FRAMES"_n);
        // A reader already at that frame reads it next without a seek, which
        // would decode again from the last key frame.
        if (!(call_method(capture, "get"_n, {position}) == index)) call_method(capture, "set"_n, {position, index});
        auto read = unpack<2>(call_method(capture, "read"_n));
        if (!truthy(read[0])) return false;
        object rgb = call(attr("cv2"_g, "cvtColor"_n), {read[1], cv2_constant("COLOR_BGR2RGB"_n)});
        object columns = call(attr("numpy"_g, "transpose"_n), {rgb, tuple_of({py::int_(1), py::int_(0), py::int_(2)})});
        object picture = call(attr(attr("pygame"_g, "surfarray"_n), "make_surface"_n), {columns});
        set(self, "origin_image"_n, picture);
        set(self, "image"_n, picture);
        return true;
    }
    if (kind == "gif"_n) {
        object frames = attr(self, "gif_frames"_n);
        if (frames.is_none()) return true;
        object last = attr(attr(self, "gif_cap"_n), "n_frames"_n) - py::int_(1);
        object index = op::trunc(current_time * py::int_(GIF_FPS));
        if (last < index) index = last;
        object picture = call_method(canvas(self), "pillow_to_image"_n, {get_item(frames, index)});
        set(self, "origin_image"_n, picture);
        set(self, "image"_n, picture);
        return true;
    }
    return true;
}

}  // namespace druv::animation::icon
