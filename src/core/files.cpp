// Files written whole or not at all.
#include "core/internal.hpp"

namespace druv {

void write_atomically(py::handle path, const std::function<void(py::handle)> &write) {
    py::object os = py::module_::import("os");
    py::object ospath = os.attr("path");
    py::object target = os.attr("fspath")(path);
    py::object folder = ospath.attr("dirname")(ospath.attr("abspath")(target));
    py::object parts = ospath.attr("splitext")(ospath.attr("basename")(target));
    py::object token = py::module_::import("secrets").attr("token_hex")(4);
    py::str name = py::str(".{}.{}.tmp{}").format(parts[py::int_(0)], token, parts[py::int_(1)]);
    py::object temporary = ospath.attr("join")(folder, name);
    try {
        write(temporary);
        os.attr("replace")(temporary, target);
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        try {
            if (py::bool_(ospath.attr("exists")(temporary))) os.attr("remove")(temporary);
        } catch (py::error_already_set &) {
            // the write's own error is the one to report
        }
        throw;
    }
}

}  // namespace druv
