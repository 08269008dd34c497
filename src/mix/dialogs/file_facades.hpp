// What the two file facades share: the dialog's rectangle, the check that a
// pick event is their own dialog's, and 关闭.
#pragma once

#include "core/druv.hpp"

namespace druv::mix::file_facade {

// The dialog's rectangle from design units on the board's screen.
py::object dialog_rect(py::handle board, py::handle x, py::handle y, py::handle width, py::handle height);
// Stores the dialog and the callback and marks the facade active.
void keep(py::handle self, py::handle dialog, py::handle callback, py::handle board);
// Whether `event` is a pick this active facade acts on: one posted by its own
// dialog (several facades may be open, and the host may route any pick here).
bool takes(py::handle self, py::handle event);
void close(py::handle self);

}  // namespace druv::mix::file_facade
