// Pictures and PSDs from outside are sized from their headers before any
// pixel is decoded, against Pillow's Image.MAX_IMAGE_PIXELS: the limit the
// ecosystem already uses. It is read at each call, so a host that changes it for
// Pillow changes it here too; None means no limit.
#pragma once

#include "core/druv.hpp"

#include <functional>

namespace druv::mix {

// Why a width × height picture is refused ("16000 × 16000 = 256000000 pixels,
// more than Image.MAX_IMAGE_PIXELS (89478485)"), or no refusal when it is
// within the limit.
Refusal too_many_pixels(handle width, handle height);

// One door for pictures from outside: only a regular file is opened (a FIFO
// or a device would block or never end: not_regular_file), the sizes its
// container declares for pictures Pillow decodes later or inside its open
// (a GIF's later frames, an ICO's entries) are bounded first, then Pillow
// opens it and the size it reads is bounded; ValueError for each refusal.
// `body(image, orientation)` then runs on the open picture (its EXIF
// orientation, 1 for none). A file object is left where it was.
object with_picture(handle image_path, const std::function<object(handle image, int orientation)> &body);

// `image` turned upright by its EXIF `orientation` (itself for 1).
object upright(handle image, int orientation);

// The picture's (width, height) from its header, as it is shown (turned
// upright); ValueError where with_picture refuses it.
object picture_size(handle image_path);

// -- pictures pygame shows ---------------------------------------------------------
//
// pygame's own loader decodes whatever size a header declares (a PNG of a
// few kilobytes can declare gigabytes, an SVG of a hundred bytes any size),
// and reads other bytes of a file than Pillow does. So a picture reaches
// pygame only as pixels Pillow decoded from the file it sized: one that is
// over the limit, not a regular file, or whose size Pillow cannot read,
// raises pygame.error (the loader's own error) naming the file and why,
// before a pixel is decoded. A name that opens no file (missing, not
// readable) raises the file system's error; a value that is neither a path
// nor a file object, TypeError.

// The picture's (width, height) as picture_size reads it, None for what is
// left to the loader; pygame.error for a picture that may not be decoded.
object loadable_size(handle path);

// The picture as a pygame surface, and convert_alpha() of it with `alpha`:
// decoded by the Pillow that sized it, once loadable_size has passed it.
// pygame.error for a picture that cannot be decoded.
object load_picture(handle path, bool alpha = true);

}  // namespace druv::mix
