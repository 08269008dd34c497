// The toolkit's errors: a pending Python error as a C++ exception, and back.
#pragma once

#include "core/base.hpp"

namespace druv {

namespace detail {
// Throws the pending Python error as py::error_already_set, normalised first
// in a way that cannot fail in a loop (at the recursion limit, say).
[[noreturn]] DRUV_API void raise();
// Turns whatever a body threw into the matching Python exception.
DRUV_API void translate_current_exception();
// A thread that the finalising interpreter unwinds while it waits for the
// GIL holds no GIL: nothing on its C++ stack may touch a Python object. It
// stops here instead, for good, as Python 3.14 stops such threads.
[[noreturn]] DRUV_API void hang_thread();
}  // namespace detail

// raise exception: an exception instance or class
[[noreturn]] DRUV_API void raise(handle exception);
// raise type(message)
[[noreturn]] DRUV_API void raise(handle type, handle message);

// Whether `except Exception:` catches it (not SystemExit, KeyboardInterrupt
// or another BaseException).
inline bool is_exception(const py::error_already_set &e) { return e.matches(PyExc_Exception); }
// The interpreter's recursion limit reached under a call: no fault of the file
// or value the call was given, so a catch that turns a bad input into a
// refusal lets it through, and the recursion ends as it would in Python.
inline bool is_recursion(const py::error_already_set &e) { return e.matches(PyExc_RecursionError); }
// Memory ran out: no fault of the input either.
inline bool is_out_of_memory(const py::error_already_set &e) { return e.matches(PyExc_MemoryError); }

}  // namespace druv
