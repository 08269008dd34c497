// Module-namespace lookup at call time, and the names it uses.
#include "core/internal.hpp"

namespace druv {

namespace internal {
// Null on a thread until a GlobalsScope or one of our functions sets it; global() then looks in
// builtins only.
DRUV_TLS PyObject *current_globals = nullptr;
DRUV_TLS PyObject *current_function = nullptr;
}  // namespace internal

PyObject *intern(const char *s) {
    PyObject *o = PyUnicode_InternFromString(s);
    if (!o) detail::raise();
    return o;
}

namespace detail {
// Interns the str at most once per slot: the first thread to store wins, and a later one drops its
// own reference and returns the stored str.
PyObject *intern_into(std::atomic<PyObject *> &slot, const char *s) {
    PyObject *o = intern(s);
    PyObject *expected = nullptr;
    // Another thread may have filled the slot meanwhile, with the same str.
    if (slot.compare_exchange_strong(expected, o, std::memory_order_acq_rel)) return o;
    Py_DECREF(o);
    return expected;
}
}  // namespace detail

// Resolves as a function body does, module globals then builtins, raising NameError when neither
// has the key; an absent key sets no error, so only a real lookup failure is raised.
py::object global(py::handle key) {
    PyObject *g = internal::current_globals;
    if (g) {
        PyObject *v = PyDict_GetItemWithError(g, key.ptr());
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred()) detail::raise();
    }
    PyObject *builtins = PyEval_GetBuiltins();
    if (builtins) {
        PyObject *v = PyDict_GetItemWithError(builtins, key.ptr());
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred()) detail::raise();
    }
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", key.ptr());
    detail::raise();
}

// Binds only in the current module's dict, with no builtins fallback.
void set_global(handle key, handle value) {
    PyObject *g = internal::current_globals;
    if (!g) {
        PyErr_SetString(PyExc_RuntimeError, "no module namespace to bind a global in");
        detail::raise();
    }
    if (PyDict_SetItem(g, key.ptr(), value.ptr()) < 0) detail::raise();
}

// Looks super up through global(), so a module's own binding of the name wins over the builtin.
py::object super(py::handle self) {
    PyObject *cls = internal::function_owner(internal::current_function);
    if (!cls) {
        PyErr_SetString(PyExc_RuntimeError, "super(): no class for the running function");
        detail::raise();
    }
    return call(global("super"_n), {cls, self});
}

// Clears the running function, so super() in a module or class body raises instead of taking an
// enclosing function's class.
internal::GlobalsScope::GlobalsScope(PyObject *globals)
    : saved_globals_(internal::current_globals), saved_function_(internal::current_function) {
    internal::current_globals = globals;
    internal::current_function = nullptr;
}

// Restores both saved values, so scopes must end in the reverse order they began.
internal::GlobalsScope::~GlobalsScope() {
    internal::current_globals = saved_globals_;
    internal::current_function = saved_function_;
}

}  // namespace druv
