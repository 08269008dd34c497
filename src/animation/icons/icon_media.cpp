// The icon's media: what kind its source file is, the picture file it shows
// (a video's middle frame, a GIF's first frame, a palette copy of a large
// picture), and the frame of a video or GIF for a playback time.
//
// Derived files are named by the key of the file they come from (the MD5
// of its bytes, or of its stamp where it is too long to read whole: mix's
// _file_key), read from the same open file as the picture, so they are made
// once and reused by every icon and every run, and a changed file is made
// again. Each is written under a temporary name, read back whole at the
// size it must have and only then renamed (a writer may answer success on a
// full disk), and one found broken is made again. One that cannot be
// written is said in a line, and the icon shows its picture without it.
#include "animation/icons/icon.hpp"
#include "animation/icons/icons.hpp"

#include <algorithm>

namespace druv::animation::icon {

namespace {

void make_folder_of(handle path) {
    object folder = call(attr(attr("os"_g, "path"_n), "dirname"_n), {path});
    if (!truthy(call("是否文件夹"_g, {folder}))) call("新建文件夹"_g, {folder});
}

constexpr long REDUCE_FROM_KIB = 200;  // pictures from this size show a palette copy
constexpr long GIF_FPS = 10;           // GIF frames per second, whatever the file says

object temporary_folder(handle self) { return attr(board(self), "临时文件夹"_n); }

// <temporary folder>/<parts...>/<key>.png
object derived_name(handle self, handle key, std::initializer_list<handle> folders = {}) {
    object path = temporary_folder(self);
    for (handle f : folders) path = call("路径"_g, {path, f});
    return call("路径"_g, {path, key + py::str(".png")});
}

// Whether the derived file at `path` is a whole PNG of `size` (of any size
// for None): its header, and every chunk read with its checksum (no pixel
// decoded).
bool whole_derived(handle path, handle size) {
    try {
        return with(call(attr("Image"_g, "open"_n), {path}), [&](handle image) {
            if (!(attr(image, "format"_n) == py::str("PNG"))) return false;
            if (!size.is_none() && !(attr(image, "size"_n) == size)) return false;
            call_method(image, "verify"_n);
            return true;
        });
    } catch (py::error_already_set &e) {
        if (!is_exception(e) || is_out_of_memory(e)) throw;
        return false;
    }
}

// Writes the derived file `path` through `write(temporary)`, read back
// whole at `size` before it is moved into place. The writer's error, or
// what is wrong with what it wrote, is raised.
void write_derived(handle path, handle size, const std::function<void(handle)> &write) {
    write_atomically(path, [&](handle temporary) {
        write(temporary);
        with(call(attr("Image"_g, "open"_n), {temporary}), [&](handle image) {
            if (!(attr(image, "size"_n) == size))
                raise("ValueError"_g, message("written at {}, not {}", {attr(image, "size"_n), size}));
            call_method(image, "load"_n);
            return py::none();
        });
    });
}

// Makes the derived file `path` (unless a whole one is there); true when
// it is there, false when it could not be written, which a line says.
bool made_derived(handle path, handle size, const char *label, const std::function<void(handle)> &write) {
    if (truthy(call("是否存在"_g, {path})) && whole_derived(path, size)) return true;
    try {
        make_folder_of(path);
        write_derived(path, size, write);
        return true;
    } catch (py::error_already_set &e) {
        if (!is_exception(e) || is_recursion(e) || is_out_of_memory(e)) throw;
        call("输出"_g, {message("{}{}（{}）", {py::str(label), path, e.value()})});
        return false;
    }
}

// `read(opened)` on the open file of `file`, its loader's error naming the
// file as a caller gave it, not the file object read.
object read_named(handle file, handle opened, const std::function<object(handle)> &read) {
    try {
        return read(opened);
    } catch (py::error_already_set &e) {
        if (!e.matches(attr("pygame"_g, "error"_n))) throw;
        object text = op::str(e.value());
        object said = message("picture {!r} not loaded: ", {opened});
        if (!truthy(call_method(text, "startswith"_n, {said}))) throw;
        object reason = call_method(text, "removeprefix"_n, {said});
        raise(attr("pygame"_g, "error"_n), message("picture {!r} not loaded: {}", {file, reason}));
    }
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

// What cv2.imwrite says of a write is not proof (it answers success for a
// file cut short on a full disk): only what it wrote reads back.
void write_frame(handle temporary, handle frame) {
    if (!truthy(call(attr("cv2"_g, "imwrite"_n), {native_path(temporary), frame})))
        raise("ValueError"_g, py::str("OpenCV wrote no picture"));
}

// The frame as a PNG in memory, for an icon whose first-frame file could
// not be written: it shows the frame all the same.
object frame_in_memory(handle frame) {
    auto [done, encoded] = unpack<2>(call(attr("cv2"_g, "imencode"_n), {py::str(".png"), frame}));
    if (!truthy(done)) raise("ValueError"_g, py::str("OpenCV could not encode the frame"));
    return call(attr(import_module("io"), "BytesIO"_n), {call_method(encoded, "tobytes"_n)});
}

// The size (width, height) of an array of pixels.
object frame_size(handle frame) {
    object shape = attr(frame, "shape"_n);
    return tuple_of({get_item(shape, py::int_(1)), get_item(shape, py::int_(0))});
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
// file is opened once: its size, its key and its picture are read from that
// open file, the picture sized before Pillow decodes it to reduce it.
object optimized_file(handle self, handle file, handle force) {
    return with(call("_open_regular"_g, {file}), [&](handle opened) -> object {
        auto sized = [](handle f) { return call("_loadable_size"_g, {f}); };
        object size = read_named(file, opened, sized);
        object bytes = attr(call(attr("os"_g, "fstat"_n), {call_method(opened, "fileno"_n)}), "st_size"_n);
        if (!truthy(force) && bytes / py::int_(1024) < py::int_(REDUCE_FROM_KIB)) {
            if (call("get_image_bit_depth"_g, {file}) < py::int_(24)) set(self, "smooth"_n, py::bool_(false));
            return borrow(file);
        }
        object copy = derived_name(self, call("_file_key"_g, {opened}), {py::str("optimize_png")});
        if (!(truthy(call("是否存在"_g, {copy})) && whole_derived(copy, size))) {
            call("输出"_g, {message("正在优化图片文件：{}", {file})});
            // the picture as it is shown (upright, in true colour)
            object picture = read_named(file, opened, [](handle f) { return call("_upright_picture"_g, {f}); });
            object reduced = call_method(picture, "quantize"_n, {}, {{"colors"_n, py::int_(256)}});
            bool made = made_derived(copy, attr(picture, "size"_n), "无法写入图片文件：", [&](handle temporary) {
                call_method(
                    reduced, "save"_n, {temporary},
                    {{"format"_n, py::str("PNG")}, {"optimize"_n, py::bool_(true)}, {"compress_level"_n, py::int_(9)}});
            });
            if (!made) return borrow(file);  // shown as it is
        }
        set(self, "smooth"_n, py::bool_(false));
        return copy;
    });
}

// Opens the video for playback and shows its middle frame (frame 149 of
// 300), written once as a four-channel PNG named by the video's key, so a
// video opened again shows it without its middle frame decoded. A video whose frames
// are too large to be read (sized before it is opened, and each frame as the door's
// worker decodes it) shows the placeholder as a frame that does not read does,
// saying why, and is left closed, so that no frame of it is decoded later
// either.
object video_first_frame(handle self, handle video_file) {
    // Only a path reaches OpenCV: an int would open a camera, and OpenCV
    // tries any other value against each of its overloads, every failure
    // part of the next one's message, work that grows with the square of
    // the depth when the value's use calls back into this method.
    object video = call(attr("os"_g, "fsdecode"_n), {video_file});
    auto [capture, size, why, key] = unpack<4>(call("_open_video"_g, {video}, {{"keyed"_n, py::bool_(true)}}));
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
    object shown;
    if (!refused.is_none()) {
        call_method(capture, "release"_n);
        call("输出"_g, {message("无法读取视频帧：{}（{}）", {video, refused})});
    } else if (!opened && !why.is_none()) {  // never handed to OpenCV: the probe says why
        call("输出"_g, {message("视频损坏：{}（{}）", {video, why})});
    } else if (!opened) {
        call("输出"_g, {message("视频损坏：{}", {video})});
    } else {
        shown = derived_name(self, key);
        object expected = tuple_of({attr(self, "video_w"_n), attr(self, "video_h"_n)});
        if (truthy(call("是否存在"_g, {shown})) && whole_derived(shown, expected)) return shown;
        long long frames = to_int(attr(self, "video_frame_num"_n));
        long long middle = std::max<long long>((frames - 1) / 2, 0);
        call_method(capture, "set"_n, {cv2_constant("CAP_PROP_POS_FRAMES"_n), py::int_(middle)});
        auto read = unpack<2>(call_method(capture, "read"_n));
        if (!truthy(read[0])) call("输出"_g, {message("无法读取视频帧：{}", {video})});
        else frame = call(attr("cv2"_g, "cvtColor"_n), {read[1], cv2_constant("COLOR_BGR2BGRA"_n)});
    }
    if (frame.is_none()) {
        auto [white, path] = placeholder(self);
        frame = white;
        shown = path;
    }
    auto write = [&](handle temporary) { write_frame(temporary, frame); };
    if (made_derived(shown, frame_size(frame), "无法写入视频帧：", write)) return shown;
    return frame_in_memory(frame);
}

// Opens the GIF for playback, from the one open file its frames and key are
// read from. Only an animated GIF gets a first-frame file; any other is
// shown as a still picture. Its frames, here and at playback, are decoded by
// the picture door's worker, each judged first.
object gif_first_frame(handle self, handle gif) {
    return with(call("_open_regular"_g, {gif}), [&](handle opened) -> object {
        // the frames keep a descriptor of their own of this file
        object picture = read_named(gif, opened, [](handle f) { return call("_picture_frames"_g, {f}); });
        set(self, "gif_cap"_n, picture);
        if (!(attr(picture, "format"_n) == py::str("GIF") && truthy(attr(picture, "is_animated"_n)))) {
            set(self, "gif_frames"_n, py::none());
            return borrow(gif);
        }
        object frames = call(attr("ImageSequence"_g, "Iterator"_n), {picture});
        set(self, "gif_frames"_n, frames);
        object shown = derived_name(self, call("_file_key"_g, {opened}));
        object first;
        auto write = [&](handle temporary) {
            call_method(first, "save"_n, {temporary}, {{"format"_n, py::str("PNG")}});
        };
        if (truthy(call("是否存在"_g, {shown})) && whole_derived(shown, attr(picture, "size"_n))) return shown;
        first = get_item(frames, py::int_(0));
        if (made_derived(shown, attr(first, "size"_n), "无法写入图片文件：", write)) return shown;
        return borrow(gif);  // shown as a picture: its first frame
    });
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
