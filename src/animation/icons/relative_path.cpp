// Paths of icon media relative to the directory the host started in.
#include "animation/icons/icons.hpp"

#include <cstddef>

namespace druv::animation {

// A relative path means one under the start directory, whatever the working
// directory is now; an absolute path, an empty one and anything that is no
// path stay.
object start_directory_path(handle path) {
    if (!truthy(path) || (!is_instance(path, "str"_g) && !has_attr(path, "__fspath__"_n))) return borrow(path);
    return call(attr(attr("os"_g, "path"_n), "join"_n), {"druv_current_directory"_g, path});
}

namespace {

// Results of os.path.relpath by path, for the start directory and relpath
// function they were computed with: relpath of an absolute path depends on
// nothing else, and records and layer sprites ask for the same few files
// over and over. Bounded; dropped whenever the start or relpath changes.
struct Memo {
    py::dict results;
    object start, relpath;
    static constexpr std::size_t LIMIT = 4096;
};

Memo &memo() {
    static Memo *m = new Memo();  // never freed: it may outlive the interpreter
    return *m;
}

// A file with no relative form (another drive on Windows) keeps its full
// path, which readers resolve as well.
object relative_path(handle file_path) {
    object start = "druv_current_directory"_g;
    object os_path = attr("os"_g, "path"_n);
    object relpath = attr(os_path, "relpath"_n);
    Memo &m = memo();
    if (!m.start.is(start) || !m.relpath.is(relpath) || py::len(m.results) >= Memo::LIMIT) {
        m.results = py::dict();
        m.start = start;
        m.relpath = relpath;
    }
    bool keyed = is_instance(file_path, "str"_g);
    if (keyed && contains(m.results, file_path)) return get_item(m.results, file_path);
    object full = call(attr(os_path, "join"_n), {start, file_path});
    object result;
    try {
        result = call(relpath, {full, start});
    } catch (py::error_already_set &e) {
        if (!e.matches("ValueError"_g)) throw;
        result = full;
    }
    if (keyed && truthy(call(attr(os_path, "isabs"_n), {full}))) set_item(m.results, file_path, result);
    return result;
}

}  // namespace

object relative_path_inputs() {
    object bound = "转相对路径"_g;
    object start = "druv_current_directory"_g;
    if (!runs<&relative_path>(bound) || !is_instance(start, "str"_g)) return object();
    object os_path = attr("os"_g, "path"_n);
    if (!truthy(call(attr(os_path, "isabs"_n), {start}))) return object();
    return tuple_of({bound, start, attr(os_path, "relpath"_n), attr(os_path, "join"_n)});
}

DRUV_ONCE void register_relative_path(Namespace &ns) { ns.def(def<&relative_path>("转相对路径", {"file_path"})); }

}  // namespace druv::animation
