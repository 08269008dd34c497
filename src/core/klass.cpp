// Classes made the way a class statement makes them: resolve the bases,
// let the metaclass prepare the namespace, fill it in member order, call the
// metaclass.
#include "core/internal.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>

namespace druv {
namespace {

// Bases as `class X(*bases)` sees them after __mro_entries__.
py::tuple resolve_bases(py::tuple bases, bool &changed) {
    changed = false;
    py::list out;
    for (py::handle base : bases) {
        if (PyType_Check(base.ptr()) || !py::hasattr(base, "__mro_entries__")) {
            out.append(base);
            continue;
        }
        py::object entries = base.attr("__mro_entries__")(bases);
        if (!PyTuple_Check(entries.ptr())) throw py::type_error("__mro_entries__ must return a tuple");
        changed = true;
        for (py::handle e : entries) out.append(e);
    }
    return py::tuple(out);
}

// The most derived metaclass of the bases, as type.__new__ requires.
py::object calculate_metaclass(py::tuple bases) {
    PyTypeObject *winner = &PyType_Type;
    for (py::handle base : bases) {
        PyTypeObject *t = Py_TYPE(base.ptr());
        if (PyType_IsSubtype(winner, t)) continue;
        if (PyType_IsSubtype(t, winner)) {
            winner = t;
            continue;
        }
        throw py::type_error(
            "metaclass conflict: the metaclass of a derived class must be a (non-strict) subclass of the "
            "metaclasses of all its bases");
    }
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(winner));
}

// -- calling a class ------------------------------------------------------------
//
// Calling a class the interpreter's way packs the arguments into a tuple
// and a dict, makes the instance, looks __init__ up and unpacks them again
// for it. A class whose __init__ is one of ours and whose instances come
// from object.__new__ takes its calls here instead, through the class's
// vectorcall slot (which subclasses never inherit): the instance is made
// the same way and __init__ gets the caller's arguments as they came.
// Whatever the host changes on the class (__init__, __new__) sends the
// call back to the interpreter's own path.
PyObject *interpreter_call(PyObject *cls, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    PyObject *tuple = PyTuple_New(nargs);
    if (!tuple) return nullptr;
    for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(tuple, i, Py_NewRef(args[i]));
    PyObject *kwargs = nullptr;
    if (kwnames && PyTuple_GET_SIZE(kwnames)) {
        kwargs = PyDict_New();
        for (Py_ssize_t i = 0; kwargs && i < PyTuple_GET_SIZE(kwnames); ++i)
            if (PyDict_SetItem(kwargs, PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) Py_CLEAR(kwargs);
        if (!kwargs) {
            Py_DECREF(tuple);
            return nullptr;
        }
    }
    PyObject *r = PyType_Type.tp_call(cls, tuple, kwargs);
    Py_DECREF(tuple);
    Py_XDECREF(kwargs);
    return r;
}

PyObject *construct(PyObject *cls, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    auto *type = reinterpret_cast<PyTypeObject *>(cls);
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    PyObject *init =
        type->tp_new == PyBaseObject_Type.tp_new ? PyDict_GetItemWithError(type->tp_dict, "__init__"_n.ptr()) : nullptr;
    if (!init || Py_TYPE(init) != internal::function_type()) {
        if (PyErr_Occurred()) return nullptr;
        return interpreter_call(cls, args, nargs, kwnames);
    }
    PyObject *empty = PyTuple_New(0);
    if (!empty) return nullptr;
    PyObject *self = type->tp_new(type, empty, nullptr);
    Py_DECREF(empty);
    if (!self) return nullptr;
    Py_INCREF(init);  // the call may replace the class's __init__
    // __init__(self, *args, **kwargs): the caller's spare slot in front of
    // its arguments takes self where it offers one
    Py_ssize_t total = nargs + (kwnames ? PyTuple_GET_SIZE(kwnames) : 0);
    PyObject *r;
    if (nargsf & PY_VECTORCALL_ARGUMENTS_OFFSET) {
        PyObject **slot = const_cast<PyObject **>(args) - 1;
        PyObject *kept = *slot;
        *slot = self;
        r = PyObject_Vectorcall(init, slot, nargs + 1, kwnames);
        *slot = kept;
    } else {
        constexpr Py_ssize_t SMALL = 8;
        PyObject *small[SMALL + 1];
        PyObject **stack =
            total < SMALL ? small : static_cast<PyObject **>(PyMem_Malloc((total + 1) * sizeof(PyObject *)));
        if (!stack) {
            Py_DECREF(init);
            Py_DECREF(self);
            return PyErr_NoMemory();
        }
        stack[0] = self;
        std::copy(args, args + total, stack + 1);
        r = PyObject_Vectorcall(init, stack, nargs + 1, kwnames);
        if (stack != small) PyMem_Free(stack);
    }
    Py_DECREF(init);
    if (r != Py_None) {
        if (r) {
            PyErr_Format(PyExc_TypeError, "__init__() should return None, not '%.200s'", Py_TYPE(r)->tp_name);
            Py_DECREF(r);
        }
        Py_DECREF(self);
        return nullptr;
    }
    Py_DECREF(r);
    return self;
}

py::object build(const char *name, py::tuple orig_bases, const std::vector<Member> &members, const char *doc,
                 const std::string &qualprefix, py::handle module_name, py::dict globals) {
    std::string qualname = qualprefix.empty() ? std::string(name) : qualprefix + "." + name;
    bool changed;
    py::tuple bases = resolve_bases(orig_bases, changed);
    py::object meta = calculate_metaclass(bases);
    py::str pyname(name);

    py::object ns;
    if (py::hasattr(meta, "__prepare__")) ns = meta.attr("__prepare__")(pyname, bases);
    else ns = py::dict();
    ns["__module__"] = module_name;
    ns["__qualname__"] = py::str(qualname);
    if (doc) ns["__doc__"] = py::str(doc);

    std::vector<py::object> methods, fields;
    for (const Member &m : members) {
        if (auto *fn = std::get_if<FnDef>(&m)) {
            py::object f = internal::make_function(*fn, qualname, module_name, globals);
            methods.push_back(f);
            ns[py::str(fn->name)] = f;
        } else if (auto *p = std::get_if<PropDef>(&m)) {
            py::object getter = internal::make_function(p->getter, qualname, module_name, globals);
            methods.push_back(getter);
            ns[py::str(p->getter.name)] = py::module_::import("builtins").attr("property")(getter);
        } else if (auto *st = std::get_if<StaticDef>(&m)) {
            py::object f = internal::make_function(st->fn, qualname, module_name, globals);
            ns[py::str(st->fn.name)] = py::module_::import("builtins").attr("staticmethod")(f);
        } else if (auto *fd = std::get_if<FieldDef>(&m)) {
            // type() keeps a __dict__ of the namespace's in place of its own
            py::object f = internal::make_field(*fd, globals);
            fields.push_back(f);
            ns[py::str(fd->name)] = f;
        } else if (auto *c = std::get_if<NestedClass>(&m)) {
            ns[py::str(c->name)] = build(c->name, py::tuple(), c->members, c->doc, qualname, module_name, globals);
        }
    }
    if (changed) ns["__orig_bases__"] = orig_bases;

    py::object cls = meta(pyname, bases, ns);
    auto *type = reinterpret_cast<PyTypeObject *>(cls.ptr());
    if (Py_TYPE(cls.ptr()) == &PyType_Type && type->tp_new == PyBaseObject_Type.tp_new) type->tp_vectorcall = construct;
    // Methods learn their class, for super().
    for (auto &f : methods) internal::set_owner(f.ptr(), cls.ptr());
    for (auto &f : fields) internal::set_field_owner(f.ptr(), cls.ptr());
    return cls;
}

}  // namespace

py::object Namespace::build_class(const char *name, handle bases, std::initializer_list<Member> members,
                                  const char *doc) {
    internal::GlobalsScope scope(dict_.ptr());
    return build(name, py::tuple(py::reinterpret_borrow<object>(bases)), std::vector<Member>(members), doc, "",
                 module_name_, dict_);
}

py::object Namespace::make_class(const char *name, handle bases, std::initializer_list<Member> members,
                                 const char *doc) {
    py::object cls = build_class(name, bases, members, doc);
    dict_[name] = cls;
    return cls;
}

py::object Namespace::def(const FnDef &fn) {
    py::object f = internal::make_function(fn, "", module_name_, dict_);
    dict_[fn.name] = f;
    return f;
}

}  // namespace druv
