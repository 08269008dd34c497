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
    py::module_::import("traceback").attr("print_exception")(e.type(), e.value(), e.trace());
}

}  // namespace druv
