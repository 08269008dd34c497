// Files written whole or not at all.
#include <sys/stat.h>

#include "core/internal.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace druv {

// The temporary file lies beside the file it becomes, so the rename stays on
// one file system. Its name is short (a final name up to the file system's
// limit must still leave room for it) and keeps the final suffix, from which
// writers such as pygame.image.save pick the format. A symlink is written
// through: the file it names is replaced and the link stays. The new file
// keeps the old one's permission bits; a file that did not exist gets what
// the writer's own creation gives (the usual mode after umask).
void write_atomically(handle path, const std::function<void(handle)> &write) {
    object os = import_module("os");
    object ospath = attr(os, "path"_n);
    // str, bytes or os.PathLike; bytes through the file system encoding
    object target = call_method(ospath, "realpath"_n, {call_method(os, "fsdecode"_n, {path})});
    object folder = call_method(ospath, "dirname"_n, {target});
    auto [stem, suffix] = unpack<2>(call_method(ospath, "splitext"_n, {target}));
    object token = call_method(import_module("secrets"), "token_hex"_n, {py::int_(4)});
    object name = py::str(".druv-") + token + py::str(".tmp") + suffix;
    object temporary = call_method(ospath, "join"_n, {folder, name});
    object mode;
    try {
        mode =
            call_method(import_module("stat"), "S_IMODE"_n, {attr(call_method(os, "stat"_n, {target}), "st_mode"_n)});
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_FileNotFoundError)) throw;
    }
    try {
        write(temporary);
        if (mode) call_method(os, "chmod"_n, {temporary, mode});
        call_method(os, "replace"_n, {temporary, target});
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        try {
            if (op::truthy(call_method(ospath, "lexists"_n, {temporary}))) call_method(os, "remove"_n, {temporary});
        } catch (py::error_already_set &) {
            // the write's own error is the one to report
        }
        throw;
    }
}

object native_path(handle path) {
    PyObject *text = PyOS_FSPath(path.ptr());  // str or bytes; TypeError for anything else
    if (!text) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) detail::raise();
        PyErr_Clear();
        return borrow(path);
    }
    object fs = py::reinterpret_steal<object>(text);
    if (PyBytes_Check(text)) return fs;
    PyObject *bytes = PyUnicode_EncodeFSDefault(text);
    if (!bytes) detail::raise();
    return py::reinterpret_steal<object>(bytes);
}

// A file replaced under its name (a new inode), rewritten in place (a new
// size or modification time) or touched shows in the stamp; the time is in
// ns, where seconds would miss two writes within one.
namespace {

// The stamp from one os.stat of `path`; None for a name that names no file
// now, or (with `regular_only`) no regular file; a null object for a value
// that is no file name.
object stamp_of(handle path, bool regular_only) {
    PyObject *text = PyOS_FSPath(path.ptr());  // str or bytes; TypeError for anything else
    if (!text) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) detail::raise();
        PyErr_Clear();
        return object();
    }
    object name = py::reinterpret_steal<object>(text);
    try {
        object st = call_method(import_module("os"), "stat"_n, {name});
        if (regular_only && (to_int(attr(st, "st_mode"_n)) & S_IFMT) != S_IFREG) return py::none();
        return tuple_of({attr(st, "st_size"_n), attr(st, "st_mtime_ns"_n), attr(st, "st_ino"_n)});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        return py::none();
    }
}

}  // namespace

object file_stamp(handle path) { return stamp_of(path, false); }

object regular_file_stamp(handle path) { return stamp_of(path, true); }

bool same_file(handle path, handle kept) {
    if (!kept || kept.is_none()) return false;
    object now = file_stamp(path);
    return now && !now.is_none() && now == kept;
}

}  // namespace druv
