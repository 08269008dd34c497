// An extension module's own functions, found in its method table.
#include "core/internal.hpp"
#include "core/module_functions.hpp"

#include <cstdint>
#include <cstring>

namespace druv {
namespace {

// The definitions found, by module definition and name: a direct-mapped
// table, touched only with the GIL held. A module's table of definitions
// is static data; the name's address is the quick key, its text the check.
struct Found {
    PyModuleDef *module;
    const char *name;
    PyMethodDef *def;
};
constexpr std::size_t FOUND = 64;
Found found[FOUND];

PyMethodDef *own_definition(handle module, const char *name) {
    if (!PyModule_Check(module.ptr())) return nullptr;
    PyModuleDef *def = PyModule_GetDef(module.ptr());
    if (!def || !def->m_methods) return nullptr;
    Found &f = found[((reinterpret_cast<std::uintptr_t>(def) >> 4) ^ (reinterpret_cast<std::uintptr_t>(name) >> 3)) &
                     (FOUND - 1)];
    if (f.module == def && f.name == name && std::strcmp(f.def->ml_name, name) == 0) return f.def;
    for (PyMethodDef *m = def->m_methods; m->ml_name; ++m)
        if (std::strcmp(m->ml_name, name) == 0) {
            f = Found{def, name, m};
            return m;
        }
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
