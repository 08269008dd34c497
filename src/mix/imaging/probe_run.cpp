// The probe's children: ffprobe run capped over the door's open file, and
// what it listed kept by the file's stamp (see video_probe.hpp).
#include "mix/imaging/derived_key.hpp"
#include "mix/imaging/video_door.hpp"
#include "mix/imaging/video_probe.hpp"

#include "core/children.hpp"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <unordered_map>

namespace druv::mix::video {

namespace {

// The most one allocation of a probe may take: an 8-bit RGB frame at
// Pillow's default limit (what OpenCV makes of any frame it reads). A frame
// whose decoding asks for more (a larger one, or one of deeper samples)
// fails to decode in the probe, and the video is refused for it.
constexpr const char *PROBE_MAX_ALLOC = "268435456";
constexpr long long PROBE_ROOM = 768LL << 20;    // FFmpeg's libraries mapped, and its own work
constexpr long long BYTES_A_PIXEL = 24;          // a reference list of 4:2:0 frames at the limit
constexpr long long UNLIMITED_ROOM = 4LL << 30;  // no pixel limit: the cap is still a cap
constexpr std::size_t PROBES_KEPT = 256;

// /proc/self/fd/N: the open file, for a reader that takes a name. Opening it
// opens the file the descriptor holds, whatever its name says now.
std::string fd_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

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

// The options every child that reads the file takes: one thread (its
// memory a frame's, not a frame's per core), the short list of containers
// and nothing but the file protocol, a few streams, each allocation bounded.
void reading_options(py::list &argv) {
    for (const char *a : {"-v", "error", "-threads", "1", "-max_alloc", PROBE_MAX_ALLOC, "-format_whitelist",
                          video_containers().c_str(), "-protocol_whitelist", "file", "-max_streams"})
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
                listing.failed =
                    message("its container is none of those read here ({})", {py::str(video_containers())});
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

}  // namespace

int descriptor(handle file) { return static_cast<int>(to_int(call_method(file, "fileno"_n))); }

bool same_content(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

Listing probe_video(const OutsideFile &file) {
    std::string key = stamp_text(file.st());
    auto &kept = kept_probes();
    if (auto found = kept.find(key); found != kept.end()) return found->second;
    auto [listing, keep] = run_probe(file.fd());
    // a file written while it was probed is probed again next time
    struct stat now {};
    if (keep && ::fstat(file.fd(), &now) == 0 && same_content(now, file.st())) {
        if (kept.size() >= PROBES_KEPT) kept.erase(kept.begin());
        kept[key] = listing;
    }
    return listing;
}

}  // namespace druv::mix::video
