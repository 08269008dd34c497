// What a read of an attribute gives right after it was written.
//
// A method that writes its object's state and then computes from it (the
// anchor follows the new position, the origin the new scale) would read the
// attribute back, as a Python method does; for an ordinary class that read
// gives the value just written. The class is known to be ordinary for a name
// when no data descriptor (property, slot) of that name stands in its MRO
// and it has no attribute hook of its own (__getattribute__, __getattr__,
// __setattr__, __delattr__): then the instance __dict__ alone decides it.
// That is worked out once per class version and name, against the class's
// version tag, which the interpreter renews whenever the class or one of
// its bases changes; anything else is read back.
//
// Reading and writing the instance dict directly instead of through the
// generic attribute protocol was measured too, and is slower on 3.11: its
// instances keep their attributes in an inline array that only the
// interpreter's own cached bytecode reaches, and asking for the dict makes
// one (an allocation per object) whose lookups cost what the generic path
// costs.
#include "core/internal.hpp"

#include <algorithm>

#include <cstdint>

namespace druv {
namespace {

// The class's version tag while it is valid; 0 otherwise.
unsigned int version_tag(PyTypeObject *type) {
#if PY_VERSION_HEX < 0x030C0000
    if (!PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) return 0;
#endif
    return type->tp_version_tag;
}

// type.__dict__ as a borrowed reference (valid while the type lives).
PyObject *type_dict(PyTypeObject *type) {
#if PY_VERSION_HEX >= 0x030C0000
    PyObject *dict = PyType_GetDict(type);  // builtin types keep theirs elsewhere
    Py_XDECREF(dict);
    return dict;
#else
    return type->tp_dict;
#endif
}

// Whether the instance dict alone decides `name` on instances of `type`.
bool dict_decides(PyTypeObject *type, PyObject *name) {
    if (type->tp_getattro != PyObject_GenericGetAttr || type->tp_setattro != PyObject_GenericSetAttr) return false;
    if (type->tp_dictoffset == 0 || !type->tp_mro || !PyUnicode_CheckExact(name)) return false;
    PyObject *mro = type->tp_mro;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject *dict = type_dict(reinterpret_cast<PyTypeObject *>(PyTuple_GET_ITEM(mro, i)));
        if (!dict) return false;
        PyObject *found = PyDict_GetItemWithError(dict, name);
        if (found) return Py_TYPE(found)->tp_descr_set == nullptr;  // a method or a plain value is fine
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
    }
    return true;
}

// What dict_decides said, per class version and name: a direct-mapped
// table, touched only with the GIL held.
struct Entry {
    PyTypeObject *type;
    unsigned int tag;
    PyObject *name;  // a strong reference, so the address is not reused
    bool decides;
};
constexpr std::size_t ENTRIES = 1024;
Entry entries[ENTRIES];

bool plain(PyTypeObject *type, PyObject *name) {
#ifdef Py_GIL_DISABLED
    return false;
#else
    unsigned int tag = version_tag(type);
    if (!tag) return false;
    std::size_t at = (tag ^ (reinterpret_cast<std::uintptr_t>(name) >> 4)) & (ENTRIES - 1);
    Entry &e = entries[at];
    if (e.type == type && e.tag == tag && e.name == name) return e.decides;
    bool decides = dict_decides(type, name);
    if (version_tag(type) == tag) {  // nothing changed the class while we looked
        Py_INCREF(name);
        PyObject *old = e.name;
        e = Entry{type, tag, name, decides};
        Py_XDECREF(old);
    }
    return decides;
#endif
}

}  // namespace

bool dict_decides(handle self, handle name) { return plain(Py_TYPE(self.ptr()), name.ptr()); }

namespace {

// The __dict__ of an object that has one made, where it alone decides
// `name`; null otherwise.
PyObject *dict_deciding(handle self, handle name) {
    if (!plain(Py_TYPE(self.ptr()), name.ptr())) return nullptr;
    PyObject **slot = _PyObject_GetDictPtr(self.ptr());
    if (!slot) PyErr_Clear();
    return slot ? *slot : nullptr;
}

}  // namespace

namespace {

// What deciding_dict found, per class version and set of names (a method's
// few, asked at every call): a direct-mapped table, touched only with the
// GIL held; it holds its names.
struct Decided {
    PyTypeObject *type;
    unsigned int tag;
    std::size_t count;
    PyObject *names[16];
    bool decides;
};
constexpr std::size_t MAX_NAMES = 16;
constexpr std::size_t DECIDED = 64;
Decided decided[DECIDED];

bool all_plain(PyTypeObject *type, const handle *names, std::size_t count) {
#ifndef Py_GIL_DISABLED
    unsigned int tag = version_tag(type);
    if (tag && count <= MAX_NAMES) {
        std::uintptr_t key = reinterpret_cast<std::uintptr_t>(type) >> 4 ^ tag;
        for (std::size_t i = 0; i < count; ++i)
            key = key * 31 + (reinterpret_cast<std::uintptr_t>(names[i].ptr()) >> 4);
        Decided &d = decided[key % DECIDED];
        bool same = d.type == type && d.tag == tag && d.count == count;
        for (std::size_t i = 0; same && i < count; ++i) same = d.names[i] == names[i].ptr();
        if (same) return d.decides;
        bool decides = true;
        for (std::size_t i = 0; decides && i < count; ++i) decides = plain(type, names[i].ptr());
        if (version_tag(type) == tag) {  // nothing changed the class while we looked
            PyObject *old[MAX_NAMES];
            std::size_t dropped = d.count;
            std::copy_n(d.names, dropped, old);
            d = Decided{type, tag, count, {}, decides};
            for (std::size_t i = 0; i < count; ++i)
                d.names[i] = Py_NewRef(names[i].ptr());  // held: no address is reused
            for (std::size_t j = 0; j < dropped; ++j) Py_XDECREF(old[j]);
        }
        return decides;
    }
#endif
    for (std::size_t i = 0; i < count; ++i)
        if (!plain(type, names[i].ptr())) return false;
    return true;
}

}  // namespace

namespace {

// What dict_decides_all found, per class version and static list of names
// (its address): a direct-mapped table, touched only with the GIL held.
struct DecidedList {
    PyTypeObject *type;
    unsigned int tag;
    const handle *names;
    std::size_t count;
    bool decides;
};
constexpr std::size_t DECIDED_LISTS = 64;
DecidedList decided_lists[DECIDED_LISTS];

}  // namespace

bool dict_decides_all(handle self, const handle *names, std::size_t count) {
    PyTypeObject *type = Py_TYPE(self.ptr());
#ifndef Py_GIL_DISABLED
    if (unsigned int tag = version_tag(type)) {
        std::uintptr_t key =
            (reinterpret_cast<std::uintptr_t>(type) >> 4) ^ tag ^ (reinterpret_cast<std::uintptr_t>(names) >> 3);
        DecidedList &d = decided_lists[key % DECIDED_LISTS];
        if (d.type == type && d.tag == tag && d.names == names && d.count == count) return d.decides;
        bool decides = all_plain(type, names, count);
        if (version_tag(type) == tag) d = DecidedList{type, tag, names, count, decides};
        return decides;
    }
#endif
    return all_plain(type, names, count);
}

object deciding_dict(handle self, const handle *names, std::size_t count) {
    if (!dict_decides_all(self, names, count)) return object();
    PyObject **slot = _PyObject_GetDictPtr(self.ptr());
    if (!slot) PyErr_Clear();
    return py::reinterpret_borrow<object>(slot ? *slot : nullptr);
}

object dict_get(handle dict, handle key) {
    PyObject *v = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (!v && PyErr_Occurred()) detail::raise();
    return py::reinterpret_borrow<object>(v);
}

void dict_put(handle dict, handle key, handle value) {
    detail::check(detail::guarded([&] { return PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()); }));
}

object state_get(handle self, handle name) {
    if (PyObject *dict = dict_deciding(self, name)) {
        PyObject *v = PyDict_GetItemWithError(dict, name.ptr());
        if (v) return py::reinterpret_borrow<object>(v);
        if (PyErr_Occurred()) detail::raise();
    }
    return attr(self, name);
}

object state_set(handle self, handle name, handle value) {
    if (PyObject *dict = dict_deciding(self, name)) {
        object held = py::reinterpret_borrow<object>(dict);  // a key's __eq__ may replace it
        detail::check(detail::guarded([&] { return PyDict_SetItem(held.ptr(), name.ptr(), value.ptr()); }));
        return py::reinterpret_borrow<object>(value);
    }
    return set_state(self, name, value);
}

namespace {

// What own_values_are last found, per object and name: the object's
// __dict__ and that dict's version tag then, and the value it held. A dict
// changes its version tag at every change, and version tags are never
// reused (a dict made later at the same address has another): while both
// are as they were, so is the value, and no lookup is needed. Nothing is
// held: an entry only ever matches a dict in the state it was read in. A
// direct-mapped table, touched only with the GIL held.
struct SeenValue {
    PyObject *object, *name, *dict, *value;
    std::uint64_t version;
};
constexpr std::size_t SEEN_VALUES = 4096;
SeenValue seen_values[SEEN_VALUES];

#if PY_VERSION_HEX < 0x030C0000 && !defined(Py_GIL_DISABLED)
constexpr bool VERSION_TAGS = true;
std::uint64_t version_of(PyObject *dict) { return reinterpret_cast<PyDictObject *>(dict)->ma_version_tag; }
#else
constexpr bool VERSION_TAGS = false;  // deprecated from 3.12 on: every value is looked up
std::uint64_t version_of(PyObject *) { return 0; }
#endif

}  // namespace

bool own_values_are(const ItemView &objects, const ItemView &values, handle name) {
    if (objects.size() != values.size() || !PyUnicode_CheckExact(name.ptr())) return false;
    Py_hash_t hash = PyObject_Hash(name.ptr());
    if (hash == -1) detail::raise();
    PyTypeObject *known = nullptr;  // the last class found plain: icons of a list share one
    for (std::size_t i = 0; i < objects.size(); ++i) {
        PyObject *o = objects[i].ptr();
        PyTypeObject *type = Py_TYPE(o);
        if (type != known) {
            if (!plain(type, name.ptr())) return false;
            known = type;
        }
        PyObject **slot = _PyObject_GetDictPtr(o);
        if (!slot || !*slot) {
            PyErr_Clear();
            return false;
        }
        PyObject *dict = *slot;
        SeenValue &seen = seen_values[((reinterpret_cast<std::uintptr_t>(o) >> 4) ^
                                       (reinterpret_cast<std::uintptr_t>(name.ptr()) >> 3)) &
                                      (SEEN_VALUES - 1)];
        PyObject *v;
        if (VERSION_TAGS && seen.object == o && seen.name == name.ptr() && seen.dict == dict &&
            seen.version == version_of(dict)) {
            v = seen.value;
        } else {
            v = _PyDict_GetItem_KnownHash(dict, name.ptr(), hash);
            if (!v) {
                if (PyErr_Occurred()) detail::raise();
                return false;
            }
            // the lookup ran no code where the keys are strs; where it did, the
            // entry only keeps what this state of the dict holds
            if (VERSION_TAGS && *slot == dict) seen = SeenValue{o, name.ptr(), dict, v, version_of(dict)};
        }
        if (v != values[i].ptr()) return false;
    }
    return true;
}

object set_state(handle self, handle name, handle value) {
    set(self, name, value);
    if (plain(Py_TYPE(self.ptr()), name.ptr())) return py::reinterpret_borrow<object>(value);
    return attr(self, name);
}

namespace {

// What a caller last wrote to a dict's entries (its static array of names):
// the dict, its version tag right after, and the values (borrowed: the
// dict holds them while its version tag stays). Any change of the dict
// moves its version tag on, and no other dict ever has that tag, so an
// entry only ever matches the dict in the state it was written in. A
// direct-mapped table, touched only with the GIL held.
struct WrittenEntries {
    PyObject *dict;
    const handle *names;
    std::uint64_t version;
    std::size_t count;
    PyObject *values[MAX_WRITTEN];
};
constexpr std::size_t WRITTEN = 256;
WrittenEntries written[WRITTEN];

WrittenEntries &written_slot(PyObject *dict) {
    return written[(reinterpret_cast<std::uintptr_t>(dict) >> 6) % WRITTEN];
}

}  // namespace

void dict_entries(handle dict, const handle *names, std::size_t count, handle *out) {
    PyObject *d = dict.ptr();
    const WrittenEntries &w = written_slot(d);
    if (VERSION_TAGS && w.dict == d && w.names == names && w.count == count && w.version == version_of(d)) {
        for (std::size_t i = 0; i < count; ++i) out[i] = w.values[i];
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        PyObject *v = PyDict_GetItemWithError(d, names[i].ptr());
        if (!v && PyErr_Occurred()) detail::raise();
        out[i] = v;
    }
}

void remember_entries(handle dict, const handle *names, std::size_t count, const handle *values) {
    if (!VERSION_TAGS || count > MAX_WRITTEN) return;
    WrittenEntries &w = written_slot(dict.ptr());
    w.dict = dict.ptr();
    w.names = names;
    w.version = version_of(dict.ptr());
    w.count = count;
    for (std::size_t i = 0; i < count; ++i) w.values[i] = values[i].ptr();
}

}  // namespace druv
