// The toolkit's functions: one record per function, made into the Python
// callable type that binds as a method.
#pragma once

#include "core/console.hpp"

namespace druv {

// Receives the bound arguments: captured values first, then one per
// parameter in declaration order, borrowed; a collected *args is a tuple and
// **kwargs a dict. Returns a new reference, or throws: the function type
// turns what a body throws into the Python exception, in one place.
using Body = PyObject *(*)(PyObject *const *argv);

struct Param {
    const char *name;
    object value;  // the default; null when the parameter is required
    Param(const char *n) : name(n) {}
    template <class T>
    Param operator=(T &&v) {
        Param p(name);
        if constexpr (std::is_base_of_v<handle, std::decay_t<T>>) p.value = py::reinterpret_borrow<object>(v);
        else p.value = to_python(v);
        return p;
    }
};
inline Param operator""_p(const char *s, std::size_t) { return Param(s); }

struct FnDef {
    const char *name;
    std::vector<Param> params;  // "*args" / "**kwargs" mark collectors
    Body body;
    std::size_t arity;  // arguments the body takes
    const char *doc = nullptr;
};

namespace detail {
template <class T>
struct fn_traits;
template <class R, class... A>
struct fn_traits<R (*)(A...)> {
    using ret = R;
    using args = std::tuple<A...>;
    static constexpr std::size_t arity = sizeof...(A);
};

template <class T>
inline T arg(PyObject *o) {
    if constexpr (std::is_same_v<T, handle>) {
        return handle(o);
    } else if constexpr (std::is_base_of_v<object, T>) {
        return py::reinterpret_borrow<T>(o);
    } else if constexpr (std::is_same_v<T, bool>) {
        return op::truthy(o);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(to_int(o));
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(to_double(o));
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        return text_view(o);  // the argument's own bytes, alive for the call
    } else {
        return T(to_string(o));
    }
}

template <auto F, std::size_t... I>
inline PyObject *invoke(PyObject *const *a, std::index_sequence<I...>) {
    using T = fn_traits<decltype(F)>;
    using R = typename T::ret;
    if constexpr (std::is_void_v<R>) {
        F(arg<std::tuple_element_t<I, typename T::args>>(a[I])...);
        return Py_NewRef(Py_None);
    } else if constexpr (std::is_base_of_v<handle, R>) {
        R r = F(arg<std::tuple_element_t<I, typename T::args>>(a[I])...);
        if (!r) return Py_NewRef(Py_None);
        if constexpr (std::is_base_of_v<object, R>) return r.release().ptr();
        else return r.inc_ref().ptr();
    } else {
        return to_python(F(arg<std::tuple_element_t<I, typename T::args>>(a[I])...)).release().ptr();
    }
}

template <auto F>
PyObject *trampoline(PyObject *const *a) {
    return invoke<F>(a, std::make_index_sequence<fn_traits<decltype(F)>::arity>{});
}

// The definition record, made out of line: one call per def, not a vector
// built at every registration.
DRUV_API FnDef make_def(const char *name, std::initializer_list<Param> params, Body body, std::size_t arity,
                        const char *doc);
DRUV_API object make_closure(const FnDef &def, std::initializer_list<handle> captured);
// Whether `f` is a function of ours whose body is `body`.
DRUV_API bool runs_body(handle f, Body body);
}  // namespace detail

// Whether `f` is a function of ours that runs `F` (whatever name a host has
// bound it to): what it gives follows from its arguments as F's does.
template <auto F>
inline bool runs(handle f) {
    return detail::runs_body(f, &detail::trampoline<F>);
}

// def<&body>("name", {"self", "x", "y"_p = 0}, "doc")
template <auto F>
inline FnDef def(const char *name, std::initializer_list<Param> params, const char *doc = nullptr) {
    return detail::make_def(name, params, &detail::trampoline<F>, detail::fn_traits<decltype(F)>::arity, doc);
}

// A function made while a function of ours runs, for Python to call back
// (a thread target, a hook set on an object, a toolkit callback). It belongs
// to the running function's module: module names in its body resolve there,
// on whatever thread calls it. The captured values come first in the body's
// arguments: closure<&on_kill>("kill", {}, {picker, button}) is called as
// kill() and runs on_kill(picker, button).
template <auto F>
object closure(const char *name, std::initializer_list<Param> params, std::initializer_list<handle> captured = {}) {
    return detail::make_closure(def<F>(name, params), captured);
}

// Members handed on, for wrappers around an object they hold:
//   prop<&field<"event", "unicode">>("编码") reads self.event.unicode;
//   def<forward<"clip", "set_text", 1>>("设置文本", {"self", "文本"}) calls
//   self.clip.set_text(文本) and returns its result.
template <fixed_string Member, fixed_string Field>
object field(handle self) {
    return attr(attr(self, name<Member>()), name<Field>());
}

namespace detail {
template <std::size_t>
using handle_at = handle;
template <fixed_string Member, fixed_string Method, class Indices>
struct forwarder;
template <fixed_string Member, fixed_string Method, std::size_t... I>
struct forwarder<Member, Method, std::index_sequence<I...>> {
    static object run(handle self, handle_at<I>... args) {
        return call_method(attr(self, name<Member>()), name<Method>(), {args...});
    }
};
}  // namespace detail
template <fixed_string Member, fixed_string Method, std::size_t Arguments = 0>
inline constexpr auto forward = &detail::forwarder<Member, Method, std::make_index_sequence<Arguments>>::run;

}  // namespace druv
