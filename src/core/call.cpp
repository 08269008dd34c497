// Calling Python objects through vectorcall.
#include "core/internal.hpp"

namespace druv {
namespace {

constexpr std::size_t MAX_ARGS = 32;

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
            names = py::reinterpret_steal<object>(PyTuple_New(static_cast<Py_ssize_t>(kwargs.size())));
            if (!names) detail::raise();
            Py_ssize_t k = 0;
            for (auto &[key, value] : kwargs) {
                PyTuple_SET_ITEM(names.ptr(), k++, Py_NewRef(key.ptr()));
                items[n++] = value.ptr();
            }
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
