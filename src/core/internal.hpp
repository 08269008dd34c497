// Toolkit internals shared by the files of src/core only.
#pragma once

#include "core/druv.hpp"

// pybind11's value types only, as for feature code (see
// per_module/pybind11_definitions.cpp): pybind11.h makes every source that
// includes it emit error_already_set's vtable and, through it, most of
// pybind11's function machinery, seconds of code generation per file. The
// few toolkit sources that use pybind11.h's own API (module_, arg,
// make_tuple, the internals) or raise error_already_set include it
// themselves, and only they emit that machinery.
#include <pybind11/pytypes.h>

#include <string_view>
#include <type_traits>

namespace druv::detail {

// Runs one C API call; a thread exit that starts inside it goes no further.
// A C API call lets no C++ exception out, so whatever unwinds through it is
// the interpreter ending this thread (pthread_exit). The thread stops in a
// destructor, not a catch: catching that unwind inside another catch block
// (a failure caught, then said) ends the whole process in std::terminate.
template <class F>
inline auto guarded(F &&f) {
    struct StopOnUnwind {
        bool returned = false;
        ~StopOnUnwind() {
            if (!returned) hang_thread();
        }
    } stop;
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        stop.returned = true;
    } else {
        auto result = f();
        stop.returned = true;
        return result;
    }
}

inline object checked(PyObject *r) {
    if (!r) raise();
    return py::reinterpret_steal<object>(r);
}
inline void check(int status) {
    if (status < 0) raise();
}

}  // namespace druv::detail

namespace druv::internal {

// constinit: a variable known to need no initialisation at run time is read
// and written directly, not through a check on every call.
#define DRUV_TLS constinit thread_local __attribute__((tls_model("initial-exec")))

// What the running code resolves module names against. A function of ours
// sets both while its body runs; a module body sets only the globals.
extern DRUV_TLS PyObject *current_globals;
extern DRUV_TLS PyObject *current_function;

// Sets the lookup context for code running outside a function of ours
// (module bodies, class bodies), restoring the previous one on exit.
class GlobalsScope {
public:
    explicit GlobalsScope(PyObject *globals);
    ~GlobalsScope();
    GlobalsScope(const GlobalsScope &) = delete;
    GlobalsScope &operator=(const GlobalsScope &) = delete;

private:
    PyObject *saved_globals_;
    PyObject *saved_function_;
};

// Ends the process when the interpreter ends the main thread (on the main
// thread only; once).
void watch_main_thread();

// Whether the calling thread's native stack is down to its safety margin.
bool stack_nearly_full();

// The function type; ready once per process.
PyTypeObject *function_type();
// A function object made from a definition. `qualprefix` is the owning
// class's qualified name ("" for module-level functions); `captured` values
// (a tuple, or null) come first in the body's arguments.
object make_function(const FnDef &def, std::string_view qualprefix, handle module_name, handle globals,
                     handle captured = handle());
// A field descriptor (classes.hpp) of a class yet to be made; its class is
// recorded once it exists.
object make_field(const FieldDef &def, handle globals);
void set_field_owner(PyObject *field, PyObject *cls);
// The record a deferred value holds (borrowed); null for any other value
// (and for null).
PyObject *record_of_deferred(PyObject *value);
// The owning class of a method, recorded once its class exists.
void set_owner(PyObject *function, PyObject *cls);
PyObject *function_owner(PyObject *function);
// The running function's __module__ and __qualname__ (null outside one).
PyObject *function_module(PyObject *function);
PyObject *function_qualname(PyObject *function);

}  // namespace druv::internal
