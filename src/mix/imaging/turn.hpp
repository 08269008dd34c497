// Turning a picture by an angle: what pygame.transform.rotate gives.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

// pygame.transform.rotate(surface, degrees), whatever that name is bound to
// now. While it is pygame's own function, the pictures it would make with
// its general per-pixel loop (four-byte pixels, an angle that is no quarter
// turn) are made here instead: the same surface, pixel for pixel and in
// everything a caller can read of it, without a bounds test per pixel.
object turn_surface(handle surface, handle degrees);

}  // namespace druv::mix
