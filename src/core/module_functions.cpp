// An extension module's own functions, found in its method table.
#include "core/internal.hpp"

#include <cstring>

namespace druv {
namespace {

PyMethodDef *own_definition(handle module, const char *name) {
    if (!PyModule_Check(module.ptr())) return nullptr;
    PyModuleDef *def = PyModule_GetDef(module.ptr());
    if (!def || !def->m_methods) return nullptr;
    for (PyMethodDef *m = def->m_methods; m->ml_name; ++m)
        if (std::strcmp(m->ml_name, name) == 0) return m;
    return nullptr;
}

}  // namespace

bool is_own_function(handle module, const char *name, handle f) {
    if (!PyCFunction_Check(f.ptr())) return false;
    PyMethodDef *own = own_definition(module, name);
    return own && PyCFunction_GET_FUNCTION(f.ptr()) == own->ml_meth;
}

object own_function(handle module, const char *name) {
    PyMethodDef *own = own_definition(module, name);
    if (!own) return object();
    return detail::checked(PyCFunction_NewEx(own, module.ptr(), nullptr));
}

}  // namespace druv
