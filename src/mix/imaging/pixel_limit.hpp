// PSDs from outside are sized from their headers, and videos from the frame
// sizes ffprobe and OpenCV report, before any pixel is decoded, against
// Pillow's Image.MAX_IMAGE_PIXELS: the limit the ecosystem already uses
// (pictures pass the door of picture_door.hpp). It is read at each call, so
// a host that changes it for Pillow changes it here too; None means no
// limit.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

// Why a width × height picture is refused ("16000 × 16000 = 256000000 pixels,
// more than Image.MAX_IMAGE_PIXELS (89478485)"), or no refusal when it is
// within the limit.
Refusal too_many_pixels(handle width, handle height);

// -- video frames ------------------------------------------------------------------
//
// OpenCV decodes a frame at whatever size the video declares: a PNG-codec
// video of a few kilobytes can hold frames of half a gigabyte. Opening a
// video already decodes the first frame of each video stream whose pixel
// format the container does not tell (PNG frames, MJPEG): FFmpeg decodes it
// to learn that format, and OpenCV takes no bound for one open (its one
// bound is a setting of the whole process). A later frame may be larger or
// deeper than the first: OpenCV decodes it at its own size before it
// scales it to the first one's. So a video from outside is sized before
// OpenCV opens it, by an ffprobe child that decodes every frame of it, with
// FFmpeg bounding each of its allocations (-max_alloc) and a time limit: it
// lists the size of every stream and every frame for a few tens of
// megabytes, whatever the file declares, and a frame it cannot decode
// within that bound (one larger or deeper than any frame the limit lets
// through) is a frame the video is refused for. Once the video is open,
// OpenCV reports its frame size, and it is sized there again before a
// frame is read, against the limit of the moment. Both bound the frames as
// every picture made is bounded (too_large_to_make).
//
// What the probe lists is kept while the file keeps its stamp (size,
// modification time, inode), so a video is probed once, not at each open;
// a host may probe a file ahead (_probe_video), away from its frames.
//
// Without an ffprobe (not installed, not on the PATH) no video is opened:
// nothing else sizes the frames before OpenCV decodes them. A video ffprobe
// cannot read (it fails, finds no video stream, cannot tell a stream's
// frame size, cannot decode every frame, or takes longer than
// _VIDEO_PROBE_SECONDS) is not handed to OpenCV either.

// The video at `path` (str, bytes or os.PathLike), sized, then opened by
// OpenCV under its absolute name (which FFmpeg cannot read as a protocol
// or OpenCV as a camera): (capture, size, why).
//  - why None: the sizes let it open; capture is OpenCV's open of it
//    (which may still have failed).
//  - why a str, size (width, height): the frames of a video stream are too
//    large to decode ("16000 × 16000 = 256000000 pixels, more than
//    Image.MAX_IMAGE_PIXELS (4194304)"); capture was never opened.
//  - why a str, size None: ffprobe could not read it or could not be
//    started, or it is no regular file (the str says how); capture was
//    never opened.
object open_video(handle path);

// Probes the video at `path` now, so that opening it later finds the
// probe kept.
void probe_ahead(handle path);

// Why the frames of the open cv2.VideoCapture `capture` may not be read
// ("video frames 8192 × 8192 = 67108864 pixels, more than
// Image.MAX_IMAGE_PIXELS (4194304)"), or None.
object video_frames_refused(handle capture);

}  // namespace druv::mix
