// Every picture the system makes or hands to pygame, pygame_gui or Pillow to
// make (scaled, turned, a thumbnail card, a composite) is bounded before it
// is made:
//  - no side longer than MAX_PICTURE_SIDE, source or result of a scaling:
//    pygame's scale refuses a longer one ("Size too large for scaling"), and
//    its smoothscale corrupts the heap shrinking a side about twice as long;
//  - no more pixels than Image.MAX_IMAGE_PIXELS, the limit the pictures read
//    from outside have too (read at each call; None means no such limit), or
//    than a smaller bound that the caller gives.
// A refusal says why in one phrase that names the sizes; the caller decides
// what its own caller sees (a line and an empty result, most often).
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

constexpr long long MAX_PICTURE_SIDE = 65535;

// Why a width × height picture may not be made ("100000 × 10000 has a side
// over 65535 pixels"), or no refusal. Sides are taken as pygame takes
// them, truncated; a side that is not finite is refused. `most`, when
// positive, bounds the pixels below Image.MAX_IMAGE_PIXELS.
Refusal too_large_to_make(double width, double height, double most = 0);

// Why `surface` may not be scaled to `size` (a pair of numbers), or no
// refusal: both the surface and the size are bounded.
Refusal why_not_scaled(handle surface, handle size);
// The same for a surface of the size (width, height) the caller has read.
Refusal why_not_scaled(double width, double height, handle size);

// Why `surface` may not be turned by `degrees`, or no refusal: the
// turned box is bounded. A quarter turn keeps the surface's pixels and is
// never refused.
Refusal why_not_turned(handle surface, handle degrees);
// The same for a surface of the size (width, height) the caller has read.
Refusal why_not_turned(double width, double height, handle degrees);

// pygame.transform.smoothscale (smooth) or scale of `surface` to `size`,
// ValueError before anything is made when why_not_scaled refuses it.
object scale_surface(handle surface, handle size, bool smooth = true);

// pygame.Surface((width, height), flags), ValueError before anything is made
// when too_large_to_make refuses the size (with `most` as there).
object new_surface(handle width, handle height, handle flags = handle(), double most = 0);

}  // namespace druv::mix
