#include "mix/imaging/video_door.hpp"
#include "mix/imaging/media_tools.hpp"
#include "mix/imaging/picture_bounds.hpp"
#include "mix/imaging/picture_door.hpp"
#include "mix/imaging/picture_door_workers.hpp"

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
// decoder as the file is opened, in the probe and in the worker alike.
constexpr long long MOST_STREAMS = 8;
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
    long long packets = 0;  // as the demuxer read them, not as the container says
};

struct Listing {
    std::vector<std::pair<long long, long long>> sizes;  // each size seen once; 0 for a side not told
    std::map<long long, Stream> streams;                 // the video streams, by index
    long long all_streams = 0;                           // of every kind, as the container says
    Refusal failed;                                      // the probe's own failure
};

struct Probe {
    object size = py::none();  // (width, height) of the frames refused
    Refusal why;               // none: the video may be opened
    long long frames = 0;      // packets of the first video stream (the one OpenCV reads), 0 where none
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
        stream.packets = number(value("nb_read_packets"));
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
    if (listing.streams.empty()) probe.why = py::str("ffprobe found no video stream in it");
    else if (unknown) probe.why = py::str("ffprobe could not tell the size of a video stream's frames");
    else probe.frames = listing.streams.begin()->second.packets;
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

// Lists the streams of the open file `fd` and counts the packets of each
// video stream, reading the file through without decoding past what the
// demuxer decodes to tell a stream's size (its first frames).
// Kept (the bool) unless the probe could not run to its end.
std::pair<Listing, bool> run_probe(int fd) {
    object clock = attr(import_module("time"), "monotonic"_n);
    double deadline = to_double(call(clock)) + to_double("_VIDEO_PROBE_SECONDS"_g);
    py::list argv;
    call_method(argv, "append"_n, {py::str("ffprobe")});
    reading_options(argv);
    for (const char *a : {"-count_packets", "-select_streams", "v", "-show_entries",
                          "format=nb_streams:stream=index,width,height,nb_read_packets", "-of", "compact=p=1:nk=0"})
        call_method(argv, "append"_n, {py::str(a)});
    // "file:" before the name: nothing in it reads as an option or a protocol
    call_method(argv, "append"_n, {py::str("file:" + fd_name(fd))});
    Listing listing = with(call(attr(import_module("tempfile"), "TemporaryFile"_n)), [&](handle listed) {
        Listing listing;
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
    if (!listing.failed) return {listing, true};
    // ended at its time, not started, or ended by a signal: nothing said of the file
    std::string text = to_string(listing.failed.text());
    bool early = text.rfind("ffprobe ended with exit status -", 0) == 0 || text.rfind("ffprobe took", 0) == 0 ||
                 text.rfind("no ", 0) == 0;
    return {listing, !early};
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

// -- the frames, decoded by the door's workers -----------------------------------------

// A video's frames are decoded by the picture door's workers
// (druv/_video_worker.py), in a process whose address space and time the
// pictures' bounds cap, and each frame is judged there before it reaches
// the arena this process maps: no frame over the limit is made here,
// whatever the stream's parameters say between its key frames.
unsigned long long next_video = 1;  // touched with the GIL held

object cv2_constant(const char *name) { return attr("cv2"_g, py::str(name)); }

object video_request(handle frames, const char *then, const door::Bounds &b) {
    object r = worker_request("video", static_cast<unsigned long long>(to_int(attr(frames, "_door_video"_n))), b);
    set_item(r, "containers"_n, py::str(CONTAINERS));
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

// A video's frames that read nothing: opened by no one.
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

// The open video's frames: a first frame decoded by a worker, judged here
// by the size the worker found (the size it is shown at); `frames` holds
// the open file `fd` from now on, or is left closed, saying why.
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
    auto result = [&](handle frames, handle size, handle why, handle key) {
        return keyed ? tuple_of({frames, size, why, key}) : tuple_of({frames, size, why});
    };
    object name = absolute_name(path);
    OpenFile file;
    if (Refusal why = open_regular(name, file)) return result(closed_frames(), py::none(), why.text(), py::none());
    object key = keyed ? file_key(file.fd) : object(py::none());
    Probe probe = judge(probe_video(file));
    if (probe.why) return result(closed_frames(), probe.size, probe.why.text(), key);
    auto [frames, why] = open_frames(file.fd, probe);
    if (why) {
        // refused for the size of its first frame: that size, as the probe's refusals give it
        object shown = attr(frames, "_size"_n);
        object size = to_int(get_item(shown, py::int_(0))) > 0 ? shown : object(py::none());
        return result(closed_frames(), size, why.text(), key);
    }
    struct stat now {};
    if (::fstat(file.fd, &now) != 0 || !same_content(now, file.st)) {
        frames_release(frames);
        return result(closed_frames(), py::none(), py::str("it changed while it was read"), key);
    }
    return result(frames, py::none(), py::none(), key);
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
    ns.def(def<&open_for_python>("_open_video", {"path", "keyed"_p = py::bool_(false)}));
    ns.def(def<&probe_ahead>("_probe_video", {"path"}));
    ns.def(def<&video_frames_refused>("_video_frames_refused", {"capture"}));
    ns.def(def<&key_for_python>("_file_key", {"file"}));
    ns.def(def<&open_regular_for_python>("_open_regular", {"path"}));
    ns.set("_VIDEO_PROBE_SECONDS", py::int_(30));
}

}  // namespace druv::mix
