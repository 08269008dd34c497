// What the two file facades share: the dialog's rectangle, the check that a
// pick event is their own dialog's, and 关闭.
#pragma once

#include "core/druv.hpp"

namespace druv::mix::file_facade {

// The dialog's rectangle from design units on the board's screen.
object dialog_rect(handle board, handle x, handle y, handle width, handle height);
// Stores the dialog and the callback and marks the facade active.
void attach_dialog(handle self, handle dialog, handle callback, handle board);
// Whether `event` is a pick this active facade acts on: one posted by its own
// dialog (several facades may be open, and the host may route any pick here).
bool takes(handle self, handle event);
void close(handle self);

}  // namespace druv::mix::file_facade
