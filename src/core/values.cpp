// Small value helpers with the interpreter's own semantics.
#include "core/internal.hpp"

namespace druv {

std::vector<py::object> unpack(py::handle seq, std::size_t n) {
    if (PyTuple_CheckExact(seq.ptr()) && static_cast<std::size_t>(PyTuple_GET_SIZE(seq.ptr())) == n) {
        std::vector<py::object> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(seq.ptr(), static_cast<Py_ssize_t>(i))));
        return out;
    }
    PyObject *it = PyObject_GetIter(seq.ptr());
    if (!it) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(seq.ptr())->tp_name);
        }
        throw py::error_already_set();
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    std::vector<py::object> out;
    out.reserve(n);
    while (out.size() < n) {
        PyObject *item = PyIter_Next(it);
        if (!item) {
            if (PyErr_Occurred()) throw py::error_already_set();
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", n, out.size());
            throw py::error_already_set();
        }
        out.push_back(py::reinterpret_steal<py::object>(item));
    }
    PyObject *extra = PyIter_Next(it);
    if (extra) {
        Py_DECREF(extra);
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", n);
        throw py::error_already_set();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return out;
}

namespace {
// Lays out [self?] + args + keyword values, with the keyword names in a tuple.
struct Stack {
    PyObject *items[33];
    std::size_t n = 0;
    py::object names;
    Stack(py::handle self, std::initializer_list<py::handle> args, Keywords kwargs) {
        if (args.size() + kwargs.size() + 1 > 33) throw std::length_error("druv::call: too many arguments");
        if (self) items[n++] = self.ptr();
        for (py::handle a : args) items[n++] = a.ptr();
        if (kwargs.size()) {
            names = py::reinterpret_steal<py::object>(PyTuple_New(static_cast<Py_ssize_t>(kwargs.size())));
            if (!names) throw py::error_already_set();
            Py_ssize_t k = 0;
            for (auto &[key, value] : kwargs) {
                PyTuple_SET_ITEM(names.ptr(), k++, Py_NewRef(key.ptr()));
                items[n++] = value.ptr();
            }
        }
    }
    std::size_t positional() const { return n - (names ? static_cast<std::size_t>(PyTuple_GET_SIZE(names.ptr())) : 0); }
};
}  // namespace

py::object call(py::handle f, std::initializer_list<py::handle> args, Keywords kwargs) {
    Stack s(py::handle(), args, kwargs);
    return op::checked(PyObject_Vectorcall(f.ptr(), s.items, s.positional(), s.names ? s.names.ptr() : nullptr));
}

py::object call_method(py::handle obj, py::handle name, std::initializer_list<py::handle> args, Keywords kwargs) {
    Stack s(obj, args, kwargs);
    return op::checked(
        PyObject_VectorcallMethod(name.ptr(), s.items, s.positional(), s.names ? s.names.ptr() : nullptr));
}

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
