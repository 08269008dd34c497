// PSDs from outside are sized from their headers before any pixel is
// decoded, against Pillow's Image.MAX_IMAGE_PIXELS: the limit the ecosystem
// already uses (pictures pass the door of picture_door.hpp, videos that of
// video_door.hpp, against the same limit). It is read at each call, so a
// host that changes it for Pillow changes it here too; None means no limit.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

// Why a width × height picture is refused ("16000 × 16000 = 256000000 pixels,
// more than Image.MAX_IMAGE_PIXELS (89478485)"), or no refusal when it is
// within the limit.
Refusal too_many_pixels(handle width, handle height);

}  // namespace druv::mix
