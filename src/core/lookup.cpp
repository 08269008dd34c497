// Module-namespace lookup at call time, and the names it uses.
#include "core/internal.hpp"

namespace druv {

namespace internal {
DRUV_TLS PyObject *current_globals = nullptr;
DRUV_TLS PyObject *current_function = nullptr;
}  // namespace internal

PyObject *intern(const char *s) {
    PyObject *o = PyUnicode_InternFromString(s);
    if (!o) throw py::error_already_set();
    return o;
}

py::object global(py::handle key) {
    PyObject *g = internal::current_globals;
    if (g) {
        PyObject *v = PyDict_GetItemWithError(g, key.ptr());
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    PyObject *builtins = PyEval_GetBuiltins();
    if (builtins) {
        PyObject *v = PyDict_GetItemWithError(builtins, key.ptr());
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", key.ptr());
    throw py::error_already_set();
}

void set_global(py::handle key, py::handle value) {
    PyObject *g = internal::current_globals;
    if (!g) {
        PyErr_SetString(PyExc_RuntimeError, "no module namespace to bind a global in");
        throw py::error_already_set();
    }
    if (PyDict_SetItem(g, key.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

py::object super(py::handle self) {
    PyObject *cls = internal::function_owner(internal::current_function);
    if (!cls) {
        PyErr_SetString(PyExc_RuntimeError, "super(): no class for the running function");
        throw py::error_already_set();
    }
    return global("super"_n)(py::handle(cls), self);
}

GlobalsScope::GlobalsScope(PyObject *globals)
    : saved_globals_(internal::current_globals), saved_function_(internal::current_function) {
    internal::current_globals = globals;
    internal::current_function = nullptr;
}

GlobalsScope::~GlobalsScope() {
    internal::current_globals = saved_globals_;
    internal::current_function = saved_function_;
}

}  // namespace druv
