// Console output and the one-line failure report.
#include "core/internal.hpp"

namespace druv {

void print_line(handle text) { call(global("print"_n), {text}); }

void report(std::string_view label, handle error) { print_line(message("{}{}", {label, error})); }

void print_trace(const py::error_already_set &e) {
    // An error raised from C has no traceback object yet: None, not null.
    auto or_none = [](const object &o) -> handle { return o ? handle(o) : handle(py::none()); };
    object traceback = detail::checked(PyImport_ImportModule("traceback"));
    call_method(traceback, "print_exception"_n, {or_none(e.type()), or_none(e.value()), or_none(e.trace())});
}

}  // namespace druv
