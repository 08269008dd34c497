// The widget wrappers' shared steps.
#include "mix/framework/widgets.hpp"

namespace druv::mix {

// Each value is scaled on its own, so a right edge may land a pixel short
// of the scaled sum; a panel and its children share the ratio, so a form
// keeps its proportions. At ratio 1 the values pass untouched, fractions
// included, since the toolkit's Rect takes them as they are.
object widget_rect(handle screen, handle x, handle y, handle width, handle height) {
    object v[4] = {borrow(x), borrow(y), borrow(width), borrow(height)};
    if (attr(screen, "适配比例"_n) != 1) {
        object to_canvas = attr(screen, "标准数据转实际画板"_n);
        for (auto &value : v) value = call(to_canvas, {value});
    }
    return call_method("pygame"_g, "Rect"_n, {v[0], v[1], v[2], v[3]});
}

object container_of(handle parent) {
    if (parent.is_none()) return py::none();
    return attr(parent, "clip"_n);
}

object anchors(const char *left, const char *right, const char *top, const char *bottom) {
    object a = py::dict();
    set_item(a, "left"_n, py::str(left));
    set_item(a, "right"_n, py::str(right));
    set_item(a, "top"_n, py::str(top));
    set_item(a, "bottom"_n, py::str(bottom));
    return a;
}

}  // namespace druv::mix
