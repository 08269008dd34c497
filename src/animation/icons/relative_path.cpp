// Paths of icon media relative to the directory the host started in.
#include "animation/icons/icons.hpp"

namespace druv::animation {

// A relative path means one under the start directory, whatever the working
// directory is now; an absolute path, an empty one and anything that is no
// path stay.
object start_directory_path(handle path) {
    if (!op::truthy(path) || (!py::isinstance<py::str>(path) && !py::hasattr(path, "__fspath__")))
        return py::reinterpret_borrow<object>(path);
    return call("os"_g.attr("path"_n).attr("join"_n), {"druv_current_directory"_g, path});
}

namespace {

// A file with no relative form (another drive on Windows) keeps its full
// path, which readers resolve as well.
object relative_path(handle file_path) {
    object start = "druv_current_directory"_g;
    object os_path = "os"_g.attr("path"_n);
    object full = call(attr(os_path, "join"_n), {start, file_path});
    try {
        return call(attr(os_path, "relpath"_n), {full, start});
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return full;
    }
}

}  // namespace

void register_relative_path(Namespace &ns) { ns.def(def<&relative_path>("转相对路径", {"file_path"})); }

}  // namespace druv::animation
