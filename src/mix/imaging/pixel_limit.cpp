#include "mix/imaging/pixel_limit.hpp"

namespace druv::mix {

object too_many_pixels(handle width, handle height) {
    object limit = attr("Image"_g, "MAX_IMAGE_PIXELS"_n);
    if (limit.is_none()) return object();
    object pixels = op::mul(width, height);
    if (!op::lt(limit, pixels)) return object();
    return call_method(py::str("{} × {} = {} pixels, more than Image.MAX_IMAGE_PIXELS ({})"), "format"_n,
                       {width, height, pixels, limit});
}

}  // namespace druv::mix
