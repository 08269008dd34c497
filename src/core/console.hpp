// The toolkit's console output and the one-line failure report (through
// Python's sys.stdout/stderr, so hosts and tests can capture them).
#pragma once

#include "core/messages.hpp"

namespace druv {

// print(text), through the running module's `print` (a host may bind its
// own there to show the line where its user looks). A template: for a
// pybind11 argument, argument-dependent lookup also finds pybind11::print,
// which calls the builtin directly, and a plain overload loses to it.
DRUV_API void print_line(handle text);
template <class T>
void print(T &&text) {
    if constexpr (std::is_convertible_v<T, std::string_view>) {
        std::string_view view(text);
        print_line(py::str(view.data(), view.size()));
    } else {
        print_line(handle(text));
    }
}
// One line: the label (it carries its own colon) followed by str(error).
DRUV_API void report(std::string_view label, handle error);
// The exception's stack trace on sys.stderr.
DRUV_API void print_trace(const py::error_already_set &e);

// with cm as value: body(value). __exit__ sees any exception, and may
// swallow it (the result is then a default-constructed value).
namespace detail {
// The with statement around run(context, value), out of line: false when
// __exit__ swallowed an exception.
DRUV_API bool run_with(handle cm, void (*run)(void *context, object &value), void *context);
}  // namespace detail

template <class F>
auto with(handle cm, F &&body) -> decltype(body(std::declval<object &>())) {
    using R = decltype(body(std::declval<object &>()));
    if constexpr (std::is_void_v<R>) {
        struct Call {
            std::remove_reference_t<F> *body;
        } call{&body};
        detail::run_with(
            cm, [](void *c, object &value) { (*static_cast<Call *>(c)->body)(value); }, &call);
    } else {
        struct Call {
            std::remove_reference_t<F> *body;
            R result{};
        } call{&body};
        detail::run_with(
            cm, [](void *c, object &value) { static_cast<Call *>(c)->result = (*static_cast<Call *>(c)->body)(value); },
            &call);
        return std::move(call.result);
    }
}

}  // namespace druv
