// An instance's own __dict__ entries, its class's attribute lookup, and who
// else holds an object.
#include "core/internal.hpp"

#include <cstdint>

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

// A class's instance __dict__ right after a fill at the defaults, to copy:
// kept per list of names (its address) and class version, while the
// __dict__ shares its keys with the class's other instances (a copy of such
// a dict shares them too, which is what the interpreter's fast attribute
// paths expect). Touched only with the GIL held; an entry holds its dict.
struct FilledDict {
    const handle *names = nullptr;
    PyTypeObject *type = nullptr;
    unsigned int tag = 0;
    PyObject *dict = nullptr;
};
constexpr std::size_t FILLED_DICTS = 16;
FilledDict filled_dicts[FILLED_DICTS];

unsigned int valid_tag(PyTypeObject *type) {
#if PY_VERSION_HEX < 0x030C0000
    if (!PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) return 0;
#endif
    return type->tp_version_tag;
}

FilledDict &filled_slot(const handle *names, PyTypeObject *type, unsigned int tag) {
    std::uintptr_t key =
        (reinterpret_cast<std::uintptr_t>(names) >> 4) ^ (reinterpret_cast<std::uintptr_t>(type) >> 4) ^ tag;
    return filled_dicts[key % FILLED_DICTS];
}

bool shares_keys(PyObject *dict) { return reinterpret_cast<PyDictObject *>(dict)->ma_values != nullptr; }

}  // namespace

void fill_own_values(const handle *names, std::size_t n, handle self, const handle *defaults, const handle *values) {
    object dict = py::reinterpret_borrow<object>(dict_of(self, true));  // held: a key's __eq__ may replace it
    auto put = [&](std::size_t i, handle value) {
        PyObject *key = names[i].ptr();
        detail::check(detail::guarded([&] { return PyDict_SetItem(dict.ptr(), key, value.ptr()); }));
    };
    bool fresh = PyDict_GET_SIZE(dict.ptr()) == 0;
#ifndef Py_GIL_DISABLED
    PyTypeObject *type = Py_TYPE(self.ptr());
    if (unsigned int tag = valid_tag(type); fresh && tag && shares_keys(dict.ptr())) {
        FilledDict &f = filled_slot(names, type, tag);
        if (f.names == names && f.type == type && f.tag == tag) {
            dict = detail::checked(PyDict_Copy(f.dict));
            set_instance_dict(self, dict);
        } else {
            for (std::size_t i = 0; i < n; ++i) put(i, defaults[i]);
            if (valid_tag(type) == tag && shares_keys(dict.ptr()) && PyDict_GET_SIZE(dict.ptr()) == Py_ssize_t(n)) {
                object copy = detail::checked(PyDict_Copy(dict.ptr()));
                PyObject *old = f.dict;
                f = FilledDict{names, type, tag, copy.release().ptr()};
                Py_XDECREF(old);
            }
        }
        for (std::size_t i = 0; i < n; ++i)
            if (!values[i].is(defaults[i])) put(i, values[i]);
        return;
    }
#endif
    (void)fresh;
    for (std::size_t i = 0; i < n; ++i) put(i, values[i]);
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

handle type_of(handle o) { return reinterpret_cast<PyObject *>(Py_TYPE(o.ptr())); }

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
