// The frames of a video from outside, decoded by the door's workers (see
// video_frames.hpp).
#include "mix/imaging/video_frames.hpp"
#include "mix/imaging/picture_bounds.hpp"
#include "mix/imaging/picture_door.hpp"
#include "mix/imaging/picture_door_workers.hpp"
#include "mix/imaging/video_door.hpp"

#include <string>

namespace druv::mix::video {

namespace {

// A video's frames are decoded by the picture door's workers
// (druv/_video_worker.py), in a process whose address space and time the
// pictures' bounds cap, and each frame is judged there before it reaches
// the arena this process maps: no frame over the limit is made here,
// whatever the stream's parameters say between its key frames.
unsigned long long next_video = 1;  // touched with the GIL held

object cv2_constant(const char *name) { return attr("cv2"_g, py::str(name)); }

object video_request(handle frames, const char *then, const door::Bounds &b) {
    object r = worker_request("video", static_cast<unsigned long long>(to_int(attr(frames, "_door_video"_n))), b);
    set_item(r, "containers"_n, py::str(video_containers()));
    set_item(r, "streams"_n, py::int_(MOST_STREAMS));
    // where the worker, which starts with no site packages, finds OpenCV
    static std::string cv2_folder;  // the process imports one OpenCV: found once
    if (cv2_folder.empty()) {
        object os_path = attr("os"_g, "path"_n);
        cv2_folder = to_string(call_method(
            os_path, "dirname"_n, {call_method(os_path, "dirname"_n, {attr(import_module("cv2"), "__file__"_n)})}));
    }
    set_item(r, "cv2"_n, py::str(cv2_folder));
    set_item(r, "then"_n, py::str(then));
    return r;
}

// The answer of the worker that has the video open, where it is free.
object ask_worker(handle frames, door::Lease &lease, handle r, const door::Bounds &b) {
    int fd = descriptor(attr(frames, "_door_file"_n));
    object reply = lease.ask(r, fd, b);
    set(frames, "_door_worker"_n, py::int_(lease.worker_id()));
    return reply;
}

}  // namespace

object closed_frames() {
    object frames = call("_VideoFrames"_g);
    set(frames, "_opened"_n, py::bool_(false));
    set(frames, "_door_file"_n, py::none());
    set(frames, "_door_video"_n, py::int_(0));
    set(frames, "_door_worker"_n, py::int_(0));
    set(frames, "_at"_n, py::int_(0));
    set(frames, "_refused_from"_n, py::none());
    set(frames, "_why"_n, py::none());
    set(frames, "_last"_n, py::none());  // (index, rows) of the frame read last
    set(frames, "_size"_n, tuple_of({py::int_(0), py::int_(0)}));
    set(frames, "_fps"_n, py::float_(0.0));
    set(frames, "_count"_n, py::int_(0));
    return frames;
}

void frames_release(handle self) {
    if (!truthy(attr(self, "_opened"_n))) return;
    set(self, "_opened"_n, py::bool_(false));
    py::dict drop;
    set_item(drop, "op"_n, py::str("video"));
    set_item(drop, "id"_n, attr(self, "_door_video"_n));
    set_item(drop, "drop"_n, py::bool_(true));
    {
        door::Lease lease(static_cast<unsigned long long>(to_int(attr(self, "_door_worker"_n))));
        lease.tell(drop);
    }
    object file = attr(self, "_door_file"_n);
    set(self, "_door_file"_n, py::none());
    if (!file.is_none()) call_method(file, "close"_n);
}

std::pair<object, Refusal> open_frames(int fd, const Probe &probe) {
    object frames = closed_frames();
    object os = "os"_g;
    object own = call_method(os, "dup"_n, {py::int_(fd)});
    set(frames, "_door_file"_n, call("open"_g, {own, py::str("rb")}, {{"buffering"_n, py::int_(0)}}));
    set(frames, "_door_video"_n, py::int_(next_video++));
    set(frames, "_opened"_n, py::bool_(true));
    object facts;
    try {
        door::Bounds b = door::bounds_now();
        door::Lease lease;
        facts = get_item(ask_worker(frames, lease, video_request(frames, "facts", b), b), "facts"_n);
    } catch (py::error_already_set &e) {
        if (!is_exception(e) || !e.matches("ValueError"_g)) throw;
        frames_release(frames);
        return {frames, Refusal(py::str(e.value()))};
    }
    auto [w, h] = unpack<2>(get_item(facts, "size"_n));
    set(frames, "_size"_n, tuple_of({w, h}));
    set(frames, "_fps"_n, get_item(facts, "fps"_n));
    // the frames the stream holds, as its packets were read, where the
    // probe counted them: a container's claim may be far off (a fragmented
    // MP4's, or one with no duration)
    set(frames, "_count"_n, probe.frames > 0 ? object(py::int_(probe.frames)) : get_item(facts, "count"_n));
    if (Refusal why = too_large_to_make(to_double(w), to_double(h))) {
        frames_release(frames);
        return {frames, why};
    }
    return {frames, {}};
}

namespace {

bool frames_opened(handle self) { return truthy(attr(self, "_opened"_n)); }

object frames_get(handle self, handle property) {
    if (!frames_opened(self)) return py::float_(0.0);
    long long id = to_int(property);
    auto is = [&](const char *name) { return id == to_int(cv2_constant(name)); };
    if (is("CAP_PROP_FRAME_WIDTH")) return call("float"_g, {get_item(attr(self, "_size"_n), py::int_(0))});
    if (is("CAP_PROP_FRAME_HEIGHT")) return call("float"_g, {get_item(attr(self, "_size"_n), py::int_(1))});
    if (is("CAP_PROP_FPS")) return call("float"_g, {attr(self, "_fps"_n)});
    if (is("CAP_PROP_FRAME_COUNT")) return call("float"_g, {attr(self, "_count"_n)});
    if (is("CAP_PROP_POS_FRAMES")) return call("float"_g, {attr(self, "_at"_n)});
    return py::float_(0.0);
}

bool frames_set(handle self, handle property, handle value) {
    if (!frames_opened(self) || to_int(property) != to_int(cv2_constant("CAP_PROP_POS_FRAMES"))) return false;
    object at = op::trunc(value);
    set(self, "_at"_n, at < py::int_(0) ? object(py::int_(0)) : at);
    return true;
}

// (True, the frame it is at as BGR rows) and on to the next; (False, None)
// past the last frame, and at a frame the worker turned down (too large, or
// not decoded within its bounds), as at every later one: the line a caller
// prints may ask why (_why).
object frames_read(handle self) {
    object nothing = tuple_of({py::bool_(false), py::none()});
    if (!frames_opened(self)) return nothing;
    object at = attr(self, "_at"_n);
    object refused = attr(self, "_refused_from"_n);
    if (!refused.is_none() && !(at < refused)) return nothing;
    // a frame read again (a clip slower than the frames that show it) is
    // not asked of the worker again
    object last = attr(self, "_last"_n);
    if (!last.is_none() && get_item(last, py::int_(0)) == at) {
        set(self, "_at"_n, at + py::int_(1));
        return tuple_of({py::bool_(true), call_method(get_item(last, py::int_(1)), "copy"_n)});
    }
    try {
        door::Bounds b = door::bounds_now();
        door::Lease lease(static_cast<unsigned long long>(to_int(attr(self, "_door_worker"_n))));
        object r = video_request(self, "pixels", b);
        set_item(r, "frame"_n, at);
        object reply = ask_worker(self, lease, r, b);
        if (contains(reply, "end"_n)) return nothing;
        object pixels = get_item(reply, "pixels"_n);
        auto [w, h] = unpack<2>(get_item(pixels, "size"_n));
        if (Refusal why = too_large_to_make(to_double(w), to_double(h))) raise("ValueError"_g, why.text());
        long long width = to_int(w), height = to_int(h);
        object numpy = import_module("numpy");
        object rows = with(lease.pixels(width * height * 3), [&](handle view) -> object {
            return call(attr(numpy, "array"_n), {view});  // a copy: the arena is the next frame's
        });
        object frame = call_method(rows, "reshape"_n, {tuple_of({h, w, py::int_(3)})});
        set(self, "_at"_n, at + py::int_(1));
        set(self, "_last"_n, tuple_of({at, frame}));
        return tuple_of({py::bool_(true), call_method(frame, "copy"_n)});
    } catch (py::error_already_set &e) {
        if (!is_exception(e) || !e.matches("ValueError"_g)) throw;
        set(self, "_refused_from"_n, at);
        set(self, "_why"_n, e.value());
        return nothing;
    }
}

}  // namespace

DRUV_ONCE void register_video_frames(Namespace &ns) {
    ns.make_class("_VideoFrames", py::tuple(),
                  {
                      def<&frames_opened>("isOpened", {"self"}),
                      def<&frames_get>("get", {"self", "property"}),
                      def<&frames_set>("set", {"self", "property", "value"}),
                      def<&frames_read>("read", {"self"}),
                      def<&frames_release>("release", {"self"}),
                  },
                  "A video's frames as the door's workers decode them, read as OpenCV's VideoCapture reads "
                  "them (isOpened, get and set of the frame size, rate, count and position, read, release).");
}

}  // namespace druv::mix::video
