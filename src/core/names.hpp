// The toolkit's names: interned str literals ("x"_n) and the lookup of a
// module-level name in the running function's module ("x"_g).
#pragma once

#include "core/errors.hpp"

namespace druv {

template <std::size_t N>
struct fixed_string {
    char s[N]{};
    constexpr fixed_string(const char (&v)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = v[i];
    }
};

// An interned str that lives for the rest of the process.
DRUV_API PyObject *intern(const char *s);

namespace detail {
// One slot per literal, filled on first use (out of line, so that a use
// costs a load and a test, not the code of a guarded static).
template <fixed_string S>
inline std::atomic<PyObject *> interned{nullptr};
DRUV_API PyObject *intern_into(std::atomic<PyObject *> &slot, const char *s);
}  // namespace detail

template <fixed_string S>
inline handle name() {
    PyObject *o = detail::interned<S>.load(std::memory_order_acquire);
    if (!o) [[unlikely]]
        o = detail::intern_into(detail::interned<S>, S.s);
    return o;
}

// Looks `key` up in the namespace of the function that is running (or of the
// module body being executed), then among the builtins; NameError otherwise.
// Always done at call time, so a host or a test can rebind module names.
DRUV_API object global(handle key);
// `global key; key = value` in the running function's module namespace, for
// module state that a function rebinds (a bound the module exposes, say).
DRUV_API void set_global(handle key, handle value);
// builtins.super(<class of the running method>, self)
DRUV_API object super(handle self);

namespace literals {
template <fixed_string S>
inline handle operator""_n() {
    return name<S>();
}
template <fixed_string S>
inline object operator""_g() {
    return global(name<S>());
}
}  // namespace literals
using namespace literals;

}  // namespace druv
