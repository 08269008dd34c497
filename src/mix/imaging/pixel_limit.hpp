// Pictures and PSDs from outside are sized from their headers, and videos
// from the frame size OpenCV reports, before any pixel is decoded, against
// Pillow's Image.MAX_IMAGE_PIXELS: the limit the ecosystem already uses. It
// is read at each call, so a host that changes it for Pillow changes it here
// too; None means no limit.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

// Why a width × height picture is refused ("16000 × 16000 = 256000000 pixels,
// more than Image.MAX_IMAGE_PIXELS (89478485)"), or a null object when it is
// within the limit.
object too_many_pixels(handle width, handle height);

// The picture's (width, height) from its header; ValueError above
// Image.MAX_IMAGE_PIXELS.
object picture_size(handle image_path);

// -- pictures pygame decodes ------------------------------------------------------
//
// pygame decodes whatever size a header declares: a PNG of a few kilobytes
// can declare gigabytes, an SVG of a hundred bytes any size. So a picture
// goes to pygame only once Pillow has read its size and it is within the
// limit; one that is over it, or whose size Pillow cannot read, raises
// pygame.error (the loader's own error) naming the file and why, before a
// pixel is decoded. A name that opens no file (missing, a folder, not
// readable), or a value that is neither a path nor a file object, is left to
// the loader, which raises its own error for it.

// The picture's (width, height) as picture_size reads it, None for what is
// left to the loader; pygame.error for a picture that may not be decoded.
object loadable_size(handle path);

// pygame.image.load(path), and convert_alpha() of it with `alpha`, once
// loadable_size has passed the picture.
object load_picture(handle path, bool alpha = true);

// -- video frames ------------------------------------------------------------------
//
// OpenCV decodes a frame at whatever size the video declares: a PNG-codec
// video of a few kilobytes can hold frames of half a gigabyte. Once a video
// is open, OpenCV reports its frame size (its first frame's: a later frame
// of another size is decoded at its own size, then scaled to that one), so a
// video is sized there, before a frame is read, and its frames are bounded
// as every picture made is (too_large_to_make). Opening decodes one frame
// only where the container does not tell its pixel format (PNG frames):
// FFmpeg decodes the first to learn it, and nothing OpenCV takes bounds that.

// Why the frames of the open cv2.VideoCapture `capture` may not be read
// ("video frames 8192 × 8192 = 67108864 pixels, more than
// Image.MAX_IMAGE_PIXELS (4194304)"), or None.
object video_frames_refused(handle capture);

}  // namespace druv::mix
