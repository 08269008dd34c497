// The toolkit's classes: real heap classes made through their metaclass.
#pragma once

#include "core/functions.hpp"

namespace druv {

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

}  // namespace druv
