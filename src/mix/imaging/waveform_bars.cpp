// draw_bar_heights: a row of waveform bars on a transparent surface, as the
// timeline button shows the loudness of its piece of narration.
#include "mix/imaging/media_tools.hpp"

#include <algorithm>
#include <cmath>

namespace druv::mix {
namespace {

// Every value is drawn, whatever N says: N only spaces the slots. A value
// of 1 reaches 5 pixels below the top edge; values are not clamped, so a
// taller bar is clipped by the surface. Only x is made whole here: the top,
// width and height go to pygame with their fractions, which it truncates.
// The arithmetic is done on doubles, so bars given as NumPy float32 values
// (what float32 audio yields) draw like any other number.
object draw_bar_heights(handle bar_heights, handle width, handle height, handle N) {
    // Iteration starts before the surface is made: heights that are no
    // iterable fail at once, not after a surface for every call they cause.
    Iteration bars = iterate(bar_heights);
    object pygame = "pygame"_g;
    object surface = call(attr(pygame, "Surface"_n), {tuple_of({width, height}), attr(pygame, "SRCALPHA"_n)});
    double unit = to_double(width / N);  // ZeroDivisionError for N == 0
    py::float_ bar_width(std::max(unit - 1, 1.0));
    double bottom = to_double(height);
    double usable = bottom - 5;
    object rect = attr(attr(pygame, "draw"_n), "rect"_n);
    object colour = tuple_of({py::int_(0), py::int_(200), py::int_(255)});
    double i = 0;
    for (handle value : bars) {
        double h = to_double(value) * usable;
        object box = tuple_of({py::float_(std::trunc(i * unit)), py::float_(bottom - h), bar_width, py::float_(h)});
        call(rect, {surface, colour, box});
        i += 1;
    }
    return surface;
}

}  // namespace

DRUV_ONCE void register_waveform_bars(Namespace &ns) {
    ns.def(def<&draw_bar_heights>("draw_bar_heights", {"bar_heights", "width", "height", "N"}));
}

}  // namespace druv::mix
