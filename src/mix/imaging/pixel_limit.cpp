#include "mix/imaging/pixel_limit.hpp"
#include "mix/imaging/media_tools.hpp"
#include "mix/imaging/picture_bounds.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace druv::mix {

Refusal too_many_pixels(handle width, handle height) {
    object limit = attr("Image"_g, "MAX_IMAGE_PIXELS"_n);
    if (limit.is_none()) return {};
    object pixels = width * height;
    if (!(limit < pixels)) return {};
    return message("{} × {} = {} pixels, more than Image.MAX_IMAGE_PIXELS ({})", {width, height, pixels, limit});
}

namespace {

// The most one allocation of the probe may take: an 8-bit RGB frame at
// Pillow's default limit (what OpenCV makes of any frame it reads). A frame
// whose decoding asks for more (a larger one, or one of deeper samples)
// fails to decode in the probe, and the video is refused for it.
constexpr const char *PROBE_MAX_ALLOC = "268435456";
constexpr long long LISTING_PIECE = 1 << 16;  // bytes of the probe's listing read at a time
constexpr std::size_t PROBES_KEPT = 256;

// What ffprobe said of a video's streams and of every frame it decoded:
// facts of the file alone, judged against the limit of the moment.
struct Listing {
    std::vector<std::pair<long long, long long>> sizes;  // each size seen once; 0 for a side not told
    long long streams = 0, decoded = 0, packets = 0;
    Refusal failed;  // the probe's own failure (its exit status)
};

struct Probe {
    object size = py::none();  // (width, height) of the frames refused
    Refusal why;               // none: the video may be opened
};

struct Kept {
    long long bytes, mtime_ns, inode;
    Listing listing;
};

// Probes by absolute name, each with the stamp its file had before it was
// probed. Only touched with the GIL held and no Python code between a look
// and its use.
std::unordered_map<std::string, Kept> &kept_probes() {
    static auto *kept = new std::unordered_map<std::string, Kept>();  // never destroyed: read to the last frame
    return *kept;
}

std::optional<std::array<long long, 3>> stamp_of(handle name) {
    object stamp = file_stamp(name);
    if (!stamp || stamp.is_none()) return std::nullopt;
    auto [bytes, mtime, inode] = unpack<3>(stamp);
    return std::array<long long, 3>{to_int(bytes), to_int(mtime), to_int(inode)};
}

long long number(std::string_view text) {
    long long v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    return error == std::errc() && end == text.data() + text.size() && v > 0 ? v : 0;
}

// One line of ffprobe's csv: "frame,width,height" for each frame decoded,
// "stream,width,height,decoded frames,packets" for each video stream.
void take_line(std::string_view line, Listing &listing) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> fields;
    while (true) {
        std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    bool stream = fields[0] == "stream";
    if (fields.size() < (stream ? 5u : 3u) || (!stream && fields[0] != "frame")) return;
    std::pair<long long, long long> size{number(fields[1]), number(fields[2])};
    if (std::find(listing.sizes.begin(), listing.sizes.end(), size) == listing.sizes.end())
        listing.sizes.push_back(size);
    if (!stream) return;
    listing.streams += 1;
    listing.decoded += number(fields[3]);
    listing.packets += number(fields[4]);
}

// The listing in `file` (a file object at its start), read in pieces: a
// video of millions of frames lists millions of lines, of which only the
// distinct sizes are kept.
Listing read_listing(handle file) {
    Listing listing;
    std::string carried;
    while (true) {
        object piece = call_method(file, "read"_n, {py::int_(LISTING_PIECE)});
        std::string_view text = text_view(piece);
        if (text.empty()) break;
        carried.append(text);
        std::size_t begin = 0, end;
        while ((end = carried.find('\n', begin)) != std::string::npos) {
            take_line(std::string_view(carried).substr(begin, end - begin), listing);
            begin = end + 1;
        }
        carried.erase(0, begin);
    }
    if (!carried.empty()) take_line(carried, listing);
    return listing;
}

// What a listing says of opening the video now.
Probe judge(const Listing &listing) {
    Probe probe;
    if (listing.failed) {
        probe.why = listing.failed;
        return probe;
    }
    bool unknown = false;
    for (auto [w, h] : listing.sizes) {
        if (w == 0 || h == 0) {
            unknown = true;
            continue;
        }
        if (Refusal why = too_large_to_make(static_cast<double>(w), static_cast<double>(h))) {
            probe.size = tuple_of({py::int_(w), py::int_(h)});
            probe.why = why;
            return probe;
        }
    }
    if (listing.streams == 0) probe.why = py::str("ffprobe found no video stream in it");
    else if (unknown) probe.why = py::str("ffprobe could not tell the size of a video stream's frames");
    else if (listing.decoded < listing.packets)  // a frame it could not decode within its bounds
        probe.why =
            message("ffprobe decoded {} of its {} frames", {py::int_(listing.decoded), py::int_(listing.packets)});
    return probe;
}

// Lists the sizes of the video at `name` (absolute, bytes), of its streams
// and of every frame, in an ffprobe child that decodes every frame with
// each allocation bounded: a later frame may be larger or deeper than the
// first. Its console text is not kept: only the listing and its exit
// status say anything here. A probe that could not be started, or was
// ended at its time limit or by a signal, says so in `failed` and is not
// kept.
std::pair<Listing, bool> run_probe(handle name) {
    object subprocess = import_module("subprocess");
    py::list argv;
    for (const char *a : {"ffprobe", "-v", "error", "-max_alloc", PROBE_MAX_ALLOC, "-select_streams", "v",
                          "-count_frames", "-count_packets", "-show_entries",
                          "stream=width,height,nb_read_frames,nb_read_packets:frame=width,height", "-of", "csv"})
        call_method(argv, "append"_n, {py::str(a)});
    // "file:" before the whole name: nothing in it reads as an option or a protocol
    call_method(argv, "append"_n, {py::bytes("file:") + name});
    object seconds = "_VIDEO_PROBE_SECONDS"_g;
    return with(call(attr(import_module("tempfile"), "TemporaryFile"_n)), [&](handle listed) {
        Listing failed;
        object done;
        try {
            done = call(attr(subprocess, "run"_n), {argv},
                        {{"stdin"_n, attr(subprocess, "DEVNULL"_n)},
                         {"stdout"_n, listed},
                         {"stderr"_n, attr(subprocess, "DEVNULL"_n)},
                         {"timeout"_n, seconds}});
        } catch (py::error_already_set &e) {
            if (e.matches(attr(subprocess, "TimeoutExpired"_n))) {  // run() has ended the child
                failed.failed = message("ffprobe took longer than {} s", {seconds});
                return std::pair{failed, false};
            }
            if (!e.matches("OSError"_g)) throw;
            // No ffprobe, no sizes: OpenCV would decode the first frame as it
            // opens the file, whatever its size, and any later frame at its own.
            failed.failed = message("no ffprobe could be started to size its frames ({})", {e.value()});
            return std::pair{failed, false};
        }
        object status = attr(done, "returncode"_n);
        if (truthy(status)) {
            failed.failed = message("ffprobe ended with exit status {}", {status});
            // ended by a signal (the system's, a user's): nothing said of the file
            return std::pair{failed, !(status < py::int_(0))};
        }
        call_method(listed, "seek"_n, {py::int_(0)});
        return std::pair{read_listing(listed), true};
    });
}

// The listing of the video at `name`, probed once while its file keeps
// its stamp (size, modification time, inode).
Listing probe_video(handle name) {
    std::string key(text_view(name));
    auto stamp = stamp_of(name);
    auto &kept = kept_probes();
    if (stamp) {
        auto found = kept.find(key);
        if (found != kept.end() && found->second.bytes == (*stamp)[0] && found->second.mtime_ns == (*stamp)[1] &&
            found->second.inode == (*stamp)[2])
            return found->second.listing;
    }
    auto [listing, keep] = run_probe(name);
    if (keep && stamp) {
        if (kept.size() >= PROBES_KEPT && !kept.count(key)) kept.erase(kept.begin());
        kept[key] = Kept{(*stamp)[0], (*stamp)[1], (*stamp)[2], listing};
    }
    return listing;
}

object absolute_name(handle path) {
    object os = "os"_g;
    return call_method(attr(os, "path"_n), "abspath"_n, {call_method(os, "fsencode"_n, {path})});
}

}  // namespace

object open_video(handle path) {
    object name = absolute_name(path);
    object video_capture = attr("cv2"_g, "VideoCapture"_n);
    // a FIFO or a device would hold the probe, then OpenCV, for ever
    if (object why = not_regular_file(name)) return tuple_of({call(video_capture), py::none(), why});
    Probe probe = judge(probe_video(name));
    if (probe.why) return tuple_of({call(video_capture), probe.size, probe.why.text()});
    return tuple_of({call(video_capture, {name}), py::none(), py::none()});
}

void probe_ahead(handle path) {
    object name = absolute_name(path);
    if (!not_regular_file(name)) probe_video(name);
}

object video_frames_refused(handle capture) {
    auto side = [&](handle id) { return to_double(call_method(capture, "get"_n, {attr("cv2"_g, id)})); };
    Refusal why = too_large_to_make(side("CAP_PROP_FRAME_WIDTH"_n), side("CAP_PROP_FRAME_HEIGHT"_n));
    if (!why) return py::none();
    return message("video frames {}", {why.text()});
}

// For animation's icons, which read their own videos, and for the media
// stand-in's video sizes: the same sizing before any decodes.
DRUV_ONCE void register_picture_loading(Namespace &ns) {
    ns.def(def<&open_video>("_open_video", {"path"}));
    ns.def(def<&probe_ahead>("_probe_video", {"path"}));
    ns.def(def<&video_frames_refused>("_video_frames_refused", {"capture"}));
    ns.set("_VIDEO_PROBE_SECONDS", py::int_(30));
}

}  // namespace druv::mix
