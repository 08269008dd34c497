// The function type: C++ bodies behind an object that calls, binds and
// introspects like a Python function.
#include "core/internal.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <structmember.h>

namespace druv {
namespace {

// Flags for the collector parameters: COLLECT_ARGS marks a "*name" parameter and COLLECT_KWARGS a
// "**name" one. Both may be set, and each is given its own slot after the npos bound parameters.
enum : int { COLLECT_ARGS = 1, COLLECT_KWARGS = 2 };
// Caps the stack arrays that build a body's argument vector. make_function refuses a definition
// with more parameters (collectors included) or more captured values, so these arrays can never
// overflow.
constexpr Py_ssize_t MAX_PARAMS = 48;
constexpr Py_ssize_t MAX_CAPTURED = 8;

// A call runs function_vectorcall, then call_body, then either a fast path or bind_and_call, then
// run_body. The vectorcall pointer lies at the offset that tp_vectorcall_offset names, which is
// how the interpreter finds it.
struct Function {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject *name;         // str
    PyObject *qualname;     // str
    PyObject *module;       // usually the plain module name
    PyObject *doc;          // str or None
    // The defaults cover the last positional parameters. A tuple longer than npos gives up its
    // leading entries: with npos 2 and defaults (a, b, c), the parameters default to b and c.
    PyObject *defaults;     // tuple or nullptr: the tuple calls really use
    PyObject *annotations;  // dict or nullptr, made on first read
    PyObject *globals;      // the module namespace
    PyObject *owner;        // class of a method, once it exists
    PyObject *dict;
    PyObject *weakrefs;
    // The parameter names carry no stars. make_function refuses a "*" parameter after a "**" one,
    // so a *args slot always comes before a **kwargs slot.
    PyObject *params;    // tuple of interned names; collectors last
    PyObject *captured;  // tuple of a closure's values, or nullptr
    Py_ssize_t npos;     // parameters bound by position or keyword
    int collect;
    // The body gets one argument array: the captured values first, then one slot per parameter.
    Body body;
};

// Makes the function the lookup context of everything its body calls.
struct Running {
    // Saves the lookup context that was current before and puts it back on destruction, so nested
    // calls and calls that throw leave the caller's module in place.
    PyObject *g, *f;
    explicit Running(Function *fn) : g(internal::current_globals), f(internal::current_function) {
        internal::current_globals = fn->globals;
        internal::current_function = reinterpret_cast<PyObject *>(fn);
    }
    ~Running() {
        internal::current_globals = g;
        internal::current_function = f;
    }
};

// Runs the body on bound arguments. What it throws becomes the Python
// exception here, once for every function, not in each body's trampoline; a
// thread exit unwinds on. Inlined: it is on every call's path.
[[gnu::always_inline]] inline PyObject *run_body(Function *f, PyObject *const *argv) {
    // Bodies return a new reference or null with a Python error set; a C++ exception becomes that
    // error here.
    try {
        return f->body(argv);
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        detail::translate_current_exception();
        return nullptr;
    }
}

// A borrowed reference into the params tuple.
PyObject *param_name(Function *f, Py_ssize_t i) { return PyTuple_GET_ITEM(f->params, i); }

// -- CPython's wording for argument errors ----------------------------------

void too_many_positional(Function *f, Py_ssize_t given) {
    // Clipped to npos, so surplus defaults cannot push the lower bound below zero. With npos 3 and
    // one default, the message reads "takes from 2 to 3 positional arguments".
    Py_ssize_t ndef = f->defaults ? std::min(PyTuple_GET_SIZE(f->defaults), f->npos) : 0;
    PyObject *sig;
    bool plural;
    if (ndef) {
        plural = true;
        sig = PyUnicode_FromFormat("from %zd to %zd", f->npos - ndef, f->npos);
    } else {
        // Without defaults the count is exact: "f() takes 1 positional argument but 2 were given".
        plural = f->npos != 1;
        sig = PyUnicode_FromFormat("%zd", f->npos);
    }
    // A failed format has already set its own error, and that error is left to report.
    if (!sig) return;
    PyErr_Format(PyExc_TypeError, "%U() takes %U positional argument%s but %zd %s given", f->qualname, sig,
                 plural ? "s" : "", given, given == 1 ? "was" : "were");
    Py_DECREF(sig);
}

// Names each required parameter below `end` whose slot is still empty, as repr() gives it, joined
// as CPython joins them: 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
void missing_arguments(Function *f, PyObject **slots, Py_ssize_t end) {
    PyObject *names = PyList_New(0);
    // Any failure below returns with the API's own error set, and no TypeError is added.
    if (!names) return;
    for (Py_ssize_t i = 0; i < end; ++i) {
        if (slots[i]) continue;
        PyObject *r = PyObject_Repr(param_name(f, i));
        if (!r || PyList_Append(names, r) < 0) {
            Py_XDECREF(r);
            Py_DECREF(names);
            return;
        }
        Py_DECREF(r);
    }
    Py_ssize_t n = PyList_GET_SIZE(names);
    PyObject *text = nullptr;
    if (n == 1) {
        text = Py_NewRef(PyList_GET_ITEM(names, 0));
    } else if (n == 2) {
        text = PyUnicode_FromFormat("%U and %U", PyList_GET_ITEM(names, 0), PyList_GET_ITEM(names, 1));
    } else {
        PyObject *head = PyList_GetSlice(names, 0, n - 1);
        PyObject *sep = PyUnicode_FromString(", ");
        PyObject *joined = head && sep ? PyUnicode_Join(sep, head) : nullptr;
        if (joined) text = PyUnicode_FromFormat("%U, and %U", joined, PyList_GET_ITEM(names, n - 1));
        Py_XDECREF(head);
        Py_XDECREF(sep);
        Py_XDECREF(joined);
    }
    if (text) {
        PyErr_Format(PyExc_TypeError, "%U() missing %zd required positional argument%s: %U", f->qualname, n,
                     n == 1 ? "" : "s", text);
        Py_DECREF(text);
    }
    Py_DECREF(names);
}

// Returns the parameter's index, -1 for a name that is no bound parameter, or -2 with an error
// set. Only the first npos names are searched, so a keyword that spells a collector's name goes to
// **kwargs or is unexpected.
Py_ssize_t find_param(Function *f, PyObject *key) {
    // Callers' keywords are nearly always the interned names themselves.
    for (Py_ssize_t j = 0; j < f->npos; ++j)
        if (param_name(f, j) == key) return j;
    for (Py_ssize_t j = 0; j < f->npos; ++j) {
        // PyUnicode_Compare also gives -1 for a failure, so only a pending error tells the two
        // apart.
        int eq = PyUnicode_Compare(param_name(f, j), key);
        if (eq == 0) return j;
        if (eq == -1 && PyErr_Occurred()) return -2;
    }
    return -1;
}

// The general binding path.
PyObject *bind_and_call(Function *f, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    // 1. positional arguments fill the leading parameters
    // 2. surplus positional arguments go to *args, or are an error
    // 3. keywords fill parameters by name, or go to **kwargs, or are an error
    // 4. the missing trailing parameters take their defaults; any other
    //    missing parameter is an error
    // 5. the body gets one slot per parameter, collectors last
    PyObject *argv[MAX_CAPTURED + MAX_PARAMS + 2];
    // Captured values lead argv and `slots` starts after them, so every index below counts
    // parameters only.
    Py_ssize_t ncaptured = f->captured ? PyTuple_GET_SIZE(f->captured) : 0;
    for (Py_ssize_t i = 0; i < ncaptured; ++i) argv[i] = PyTuple_GET_ITEM(f->captured, i);
    PyObject **slots = argv + ncaptured;
    // npos + 2 leaves room for a *args tuple and a **kwargs dict; the array has two spare entries
    // for them.
    std::fill_n(slots, f->npos + 2, nullptr);
    PyObject *varargs = nullptr, *varkw = nullptr, *result = nullptr;
    PyObject *defaults = f->defaults;
    // Held until the body returns, because the body reads default values out of this tuple as
    // borrowed references.
    Py_XINCREF(defaults);  // a body may rebind __defaults__ while it runs
    Py_ssize_t npos = f->npos;

    // Only the first npos positional arguments fill slots; the surplus is for *args or is an
    // error.
    Py_ssize_t n = nargs < npos ? nargs : npos;
    for (Py_ssize_t i = 0; i < n; ++i) slots[i] = args[i];

    if (f->collect & COLLECT_KWARGS) {
        varkw = PyDict_New();
        if (!varkw) goto done;
    }
    if (f->collect & COLLECT_ARGS) {
        // With npos 2 and nargs 5, varargs is (args[2], args[3], args[4]); with nargs at or below
        // npos it is an empty tuple.
        varargs = PyTuple_New(nargs > npos ? nargs - npos : 0);
        if (!varargs) goto done;
        for (Py_ssize_t i = npos; i < nargs; ++i) PyTuple_SET_ITEM(varargs, i - npos, Py_NewRef(args[i]));
    }

    // In a vectorcall the keyword values follow the positional ones in `args`, in kwnames order.
    if (kwnames) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject *key = PyTuple_GET_ITEM(kwnames, k);
            PyObject *value = args[nargs + k];
            Py_ssize_t j = find_param(f, key);
            if (j == -2) goto done;
            if (j < 0) {
                if (!varkw) {
                    PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%S'", f->qualname, key);
                    goto done;
                }
                if (PyDict_SetItem(varkw, key, value) < 0) goto done;
                continue;
            }
            // A slot that is already full was filled by position or by an earlier keyword of the
            // same name.
            if (slots[j]) {
                PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%S'", f->qualname, key);
                goto done;
            }
            slots[j] = value;
        }
    }

    // Checked after the keywords, so an unexpected or doubled keyword is the error reported first.
    if (nargs > npos && !varargs) {
        too_many_positional(f, nargs);
        goto done;
    }

    // With npos 3, defaults (10,) and one positional argument, first_default and required are both
    // 2. An empty slot 1 is reported as missing; an empty slot 2 takes defaults[0].
    if (nargs < npos) {
        Py_ssize_t ndef = defaults ? PyTuple_GET_SIZE(defaults) : 0;
        Py_ssize_t first_default = npos - ndef;  // may be negative: extra defaults are ignored
        Py_ssize_t required = first_default > 0 ? first_default : 0;
        // Slots below nargs were filled by position, so the search starts at nargs.
        for (Py_ssize_t i = nargs; i < required; ++i) {
            if (!slots[i]) {
                missing_arguments(f, slots, required);
                goto done;
            }
        }
        // Without defaults, required equals npos and this loop does not run, so the null tuple is
        // never indexed.
        for (Py_ssize_t i = required; i < npos; ++i)
            if (!slots[i]) slots[i] = PyTuple_GET_ITEM(defaults, i - first_default);
    }

    {
        // The collectors go straight after the bound parameters, *args first, which matches the
        // order of their names in params.
        Py_ssize_t at = npos;
        if (varargs) slots[at++] = varargs;
        if (varkw) slots[at++] = varkw;
        result = run_body(f, argv);
    }

// Each failure jumps here with an error set and a null result. The temporaries are released on
// every path.
done:
    Py_XDECREF(varargs);
    Py_XDECREF(varkw);
    Py_XDECREF(defaults);
    return result;
}

// Positional arguments only, the missing trailing ones taken from the
// defaults: the common call of a method with optional parameters.
PyObject *call_with_defaults(Function *f, PyObject *const *args, Py_ssize_t nargs) {
    // call_body sends a call here only when there are no keywords, captured values or collectors,
    // defaults are set, and nargs lies from npos minus the defaults' count up to npos - 1. With
    // npos 3, defaults (x, y) and one argument, argv is [a0, x, y].
    PyObject *defaults = f->defaults;
    Py_ssize_t first_default = f->npos - PyTuple_GET_SIZE(defaults);
    PyObject *argv[MAX_PARAMS];
    std::copy_n(args, nargs, argv);
    for (Py_ssize_t i = nargs; i < f->npos; ++i) argv[i] = PyTuple_GET_ITEM(defaults, i - first_default);
    Py_INCREF(defaults);  // a body may rebind __defaults__ while it runs
    PyObject *result = run_body(f, argv);
    Py_DECREF(defaults);
    return result;
}

// Keywords that are the parameters' own names (interned, as a call's
// keywords nearly always are) for parameters past the positional
// arguments, each once, the rest from the defaults: the common call by
// keyword. Anything else (a keyword to compare by value, a missing or
// doubled argument) goes the general way, which also words the errors.
PyObject *call_with_keywords(Function *f, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    // Reached only with nargs at most npos, and without collectors or captured values. A keyword
    // is matched by identity among the parameters after the positional ones. A miss, or a slot
    // already filled, starts over in bind_and_call from the original args, which also words the
    // error.
    PyObject *argv[MAX_PARAMS];
    Py_ssize_t npos = f->npos;
    std::copy_n(args, nargs, argv);
    std::fill(argv + nargs, argv + npos, nullptr);
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k) {
        PyObject *key = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t j = nargs;
        while (j < npos && param_name(f, j) != key) ++j;
        if (j == npos || argv[j]) return bind_and_call(f, args, nargs, kwnames);
        argv[j] = args[nargs + k];
    }
    PyObject *defaults = f->defaults;
    // Without defaults first_default is npos, so any empty slot hands the call to bind_and_call,
    // which reports the missing argument.
    Py_ssize_t first_default = npos - (defaults ? PyTuple_GET_SIZE(defaults) : 0);
    for (Py_ssize_t i = nargs; i < npos; ++i) {
        if (argv[i]) continue;
        if (i < first_default) return bind_and_call(f, args, nargs, kwnames);
        argv[i] = PyTuple_GET_ITEM(defaults, i - first_default);
    }
    Py_XINCREF(defaults);  // a body may rebind __defaults__ while it runs
    PyObject *result = run_body(f, argv);
    Py_XDECREF(defaults);
    return result;
}

// Picks the cheapest path that binds the same way bind_and_call would.
PyObject *call_body(Function *f, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
    // Covers every path below, bind_and_call included, so each body runs with this function as the
    // lookup context.
    Running running(f);
    // An empty kwnames tuple counts as no keywords, so the positional fast paths still apply.
    if (kwnames && PyTuple_GET_SIZE(kwnames) == 0) kwnames = nullptr;
    // The fast paths need an argument vector that is exactly the parameters: no captured prefix
    // and no collector slots.
    if (!f->collect && !f->captured) {
        if (kwnames) {
            if (nargs <= f->npos) return call_with_keywords(f, args, nargs, kwnames);
        } else {
            // The exact count needs no copy: the caller's array is the body's argv.
            if (nargs == f->npos) return run_body(f, args);
            if (nargs < f->npos && f->defaults && nargs >= f->npos - PyTuple_GET_SIZE(f->defaults))
                return call_with_defaults(f, args, nargs);
        }
    }
    return bind_and_call(f, args, nargs, kwnames);
}

// Functions of ours calling each other (a hook set to a method, say) never
// pass through the interpreter's own depth check: this one stops them at
// the recursion limit, as it stops Python functions, and before the native
// stack runs out, which a raised limit no longer prevents.
PyObject *function_vectorcall(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    // Checked before the depth count, since a raised recursion limit alone would let native frames
    // overflow the thread's stack.
    if (internal::stack_nearly_full()) {
        PyErr_SetString(PyExc_RecursionError,
                        "maximum recursion depth exceeded while calling a Python object (the thread's C stack "
                        "is nearly full)");
        return nullptr;
    }
    // Each entry that succeeds is matched by the Py_LeaveRecursiveCall below, whatever the body
    // returns.
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    // PyVectorcall_NARGS strips the PY_VECTORCALL_ARGUMENTS_OFFSET flag that nargsf may carry.
    PyObject *result = call_body(reinterpret_cast<Function *>(self), args, PyVectorcall_NARGS(nargsf), kwnames);
    Py_LeaveRecursiveCall();
    return result;
}

// -- object protocol ----------------------------------------------------------

int function_traverse(PyObject *self, visitproc visit, void *arg) {
    // Visits name, qualname and params as well, though clearing leaves them: binding, repr and the
    // error messages read them without null checks, and only dealloc releases them.
    auto *f = reinterpret_cast<Function *>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->defaults);
    Py_VISIT(f->annotations);
    Py_VISIT(f->globals);
    Py_VISIT(f->owner);
    Py_VISIT(f->dict);
    Py_VISIT(f->params);
    Py_VISIT(f->captured);
    return 0;
}

int function_clear(PyObject *self) {
    auto *f = reinterpret_cast<Function *>(self);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->annotations);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->owner);
    Py_CLEAR(f->dict);
    Py_CLEAR(f->module);
    Py_CLEAR(f->captured);
    return 0;
}

void function_dealloc(PyObject *self) {
    auto *f = reinterpret_cast<Function *>(self);
    PyObject_GC_UnTrack(self);
    // Weak references go before any field is cleared.
    if (f->weakrefs) PyObject_ClearWeakRefs(self);
    function_clear(self);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->params);
    PyObject_GC_Del(self);
}

// An instance gives a bound method; a read on the class, or with None as the instance, gives the
// function itself, as with staticmethod-free plain functions.
PyObject *function_descr_get(PyObject *self, PyObject *obj, PyObject *) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject *function_repr(PyObject *self) {
    return PyUnicode_FromFormat("<function %U at %p>", reinterpret_cast<Function *>(self)->qualname, self);
}

PyObject *get_name(PyObject *self, void *) { return Py_NewRef(reinterpret_cast<Function *>(self)->name); }
PyObject *get_qualname(PyObject *self, void *) { return Py_NewRef(reinterpret_cast<Function *>(self)->qualname); }

// Deletion (a null value) gets the same TypeError as a value that is not a str. The new value is
// held before the old one is released.
int set_str(PyObject *&slot, PyObject *value, const char *what) {
    if (!value || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
        return -1;
    }
    Py_SETREF(slot, Py_NewRef(value));
    return 0;
}
int set_name(PyObject *self, PyObject *v, void *) {
    return set_str(reinterpret_cast<Function *>(self)->name, v, "__name__");
}
int set_qualname(PyObject *self, PyObject *v, void *) {
    return set_str(reinterpret_cast<Function *>(self)->qualname, v, "__qualname__");
}

// A function without defaults shows None, as a Python function does.
PyObject *get_defaults(PyObject *self, void *) {
    auto *f = reinterpret_cast<Function *>(self);
    return Py_NewRef(f->defaults ? f->defaults : Py_None);
}
// None or deletion removes the defaults. A tuple of any length is taken: a longer one loses its
// leading entries in binding, and a shorter one makes more parameters required.
int set_defaults(PyObject *self, PyObject *v, void *) {
    auto *f = reinterpret_cast<Function *>(self);
    if (v == Py_None) v = nullptr;
    if (v && !PyTuple_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__defaults__ must be set to a tuple object");
        return -1;
    }
    Py_XSETREF(f->defaults, Py_XNewRef(v));
    return 0;
}

// Always None: the functions have no keyword-only parameters.
PyObject *get_kwdefaults(PyObject *, void *) { Py_RETURN_NONE; }

// Made as an empty dict on first read; setting None clears it, so the next read makes a fresh one.
PyObject *get_annotations(PyObject *self, void *) {
    auto *f = reinterpret_cast<Function *>(self);
    if (!f->annotations && !(f->annotations = PyDict_New())) return nullptr;
    return Py_NewRef(f->annotations);
}
int set_annotations(PyObject *self, PyObject *v, void *) {
    auto *f = reinterpret_cast<Function *>(self);
    if (v == Py_None) v = nullptr;
    if (v && !PyDict_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XSETREF(f->annotations, Py_XNewRef(v));
    return 0;
}

PyObject *get_globals(PyObject *self, void *) { return Py_NewRef(reinterpret_cast<Function *>(self)->globals); }

// inspect.signature() reads this; built from the defaults in use.
PyObject *get_signature(PyObject *self, void *) {
    auto *f = reinterpret_cast<Function *>(self);
    try {
        py::object inspect = py::module_::import("inspect");
        py::object parameter = inspect.attr("Parameter");
        Py_ssize_t ndef = f->defaults ? PyTuple_GET_SIZE(f->defaults) : 0;
        Py_ssize_t total = PyTuple_GET_SIZE(f->params);
        py::list params;
        for (Py_ssize_t i = 0; i < total; ++i) {
            py::handle name = param_name(f, i);
            if (i < f->npos) {
                Py_ssize_t d = i - (f->npos - ndef);
                py::object kind = parameter.attr("POSITIONAL_OR_KEYWORD");
                if (d >= 0)
                    params.append(
                        parameter(name, kind, py::arg("default") = py::handle(PyTuple_GET_ITEM(f->defaults, d))));
                else params.append(parameter(name, kind));
            } else {
                bool kw = (f->collect & COLLECT_KWARGS) && i == total - 1;
                params.append(parameter(name, parameter.attr(kw ? "VAR_KEYWORD" : "VAR_POSITIONAL")));
            }
        }
        return inspect.attr("Signature")(params).release().ptr();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        detail::translate_current_exception();
        return nullptr;
    }
}

// Functions pickle by reference, like Python's own.
PyObject *function_reduce(PyObject *self, PyObject *) {
    // A str from __reduce__ tells pickle to find the object by that name in __module__.
    return Py_NewRef(reinterpret_cast<Function *>(self)->qualname);
}

PyGetSetDef function_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__defaults__", get_defaults, set_defaults, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// __module__ and __doc__ are writable. The offsets are shown read-only, as CPython's own types
// show them.
PyMemberDef function_members[] = {
    {"__module__", T_OBJECT, offsetof(Function, module), 0, nullptr},
    {"__doc__", T_OBJECT, offsetof(Function, doc), 0, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Function, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(Function, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(Function, weakrefs), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject FunctionType = {PyVarObject_HEAD_INIT(nullptr, 0)};

}  // namespace

namespace internal {

// Readies the type once, on first use. METHOD_DESCRIPTOR lets the interpreter call a method found
// on a class without making a bound method, and tp_call routes plain calls through the same
// vectorcall.
PyTypeObject *function_type() {
    static bool ready = [] {
        FunctionType.tp_name = "druv.function";
        FunctionType.tp_basicsize = sizeof(Function);
        FunctionType.tp_flags =
            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR;
        FunctionType.tp_doc = "A function of the druv modules, with a body in C++.";
        FunctionType.tp_dealloc = function_dealloc;
        FunctionType.tp_traverse = function_traverse;
        FunctionType.tp_clear = function_clear;
        FunctionType.tp_repr = function_repr;
        FunctionType.tp_call = PyVectorcall_Call;
        FunctionType.tp_vectorcall_offset = offsetof(Function, vectorcall);
        FunctionType.tp_descr_get = function_descr_get;
        FunctionType.tp_getset = function_getset;
        FunctionType.tp_members = function_members;
        FunctionType.tp_methods = function_methods;
        FunctionType.tp_dictoffset = offsetof(Function, dict);
        FunctionType.tp_weaklistoffset = offsetof(Function, weakrefs);
        return PyType_Ready(&FunctionType) == 0;
    }();
    if (!ready) detail::raise();
    return &FunctionType;
}

// Objects of any other type are left as they are; a second call replaces the earlier owner.
void set_owner(PyObject *function, PyObject *cls) {
    if (Py_TYPE(function) != &FunctionType) return;
    Py_XSETREF(reinterpret_cast<Function *>(function)->owner, Py_NewRef(cls));
}

// A borrowed reference; null for anything that is not one of these functions, or for a function
// that has no owner yet.
PyObject *function_owner(PyObject *function) {
    if (!function || Py_TYPE(function) != &FunctionType) return nullptr;
    return reinterpret_cast<Function *>(function)->owner;
}

}  // namespace internal

namespace internal {

PyObject *function_module(PyObject *function) {
    if (!function || Py_TYPE(function) != &FunctionType) return nullptr;
    return reinterpret_cast<Function *>(function)->module;
}

PyObject *function_qualname(PyObject *function) {
    if (!function || Py_TYPE(function) != &FunctionType) return nullptr;
    return reinterpret_cast<Function *>(function)->qualname;
}

// Checks the parameter list before allocating. {"self", "x", "y"_p = 0} gives npos 3 and defaults
// (0,), and "*rest" sets COLLECT_ARGS under the name "rest". A plain parameter after a collector,
// a "*" after a collector, a second "**", or a required parameter after a default is refused with
// std::logic_error.
object make_function(const FnDef &def, std::string_view qualprefix, handle module_name, handle globals,
                     handle captured) {
    PyTypeObject *type = function_type();
    std::string qual = qualprefix.empty() ? std::string(def.name) : std::string(qualprefix) + "." + def.name;
    auto refuse = [&](const std::string &why) { throw std::logic_error(qual + ": " + why); };

    // Parameters: interned names, collectors marked by their stars.
    Py_ssize_t npos = 0;
    int collect = 0;
    py::tuple params(def.params.size());
    std::vector<object> defaults;
    for (std::size_t i = 0; i < def.params.size(); ++i) {
        std::string_view n = def.params[i].name;
        // rfind(prefix, 0) == 0 tests for a leading prefix. "**" is tested first, because it also
        // begins with "*".
        int star = n.rfind("**", 0) == 0 ? 2 : n.rfind("*", 0) == 0 ? 1 : 0;
        if (star == 2 && (collect & COLLECT_KWARGS)) refuse("two ** parameters");
        if (star == 1 && (collect & (COLLECT_ARGS | COLLECT_KWARGS))) refuse("* parameter after a collector");
        if (!star && collect) refuse("parameter after a collector");
        collect |= star == 2 ? COLLECT_KWARGS : star == 1 ? COLLECT_ARGS : 0;
        n.remove_prefix(star);
        params[i] = py::reinterpret_steal<object>(intern(std::string(n).c_str()));
        if (star) continue;
        ++npos;
        if (def.params[i].value) {
            defaults.push_back(def.params[i].value);
        } else if (!defaults.empty()) {
            refuse("required parameter after a default");
        }
    }
    std::size_t ncaptured = captured ? static_cast<std::size_t>(PyTuple_GET_SIZE(captured.ptr())) : 0;
    // The body's arity counts every argv entry, so it must equal the captured values plus all the
    // parameters, collectors included.
    if (def.arity != ncaptured + def.params.size()) {
        std::string counted = std::to_string(def.params.size()) + " parameters";
        if (ncaptured) counted += " and " + std::to_string(ncaptured) + " captured values";
        refuse("the body takes " + std::to_string(def.arity) + " arguments for " + counted);
    }
    if (def.params.size() > static_cast<std::size_t>(MAX_PARAMS)) refuse("too many parameters");
    if (ncaptured > static_cast<std::size_t>(MAX_CAPTURED)) refuse("too many captured values");

    // Every pointer field is set before GC tracking, so traverse never reads an unset field.
    auto *f = PyObject_GC_New(Function, type);
    if (!f) detail::raise();
    f->vectorcall = function_vectorcall;
    f->name = intern(def.name);
    f->qualname = PyUnicode_FromStringAndSize(qual.data(), static_cast<Py_ssize_t>(qual.size()));
    f->module = Py_NewRef(module_name.ptr());
    f->doc = def.doc ? PyUnicode_FromString(def.doc) : Py_NewRef(Py_None);
    f->defaults = nullptr;
    f->annotations = nullptr;
    f->globals = Py_NewRef(globals.ptr());
    f->owner = nullptr;
    f->dict = nullptr;
    f->weakrefs = nullptr;
    f->params = params.release().ptr();
    f->captured = ncaptured ? Py_NewRef(captured.ptr()) : nullptr;
    f->npos = npos;
    f->collect = collect;
    f->body = def.body;
    if (!defaults.empty()) {
        f->defaults = PyTuple_New(static_cast<Py_ssize_t>(defaults.size()));
        for (std::size_t i = 0; f->defaults && i < defaults.size(); ++i)
            PyTuple_SET_ITEM(f->defaults, i, defaults[i].inc_ref().ptr());
    }
    PyObject_GC_Track(reinterpret_cast<PyObject *>(f));
    // `out` owns the object before the failure checks, so a raise here frees it through dealloc,
    // whose clears accept null fields.
    auto out = py::reinterpret_steal<object>(reinterpret_cast<PyObject *>(f));
    if (!f->qualname || !f->doc || (!defaults.empty() && !f->defaults)) detail::raise();
    return out;
}

}  // namespace internal

namespace detail {

FnDef make_def(const char *name, std::initializer_list<Param> params, Body body, std::size_t arity, const char *doc) {
    return FnDef{name, std::vector<Param>(params), body, arity, doc};
}

// Identifies a function by its exact type and the body it runs.
bool runs_body(handle f, Body body) {
    return Py_TYPE(f.ptr()) == &FunctionType && reinterpret_cast<Function *>(f.ptr())->body == body;
}

// Takes the module and globals of the running function, and a qualname such as
// "outer.<locals>.name". The captured values become the tuple placed ahead of the parameters in
// each call's argv.
object make_closure(const FnDef &def, std::initializer_list<handle> captured) {
    PyObject *running = internal::current_function;
    if (!running) throw std::logic_error(std::string(def.name) + ": a closure is made while a function runs");
    std::string prefix = py::str(internal::function_qualname(running)).cast<std::string>() + ".<locals>";
    return internal::make_function(def, prefix, internal::function_module(running), internal::current_globals,
                                   tuple_of(captured));
}

}  // namespace detail

}  // namespace druv
