// The toolkit's base: pybind11's value types as py::, the export macro
// and the names every part of the toolkit shares. Included through druv.hpp.
#pragma once

// pybind11's value types only. pybind11.h (functions, classes, modules)
// and cast.h (its type casters) stay inside src/core: every source that
// includes them parses and compiles much of pybind11's machinery again, a
// second or more a file whatever the file holds. For the same reason the few
// value-type operations whose inline code raises error_already_set (making
// a str, len(), iterating, reading a str's bytes) have out-of-line forms
// in values.hpp that feature code uses instead.
#include <pybind11/pytypes.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cxxabi.h>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#define DRUV_API __attribute__((visibility("default")))

// What feature code calls py::: pybind11's value types, with str and len
// given out-of-line definitions of their own.
namespace druv::python {
using namespace pybind11;

class DRUV_API str : public pybind11::str {
public:
    str(const char *text = "");
    str(const char *text, std::size_t size);
    str(std::string_view text);
    str(const std::string &text) : str(std::string_view(text)) {}
    // The interpreter's str(v)
    explicit str(handle value);
    str(handle h, borrowed_t) : pybind11::str(h, borrowed_t{}) {}
    str(handle h, stolen_t) : pybind11::str(h, stolen_t{}) {}
    // The text's UTF-8 (UnicodeEncodeError for a lone surrogate)
    explicit operator std::string() const;
};

// len(v)
DRUV_API std::size_t len(handle value);
}  // namespace druv::python

namespace py = druv::python;

namespace druv {

using py::handle;
using py::object;

}  // namespace druv
