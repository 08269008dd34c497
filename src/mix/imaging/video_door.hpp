// The door for videos from outside. A video is opened once, as a file:
// only a regular file, named or not, is read, and everything that judges or
// decodes it reads that one open file (ffprobe and OpenCV through
// /proc/self/fd), so a name swapped or a file rewritten meanwhile is never
// judged as one video and decoded as another.
//
// What bounds each step:
//  - the open: a name that is no regular file (a FIFO, a device, a folder)
//    is refused from a stat of the name, before it is opened, and the file
//    opened must be that one (O_NONBLOCK: nothing waits on a writer);
//  - the probe: ffprobe in a child capped in total (address space, through
//    prlimit or an exec trampoline, never a setting of this process), in
//    each allocation and in time, whose demuxer takes only the containers
//    of a short list and at most a few streams; it decodes the frames that
//    can give the decoder a new size: the key frames of codecs that take a size only there
//    (H.264 and HEVC whose parameter sets come with key frames only, VP8),
//    every frame of any other (every frame of an intra-only codec is a key
//    frame anyway);
//  - OpenCV: its FFmpeg backend alone (never its reader of numbered
//    pictures), on the open file once the probe has passed it. OpenCV takes
//    no option for its decoder per capture (its capture options come from
//    an environment variable of the whole process, and reach the demuxer
//    only), so its frames are bounded by what the probe has seen of them
//    and by the size OpenCV reports, judged again before a frame is read.
//
// What the probe lists is kept while the open file keeps its stamp (device,
// inode, size, modification and change times), so a video is probed once,
// not at each open; a host may probe a file ahead (_probe_video).
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

// The video at `path` (str, bytes or os.PathLike), judged, then opened by
// OpenCV: (capture, size, why), and with `keyed` its key as a fourth item
// (file_key of the same open file; None where it could not be opened).
//  - why None: the video may be read; capture is OpenCV's open of it
//    (which may still have failed).
//  - why a str, size (width, height): the frames of a video stream are too
//    large to decode; capture was never opened.
//  - why a str, size None: ffprobe could not read it, could not be started
//    or refused it, it changed while it was read, or it is no regular file
//    (the str says how); capture was never opened.
object open_video(handle path, bool keyed = false);

// Probes the video at `path` now, so that opening it later finds the
// probe kept.
void probe_ahead(handle path);

// Why the frames of the open cv2.VideoCapture `capture` may not be read
// ("video frames 8192 × 8192 = 67108864 pixels, more than
// Image.MAX_IMAGE_PIXELS (4194304)"), or None.
object video_frames_refused(handle capture);

// The key of a derived file made from the open file `fd`: the hex MD5 of
// its bytes, as the media module's file_to_md5 names it, for a file of up
// to KEY_BYTES; past that, the MD5 of the file's identity and stamp
// (device, inode, size, modification and change times), which a change of
// its content changes, so reading it stays bounded.
object file_key(int fd);

void register_video_door(Namespace &ns);

}  // namespace druv::mix
