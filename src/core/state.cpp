// Whether an instance's __dict__ alone decides a name, and a check of one
// name's values over many instances.
//
// For an ordinary class, what obj.name reads is what the instance __dict__
// holds under the name: no data descriptor (property, slot, field) of that
// name stands in its MRO, and the class has no attribute hook of its own
// (__getattribute__, __getattr__, __setattr__, __delattr__). The class's
// part is asked of the interpreter's own lookup along the MRO at each call,
// which its method cache answers; nothing is kept here, so a class changed
// at run time is seen at once.
#include "core/instances.hpp"
#include "core/interpreter.hpp"
#include "core/internal.hpp"

namespace druv {
namespace {

// Whether instances of `type` look attributes up the generic way and keep
// a __dict__.
bool generic_with_dict(PyTypeObject *type) {
    return type->tp_getattro == PyObject_GenericGetAttr && type->tp_setattro == PyObject_GenericSetAttr &&
           type->tp_dictoffset != 0;
}

// Whether no data descriptor of `name` stands along the MRO of `type`.
bool no_data_descriptor(PyTypeObject *type, PyObject *name) {
    if (!PyUnicode_CheckExact(name)) return false;
    PyObject *found = internal::type_lookup(type, name);
    return !found || Py_TYPE(found)->tp_descr_set == nullptr;  // a method or a plain value is fine
}

// Whether the instance dict alone decides `name` on instances of `type`.
bool plain(PyTypeObject *type, PyObject *name) { return generic_with_dict(type) && no_data_descriptor(type, name); }

}  // namespace

bool dict_decides(handle self, handle name) { return plain(Py_TYPE(self.ptr()), name.ptr()); }

bool dict_decides_all(handle self, const handle *names, std::size_t count) {
    PyTypeObject *type = Py_TYPE(self.ptr());
    if (!generic_with_dict(type)) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!no_data_descriptor(type, names[i].ptr())) return false;
    return true;
}

bool own_values_are(const ItemView &objects, const ItemView &values, handle name) {
    if (objects.size() != values.size() || !PyUnicode_CheckExact(name.ptr())) return false;
    PyTypeObject *known = nullptr;  // the last class found plain: icons of a list share one
    for (std::size_t i = 0; i < objects.size(); ++i) {
        PyObject *o = objects[i].ptr();
        PyTypeObject *type = Py_TYPE(o);
        if (type != known) {
            if (!plain(type, name.ptr())) return false;
            known = type;
        }
        PyObject *dict = PyObject_GenericGetDict(o, nullptr);
        if (!dict) detail::raise();
        // the keys of an instance __dict__ compared with a str run no code
        // where they are strs; where one is not, the caller checks again
        PyObject *v = PyDict_GetItemWithError(dict, name.ptr());
        Py_DECREF(dict);  // the instance holds it, and so the value
        if (!v) {
            if (PyErr_Occurred()) detail::raise();
            return false;
        }
        if (v != values[i].ptr()) return false;
    }
    return true;
}

}  // namespace druv
