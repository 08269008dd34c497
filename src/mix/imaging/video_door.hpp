// The door for videos from outside. A video is opened once, as a file:
// only a regular file, named or not, is read, and everything that judges or
// decodes it reads that one open file (ffprobe through /proc/self/fd, the
// worker through the descriptor sent to it), so a name swapped or a file
// rewritten meanwhile is never judged as one video and decoded as another.
//
// What bounds each step:
//  - the open: a name that is no regular file (a FIFO, a device, a folder)
//    is refused from a stat of the name, before it is opened, and the file
//    opened must be that one (O_NONBLOCK: nothing waits on a writer);
//  - the probe: ffprobe in a child capped in total (address space, through
//    prlimit or an exec trampoline, never a setting of this process), in
//    each allocation and in time, whose demuxer takes only the containers
//    of a short list and at most a few streams. It reads the file through,
//    counting each video stream's packets (the frames the stream holds,
//    whatever the container claims), and decodes only what it takes to
//    tell a stream's size: the first frames;
//  - the frames: decoded by OpenCV's FFmpeg backend in the picture door's
//    workers (druv/_video_worker.py), whose address space, processor time
//    and wall time the pictures' bounds cap, one thread each; each frame
//    is judged there against the pixel limit before it is written into
//    the shared memory this process reads it from, and its size again
//    here. No look at the file ahead of its decoder bounds what the decoder
//    makes (an H.264 key packet may carry parameter sets of another size
//    for later frames that are no key frame): the worker's cap does.
//
// What the probe lists is kept while the open file keeps its stamp (device,
// inode, size, modification and change times), so a video is probed once,
// not at each open; a host may probe a file ahead (_probe_video).
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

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

// The key of a derived file made from the open file `fd`: the hex MD5 of
// its bytes, as the media module's file_to_md5 names it, for a file of up
// to KEY_BYTES; past that, the MD5 of the file's identity and stamp
// (device, inode, size, modification and change times), which a change of
// its content changes, so reading it stays bounded.
object file_key(int fd);

void register_video_door(Namespace &ns);

}  // namespace druv::mix
