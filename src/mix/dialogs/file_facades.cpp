// The file facades' shared steps.
#include "mix/dialogs/file_facades.hpp"

#include "mix/framework/widgets.hpp"

namespace druv::mix::file_facade {

object dialog_rect(handle board, handle x, handle y, handle width, handle height) {
    return widget_rect(attr(board, "屏幕"_n), x, y, width, height);
}

void attach_dialog(handle self, handle dialog, handle callback, handle board) {
    set(self, "clip"_n, dialog);
    set(self, "回调"_n, callback);
    set(self, "画板"_n, board);
    set(self, "active"_n, py::bool_(true));
}

bool takes(handle self, handle event) {
    if (!truthy(attr(self, "active"_n))) return false;
    object element = attr(event, "元素"_n, py::none());
    return element.is(attr(self, "clip"_n));
}

// Closing kills the dialog whether or not the user closed it already.
void close(handle self) {
    set(self, "active"_n, py::bool_(false));
    call_method(attr(self, "clip"_n), "kill"_n);
}

}  // namespace druv::mix::file_facade
