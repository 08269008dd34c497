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

// A class's instance __dict__ right after a fill at the defaults: copied
// for an instance whose dict is made already, and where each field goes for
// one that keeps its attributes as the interpreter does before a dict is
// asked for. Kept per list of names (its address) and class version, while
// the __dict__ shares its keys with the class's other instances (a copy of
// such a dict shares them too, which is what the interpreter's fast
// attribute paths expect). Touched only with the GIL held; an entry holds
// its dict.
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

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000 && !defined(Py_GIL_DISABLED)
// 3.11 keeps a new instance's attributes in a values array beside the
// object (the word four before it; the __dict__, made from the array only
// when someone asks for one, is the word three before it), indexed like its
// class's shared keys. The bytes just before the array keep the insertion
// order: [-1] their own size, [-2] the count, [-3 - k] the index of the k-th
// attribute. A dict sharing those keys keeps its values the same way.
// Filling the array as the interpreter's own attribute stores do leaves no
// dict to make and drop at each construction.
constexpr bool INLINE_VALUES = true;

PyObject **inline_values(PyObject *o) { return *(reinterpret_cast<PyObject ***>(o) - 4); }
PyObject *inline_dict(PyObject *o) { return *(reinterpret_cast<PyObject **>(o) - 3); }
std::uint8_t *order_of(PyObject **values) { return reinterpret_cast<std::uint8_t *>(values); }

// Fills the attributes of `self`, which has none yet, in the order and at
// the places of `filled` (a dict of as many, sharing its class's keys):
// values[i] where filled's i-th was. False where `self` is not such an
// instance, and nothing has changed.
bool fill_inline(PyObject *self, PyObject *filled, const handle *values, std::size_t n) {
    PyTypeObject *type = Py_TYPE(self);
    if (!PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT) || inline_dict(self)) return false;
    PyObject **to = inline_values(self);
    auto *model = reinterpret_cast<PyDictObject *>(filled);
    if (!to || !model->ma_values || reinterpret_cast<PyHeapTypeObject *>(type)->ht_cached_keys != model->ma_keys)
        return false;
    std::uint8_t *from_order = order_of(reinterpret_cast<PyObject **>(model->ma_values)), *to_order = order_of(to);
    if (to_order[-2] != 0 || from_order[-2] != n || std::size_t(to_order[-1]) < n + 2) return false;
    for (std::size_t i = 0; i < n; ++i) {
        // an index below the keys' count when the model was made, which the
        // array of an instance made since holds
        std::uint8_t at = from_order[-3 - std::ptrdiff_t(i)];
        to[at] = Py_NewRef(values[i].ptr());
        to_order[-3 - std::ptrdiff_t(i)] = at;
    }
    to_order[-2] = static_cast<std::uint8_t>(n);
    return true;
}

// Whether the interpreter keeps attributes as read above: tried once on a
// class of its own, through its own attribute stores and reads.
bool inline_layout_holds() {
    static int holds = -1;
    if (holds >= 0) return holds;
    holds = 0;
    PyObject *cls =
        PyObject_CallFunction(reinterpret_cast<PyObject *>(&PyType_Type), "s()N", "druv_layout_probe", PyDict_New());
    if (!cls) {
        PyErr_Clear();
        return false;
    }
    PyObject *model = PyObject_CallNoArgs(cls), *fresh = PyObject_CallNoArgs(cls), *dict = nullptr;
    PyObject *p = PyUnicode_InternFromString("p"), *q = PyUnicode_InternFromString("q");
    bool ok = model && fresh && p && q && PyType_HasFeature(Py_TYPE(model), Py_TPFLAGS_MANAGED_DICT) &&
              PyObject_SetAttr(model, p, Py_None) == 0 && PyObject_SetAttr(model, q, Py_True) == 0;
    if (ok) {
        PyObject **values = inline_values(model);
        ok = values && !inline_dict(model) && order_of(values)[-2] == 2 && values[order_of(values)[-3]] == Py_None &&
             values[order_of(values)[-4]] == Py_True;
    }
    if (ok) ok = (dict = PyObject_GenericGetDict(model, nullptr)) != nullptr;
    if (ok) {
        const handle filled[2] = {handle(Py_False), handle(Py_Ellipsis)};
        ok = fill_inline(fresh, dict, filled, 2);
    }
    if (ok) {
        PyObject *first = PyObject_GetAttr(fresh, p), *second = PyObject_GetAttr(fresh, q);
        PyObject *own = PyObject_GenericGetDict(fresh, nullptr);
        PyObject *keys = own ? PyDict_Keys(own) : nullptr;
        ok = first == Py_False && second == Py_Ellipsis && keys && PyList_GET_SIZE(keys) == 2 &&
             PyList_GET_ITEM(keys, 0) == p && PyList_GET_ITEM(keys, 1) == q;
        Py_XDECREF(first);
        Py_XDECREF(second);
        Py_XDECREF(own);
        Py_XDECREF(keys);
    }
    if (PyErr_Occurred()) PyErr_Clear();
    Py_XDECREF(dict);
    Py_XDECREF(model);
    Py_XDECREF(fresh);
    Py_XDECREF(p);
    Py_XDECREF(q);
    Py_DECREF(cls);
    holds = ok;
    return ok;
}
#else
constexpr bool INLINE_VALUES = false;
bool fill_inline(PyObject *, PyObject *, const handle *, std::size_t) { return false; }
bool inline_layout_holds() { return false; }
#endif

}  // namespace

void fill_own_values(const handle *names, std::size_t n, handle self, const handle *defaults, const handle *values) {
#ifndef Py_GIL_DISABLED
    PyTypeObject *type = Py_TYPE(self.ptr());
    unsigned int tag = valid_tag(type);
    FilledDict *known = nullptr;
    if (tag) {
        FilledDict &f = filled_slot(names, type, tag);
        if (f.names == names && f.type == type && f.tag == tag) known = &f;
    }
    // with no dict made: the attributes go where the interpreter keeps them
    if (INLINE_VALUES && known && inline_layout_holds() && fill_inline(self.ptr(), known->dict, values, n)) return;
#endif
    object dict = py::reinterpret_borrow<object>(dict_of(self, true));  // held: a key's __eq__ may replace it
    auto put = [&](std::size_t i, handle value) {
        PyObject *key = names[i].ptr();
        detail::check(detail::guarded([&] { return PyDict_SetItem(dict.ptr(), key, value.ptr()); }));
    };
    bool fresh = PyDict_GET_SIZE(dict.ptr()) == 0;
#ifndef Py_GIL_DISABLED
    if (fresh && tag && shares_keys(dict.ptr())) {
        if (known) {
            dict = detail::checked(PyDict_Copy(known->dict));
            set_instance_dict(self, dict);
        } else {
            for (std::size_t i = 0; i < n; ++i) put(i, defaults[i]);
            if (valid_tag(type) == tag && shares_keys(dict.ptr()) && PyDict_GET_SIZE(dict.ptr()) == Py_ssize_t(n)) {
                object copy = detail::checked(PyDict_Copy(dict.ptr()));
                FilledDict &f = filled_slot(names, type, tag);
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
