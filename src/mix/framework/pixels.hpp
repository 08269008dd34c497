// Reading surface pixels as RGBA bytes without pygame's per-pixel path.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

// The pixels of `surface` in the rectangle (x, y, w, h) as RGBA bytes, rows
// top to bottom: what pygame.image.tobytes(subsurface, "RGBA") gives. Done
// natively, holding the GIL, for surfaces of four-byte pixels with whole-byte
// channels and no colour key (display surfaces and everything convert() or
// convert_alpha() make); a null object for any other surface, which the
// caller then hands to pygame. The rectangle must lie within the surface.
object rgba_bytes(handle surface, long x, long y, long w, long h);

}  // namespace druv::mix
