// Calling Python objects through vectorcall.
#include "core/internal.hpp"

#include <cstdint>

namespace druv {
namespace {

constexpr std::size_t MAX_ARGS = 32;

// The tuples of keyword names calls are made with, kept by the names they
// hold (the same objects: each tuple holds its names, so no address of
// one is taken by another object while it is kept). A call site names the
// same few keywords every time; a tuple made for each call is a container
// the collector counts, and a frame makes thousands of such calls. A
// direct-mapped table, touched only with the GIL held.
struct KeptNames {
    std::size_t count = 0;
    PyObject *names[8] = {};
    PyObject *tuple = nullptr;
};
constexpr std::size_t KEPT_NAME_TUPLES = 64;
KeptNames kept_names[KEPT_NAME_TUPLES];

object names_tuple(Keywords kwargs) {
    std::uintptr_t key = kwargs.size();
    for (auto &[name, value] : kwargs) key = key * 31 + (reinterpret_cast<std::uintptr_t>(name.ptr()) >> 4);
    KeptNames *k = nullptr;
    if (kwargs.size() <= 8) {
        k = &kept_names[key % KEPT_NAME_TUPLES];
        bool same = k->tuple && k->count == kwargs.size();
        std::size_t i = 0;
        for (auto it = kwargs.begin(); same && it != kwargs.end(); ++it, ++i) same = k->names[i] == it->first.ptr();
        if (same) return py::reinterpret_borrow<object>(k->tuple);
    }
    object names = py::reinterpret_steal<object>(PyTuple_New(static_cast<Py_ssize_t>(kwargs.size())));
    if (!names) detail::raise();
    Py_ssize_t i = 0;
    for (auto &[name, value] : kwargs) PyTuple_SET_ITEM(names.ptr(), i++, Py_NewRef(name.ptr()));
    if (k) {
        Py_XSETREF(k->tuple, Py_NewRef(names.ptr()));
        k->count = kwargs.size();
        i = 0;
        for (auto &[name, value] : kwargs) k->names[i++] = name.ptr();
    }
    return names;
}

// Lays out [self?] + args + keyword values, with the keyword names in a tuple.
struct Stack {
    PyObject *items[MAX_ARGS + 1];
    std::size_t n = 0, npos = 0;
    object names;
    Stack(handle self, std::initializer_list<handle> args, Keywords kwargs) {
        if (args.size() + kwargs.size() > MAX_ARGS) throw std::length_error("druv::call: too many arguments");
        if (self) items[n++] = self.ptr();
        for (handle a : args) items[n++] = a.ptr();
        npos = n;
        if (kwargs.size()) {
            names = names_tuple(kwargs);
            for (auto &[key, value] : kwargs) items[n++] = value.ptr();
        }
    }
};

}  // namespace

object call(handle f, std::initializer_list<handle> args, Keywords kwargs) {
    Stack s(handle(), args, kwargs);
    return detail::checked(detail::guarded(
        [&] { return PyObject_Vectorcall(f.ptr(), s.items, s.npos, s.names ? s.names.ptr() : nullptr); }));
}

object call_method(handle obj, handle name, std::initializer_list<handle> args, Keywords kwargs) {
    Stack s(obj, args, kwargs);
    return detail::checked(detail::guarded(
        [&] { return PyObject_VectorcallMethod(name.ptr(), s.items, s.npos, s.names ? s.names.ptr() : nullptr); }));
}

object super_call(handle self, handle name, std::initializer_list<handle> args, Keywords kwargs) {
    PyObject *cls = internal::function_owner(internal::current_function);
    PyObject *mro = Py_TYPE(self.ptr())->tp_mro;
    PyObject *found = nullptr;
    // only where the module's `super` is the builtin one, as a host may bind its own
    bool builtin = global("super"_n).ptr() == reinterpret_cast<PyObject *>(&PySuper_Type);
    if (builtin && cls && mro && PyTuple_Check(mro)) {
        Py_ssize_t n = PyTuple_GET_SIZE(mro), i = 0;
        while (i < n && PyTuple_GET_ITEM(mro, i) != cls) ++i;
        for (++i; i < n && !found; ++i) {
            PyObject *base = PyTuple_GET_ITEM(mro, i);
            PyObject *dict = reinterpret_cast<PyTypeObject *>(base)->tp_dict;
            if (!dict) break;
            found = PyDict_GetItemWithError(dict, name.ptr());
            if (!found && PyErr_Occurred()) detail::raise();
        }
    }
    if (!found || !(Py_TYPE(found) == internal::function_type() || PyFunction_Check(found)))
        return call_method(super(self), name, args, kwargs);
    object held = py::reinterpret_borrow<object>(found);  // a call may rebind the class's entry
    Stack s(self, args, kwargs);
    return detail::checked(detail::guarded(
        [&] { return PyObject_Vectorcall(held.ptr(), s.items, s.npos, s.names ? s.names.ptr() : nullptr); }));
}

object import_module(const char *name) {
    return detail::checked(detail::guarded([&] { return PyImport_ImportModule(name); }));
}

object apply(handle f, handle args, handle kwargs) {
    object positional = detail::checked(detail::guarded([&] { return PySequence_Tuple(args.ptr()); }));
    object keywords;
    if (kwargs && !kwargs.is_none()) {
        if (PyDict_CheckExact(kwargs.ptr())) {
            keywords = py::reinterpret_borrow<object>(kwargs);
        } else {
            keywords = detail::checked(PyDict_New());
            detail::check(detail::guarded([&] { return PyDict_Merge(keywords.ptr(), kwargs.ptr(), 1); }));
        }
    }
    return detail::checked(
        detail::guarded([&] { return PyObject_Call(f.ptr(), positional.ptr(), keywords ? keywords.ptr() : nullptr); }));
}

}  // namespace druv
