// Console output and the one-line failure report.
#include "core/internal.hpp"

namespace druv {

namespace detail {
// Turns whatever a body threw into the matching Python exception.
void translate_current_exception() {
    try {
        throw;
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (py::builtin_exception &e) {
        e.set_error();
    } catch (std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    }
}
}  // namespace detail

void print(py::handle text) { global("print"_n)(text); }

void print(std::string_view text) { print(py::str(text.data(), text.size())); }

void report(std::string_view label, py::handle error) {
    print(py::str(label.data(), label.size()) + py::str(error));
}

void print_trace(const py::error_already_set &e) {
    // An error raised from C has no traceback object yet: None, not null.
    auto or_none = [](const py::object &o) -> py::object { return o ? o : py::none(); };
    py::module_::import("traceback").attr("print_exception")(or_none(e.type()), or_none(e.value()),
                                                              or_none(e.trace()));
}

}  // namespace druv
