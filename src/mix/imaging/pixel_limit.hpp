// Pictures and PSDs from outside are sized from their headers before any
// pixel is decoded, against Pillow's Image.MAX_IMAGE_PIXELS: the limit the
// ecosystem already uses. It is read at each call, so a host that changes it
// for Pillow changes it here too; None means no limit.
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

}  // namespace druv::mix
