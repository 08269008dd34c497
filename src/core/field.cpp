// The field type: a data descriptor whose reads, writes and deletions run
// C++ bodies, for a value the instance keeps in its own __dict__.
#include "core/instances.hpp"
#include "core/interpreter.hpp"
#include "core/internal.hpp"

#include <structmember.h>

namespace druv {
namespace {

struct Field {
    PyObject_HEAD
    PyObject *name;     // interned str
    PyObject *doc;      // str or None
    PyObject *owner;    // the class, once it exists
    PyObject *globals;  // the module namespace the bodies look names up in
    FieldGet get;
    FieldSet set;
    FieldDrop drop;
    bool direct;  // reads the __dict__'s value as it is, unless deferred
};

// A value made later (deferred() below): it holds what making it needs.
struct Deferred {
    PyObject_HEAD
    PyObject *record;
};

int deferred_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(reinterpret_cast<Deferred *>(self)->record);
    return 0;
}

int deferred_clear(PyObject *self) {
    Py_CLEAR(reinterpret_cast<Deferred *>(self)->record);
    return 0;
}

void deferred_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    deferred_clear(self);
    PyObject_GC_Del(self);
}

PyTypeObject DeferredType = {PyVarObject_HEAD_INIT(nullptr, 0)};

PyTypeObject *deferred_type() {
    static bool ready = [] {
        DeferredType.tp_name = "druv.deferred";
        DeferredType.tp_basicsize = sizeof(Deferred);
        DeferredType.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
        DeferredType.tp_doc = "A value a field makes when it is first read.";
        DeferredType.tp_dealloc = deferred_dealloc;
        DeferredType.tp_traverse = deferred_traverse;
        DeferredType.tp_clear = deferred_clear;
        return PyType_Ready(&DeferredType) == 0;
    }();
    if (!ready) detail::raise();
    return &DeferredType;
}

// The bodies run as a function of the module does: its names in scope, the
// recursion counted, and what they throw turned into the Python exception.
template <class R, class F>
R run(Field *f, R failed, F &&body) {
    if (Py_EnterRecursiveCall(" while reading or writing an attribute")) return failed;
    internal::GlobalsScope scope(f->globals);
    R result = failed;
    try {
        result = body();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        detail::translate_current_exception();
        result = failed;
    }
    Py_LeaveRecursiveCall();
    return result;
}

// What a getset descriptor says of an object of another class.
bool applies(Field *f, PyObject *obj) {
    if (!f->owner || PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject *>(f->owner))) return true;
    PyErr_Format(PyExc_TypeError, "descriptor '%U' for '%.100s' objects doesn't apply to a '%.100s' object", f->name,
                 reinterpret_cast<PyTypeObject *>(f->owner)->tp_name, Py_TYPE(obj)->tp_name);
    return false;
}

// The value `obj`'s __dict__ holds under `name`, as it is: 1 and a new
// reference in *value; 0 where there is none or it is a deferred one (the
// field's body makes it); -1 with an error set.
int direct_value(PyObject *obj, PyObject *name, PyObject **value) {
    if (Py_TYPE(obj)->tp_dictoffset == 0) return 0;
    PyObject *dict = PyObject_GenericGetDict(obj, nullptr);
    if (!dict) return -1;
    PyObject *v = PyDict_GetItemWithError(dict, name);
    int found = v && Py_TYPE(v) != &DeferredType;
    if (found) *value = Py_NewRef(v);
    Py_DECREF(dict);
    if (!v && PyErr_Occurred()) return -1;
    return found;
}

PyObject *field_get(PyObject *self, PyObject *obj, PyObject *) {
    auto *f = reinterpret_cast<Field *>(self);
    PyObject *v = nullptr;
    if (!obj) return Py_NewRef(self);  // on the class: the descriptor, as a getset gives itself
    if (!applies(f, obj)) return nullptr;
    if (f->direct) {
        // the value as the __dict__ holds it, unless it waits to be made
        int found = direct_value(obj, f->name, &v);
        if (found) return found < 0 ? nullptr : v;
    }
    return run<PyObject *>(f, nullptr, [&] { return f->get(obj).release().ptr(); });
}

int field_set(PyObject *self, PyObject *obj, PyObject *value) {
    auto *f = reinterpret_cast<Field *>(self);
    if (!applies(f, obj)) return -1;
    return run(f, -1, [&] {
        if (value) f->set(obj, value);
        else f->drop(obj);
        return 0;
    });
}

PyObject *field_repr(PyObject *self) {
    auto *f = reinterpret_cast<Field *>(self);
    const char *owner = f->owner ? reinterpret_cast<PyTypeObject *>(f->owner)->tp_name : "?";
    return PyUnicode_FromFormat("<attribute '%U' of '%s' objects>", f->name, owner);
}

int field_traverse(PyObject *self, visitproc visit, void *arg) {
    auto *f = reinterpret_cast<Field *>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->doc);
    Py_VISIT(f->owner);
    Py_VISIT(f->globals);
    return 0;
}

int field_clear(PyObject *self) {
    auto *f = reinterpret_cast<Field *>(self);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->owner);
    Py_CLEAR(f->globals);
    return 0;
}

void field_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    field_clear(self);
    Py_CLEAR(reinterpret_cast<Field *>(self)->name);
    PyObject_GC_Del(self);
}

PyObject *get_objclass(PyObject *self, void *) {
    PyObject *owner = reinterpret_cast<Field *>(self)->owner;
    return Py_NewRef(owner ? owner : Py_None);
}

PyMemberDef field_members[] = {
    {"__name__", T_OBJECT, offsetof(Field, name), READONLY, nullptr},
    {"__doc__", T_OBJECT, offsetof(Field, doc), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef field_getset[] = {
    {"__objclass__", get_objclass, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject FieldType = {PyVarObject_HEAD_INIT(nullptr, 0)};

PyTypeObject *field_type() {
    static bool ready = [] {
        FieldType.tp_name = "druv.field";
        FieldType.tp_basicsize = sizeof(Field);
        FieldType.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
        FieldType.tp_doc = "An attribute of instances, kept in their __dict__, whose access runs C++ bodies.";
        FieldType.tp_dealloc = field_dealloc;
        FieldType.tp_traverse = field_traverse;
        FieldType.tp_clear = field_clear;
        FieldType.tp_repr = field_repr;
        FieldType.tp_descr_get = field_get;
        FieldType.tp_descr_set = field_set;
        FieldType.tp_members = field_members;
        FieldType.tp_getset = field_getset;
        return PyType_Ready(&FieldType) == 0;
    }();
    if (!ready) detail::raise();
    return &FieldType;
}

}  // namespace

namespace internal {

object make_field(const FieldDef &def, handle globals) {
    PyObject *name = intern(def.name);
    auto *f = PyObject_GC_New(Field, field_type());
    if (!f) detail::raise();
    f->name = name;
    f->doc = def.doc ? PyUnicode_FromString(def.doc) : Py_NewRef(Py_None);
    f->owner = nullptr;
    f->globals = Py_NewRef(globals.ptr());
    f->get = def.get;
    f->set = def.set;
    f->drop = def.drop;
    f->direct = def.direct;
    PyObject_GC_Track(reinterpret_cast<PyObject *>(f));
    auto out = py::reinterpret_steal<object>(reinterpret_cast<PyObject *>(f));
    if (!f->doc) detail::raise();
    return out;
}

void set_field_owner(PyObject *field, PyObject *cls) {
    if (Py_TYPE(field) != &FieldType) return;
    Py_XSETREF(reinterpret_cast<Field *>(field)->owner, Py_NewRef(cls));
}

}  // namespace internal

bool is_field_reading(handle descr, FieldGet get) {
    return descr && Py_TYPE(descr.ptr()) == &FieldType && reinterpret_cast<Field *>(descr.ptr())->get == get;
}

object field_value(handle self, handle name) {
    PyObject *obj = self.ptr();
    PyTypeObject *type = Py_TYPE(obj);
    if (type->tp_getattro == PyObject_GenericGetAttr && PyUnicode_CheckExact(name.ptr())) {
        PyObject *descr = internal::type_lookup(type, name.ptr());
        if (descr && Py_TYPE(descr) == &FieldType && reinterpret_cast<Field *>(descr)->direct) {
            auto *f = reinterpret_cast<Field *>(descr);
            if (!f->owner || PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject *>(f->owner))) {
                // the value as the __dict__ holds it, unless it waits to be made
                PyObject *v = nullptr;
                int found = direct_value(obj, f->name, &v);
                if (found < 0) detail::raise();
                if (found) return py::reinterpret_steal<object>(v);
            }
            Py_INCREF(descr);  // the read below may run code that drops it from the class
            PyObject *v = field_get(descr, obj, reinterpret_cast<PyObject *>(type));
            Py_DECREF(descr);
            return detail::checked(v);
        }
    }
    return attr(self, name);
}

object deferred(handle record) {
    auto *d = PyObject_GC_New(Deferred, deferred_type());
    if (!d) detail::raise();
    d->record = Py_NewRef(record.ptr());
    PyObject_GC_Track(reinterpret_cast<PyObject *>(d));
    return py::reinterpret_steal<object>(reinterpret_cast<PyObject *>(d));
}

namespace internal {

PyObject *record_of_deferred(PyObject *value) {
    return value && Py_TYPE(value) == &DeferredType ? reinterpret_cast<Deferred *>(value)->record : nullptr;
}

}  // namespace internal

object deferred_record(handle value) {
    if (!value || Py_TYPE(value.ptr()) != &DeferredType) return object();
    return py::reinterpret_borrow<object>(reinterpret_cast<Deferred *>(value.ptr())->record);
}

}  // namespace druv
