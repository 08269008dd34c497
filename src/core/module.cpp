// Multi-phase initialisation shared by both modules: one interpreter, one
// module object, registration under the plain name, the body run once.
#include "core/internal.hpp"

#include <pybind11/pybind11.h>

#include <memory>
#include <string_view>
#include <vector>

namespace druv {
namespace {

// One extension module: its definition, the interpreter it belongs to and
// the module object it made.
struct ModuleDef {
    PyModuleDef def;
    PyModuleDef_Slot slots[3];
    const char *plain_name;
    void (*body)(Namespace &);
    std::int64_t interpreter = -1;
    PyObject *held = nullptr;
};
static_assert(offsetof(ModuleDef, def) == 0, "the slots find their ModuleDef through its PyModuleDef");

ModuleDef &owner_of(PyModuleDef *def) { return *reinterpret_cast<ModuleDef *>(def); }

PyObject *create(PyObject *spec, PyModuleDef *def) {
    ModuleDef &m = owner_of(def);
    PyInterpreterState *interpreter = PyInterpreterState_Get();
    std::int64_t id = PyInterpreterState_GetID(interpreter);
    if (id < 0) return nullptr;
    if (m.interpreter != -1 && m.interpreter != id) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    // pybind11's error handling takes the GIL through the main interpreter's
    // thread states: inside a sub-interpreter the first error would wait for
    // ever. The static function type is shared by all interpreters as well.
    if (interpreter != PyInterpreterState_Main()) {
        PyErr_Format(PyExc_ImportError, "%s can only be loaded into the main interpreter, not a sub-interpreter",
                     m.plain_name);
        return nullptr;
    }
    m.interpreter = id;
    internal::watch_main_thread();
    try {
        internal::function_type();
        // pybind11 sets up its own state on first use, which may be the
        // release of an error at the recursion limit, where setting up
        // fails and reports its failure for ever. Done here, it is done.
        py::detail::get_internals();
        if (m.held) return Py_NewRef(m.held);

        py::handle s(spec);
        py::object module = py::reinterpret_steal<py::object>(PyModule_NewObject(s.attr("name").ptr()));
        if (!module) detail::raise();
        static const std::pair<const char *, const char *> copied[] = {
            {"loader", "__loader__"}, {"origin", "__file__"}, {"parent", "__package__"}};
        for (auto [from, to] : copied) {
            PyObject *v = PyObject_GetAttrString(spec, from);
            if (!v) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) detail::raise();
                PyErr_Clear();
                continue;
            }
            int rc = PyObject_SetAttrString(module.ptr(), to, v);
            Py_DECREF(v);
            if (rc < 0) detail::raise();
        }
        PyObject *path = PyObject_GetAttrString(spec, "submodule_search_locations");
        if (!path) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) detail::raise();
            PyErr_Clear();
        } else {
            int rc = path == Py_None ? 0 : PyObject_SetAttrString(module.ptr(), "__path__", path);
            Py_DECREF(path);
            if (rc < 0) detail::raise();
        }
        return module.release().ptr();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        detail::translate_current_exception();
        return nullptr;
    }
}

int exec(PyObject *module) {
    PyModuleDef *def = PyModule_GetDef(module);
    if (!def) return -1;
    ModuleDef &m = owner_of(def);
    if (m.held) {
        if (m.held == module) return 0;
        PyErr_Format(PyExc_RuntimeError, "Module '%s' has already been imported. Re-initialisation is not supported.",
                     m.plain_name);
        return -1;
    }
    m.held = Py_NewRef(module);
    bool registered = false;
    try {
        py::dict ns = py::reinterpret_borrow<py::dict>(PyModule_GetDict(module));
        ns["__builtins__"] = py::module_::import("builtins");
        PyObject *modules = PyImport_GetModuleDict();
        int has = PyDict_Contains(modules, py::str(m.plain_name).ptr());
        if (has < 0) detail::raise();
        if (!has) {
            if (PyDict_SetItemString(modules, m.plain_name, module) < 0) detail::raise();
            registered = true;
        }
        Namespace body_ns(ns, m.plain_name);
        internal::GlobalsScope scope(ns.ptr());
        m.body(body_ns);
        return 0;
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        detail::translate_current_exception();
        // A failed body leaves nothing that would stop a retry from running
        // it again: no held module, no plain-name entry of ours.
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        if (registered) {
            PyObject *modules = PyImport_GetModuleDict();
            PyObject *entry = PyDict_GetItemString(modules, m.plain_name);
            if (entry == module && PyDict_DelItemString(modules, m.plain_name) < 0) PyErr_Clear();
        }
        Py_CLEAR(m.held);
        PyErr_Restore(type, value, trace);
        return -1;
    }
}

}  // namespace

PyObject *init_module(const char *plain_name, void (*body)(Namespace &)) {
    // One definition per module for the life of the process: a second
    // interpreter calls this again and must find the first one's.
    static std::vector<std::unique_ptr<ModuleDef>> defs;
    for (auto &d : defs)
        if (std::string_view(d->plain_name) == plain_name) return PyModuleDef_Init(&d->def);
    ModuleDef &m = *defs.emplace_back(std::make_unique<ModuleDef>());
    m.plain_name = plain_name;
    m.body = body;
    m.slots[0] = {Py_mod_create, reinterpret_cast<void *>(&create)};
    m.slots[1] = {Py_mod_exec, reinterpret_cast<void *>(&exec)};
    m.slots[2] = {0, nullptr};
    m.def = PyModuleDef{PyModuleDef_HEAD_INIT};
    m.def.m_name = m.plain_name;
    m.def.m_doc = nullptr;
    m.def.m_size = 0;
    m.def.m_methods = nullptr;
    m.def.m_slots = m.slots;
    return PyModuleDef_Init(&m.def);
}

}  // namespace druv
