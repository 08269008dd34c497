// Python errors crossing C++ frames, both ways.
#include "core/internal.hpp"

#include <pybind11/pybind11.h>

namespace druv::detail {

void raise() {
    // pybind11 normalises the error it takes and, when that changes the
    // type (as normalising at the recursion limit does), describes the
    // change with str(), which fails the same way, and so on for ever.
    // Normalised here first, the error leaves it nothing to change.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    if (trace && value) PyException_SetTraceback(value, trace);
    PyErr_Restore(type, value, trace);
    throw py::error_already_set();
}

void translate_current_exception() {
    try {
        throw;
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (py::builtin_exception &e) {
        e.set_error();
    } catch (std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    }
}

}  // namespace druv::detail

namespace druv {

void raise(handle exception) {
    if (PyExceptionInstance_Check(exception.ptr()))
        PyErr_SetObject(PyExceptionInstance_Class(exception.ptr()), exception.ptr());
    else if (PyExceptionClass_Check(exception.ptr())) PyErr_SetNone(exception.ptr());
    else PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    detail::raise();
}

void raise(handle type, handle message) { raise(call(type, {message})); }

}  // namespace druv
