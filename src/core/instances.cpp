// An instance's own __dict__ entries, its class's attribute lookup, and
// whether anything but the instance reaches one of its values.
#include "core/instances.hpp"
#include "core/interpreter.hpp"
#include "core/internal.hpp"

namespace druv {
namespace {

// The instance's __dict__ (a new reference), made where the instance keeps
// its attributes beside itself until now, as vars() makes it; null for an
// instance without one, or an AttributeError where `must`.
object dict_of(handle self, bool must) {
    if (Py_TYPE(self.ptr())->tp_dictoffset == 0) {
        if (!must) return object();
        PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '__dict__'", Py_TYPE(self.ptr())->tp_name);
        detail::raise();
    }
    return detail::checked(PyObject_GenericGetDict(self.ptr(), nullptr));
}

// Whether an instance __dict__ is held by its instance and by the caller's
// one reference alone: no one who kept vars(obj) reads or writes it unseen.
// Reference counts are read here and in held_only_under (below), nowhere
// else.
bool only_instance_holds(handle dict) {
    constexpr Py_ssize_t DICT_HOLDERS = 2;  // the instance, and the caller
    return Py_REFCNT(dict.ptr()) == DICT_HOLDERS;
}

}  // namespace

object own_value(handle self, handle name) {
    object dict = dict_of(self, false);
    return dict ? dict_entry(dict, name) : object();
}

void set_own_value(handle self, handle name, handle value) {
    set_dict_entry(dict_of(self, true), name, value);  // the dict held: a value dropped may replace it
}

// -- a new instance's __dict__ at once ------------------------------------------
//
// A __dict__ copied from another of the same class shares its class's
// table of keys, as one the instance made itself does (the interpreter's
// fast attribute reads from Python code rely on that sharing), and a copy
// takes one step where setting n names takes n lookups. So each class
// that fills a new instance with the same names keeps one such __dict__,
// made from its first instance filled name by name, with the defaults in
// place of that instance's values. A few classes are kept, each found by a
// weak reference to it: a class that goes is never mistaken for another
// made at its address.
namespace {

struct Start {
    PyObject *cls = nullptr;  // a weak reference to the class
    const handle *names = nullptr;
    PyObject *dict = nullptr;
};
constexpr std::size_t STARTS = 8;
Start starts[STARTS];  // only touched with the GIL held
std::size_t next_start = 0;

// The kept __dict__ of `type` for `names` (borrowed), or null.
PyObject *start_of(PyTypeObject *type, const handle *names) {
    for (Start &s : starts)
        if (s.names == names && s.cls && PyWeakref_GetObject(s.cls) == reinterpret_cast<PyObject *>(type))
            return s.dict;
    return nullptr;
}

// Keeps a copy of `filled` (a new instance's __dict__ holding `names`
// alone, in order) with the defaults in place of its values.
void keep_start(PyTypeObject *type, const handle *names, std::size_t n, handle filled, const handle *defaults) {
    object dict = detail::checked(PyDict_Copy(filled.ptr()));
    for (std::size_t i = 0; i < n; ++i) set_dict_entry(dict, names[i], defaults[i]);
    object cls = detail::checked(PyWeakref_NewRef(reinterpret_cast<PyObject *>(type), nullptr));
    Start &s = starts[next_start++ % STARTS];
    Py_XSETREF(s.cls, cls.release().ptr());
    Py_XSETREF(s.dict, dict.release().ptr());
    s.names = names;
}

}  // namespace

void fill_own_values(handle self, const handle *names, std::size_t n, const handle *values, const handle *defaults) {
    object dict = dict_of(self, true);  // held: a value dropped may run code that replaces it
    bool fresh = PyDict_Size(dict.ptr()) == 0 && only_instance_holds(dict);
    PyTypeObject *type = Py_TYPE(self.ptr());
    if (PyObject *start = fresh ? start_of(type, names) : nullptr) {
        // nothing reads the empty __dict__ replaced, and the copy's values
        // replaced are the defaults: no code runs until the last set
        dict = detail::checked(PyDict_Copy(start));
        set_instance_dict(self, dict);
        for (std::size_t i = 0; i < n; ++i)
            if (!values[i].is(defaults[i])) set_dict_entry(dict, names[i], values[i]);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) set_dict_entry(dict, names[i], values[i]);
    if (fresh && PyDict_Size(dict.ptr()) == static_cast<Py_ssize_t>(n) && only_instance_holds(dict))
        keep_start(type, names, n, dict, defaults);
}

object dict_entry(handle dict, handle key) {
    PyObject *v = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (!v && PyErr_Occurred()) detail::raise();
    return py::reinterpret_borrow<object>(v);
}

// The dict's own walk from a place reads the entry there, with no lookup
// of the key: the one wanted where its key is the very name (a dict holds
// one entry for a key, and an instance __dict__'s keys are the names the
// attributes were set under, interned). Past a miss, a short walk from the
// start finds the place for the next read; a name not found that way (a
// key equal to the name but not it, a big __dict__) is looked up.
object detail::dict_entry_found(handle dict, handle key, EntryHint &hint) {
    PyObject *k, *v;
    constexpr int WALK = 32;
    Py_ssize_t at = 0;
    for (int step = 0; step < WALK; ++step) {
        Py_ssize_t place = at;
        if (!PyDict_Next(dict.ptr(), &at, &k, &v)) break;
        if (k == key.ptr()) {
            hint.at = place;
            return py::reinterpret_borrow<object>(v);
        }
    }
    return dict_entry(dict, key);
}

void set_dict_entry(handle dict, handle key, handle value) {
    detail::check(detail::guarded([&] { return PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()); }));
}

bool drop_own_value(handle self, handle name) {
    object dict = dict_of(self, false);
    if (!dict) return false;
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

// Who holds a value of the __dict__, decided here alone by counting its
// references. The value under names[0] is reached only through those
// names of `self` while every reference to it is one of these:
//   - the instance __dict__'s entry under one of `names` (a picture may
//     stand under two of them),
//   - an item of the record of a deferred value the __dict__ holds under
//     one of `names` (a record is a tuple of what making the value needs),
// no weak reference to it exists (anyone holding one can make it strong
// again), and the __dict__ itself is held by the instance and by this
// function alone (a host that kept vars(obj) writes through it unseen).
// Any other reference is a way to the value that passes none of `names`:
// another entry of the same __dict__, a host's variable, a view, a
// subsurface, or a temporary of the caller's (the caller holds none while
// it asks), and the answer is no.
bool held_only_under(handle self, std::initializer_list<handle> names) {
    object dict = dict_of(self, false);
    if (!dict || names.size() == 0 || !only_instance_holds(dict)) return false;
    PyObject *value = nullptr;  // borrowed, as every read below: they count nothing
    Py_ssize_t allowed = 0;
    for (handle name : names) {
        PyObject *entry = PyDict_GetItemWithError(dict.ptr(), name.ptr());
        if (!entry && PyErr_Occurred()) detail::raise();
        if (!value) {
            if (!entry) return false;
            value = entry;
        }
        if (entry == value) ++allowed;
        PyObject *record = internal::record_of_deferred(entry);
        if (record && PyTuple_CheckExact(record))
            for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(record); ++i) allowed += PyTuple_GET_ITEM(record, i) == value;
    }
    if (Py_REFCNT(value) != allowed) return false;
    Py_ssize_t offset = Py_TYPE(value)->tp_weaklistoffset;
    return offset <= 0 || *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(value) + offset) == nullptr;
}

void raise_no_attribute(handle self, handle name) {
    PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '%U'", Py_TYPE(self.ptr())->tp_name,
                 name.ptr());
    detail::raise();
}

handle class_attribute(handle self, handle name) { return internal::type_lookup(Py_TYPE(self.ptr()), name.ptr()); }

handle class_lookup(handle cls, handle name) {
    if (!PyType_Check(cls.ptr())) return handle();
    return internal::type_lookup(reinterpret_cast<PyTypeObject *>(cls.ptr()), name.ptr());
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
