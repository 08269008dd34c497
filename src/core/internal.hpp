// Toolkit internals shared by the files of src/core only.
#pragma once

#include "core/druv.hpp"

namespace druv::internal {

#define DRUV_TLS thread_local __attribute__((tls_model("initial-exec")))

// What the running code resolves module names against. A function of ours
// sets both while its body runs; a module body sets only the globals.
extern DRUV_TLS PyObject *current_globals;
extern DRUV_TLS PyObject *current_function;

// The function type; ready once per process.
PyTypeObject *function_type();
// The owning class of a method, recorded once its class exists.
void set_owner(PyObject *function, PyObject *cls);
PyObject *function_owner(PyObject *function);

}  // namespace druv::internal
