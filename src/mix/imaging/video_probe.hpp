// What ffprobe says of a video from outside, and the children it runs in.
// The probe reads the door's one open file (through /proc/self/fd) in a
// child capped in total (address space, through prlimit or an exec
// trampoline, never a setting of this process), in each allocation and in
// time, whose demuxer takes only the containers of VIDEO_KINDS and at most
// a few streams. It reads the file through, counting each video stream's
// packets (the frames the stream holds, whatever the container claims),
// and decodes only what it takes to tell a stream's size: the first frames.
#pragma once

#include "core/druv.hpp"
#include "core/outside_files.hpp"

#include <map>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace druv::mix::video {

// More streams than this is no clip the program shows: each costs its own
// decoder as the file is opened, in the probe and in the worker alike.
inline constexpr long long MOST_STREAMS = 8;

// -- what ffprobe lists (probe_listing.cpp) --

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

// Takes one line of ffprobe's compact output, "section|key=value|...".
void take_line(std::string_view line, Listing &listing);

// Calls `line` for each line of `file` (a file object at its start), read
// in pieces: a video of millions of frames lists millions of lines.
void each_line(handle file, const std::function<void(std::string_view)> &line);

// What a listing says of opening the video now.
Probe judge(const Listing &listing);

// -- the probe's children (probe_run.cpp) --

// What ffprobe lists of the open `file`, kept by the file's stamp: a video
// is probed once while it stays as it was, not at each open.
Listing probe_video(const OutsideFile &file);

// Whether the content may have changed: a write changes the size or the
// modification time (the change time also moves when the name is replaced
// or the mode changed, which leaves the content as it was).
bool same_content(const struct stat &a, const struct stat &b);

// The descriptor of an open file object.
int descriptor(handle file);

}  // namespace druv::mix::video
