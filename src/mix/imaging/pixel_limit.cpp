/*
 * Compares the pixel count of width × height with Pillow's current limit and refuses it only when
 * over.
 */
#include "mix/imaging/pixel_limit.hpp"

namespace druv::mix {

Refusal too_many_pixels(handle width, handle height) {
    object limit = attr("Image"_g, "MAX_IMAGE_PIXELS"_n);
    if (limit.is_none()) return {};
    object pixels = width * height;
    // A count equal to the limit passes; only a strictly larger one is refused.
    if (!(limit < pixels)) return {};
    return message("{} × {} = {} pixels, more than Image.MAX_IMAGE_PIXELS ({})", {width, height, pixels, limit});
}

}  // namespace druv::mix
