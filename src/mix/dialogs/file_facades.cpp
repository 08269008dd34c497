// The file facades' shared steps.
#include "mix/dialogs/file_facades.hpp"

#include "mix/framework/widgets.hpp"

namespace druv::mix::file_facade {

py::object dialog_rect(py::handle board, py::handle x, py::handle y, py::handle width, py::handle height) {
    return widget_rect(attr(board, "屏幕"_n), x, y, width, height);
}

void keep(py::handle self, py::handle dialog, py::handle callback, py::handle board) {
    set(self, "clip"_n, dialog);
    set(self, "回调"_n, callback);
    set(self, "画板"_n, board);
    set(self, "active"_n, Py_True);
}

bool takes(py::handle self, py::handle event) {
    if (!op::truthy(attr(self, "active"_n))) return false;
    py::object element = py::getattr(event, "元素"_n, py::none());
    return element.is(attr(self, "clip"_n));
}

// Closing kills the dialog whether or not the user closed it already.
void close(py::handle self) {
    set(self, "active"_n, Py_False);
    call_method(attr(self, "clip"_n), "kill"_n);
}

}  // namespace druv::mix::file_facade
