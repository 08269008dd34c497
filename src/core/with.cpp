// The with statement's protocol around a C++ body.
#include "core/internal.hpp"

namespace druv::detail {
namespace {

// type(cm).__enter__(cm), keeping type(cm).__exit__ in `exit`
object enter(handle cm, object &exit) {
    handle type(reinterpret_cast<PyObject *>(Py_TYPE(cm.ptr())));
    object enter = attr(type, "__enter__"_n);
    exit = attr(type, "__exit__"_n);
    return call(enter, {cm});
}

// __exit__(cm, None, None, None)
void exit_cleanly(handle cm, handle exit) {
    handle none = py::none();
    call(exit, {cm, none, none, none});
}

// Called in a catch block: hands the exception to __exit__ and rethrows it
// unless __exit__ swallows it.
void exit_with_current_exception(handle cm, handle exit) {
    translate_current_exception();
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    if (trace && value) PyException_SetTraceback(value, trace);
    object t = py::reinterpret_steal<object>(type), v = py::reinterpret_steal<object>(value);
    object tb = py::reinterpret_steal<object>(trace);
    bool swallowed = op::truthy(call(exit, {cm, t, v, tb ? handle(tb) : handle(py::none())}));
    if (swallowed) return;
    PyErr_Restore(t.release().ptr(), v.release().ptr(), tb.release().ptr());
    raise();
}

}  // namespace

bool run_with(handle cm, void (*run)(void *context, object &value), void *context) {
    object exit;
    object value = enter(cm, exit);
    try {
        run(context, value);
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        exit_with_current_exception(cm, exit);
        return false;
    }
    exit_cleanly(cm, exit);
    return true;
}

}  // namespace druv::detail
