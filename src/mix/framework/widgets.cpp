// The widget wrappers' shared steps, and their registration in body order.
#include "mix/framework/widgets.hpp"

#include "mix/framework/framework.hpp"

namespace druv::mix {

// Each value is scaled on its own, so a right edge may land a pixel short
// of the scaled sum; a panel and its children share the ratio, so a form
// keeps its proportions. At ratio 1 the values pass untouched, fractions
// included, since the toolkit's Rect takes them as they are.
py::object widget_rect(py::handle screen, py::handle x, py::handle y, py::handle width, py::handle height) {
    py::object v[4] = {py::reinterpret_borrow<py::object>(x), py::reinterpret_borrow<py::object>(y),
                       py::reinterpret_borrow<py::object>(width), py::reinterpret_borrow<py::object>(height)};
    py::object ratio = op::get(screen, "适配比例"_n);
    if (op::compare(ratio, py::int_(1), Py_NE)) {
        py::object to_canvas = op::get(screen, "标准数据转实际画板"_n);
        for (auto &value : v) value = to_canvas(value);
    }
    return "pygame"_g.attr("Rect"_n)(v[0], v[1], v[2], v[3]);
}

py::object container_of(py::handle parent) {
    if (parent.is_none()) return py::none();
    return op::get(parent, "clip"_n);
}

void register_widgets(Namespace &ns) {
    register_entry_box(ns);
    register_button(ns);
    register_text_box(ns);
    register_label(ns);
}

}  // namespace druv::mix
