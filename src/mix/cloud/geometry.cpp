// The anchor sets the cloud library's widgets are laid out with.
#include "mix/cloud/cloud.hpp"

namespace druv::mix {

py::dict anchors(const char *left, const char *right, const char *top, const char *bottom) {
    py::dict a;
    set_item(a, "left"_n, py::str(left));
    set_item(a, "right"_n, py::str(right));
    set_item(a, "top"_n, py::str(top));
    set_item(a, "bottom"_n, py::str(bottom));
    return a;
}

}  // namespace druv::mix
