// Number settings from the environment: see settings.hpp.
#include "mix/settings.hpp"

#include <cmath>

namespace druv::mix {
namespace {

// (name, text) pairs already said, so that a library downloading a hundred
// assets says a bad value once; a new bad value is said again. Only touched
// with the GIL held.
py::set &said() {
    static py::set *pairs = new py::set();
    return *pairs;
}

void say_ignored(const char *name, handle text, double fallback, SettingUnit unit) {
    object key = tuple_of({py::str(name), text});
    if (contains(said(), key)) return;
    call_method(said(), "add"_n, {key});
    const bool bytes = unit == SettingUnit::bytes;
    object used = bytes ? object(py::int_(static_cast<long long>(fallback)))
                        : call("format"_g, {py::float_(fallback), py::str("g")});
    object line = message("{}={!r} is not a positive {} and is ignored; {} is used",
                          {name, text, bytes ? "whole number of bytes" : "number of seconds", used});
    call("print"_g, {line}, {{"file"_n, attr(import_module("sys"), "stderr"_n)}});
}

// The Python face of the reader: the unit is "s" or "bytes", a byte count
// comes back as an int.
object read_setting(handle name, handle fallback, handle unit) {
    const bool bytes = unit == "bytes";
    if (!bytes && !(unit == "s")) raise("ValueError"_g, py::str("unit must be 's' or 'bytes'"));
    std::string key = to_string(name);
    const double value =
        number_setting(key.c_str(), to_double(fallback), bytes ? SettingUnit::bytes : SettingUnit::seconds);
    if (bytes) return call("int"_g, {py::float_(value)});
    return py::float_(value);
}

}  // namespace

double number_setting(const char *name, double fallback, SettingUnit unit) {
    object text = call_method(attr(import_module("os"), "environ"_n), "get"_n, {py::str(name)});
    if (text.is_none()) return fallback;
    object stripped = call_method(text, "strip"_n);
    if (py::len(stripped) == 0) return fallback;
    try {
        const double value = to_double(call("float"_g, {stripped}));
        const bool whole = unit == SettingUnit::seconds || std::floor(value) == value;
        if (std::isfinite(value) && value > 0 && whole) return value;
    } catch (py::error_already_set &e) {
        if (!e.matches("ValueError"_g)) throw;
    }
    say_ignored(name, text, fallback, unit);
    return fallback;
}

DRUV_ONCE void register_settings(Namespace &ns) {
    ns.def(def<&read_setting>("_number_setting", {"name", "default", "unit"}));
}

}  // namespace druv::mix
