// The door for videos from outside. A video is opened once, as a file:
// only a regular file, named or not, is read, and everything that judges or
// decodes it reads that one open file (ffprobe through /proc/self/fd, the
// worker through the descriptor sent to it), so a name swapped or a file
// rewritten meanwhile is never judged as one video and decoded as another.
//
// What bounds each step, one source each:
//  - the open (video_door.cpp): the toolkit's opener of outside files
//    (core/outside_files.hpp) refuses what is no regular file (a FIFO, a
//    device, a folder) from a look at the name, never waits on a writer,
//    and judges the file it opened;
//  - the probe (probe_run.cpp, and probe_listing.cpp for what ffprobe
//    lists): ffprobe in a capped child, reading only the containers of
//    VIDEO_KINDS (video_probe.hpp);
//  - the frames (video_frames.cpp): decoded by OpenCV's FFmpeg backend in
//    the picture door's workers, under the pictures' bounds
//    (video_frames.hpp).
//
// What the probe lists is kept while the open file keeps its stamp (device,
// inode, size, modification and change times), so a video is probed once,
// not at each open; a host may probe a file ahead (_probe_video). The key
// of what is made of an open file is derived_key.hpp's.
#pragma once

#include "core/druv.hpp"

#include <string>
#include <string_view>

namespace druv::mix {

// The kinds of video the program names: each suffix a host's picker offers
// as a video (视频文件后缀), and the FFmpeg demuxer the door reads it with;
// none for a playlist, which would read files the door never judged. No
// demuxer here opens another file (a concatenation would, too).
struct VideoKind {
    std::string_view suffix;
    std::string_view container;  // empty: not opened
};
inline constexpr VideoKind VIDEO_KINDS[] = {
    {".mp4", "mov"}, {".avi", "avi"},       {".mkv", "matroska"}, {".mov", "mov"}, {".wmv", "asf"},
    {".flv", "flv"}, {".webm", "matroska"}, {".m3u8", ""},        {".mxf", "mxf"},
};

// The demuxers of VIDEO_KINDS, each once, in the table's order, as
// FFmpeg's -format_whitelist takes them ("mov,avi,matroska,asf,flv,mxf").
const std::string &video_containers();

// The set of the suffixes of VIDEO_KINDS.
object video_suffixes();

// The video at `path` (str, bytes or os.PathLike), judged, then opened by
// a worker: (frames, size, why), and with `keyed` its key as a fourth item
// (file_key of the same open file; None where it could not be opened).
// `frames` is a _VideoFrames, read as OpenCV's VideoCapture is read.
//  - why None: the video may be read; frames is open, its size that of
//    the first frame as it is shown (turned upright, pixels made square),
//    its count the packets of its stream.
//  - why a str, size (width, height): the frames of a video stream are too
//    large to decode; frames was never opened.
//  - why a str, size None: ffprobe could not read it, could not be started
//    or refused it, the worker could not open it, it changed while it was
//    read, or it is no regular file (the str says how); frames is closed.
object open_video(handle path, bool keyed = false);

// Probes the video at `path` now, so that opening it later finds the
// probe kept.
void probe_ahead(handle path);

// Why the frames of the open `capture` (a _VideoFrames) may not be read
// ("video frames 8192 × 8192 = 67108864 pixels, more than
// Image.MAX_IMAGE_PIXELS (4194304)"), or None.
object video_frames_refused(handle capture);

void register_video_door(Namespace &ns);

}  // namespace druv::mix
