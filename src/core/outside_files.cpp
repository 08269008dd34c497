// The one opener of files from outside (see outside_files.hpp).
#include "core/outside_files.hpp"

#include "core/internal.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace druv {

namespace {

// What a file of this mode is, where it is no regular file; null for one.
const char *not_regular(mode_t mode) {
    return S_ISREG(mode)                    ? nullptr
           : S_ISDIR(mode)                  ? "a folder, not a file"
           : S_ISFIFO(mode)                 ? "a FIFO, not a regular file"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device, not a regular file"
           : S_ISSOCK(mode)                 ? "a socket, not a regular file"
                                            : "not a regular file";
}

}  // namespace

OutsideFile::~OutsideFile() {
    if (fd_ >= 0) ::close(fd_);
}

int OutsideFile::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

object OutsideFile::file_object() {
    object file = call(attr(import_module("builtins"), "open"_n), {py::int_(fd_), py::str("rb")});
    release();  // the file object's now
    return file;
}

object not_regular_file(handle path) {
    PyObject *text = PyOS_FSPath(path.ptr());  // str or bytes; TypeError for anything else
    if (!text) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) detail::raise();
        PyErr_Clear();
        return object();
    }
    object name = native_path(py::reinterpret_steal<object>(text));
    const char *bytes = PyBytes_AS_STRING(name.ptr());
    if (std::strlen(bytes) != static_cast<std::size_t>(PyBytes_GET_SIZE(name.ptr())))
        return object();  // the opener refuses a NUL
    struct stat st;
    bool looked = false;
    // stat only looks at the name: it neither opens nor waits on what it names
    without_gil([&] { looked = ::stat(bytes, &st) == 0; });
    if (!looked) return object();
    const char *kind = not_regular(st.st_mode);
    return kind ? object(py::str(kind)) : object();
}

Refusal open_outside(handle path, OutsideFile &file) {
    if (object why = not_regular_file(path)) return Refusal(borrow<py::str>(why));
    // os.open: the file system's error names the file, and the GIL is let go while it waits on a disk
    py::int_ flags(O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    int fd = static_cast<int>(to_int(call_method(import_module("os"), "open"_n, {path, flags})));
    if (file.fd_ >= 0) ::close(file.fd_);
    file.fd_ = fd;
    if (::fstat(fd, &file.st_) != 0) return message("it cannot be read ({})", {py::str(std::strerror(errno))});
    if (const char *kind = not_regular(file.st_.st_mode)) return Refusal(py::str(kind));
    // a regular file: an ordinary descriptor from here on, for whoever it is handed to
    int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return {};
}

Refusal open_outside_or_say(handle path, OutsideFile &file) {
    try {
        return open_outside(path, file);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        if (e.matches(PyExc_ValueError)) return Refusal(py::str("its name holds a NUL"));
        if (!e.matches(PyExc_OSError)) throw;
        object number = attr(e.value(), "errno"_n);
        if (number.is_none()) throw;
        return message("it cannot be opened ({})", {py::str(std::strerror(static_cast<int>(to_int(number))))});
    }
}

}  // namespace druv
