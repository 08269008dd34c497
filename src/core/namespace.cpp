// A module namespace as its body fills it: bindings and the import statements.
#include "core/internal.hpp"

#include <pybind11/pybind11.h>

namespace druv {

Namespace::Namespace(py::dict dict, const char *module_name) : dict_(dict), module_name_(module_name) {}

py::object Namespace::get(const char *name) const {
    // The namespace dict is made the running globals for the scope, so global() looks the name up
    // in this dict first and then in builtins, as module code would see it.
    internal::GlobalsScope scope(dict_.ptr());
    return global(py::str(name));
}

void Namespace::set(const char *name, py::handle value) { dict_[name] = value; }

namespace {
py::object import_level(const char *module, py::dict globals, py::handle fromlist, int level) {
    // The namespace serves as both globals and locals, so a relative level resolves against its
    // own package; a null fromlist asks for a plain import.
    PyObject *m =
        PyImport_ImportModuleLevel(module, globals.ptr(), globals.ptr(), fromlist ? fromlist.ptr() : nullptr, level);
    if (!m) detail::raise();
    return py::reinterpret_steal<py::object>(m);
}
}  // namespace

void Namespace::import(const char *module) {
    py::object top = import_level(module, dict_, py::handle(), 0);
    std::string_view full(module);
    // An import with no fromlist returns the top package, so "a.b" binds "a"; a name without a dot
    // yields npos and binds the whole name.
    dict_[py::str(std::string(full.substr(0, full.find('.'))))] = top;
}

void Namespace::from_import(const char *module, std::initializer_list<const char *> names, int level) {
    // each name may carry its binding: "Rect as pygame_Rect"
    std::vector<std::pair<py::str, py::str>> wanted;
    for (std::string_view n : names) {
        std::size_t as = n.find(" as ");
        std::string_view source = n.substr(0, as);
        // In "Rect as pygame_Rect", the source is "Rect" and the binding starts four characters
        // past " as ", giving "pygame_Rect".
        std::string_view bind = as == std::string_view::npos ? source : n.substr(as + 4);
        wanted.emplace_back(py::str(source.data(), source.size()), py::str(bind.data(), bind.size()));
    }
    // A non-empty fromlist makes the import return the named module itself rather than its top
    // package.
    py::tuple fromlist(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) fromlist[i] = wanted[i].first;
    py::object m = import_level(module, dict_, fromlist, level);
    for (auto &[key, bind] : wanted) {
        PyObject *v = PyObject_GetAttr(m.ptr(), key.ptr());
        if (!v && PyErr_ExceptionMatches(PyExc_AttributeError)) {
            // a submodule that the import system has loaded but not bound
            PyErr_Clear();
            py::object full = py::str("{}.{}").format(m.attr("__name__"), key);
            PyObject *modules = PyImport_GetModuleDict();
            v = PyDict_GetItemWithError(modules, full.ptr());
            Py_XINCREF(v);
            // If sys.modules holds no such entry either, the result is ImportError; an error
            // raised by the lookup itself is kept as it is.
            if (!v && !PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "cannot import name %R", key.ptr());
        }
        if (!v) detail::raise();
        dict_[bind] = py::reinterpret_steal<py::object>(v);
    }
}

void Namespace::star_import(const char *module, int level) {
    py::object m = import_level(module, dict_, py::make_tuple("*"), level);
    py::object all;
    bool public_only = false;
    // Names listed in __all__ are all bound, even those that begin with an underscore; without
    // __all__, only names that do not start with '_' are bound.
    if (py::hasattr(m, "__all__")) {
        all = m.attr("__all__");
    } else {
        all = m.attr("__dict__").attr("keys")();
        public_only = true;
    }
    for (py::handle key : py::iter(all)) {
        if (!PyUnicode_Check(key.ptr())) throw py::type_error("names in __all__ must be str");
        if (public_only && PyUnicode_GET_LENGTH(key.ptr()) > 0 && PyUnicode_READ_CHAR(key.ptr(), 0) == '_') continue;
        dict_[key] = m.attr(key);
    }
}

}  // namespace druv
