// A video's frames as the picture door's workers decode them
// (druv/_video_worker.py, OpenCV's FFmpeg backend, never its reader of
// numbered pictures), read as OpenCV's VideoCapture is read: the
// _VideoFrames class. Each frame is decoded in a process whose address
// space, processor time and wall time the pictures' bounds cap, one thread
// each, and judged there against the pixel limit before it is written into
// the shared memory this process reads it from, and its size again here.
// No look at the file ahead of its decoder bounds what the decoder makes
// (an H.264 key packet may carry parameter sets of another size for later
// frames that are no key frame): the worker's cap does.
#pragma once

#include "core/druv.hpp"
#include "mix/imaging/video_probe.hpp"

#include <utility>

namespace druv::mix::video {

// A video's frames that read nothing: opened by no one.
object closed_frames();

// The open video's frames: a first frame decoded by a worker, judged here
// by the size the worker found (the size it is shown at); `frames` holds
// the open file `fd` from now on, or is left closed, saying why.
std::pair<object, Refusal> open_frames(int fd, const Probe &probe);

// Lets the worker drop the video and closes its file.
void frames_release(handle self);

void register_video_frames(Namespace &ns);  // _VideoFrames

}  // namespace druv::mix::video
