// An instance's own __dict__ entries, its class's attribute lookup, and who
// else holds an object.
#include "core/internal.hpp"

#include <vector>

namespace druv {
namespace {

// The instance's __dict__ (borrowed), made where the instance keeps its
// attributes inline until now when `make`; null for none.
PyObject *dict_of(handle self, bool make) {
    PyObject **slot = _PyObject_GetDictPtr(self.ptr());
    if (!slot) {
        if (PyErr_Occurred()) detail::raise();
        if (!make) return nullptr;
        PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '__dict__'", Py_TYPE(self.ptr())->tp_name);
        detail::raise();
    }
    if (!*slot && make) detail::checked(PyObject_GenericGetDict(self.ptr(), nullptr));  // makes an empty one
    return *slot;
}

}  // namespace

object own_value(handle self, handle name) {
    PyObject *dict = dict_of(self, false);
    if (!dict) return object();
    PyObject *v = PyDict_GetItemWithError(dict, name.ptr());
    if (!v && PyErr_Occurred()) detail::raise();
    return py::reinterpret_borrow<object>(v);
}

void set_own_value(handle self, handle name, handle value) {
    object dict = py::reinterpret_borrow<object>(dict_of(self, true));  // held: a key's __eq__ may replace it
    detail::check(detail::guarded([&] { return PyDict_SetItem(dict.ptr(), name.ptr(), value.ptr()); }));
}

namespace {

// A __dict__ of a list of names at their defaults, to copy; kept per list
// (its address), touched only with the GIL held. It holds its values.
struct FilledDict {
    const handle *names;
    std::size_t n;
    PyObject *dict;
    std::vector<PyObject *> defaults;
};
std::vector<FilledDict> filled_dicts;

const FilledDict &filled_dict(const handle *names, std::size_t n, const handle *defaults) {
    for (const FilledDict &f : filled_dicts)
        if (f.names == names && f.n == n) return f;
    object dict = detail::checked(PyDict_New());
    std::vector<PyObject *> kept;
    for (std::size_t i = 0; i < n; ++i) {
        detail::check(detail::guarded([&] { return PyDict_SetItem(dict.ptr(), names[i].ptr(), defaults[i].ptr()); }));
        kept.push_back(Py_NewRef(defaults[i].ptr()));
    }
    filled_dicts.push_back(FilledDict{names, n, dict.release().ptr(), std::move(kept)});
    return filled_dicts.back();
}

}  // namespace

void fill_own_values(const handle *names, std::size_t n, handle self, const handle *defaults, const handle *values) {
    object dict = py::reinterpret_borrow<object>(dict_of(self, true));  // held: a key's __eq__ may replace it
    std::size_t from = 0;
    const FilledDict *filled = nullptr;
    if (PyDict_GET_SIZE(dict.ptr()) == 0) {
        filled = &filled_dict(names, n, defaults);
        PyObject *copied = filled->dict;
        // the copy of a dict of str keys into an empty one runs no code
        detail::check(detail::guarded([&] { return PyDict_Update(dict.ptr(), copied); }));
    }
    for (; from < n; ++from) {
        if (filled && values[from].ptr() == filled->defaults[from]) continue;
        PyObject *key = names[from].ptr(), *value = values[from].ptr();
        detail::check(detail::guarded([&] { return PyDict_SetItem(dict.ptr(), key, value); }));
    }
}

bool drop_own_value(handle self, handle name) {
    PyObject *found = dict_of(self, false);
    if (!found) return false;
    object dict = py::reinterpret_borrow<object>(found);
    int r = detail::guarded([&] { return PyDict_Contains(dict.ptr(), name.ptr()); });
    detail::check(r);
    if (!r) return false;
    detail::check(detail::guarded([&] { return PyDict_DelItem(dict.ptr(), name.ptr()); }));
    return true;
}

object instance_dict(handle self) {
    return detail::checked(detail::guarded([&] { return PyObject_GenericGetDict(self.ptr(), nullptr); }));
}

void set_instance_dict(handle self, handle dict) {
    detail::check(detail::guarded([&] { return PyObject_GenericSetDict(self.ptr(), dict.ptr(), nullptr); }));
}

bool dict_held_elsewhere(handle self) {
    PyObject **slot = _PyObject_GetDictPtr(self.ptr());
    if (!slot) {
        PyErr_Clear();
        return false;
    }
    return *slot && Py_REFCNT(*slot) != 1;
}

bool held_only_by(handle o, std::size_t known) {
    PyObject *p = o.ptr();
    if (static_cast<std::size_t>(Py_REFCNT(p)) != known) return false;
    // a weak reference can be made strong again by anyone holding it
    Py_ssize_t offset = Py_TYPE(p)->tp_weaklistoffset;
    return offset <= 0 || *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(p) + offset) == nullptr;
}

void raise_no_attribute(handle self, handle name) {
    PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '%U'", Py_TYPE(self.ptr())->tp_name,
                 name.ptr());
    detail::raise();
}

handle class_attribute(handle self, handle name) { return _PyType_Lookup(Py_TYPE(self.ptr()), name.ptr()); }

handle class_lookup(handle cls, handle name) {
    if (!PyType_Check(cls.ptr())) return handle();
    return _PyType_Lookup(reinterpret_cast<PyTypeObject *>(cls.ptr()), name.ptr());
}

bool generic_attributes(handle self) {
    PyTypeObject *type = Py_TYPE(self.ptr());
    return type->tp_getattro == PyObject_GenericGetAttr && type->tp_setattro == PyObject_GenericSetAttr;
}

bool is_heap_type(handle cls) {
    return PyType_Check(cls.ptr()) &&
           PyType_HasFeature(reinterpret_cast<PyTypeObject *>(cls.ptr()), Py_TPFLAGS_HEAPTYPE);
}

}  // namespace druv
