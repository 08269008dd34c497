#include "mix/imaging/video_door.hpp"
#include "mix/imaging/media_tools.hpp"
#include "mix/imaging/picture_bounds.hpp"

#include "core/children.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace druv::mix {

namespace {

// Files up to this size are keyed by their bytes; a larger one by its stamp.
constexpr long long KEY_BYTES = 64LL << 20;
constexpr long long KEY_PIECE = 1 << 20;

// The containers a video may come in (FFmpeg's demuxers: MP4 and
// QuickTime, AVI, Matroska and WebM, ASF, FLV, MXF), none of which opens
// another file: a playlist or a concatenation would read files the door
// never judged.
constexpr const char *CONTAINERS = "mov,avi,matroska,asf,flv,mxf";
// More streams than this is no clip the program shows: each costs its own
// decoder as the file is opened, in the probe and in OpenCV alike.
constexpr long long MOST_STREAMS = 8;
// Codecs whose decoder takes a frame size only at a key frame, so the probe
// decodes those alone: VP8 by its format; H.264 and HEVC while their
// parameter sets (which carry the size) come with key frames only, which a
// scan of the stream's parameter sets checks. A new size anywhere else
// (VP9 and AV1 scale references, MPEG-4 and MPEG-2 repeat their headers
// where they like) means every frame is decoded.
struct KeyOnly {
    const char *codec;
    const char *parameter_sets;  // NAL unit types for filter_units, or none
};
constexpr KeyOnly KEY_ONLY[] = {{"h264", "7-8|13|15"}, {"hevc", "32-34"}, {"vp8", nullptr}};

// The most one allocation of a probe may take: an 8-bit RGB frame at
// Pillow's default limit (what OpenCV makes of any frame it reads). A frame
// whose decoding asks for more (a larger one, or one of deeper samples)
// fails to decode in the probe, and the video is refused for it.
constexpr const char *PROBE_MAX_ALLOC = "268435456";
constexpr long long PROBE_ROOM = 768LL << 20;    // FFmpeg's libraries mapped, and its own work
constexpr long long BYTES_A_PIXEL = 24;          // a reference list of 4:2:0 frames at the limit
constexpr long long UNLIMITED_ROOM = 4LL << 30;  // no pixel limit: the cap is still a cap
constexpr long long LISTING_PIECE = 1 << 16;     // bytes of a listing read at a time
constexpr std::size_t PROBES_KEPT = 256;

// -- the one open file -----------------------------------------------------------------

struct OpenFile {
    int fd = -1;
    struct stat st {};
    OpenFile() = default;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

const char *kind_of(mode_t mode) {
    return S_ISREG(mode)                    ? nullptr
           : S_ISDIR(mode)                  ? "a folder, not a file"
           : S_ISFIFO(mode)                 ? "a FIFO, not a regular file"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device, not a regular file"
           : S_ISSOCK(mode)                 ? "a socket, not a regular file"
                                            : "not a regular file";
}

// Opens the regular file named `name` (bytes) into `file`; why not, or none.
// The name is looked at before it is opened, so what is no regular file is
// never opened (a device may act on an open), and the file opened must be
// the one looked at.
Refusal open_regular(handle name, OpenFile &file) {
    std::string_view bytes = text_view(name);
    if (bytes.find('\0') != std::string_view::npos) return Refusal(py::str("its name holds a NUL"));
    std::string path(bytes);
    struct stat named {};
    int error = 0;
    without_gil([&] {
        if (::stat(path.c_str(), &named) != 0) {
            error = errno;
            return;
        }
        if (!S_ISREG(named.st_mode)) return;
        file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (file.fd < 0) error = errno;
        else if (::fstat(file.fd, &file.st) != 0) error = errno;
    });
    if (error) return message("it cannot be opened ({})", {py::str(std::strerror(error))});
    if (const char *kind = kind_of(named.st_mode)) return Refusal(py::str(kind));
    if (const char *kind = kind_of(file.st.st_mode)) return Refusal(py::str(kind));
    if (file.st.st_dev != named.st_dev || file.st.st_ino != named.st_ino)
        return Refusal(py::str("it was replaced while it was opened"));
    return {};
}

std::string stamp_text(const struct stat &st) {
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
           std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

// Whether the content may have changed: a write changes the size or the
// modification time (the change time also moves when the name is replaced
// or the mode changed, which leaves the content as it was).
bool same_content(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// /proc/self/fd/N: the open file, for a reader that takes a name. Opening it
// opens the file the descriptor holds, whatever its name says now.
std::string fd_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// -- what ffprobe lists ----------------------------------------------------------------

struct Stream {
    std::string codec;
    long long packets = 0, key_packets = 0, frames = 0;
};

struct Listing {
    std::vector<std::pair<long long, long long>> sizes;  // each size seen once; 0 for a side not told
    std::map<long long, Stream> streams;                 // the video streams, by index
    long long all_streams = 0;                           // of every kind, as the container says
    bool new_extradata = false;                          // a packet brought new parameters
    bool every_frame = false;                            // every frame was decoded, not key frames alone
    Refusal failed;                                      // the probe's own failure
};

struct Probe {
    object size = py::none();  // (width, height) of the frames refused
    Refusal why;               // none: the video may be opened
};

long long number(std::string_view text) {
    long long v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    return error == std::errc() && end == text.data() + text.size() && v > 0 ? v : 0;
}

// One line of ffprobe's compact output, "section|key=value|...".
void take_line(std::string_view line, Listing &listing) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view section = line.substr(0, line.find('|'));
    std::map<std::string_view, std::string_view> values;
    std::size_t at = section.size();
    while (at < line.size()) {
        std::size_t next = line.find('|', at + 1);
        std::string_view field =
            line.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        std::size_t eq = field.find('=');
        if (eq != std::string_view::npos) values[field.substr(0, eq)] = field.substr(eq + 1);
        at = next == std::string_view::npos ? line.size() : next;
    }
    auto value = [&](std::string_view key) {
        auto found = values.find(key);
        return found == values.end() ? std::string_view() : found->second;
    };
    if (section == "format") {
        listing.all_streams = number(value("nb_streams"));
    } else if (section == "stream") {
        Stream &stream = listing.streams[number(value("index"))];
        stream.codec = std::string(value("codec_name"));
        std::pair<long long, long long> size{number(value("width")), number(value("height"))};
        if (std::find(listing.sizes.begin(), listing.sizes.end(), size) == listing.sizes.end())
            listing.sizes.push_back(size);
    } else if (section == "packet") {
        Stream &stream = listing.streams[number(value("stream_index"))];
        stream.packets += 1;
        if (!value("flags").empty() && value("flags")[0] == 'K') stream.key_packets += 1;
        if (value("side_data_type") == "New Extradata") listing.new_extradata = true;
    } else if (section == "frame") {
        listing.streams[number(value("stream_index"))].frames += 1;
        std::pair<long long, long long> size{number(value("width")), number(value("height"))};
        if (std::find(listing.sizes.begin(), listing.sizes.end(), size) == listing.sizes.end())
            listing.sizes.push_back(size);
    }
}

// Calls `line` for each line of `file` (a file object at its start), read
// in pieces: a video of millions of frames lists millions of lines.
template <class F>
void each_line(handle file, F &&line) {
    std::string carried;
    while (true) {
        object piece = call_method(file, "read"_n, {py::int_(LISTING_PIECE)});
        std::string_view text = text_view(piece);
        if (text.empty()) break;
        carried.append(text);
        std::size_t begin = 0, end;
        while ((end = carried.find('\n', begin)) != std::string::npos) {
            line(std::string_view(carried).substr(begin, end - begin));
            begin = end + 1;
        }
        carried.erase(0, begin);
    }
    if (!carried.empty()) line(std::string_view(carried));
}

const KeyOnly *key_only(const std::string &codec) {
    for (const KeyOnly &k : KEY_ONLY)
        if (codec == k.codec) return &k;
    return nullptr;
}

// What a listing says of opening the video now.
Probe judge(const Listing &listing) {
    Probe probe;
    if (listing.failed) {
        probe.why = listing.failed;
        return probe;
    }
    if (listing.all_streams > MOST_STREAMS) {
        probe.why =
            message("it holds {} streams, more than {}", {py::int_(listing.all_streams), py::int_(MOST_STREAMS)});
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
    long long decoded = 0, wanted = 0;
    for (auto &[index, stream] : listing.streams) {
        decoded += stream.frames;
        wanted += listing.every_frame ? stream.packets : stream.key_packets;
    }
    if (listing.streams.empty()) probe.why = py::str("ffprobe found no video stream in it");
    else if (unknown) probe.why = py::str("ffprobe could not tell the size of a video stream's frames");
    else if (decoded < wanted)  // a frame it could not decode within its bounds
        probe.why = message("ffprobe decoded {} of its {} frames", {py::int_(decoded), py::int_(wanted)});
    return probe;
}

// -- the probe's children --------------------------------------------------------------

// The address space a probe child may take: FFmpeg's own, and the frames
// it decodes at the pixel limit of the moment; never more than this
// process may take itself (a cap it may not raise).
long long probe_cap() {
    object limit = attr("Image"_g, "MAX_IMAGE_PIXELS"_n);
    std::optional<long long> pixels = limit.is_none() ? std::nullopt : int_value(limit);
    long long cap = pixels ? PROBE_ROOM + std::clamp<long long>(*pixels, 0, INT_MAX) * BYTES_A_PIXEL : UNLIMITED_ROOM;
    object resource = import_module("resource");
    auto [soft, hard] = unpack<2>(call_method(resource, "getrlimit"_n, {attr(resource, "RLIMIT_AS"_n)}));
    long long most = to_int(hard);
    return most >= 0 ? std::min(cap, most) : cap;
}

struct Run {
    object status;  // the exit status; null where it was not started or was ended at its time
    Refusal failed;
};

// Runs `argv` (a program looked for on the PATH, then its arguments) to
// its end as a child that ends with its starter, capped in address space,
// with `fd` open in it, its standard output into the descriptor `out` and
// its standard error into `err` (none: nowhere), for at most `seconds`.
Run run_capped(handle argv, int fd, int out, int err, double seconds) {
    ChildOptions options;
    options.in.kind = ChildStream::null;
    options.out = ChildStream{ChildStream::descriptor, out};
    options.err = err >= 0 ? ChildStream{ChildStream::descriptor, err} : ChildStream{ChildStream::null};
    options.pass_fds = {fd};
    options.address_space = static_cast<unsigned long long>(probe_cap());
    options.timeout = std::max(seconds, 0.001);
    Run run;
    try {
        ChildResult done = run_child(argv, options);
        if (done.timed_out) run.failed = message("ffprobe took longer than {} s", {"_VIDEO_PROBE_SECONDS"_g});
        else run.status = done.status;
    } catch (py::error_already_set &e) {
        if (!e.matches("OSError"_g)) throw;
        run.failed =
            message("no {} could be started to size its frames ({})", {get_item(argv, py::int_(0)), e.value()});
    }
    return run;
}

int descriptor(handle file) { return static_cast<int>(to_int(call_method(file, "fileno"_n))); }

// The options every child that reads the file takes: one thread (its
// memory a frame's, not a frame's per core), the short list of containers
// and nothing but the file protocol, a few streams, each allocation bounded.
void reading_options(py::list &argv) {
    for (const char *a : {"-v", "error", "-threads", "1", "-max_alloc", PROBE_MAX_ALLOC, "-format_whitelist",
                          CONTAINERS, "-protocol_whitelist", "file", "-max_streams"})
        call_method(argv, "append"_n, {py::str(a)});
    call_method(argv, "append"_n, {py::str(std::to_string(MOST_STREAMS))});
}

double seconds_left(handle clock, double deadline) { return deadline - to_double(call(clock)); }

// Lists the streams, packets and decoded frames of the open file `fd`: the
// key frames alone, or with `every_frame` every frame.
Listing list_frames(int fd, bool every_frame, handle clock, double deadline) {
    py::list argv;
    call_method(argv, "append"_n, {py::str("ffprobe")});
    reading_options(argv);
    if (!every_frame)
        for (const char *a : {"-skip_frame", "nokey"}) call_method(argv, "append"_n, {py::str(a)});
    for (const char *a : {"-select_streams", "v", "-show_entries",
                          "format=nb_streams:stream=index,codec_name,width,height:packet=stream_index,flags:"
                          "packet_side_data=side_data_type:frame=stream_index,width,height",
                          "-of", "compact=p=1:nk=0"})
        call_method(argv, "append"_n, {py::str(a)});
    // "file:" before the name: nothing in it reads as an option or a protocol
    call_method(argv, "append"_n, {py::str("file:" + fd_name(fd))});
    return with(call(attr(import_module("tempfile"), "TemporaryFile"_n)), [&](handle listed) {
        Listing listing;
        listing.every_frame = every_frame;
        object said = call(attr(import_module("tempfile"), "TemporaryFile"_n));
        Run run = run_capped(argv, fd, descriptor(listed), descriptor(said), seconds_left(clock, deadline));
        if (run.failed) {
            listing.failed = run.failed;
        } else if (truthy(run.status)) {
            // what it said is read only for the container it refused, a few lines at most
            call_method(said, "seek"_n, {py::int_(0)});
            object head = call_method(said, "read"_n, {py::int_(4096)});
            if (text_view(head).find("Format not on whitelist") != std::string_view::npos)
                listing.failed = message("its container is none of those read here ({})", {py::str(CONTAINERS)});
            else listing.failed = message("ffprobe ended with exit status {}", {run.status});
        } else {
            call_method(listed, "seek"_n, {py::int_(0)});
            each_line(listed, [&](std::string_view line) { take_line(line, listing); });
        }
        return listing;
    });
}

// The body of a scan's thread: runs it, and puts its exit status (None
// where it could not tell) into `result`.
void run_scan(handle argv, handle fd, handle listed, handle seconds, handle result) {
    object status = py::none();
    try {
        Run run = run_capped(argv, static_cast<int>(to_int(fd)), descriptor(listed), -1, to_double(seconds));
        if (!run.failed) status = run.status;
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;  // an exit of the thread's, not the scan's answer
    }
    call_method(result, "append"_n, {status});
}

// A scan of stream `map` (ffmpeg's -map) of the open file `fd` for packets
// that are no key frame and carry parameter sets of the NAL unit types
// `types` (a size the decoder would take there): ffmpeg keeps those units
// alone and lists the packets left. It runs on a thread of its own, beside
// the probe, and is waited for before the probe's answer is given.
class Scan {
public:
    Scan(int fd, const std::string &map, const char *types, double seconds) {
        py::list argv;
        for (const char *a : {"ffmpeg", "-nostdin"}) call_method(argv, "append"_n, {py::str(a)});
        reading_options(argv);
        for (std::string a :
             {std::string("-i"), "file:" + fd_name(fd), std::string("-map"), map, std::string("-c"),
              std::string("copy"), std::string("-bsf:v"), std::string("filter_units=pass_types=") + types,
              std::string("-f"), std::string("framecrc"), std::string("-")})
            call_method(argv, "append"_n, {py::str(a)});
        listed_ = call(attr(import_module("tempfile"), "TemporaryFile"_n));
        result_ = py::list();
        object target =
            closure<&run_scan>("_scan_parameter_sets", {}, {argv, py::int_(fd), listed_, py::float_(seconds), result_});
        thread_ = call(attr(import_module("threading"), "Thread"_n), {},
                       {{"target"_n, target}, {"daemon"_n, py::bool_(true)}});
        call_method(thread_, "start"_n);
    }
    Scan(const Scan &) = delete;
    Scan &operator=(const Scan &) = delete;
    // The open file it reads is its caller's, closed once the probe returns:
    // the scan has ended by then, whatever ended the probe.
    ~Scan() {
        try {
            end();
        } catch (py::error_already_set &) {
            // an error of the join, while another is on its way out
        }
    }

    // Whether such a packet was found; none where the scan could not tell
    // (not started, failed, past its time).
    std::optional<bool> result() {
        end();
        if (!truthy(result_) || get_item(result_, py::int_(0)).is_none() || truthy(get_item(result_, py::int_(0))))
            return std::nullopt;
        call_method(listed_, "seek"_n, {py::int_(0)});
        bool between = false;
        // framecrc names a packet's flags only where they are not the key flag alone
        each_line(listed_, [&](std::string_view line) {
            std::size_t flags = line.find("F=0x");
            if (line.empty() || line[0] == '#' || flags == std::string_view::npos) return;
            std::string_view hex = line.substr(flags + 4);
            hex = hex.substr(0, hex.find_first_not_of("0123456789abcdefABCDEF"));
            unsigned value = 0;
            std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
            if (!(value & 1)) between = true;
        });
        return between;
    }

    // Waits for the scan, which its own time limit ends.
    void end() {
        if (thread_) {
            call_method(thread_, "join"_n);
            thread_ = object();
        }
    }

private:
    object thread_, listed_, result_;
};

// The listing of the open file `fd`: key frames first, then every frame
// where a key frame alone cannot show every size the decoder may take.
// Kept (`keep`) unless the probe could not run to its end.
std::pair<Listing, bool> run_probe(int fd) {
    object clock = attr(import_module("time"), "monotonic"_n);
    double deadline = to_double(call(clock)) + to_double("_VIDEO_PROBE_SECONDS"_g);
    // Most videos are H.264: the scan of their first video stream runs
    // beside the probe rather than after it.
    Scan first_scan(fd, "0:v:0", KEY_ONLY[0].parameter_sets, seconds_left(clock, deadline));
    Listing listing = list_frames(fd, false, clock, deadline);
    auto ended_early = [](const Listing &l) {
        // ended at its time, not started, or ended by a signal: nothing said of the file
        if (!l.failed) return false;
        std::string text = to_string(l.failed.text());
        return text.rfind("ffprobe ended with exit status -", 0) == 0 || text.rfind("ffprobe took", 0) == 0 ||
               text.rfind("no ", 0) == 0;
    };
    if (listing.failed || judge(listing).why) return {listing, !ended_early(listing)};
    bool every_frame = listing.new_extradata;
    bool first = true;
    for (auto &[index, stream] : listing.streams) {
        if (every_frame) break;
        const KeyOnly *known = key_only(stream.codec);
        bool first_h264 = first && known == &KEY_ONLY[0];
        first = false;
        if (stream.key_packets == stream.packets) continue;  // every frame a key frame: all decoded
        if (!known) {
            every_frame = true;
        } else if (known->parameter_sets) {
            std::optional<bool> between;
            if (first_h264) {
                between = first_scan.result();
            } else {
                Scan scan(fd, "0:" + std::to_string(index), known->parameter_sets, seconds_left(clock, deadline));
                between = scan.result();
            }
            if (!between || *between) every_frame = true;
        }
    }
    first_scan.end();  // before the file is read whole, which it would slow
    if (!every_frame) return {listing, true};
    Listing all = list_frames(fd, true, clock, deadline);
    return {all, !ended_early(all)};
}

// Probes by the stamp of the open file, each kept until PROBES_KEPT others
// are. Only touched with the GIL held and no Python code between a look and
// its use.
std::unordered_map<std::string, Listing> &kept_probes() {
    static auto *kept = new std::unordered_map<std::string, Listing>();  // never destroyed: read to the last frame
    return *kept;
}

Listing probe_video(const OpenFile &file) {
    std::string key = stamp_text(file.st);
    auto &kept = kept_probes();
    if (auto found = kept.find(key); found != kept.end()) return found->second;
    auto [listing, keep] = run_probe(file.fd);
    // a file written while it was probed is probed again next time
    struct stat now {};
    if (keep && ::fstat(file.fd, &now) == 0 && same_content(now, file.st)) {
        if (kept.size() >= PROBES_KEPT) kept.erase(kept.begin());
        kept[key] = listing;
    }
    return listing;
}

object absolute_name(handle path) {
    object os = "os"_g;
    return call_method(attr(os, "path"_n), "abspath"_n, {call_method(os, "fsencode"_n, {path})});
}

}  // namespace

object file_key(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return py::none();
    object digest = call(attr(import_module("hashlib"), "md5"_n), {}, {{"usedforsecurity"_n, py::bool_(false)}});
    if (st.st_size > KEY_BYTES) {
        call_method(digest, "update"_n, {py::bytes("druv stamp " + stamp_text(st))});
        return call_method(digest, "hexdigest"_n);
    }
    long long at = 0;
    while (true) {
        unsigned char *data = nullptr;
        object piece = new_bytes(KEY_PIECE, data);
        ssize_t got = 0;
        without_gil([&] {
            do got = ::pread(fd, data, KEY_PIECE, at);
            while (got < 0 && errno == EINTR);
        });
        if (got < 0)
            raise("OSError"_g,
                  message("cannot read it to name what is made of it ({})", {py::str(std::strerror(errno))}));
        if (got == 0) break;
        at += got;
        if (at > KEY_BYTES) {  // grown while it was read: named by what it is now
            struct stat now {};
            ::fstat(fd, &now);
            object stamped =
                call(attr(import_module("hashlib"), "md5"_n), {}, {{"usedforsecurity"_n, py::bool_(false)}});
            call_method(stamped, "update"_n, {py::bytes("druv stamp " + stamp_text(now))});
            return call_method(stamped, "hexdigest"_n);
        }
        call_method(digest, "update"_n,
                    {get_item(piece, call(attr(import_module("builtins"), "slice"_n), {py::int_(0), py::int_(got)}))});
    }
    return call_method(digest, "hexdigest"_n);
}

object open_video(handle path, bool keyed) {
    object video_capture = attr("cv2"_g, "VideoCapture"_n);
    auto result = [&](handle capture, handle size, handle why, handle key) {
        return keyed ? tuple_of({capture, size, why, key}) : tuple_of({capture, size, why});
    };
    object name = absolute_name(path);
    OpenFile file;
    if (Refusal why = open_regular(name, file)) return result(call(video_capture), py::none(), why.text(), py::none());
    object key = keyed ? file_key(file.fd) : object(py::none());
    Probe probe = judge(probe_video(file));
    if (probe.why) return result(call(video_capture), probe.size, probe.why.text(), key);
    // FFmpeg's backend alone: OpenCV's other readers take a name as a
    // pattern of numbered pictures, or a camera's
    object capture = call(video_capture, {py::str(fd_name(file.fd)), attr("cv2"_g, "CAP_FFMPEG"_n)});
    struct stat now {};
    if (::fstat(file.fd, &now) != 0 || !same_content(now, file.st)) {
        call_method(capture, "release"_n);
        return result(call(video_capture), py::none(), py::str("it changed while it was read"), key);
    }
    return result(capture, py::none(), py::none(), key);
}

void probe_ahead(handle path) {
    OpenFile file;
    if (!open_regular(absolute_name(path), file)) probe_video(file);
}

object video_frames_refused(handle capture) {
    auto side = [&](handle id) { return to_double(call_method(capture, "get"_n, {attr("cv2"_g, id)})); };
    Refusal why = too_large_to_make(side("CAP_PROP_FRAME_WIDTH"_n), side("CAP_PROP_FRAME_HEIGHT"_n));
    if (!why) return py::none();
    return message("video frames {}", {why.text()});
}

namespace {

object open_for_python(handle path, bool keyed) { return open_video(path, keyed); }

// The key of what is made of a file: `file` an open binary file (its
// descriptor is read, its position left), or a name, opened once here.
object key_for_python(handle file) {
    if (has_attr(file, "fileno"_n)) return file_key(static_cast<int>(to_int(call_method(file, "fileno"_n))));
    OpenFile opened;
    if (Refusal why = open_regular(absolute_name(file), opened))
        raise("ValueError"_g, message("{!r} not read: {}", {file, why.text()}));
    return file_key(opened.fd);
}

// The regular file at `path` opened once, as a binary file object, for a
// reader that reads its size, its key and its picture from it; pygame.error
// (the picture loaders' error) naming it and why for what is no regular
// file or cannot be opened.
object open_regular_for_python(handle path) {
    OpenFile opened;
    if (Refusal why = open_regular(absolute_name(path), opened))
        raise(attr("pygame"_g, "error"_n), message("picture {!r} not loaded: {}", {path, why.text()}));
    object file = call(attr(import_module("builtins"), "open"_n), {py::int_(opened.fd), py::str("rb")});
    opened.fd = -1;  // the file object's now
    return file;
}

}  // namespace

DRUV_ONCE void register_video_door(Namespace &ns) {
    ns.def(def<&open_for_python>("_open_video", {"path", "keyed"_p = py::bool_(false)}));
    ns.def(def<&probe_ahead>("_probe_video", {"path"}));
    ns.def(def<&video_frames_refused>("_video_frames_refused", {"capture"}));
    ns.def(def<&key_for_python>("_file_key", {"file"}));
    ns.def(def<&open_regular_for_python>("_open_regular", {"path"}));
    ns.set("_VIDEO_PROBE_SECONDS", py::int_(30));
}

}  // namespace druv::mix
