// The door for videos from outside (see video_door.hpp): a name opened once,
// probed and judged, then handed to a worker.
#include "mix/imaging/video_door.hpp"
#include "mix/imaging/derived_key.hpp"
#include "mix/imaging/media_tools.hpp"
#include "mix/imaging/picture_bounds.hpp"
#include "mix/imaging/video_frames.hpp"
#include "mix/imaging/video_probe.hpp"

#include "core/outside_files.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace druv::mix {

using namespace video;

// Built once on first call, each demuxer kept at its first appearance: ".mov" repeats "mov" and
// ".webm" repeats "matroska", so both are skipped, and ".m3u8" with its empty container is skipped
// too.
const std::string &video_containers() {
    // A heap string never freed, so the reference handed out stays valid even while static objects
    // are torn down at exit.
    static const std::string *joined = [] {
        auto *text = new std::string();  // never destroyed: read to the last probe
        std::vector<std::string_view> taken;
        for (const VideoKind &k : VIDEO_KINDS) {
            if (k.container.empty() || std::find(taken.begin(), taken.end(), k.container) != taken.end()) continue;
            taken.push_back(k.container);
            if (!text->empty()) text->push_back(',');
            text->append(k.container);
        }
        return text;
    }();
    return *joined;
}

object video_suffixes() {
    object s = py::set();
    for (const VideoKind &k : VIDEO_KINDS) call_method(s, "add"_n, {to_python(k.suffix)});
    return s;
}

object open_video(handle path, bool keyed) {
    // Every return goes through this, so the key's fourth slot appears only when the caller asked
    // for it.
    auto result = [&](handle frames, handle size, handle why, handle key) {
        return keyed ? tuple_of({frames, size, why, key}) : tuple_of({frames, size, why});
    };
    OutsideFile file;
    if (Refusal why = open_outside_or_say(path, file))
        return result(closed_frames(), py::none(), why.text(), py::none());
    // The key comes from the descriptor already open, so it names the file that is probed and
    // decoded, not whatever the name points to later.
    object key = keyed ? file_key(file.fd()) : object(py::none());
    Probe probe = judge(probe_video(file));
    if (probe.why) return result(closed_frames(), probe.size, probe.why.text(), key);
    // open_frames reads the same descriptor, passing along the probe's verdict.
    auto [frames, why] = open_frames(file.fd(), probe);
    if (why) {
        // refused for the size of its first frame: that size, as the probe's refusals give it
        object shown = attr(frames, "_size"_n);
        // A first size of zero width counts as unknown, so the caller gets None.
        object size = to_int(get_item(shown, py::int_(0))) > 0 ? shown : object(py::none());
        return result(closed_frames(), size, why.text(), key);
    }
    struct stat now {};
    // Checked only after the worker has opened the file, so a change during the probe or the open
    // leads to refusal and the frames are released.
    if (::fstat(file.fd(), &now) != 0 || !same_content(now, file.st())) {
        frames_release(frames);
        return result(closed_frames(), py::none(), py::str("it changed while it was read"), key);
    }
    return result(frames, py::none(), py::none(), key);
}

void probe_ahead(handle path) {
    OutsideFile file;
    // Only a successful open is probed; the verdict is discarded, since the point is that the
    // listing is kept for later opens.
    if (!open_outside_or_say(path, file)) probe_video(file);
}

object video_frames_refused(handle capture) {
    auto side = [&](handle id) { return to_double(call_method(capture, "get"_n, {attr("cv2"_g, id)})); };
    Refusal why = too_large_to_make(side("CAP_PROP_FRAME_WIDTH"_n), side("CAP_PROP_FRAME_HEIGHT"_n));
    if (!why) return py::none();
    return message("video frames {}", {why.text()});
}

namespace {

object open_for_python(handle path, bool keyed) { return open_video(path, keyed); }

}  // namespace

DRUV_ONCE void register_video_door(Namespace &ns) {
    register_video_frames(ns);
    ns.def(def<&open_for_python>("_open_video", {"path", "keyed"_p = py::bool_(false)}));
    ns.def(def<&probe_ahead>("_probe_video", {"path"}));
    ns.def(def<&video_frames_refused>("_video_frames_refused", {"capture"}));
    // Published to Python as a number of seconds; nothing in this file reads it.
    ns.set("_VIDEO_PROBE_SECONDS", py::int_(30));
}

}  // namespace druv::mix
