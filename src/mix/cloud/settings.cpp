// The cloud library's settings, read from the environment each time they
// are used, so a host or a test may change them between requests.
#include <cmath>

#include "mix/cloud/cloud.hpp"

namespace druv::mix {
namespace {

// Names whose bad value was already said, so a library that downloads a
// hundred assets says it once.
py::set &said() {
    static py::set *names = new py::set();
    return *names;
}

}  // namespace

double number_setting(const char *name, double fallback, bool integral) {
    object text = call_method(attr("os"_g, "environ"_n), "get"_n, {py::str(name)});
    if (text.is_none()) return fallback;
    object stripped = call_method(text, "strip"_n);
    if (py::len(stripped) == 0) return fallback;
    try {
        const double value = to_double(call(integral ? "int"_g : "float"_g, {stripped}));
        if (std::isfinite(value) && value > 0) return value;
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
    }
    py::str key(name);
    if (!contains(said(), key)) {
        call_method(said(), "add"_n, {key});
        object used = integral ? object(py::int_(static_cast<long long>(fallback)))
                               : call("format"_g, {py::float_(fallback), py::str("g")});
        object message = call_method(py::str("{}={!r} is not a positive {} and is ignored; {} is used"), "format"_n,
                                     {key, text, py::str(integral ? "integer" : "number"), used});
        call("print"_g, {message}, {{"file"_n, attr(import_module("sys"), "stderr"_n)}});
    }
    return fallback;
}

}  // namespace druv::mix
