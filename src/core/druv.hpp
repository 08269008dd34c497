// The druv runtime toolkit: what feature code needs to build Python functions,
// classes and module bodies in C++.
//
//   - names:     "x"_n is an interned str made once per literal;
//                "pygame"_g looks a name up in the running function's module.
//   - functions: def<&body>("name", {"self", "x", "y"_p = 0}) describes one
//                function; bodies are ordinary C++ functions whose parameters
//                are py::handle / py::object (and py::tuple / py::dict for
//                collected *args / **kwargs), bound by the function type.
//   - classes:   Namespace::make_class builds a real heap class through its
//                metaclass, like a class statement does.
//   - modules:   ModuleDef runs the create/execute steps of multi-phase
//                initialisation around a body function.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#define DRUV_API __attribute__((visibility("default")))

namespace py = pybind11;

namespace druv {

// ---------------------------------------------------------------------------
// Interned names and module-namespace lookup

template <std::size_t N>
struct fixed_string {
    char s[N]{};
    constexpr fixed_string(const char (&v)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = v[i];
    }
};

// An interned str that lives for the rest of the process.
DRUV_API PyObject *intern(const char *s);

template <fixed_string S>
inline py::handle name() {
    static PyObject *const o = intern(S.s);
    return o;
}

// Looks `key` up in the namespace of the function that is running (or of the
// module body being executed), then among the builtins; NameError otherwise.
// Always done at call time, so a host or a test can rebind module names.
DRUV_API py::object global(py::handle key);
// `global key; key = value` in the running function's module namespace, for
// module state that a function rebinds (a bound the module exposes, say).
DRUV_API void set_global(py::handle key, py::handle value);
// builtins.super(<class of the running method>, self)
DRUV_API py::object super(py::handle self);

namespace literals {
template <fixed_string S>
inline py::handle operator""_n() { return name<S>(); }
template <fixed_string S>
inline py::object operator""_g() { return global(name<S>()); }
}  // namespace literals
using namespace literals;

// ---------------------------------------------------------------------------
// Failure reports and console output (through Python's sys.stdout/stderr, so
// hosts and tests can capture them)

// print(text)
DRUV_API void print(py::handle text);
DRUV_API void print(std::string_view text);
// One line: the label (it carries its own colon) followed by str(error).
DRUV_API void report(std::string_view label, py::handle error);
// The current exception's stack trace on sys.stderr.
DRUV_API void print_trace(const py::error_already_set &e);

namespace detail {
DRUV_API void translate_current_exception();
}

// with cm as value: body(value) -- __exit__ sees any exception, and may
// swallow it (the result is then a default-constructed value).
template <class F>
decltype(auto) with(py::handle cm, F &&body) {
    py::object type = py::reinterpret_borrow<py::object>(py::type::handle_of(cm));
    py::object exit = type.attr("__exit__");
    py::object value = type.attr("__enter__")(cm);
    using R = decltype(body(value));
    auto failed = [&] {
        detail::translate_current_exception();
        py::error_already_set e;
        // An error raised from C has no traceback object yet: None, not null.
        auto or_none = [](const py::object &o) -> py::object { return o ? o : py::none(); };
        if (!py::bool_(exit(cm, or_none(e.type()), or_none(e.value()), or_none(e.trace())))) throw e;
    };
    if constexpr (std::is_void_v<R>) {
        try {
            body(value);
        } catch (...) {
            failed();
            return;
        }
        exit(cm, py::none(), py::none(), py::none());
    } else {
        R r{};
        try {
            r = body(value);
        } catch (...) {
            failed();
            return r;
        }
        exit(cm, py::none(), py::none(), py::none());
        return r;
    }
}

// ---------------------------------------------------------------------------
// Values

// float(v), for numbers of any kind
inline double to_double(py::handle v) {
    double d = PyFloat_AsDouble(v.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
}

// Python's operators on objects, throwing on error.
namespace op {
inline py::object checked(PyObject *r) {
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}
inline py::object get(py::handle o, py::handle name) { return checked(PyObject_GetAttr(o.ptr(), name.ptr())); }
inline void set(py::handle o, py::handle name, py::handle v) {
    if (PyObject_SetAttr(o.ptr(), name.ptr(), v.ptr()) < 0) throw py::error_already_set();
}
inline py::object add(py::handle a, py::handle b) { return checked(PyNumber_Add(a.ptr(), b.ptr())); }
inline py::object sub(py::handle a, py::handle b) { return checked(PyNumber_Subtract(a.ptr(), b.ptr())); }
inline py::object mul(py::handle a, py::handle b) { return checked(PyNumber_Multiply(a.ptr(), b.ptr())); }
inline py::object div(py::handle a, py::handle b) { return checked(PyNumber_TrueDivide(a.ptr(), b.ptr())); }
// a // b: floors, and stays a float for float operands
inline py::object floordiv(py::handle a, py::handle b) { return checked(PyNumber_FloorDivide(a.ptr(), b.ptr())); }
// int(v): truncates toward zero
inline py::object trunc(py::handle v) { return checked(PyNumber_Long(v.ptr())); }
inline bool compare(py::handle a, py::handle b, int how) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), how);
    if (r < 0) throw py::error_already_set();
    return r;
}
inline bool lt(py::handle a, py::handle b) { return compare(a, b, Py_LT); }
inline bool le(py::handle a, py::handle b) { return compare(a, b, Py_LE); }
inline bool eq(py::handle a, py::handle b) { return compare(a, b, Py_EQ); }
inline bool truthy(py::handle v) {
    int r = PyObject_IsTrue(v.ptr());
    if (r < 0) throw py::error_already_set();
    return r;
}
}  // namespace op

// Shorthands the feature code uses throughout.
using py::handle;
using py::object;
inline constexpr auto attr = op::get;
inline constexpr auto set = op::set;

// f(*args, **kwargs) through vectorcall; keyword names are str handles,
// best interned ("x"_n).
using Keywords = std::initializer_list<std::pair<py::handle, py::handle>>;
DRUV_API py::object call(py::handle f, std::initializer_list<py::handle> args, Keywords kwargs = {});
// obj.name(*args, **kwargs) without making a bound method on the way.
DRUV_API py::object call_method(py::handle obj, py::handle name, std::initializer_list<py::handle> args = {},
                                Keywords kwargs = {});

// a, b, ... = seq, with the interpreter's errors for the wrong count
DRUV_API std::vector<py::object> unpack(py::handle seq, std::size_t n);

// Writes a file through `write(temporary_path)` and then renames it into
// place, so a failed write never leaves a truncated file at `path`. The
// temporary file keeps the final name's suffix (writers that pick the format
// from it still do).
DRUV_API void write_atomically(py::handle path, const std::function<void(py::handle)> &write);

// ---------------------------------------------------------------------------
// Functions

// Receives the bound arguments: one per parameter, in declaration order,
// borrowed; a collected *args is a tuple and **kwargs a dict.
using Body = PyObject *(*)(PyObject *const *argv);

struct Param {
    const char *name;
    py::object value;  // the default; null when the parameter is required
    Param(const char *n) : name(n) {}
    template <class T>
    Param operator=(T &&v) {
        Param p(name);
        if constexpr (std::is_base_of_v<py::handle, std::decay_t<T>>)
            p.value = py::reinterpret_borrow<py::object>(v);
        else
            p.value = py::cast(std::forward<T>(v));
        return p;
    }
};
inline Param operator""_p(const char *s, std::size_t) { return Param(s); }

struct FnDef {
    const char *name;
    std::vector<Param> params;  // "*args" / "**kwargs" mark collectors
    Body body;
    std::size_t arity;          // parameters the body takes
    const char *doc = nullptr;
};

namespace detail {
template <class T> struct fn_traits;
template <class R, class... A>
struct fn_traits<R (*)(A...)> {
    using ret = R;
    using args = std::tuple<A...>;
    static constexpr std::size_t arity = sizeof...(A);
};

template <class T>
inline T arg(PyObject *o) {
    if constexpr (std::is_same_v<T, py::handle>) {
        return py::handle(o);
    } else if constexpr (std::is_same_v<T, py::object>) {
        return py::reinterpret_borrow<py::object>(o);
    } else if constexpr (std::is_base_of_v<py::object, T>) {
        return py::reinterpret_borrow<T>(o);
    } else {
        return py::cast<T>(py::handle(o));
    }
}

template <auto F, std::size_t... I>
inline PyObject *invoke(PyObject *const *a, std::index_sequence<I...>) {
    using T = fn_traits<decltype(F)>;
    using R = typename T::ret;
    if constexpr (std::is_void_v<R>) {
        F(arg<std::tuple_element_t<I, typename T::args>>(a[I])...);
        Py_RETURN_NONE;
    } else if constexpr (std::is_base_of_v<py::handle, R>) {
        R r = F(arg<std::tuple_element_t<I, typename T::args>>(a[I])...);
        if (!r) Py_RETURN_NONE;
        if constexpr (std::is_base_of_v<py::object, R>) return r.release().ptr();
        else return r.inc_ref().ptr();
    } else {
        return py::cast(F(arg<std::tuple_element_t<I, typename T::args>>(a[I])...)).release().ptr();
    }
}

template <auto F>
PyObject *trampoline(PyObject *const *a) {
    try {
        return invoke<F>(a, std::make_index_sequence<fn_traits<decltype(F)>::arity>{});
    } catch (...) {
        translate_current_exception();
        return nullptr;
    }
}
}  // namespace detail

// def<&body>("name", {"self", "x", "y"_p = 0}, "doc")
template <auto F>
FnDef def(const char *name, std::initializer_list<Param> params, const char *doc = nullptr) {
    return FnDef{name, std::vector<Param>(params), &detail::trampoline<F>,
                 detail::fn_traits<decltype(F)>::arity, doc};
}

// A function object made from a definition. `qualprefix` is the owning
// class's qualified name ("" for module-level functions).
DRUV_API py::object make_function(const FnDef &def, std::string_view qualprefix,
                                  py::handle module_name, py::dict globals);

// ---------------------------------------------------------------------------
// Classes

struct PropDef {
    FnDef getter;
};
template <auto F>
PropDef prop(const char *name, const char *doc = nullptr) {
    return PropDef{def<F>(name, {"self"}, doc)};
}

// A function that binds to neither instance nor class (staticmethod).
struct StaticDef {
    FnDef fn;
};
template <auto F>
StaticDef static_def(const char *name, std::initializer_list<Param> params, const char *doc = nullptr) {
    return StaticDef{def<F>(name, params, doc)};
}

struct Member;
struct NestedClass {
    const char *name;
    std::vector<Member> members;
    const char *doc = nullptr;
};
struct Member : std::variant<FnDef, PropDef, StaticDef, NestedClass> {
    using variant::variant;
};

// ---------------------------------------------------------------------------
// Module namespaces and bodies

class DRUV_API Namespace {
public:
    Namespace(py::dict dict, const char *module_name);

    py::dict dict() const { return dict_; }
    py::str module_name() const { return module_name_; }

    // A name as the body sees it now: the namespace, then builtins.
    py::object get(const char *name) const;
    void set(const char *name, py::handle value);

    // `import a.b` (binds "a")
    void import(const char *module);
    // `from <module> import n1, n2 as m2` at the given relative level
    void from_import(const char *module, std::initializer_list<const char *> names, int level = 0);
    // `from <module> import *` at the given relative level
    void star_import(const char *module, int level = 0);

    py::object def(const FnDef &fn);
    // A class built the way a class statement builds it; bound under `name`.
    py::object make_class(const char *name, py::tuple bases, std::initializer_list<Member> members,
                          const char *doc = nullptr);

private:
    py::dict dict_;
    py::str module_name_;
};

// One extension module with multi-phase initialisation. The module refuses a
// second interpreter and a second module object, registers itself under its
// plain name, and runs `body` once.
struct ModuleDef {
    PyModuleDef def;
    PyModuleDef_Slot slots[3];
    const char *plain_name;
    void (*body)(Namespace &);
    std::int64_t interpreter = -1;
    PyObject *held = nullptr;
};
DRUV_API PyObject *init_module(ModuleDef &m);

// Sets the module-namespace lookup context for code running outside a function
// of ours (module bodies), restoring the previous one on exit.
class DRUV_API GlobalsScope {
public:
    explicit GlobalsScope(PyObject *globals);
    ~GlobalsScope();
    GlobalsScope(const GlobalsScope &) = delete;
    GlobalsScope &operator=(const GlobalsScope &) = delete;

private:
    PyObject *saved_globals_;
    PyObject *saved_function_;
};

}  // namespace druv
