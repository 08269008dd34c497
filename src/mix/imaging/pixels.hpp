// Surface pixels viewed row by row, read as RGBA bytes without pygame's
// per-pixel path, and a surface copied as pygame's own scalings copy it.
#pragma once

#include "core/druv.hpp"

#include <optional>

namespace druv::mix {

// The pixels of `surface` in the rectangle (x, y, w, h) as RGBA bytes, rows
// top to bottom: what pygame.image.tobytes(subsurface, "RGBA") gives. Done
// natively, holding the GIL, for surfaces of four-byte pixels with whole-byte
// channels and no colour key (display surfaces and everything convert() or
// convert_alpha() make); a null object for any other surface, which the
// caller then hands to pygame. The rectangle must lie within the surface.
object rgba_bytes(handle surface, long x, long y, long w, long h);

// The surface's pixels as rows, viewed in place while the view lives (the
// view keeps the surface locked: no blit can change them meanwhile).
struct Rows {
    object view;
    std::optional<Buffer> buffer;
    unsigned char *first = nullptr;
    Py_ssize_t pitch = 0, count = 0, pixel = 0;  // row stride, rows, bytes per pixel
    std::size_t bytes = 0;                       // of each row
};

// Views `surface`'s pixels into `r` (writable ones for `writable`); false
// for pixels that cannot be viewed row by row.
bool view_rows(handle surface, Rows &r, bool writable = false);

// What rgba.convert_alpha() makes of `rgba`, a surface of RGBA bytes with
// no colour key, made here: pygame's conversion goes through its general
// blitter, where this is one pass of whole-word shuffles. The layout,
// flags, blend mode and surface alpha are those convert_alpha() gives a
// pixel of `rgba`, and so are its errors; a null object where the made
// surface would differ in any of them, which the caller then converts with
// pygame.
object converted_with_alpha(handle rgba);

// A surface of its own with everything a caller can read of `surface`: its
// size, format, colour key, surface alpha, blend mode and pixels, as
// pygame's scalings make it at its own size. pygame's flip, flipping
// neither way, makes that (and has no bound on a side); pygame's copy()
// does not (it drops a colour key, turning keyed pixels transparent, and
// makes a picture with an alpha channel that does not blend blend).
object picture_copy(handle surface);

}  // namespace druv::mix
