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

// An instance attribute whose reads, writes and deletions run C++ bodies (a
// data descriptor on the class, as a slot is), for a value the instance
// keeps in its __dict__ under the field's own name, where vars() shows it:
// the bodies read and write it with own_value and set_own_value.
//   field<&get, &set, &drop>("image")
// get(self) gives the value (raise_no_attribute for none); drop(self) is
// `del obj.name`. The bodies look module names up in the class's module.
// A field named "__dict__" stands in for the instance __dict__ itself
// (instance_dict, set_instance_dict).
using FieldGet = object (*)(handle self);
using FieldSet = void (*)(handle self, handle value);
using FieldDrop = void (*)(handle self);
struct FieldDef {
    const char *name;
    FieldGet get;
    FieldSet set;
    FieldDrop drop;
    const char *doc = nullptr;
    bool direct = false;
};
template <FieldGet Get, FieldSet Set, FieldDrop Drop>
FieldDef field(const char *name, const char *doc = nullptr) {
    return FieldDef{name, Get, Set, Drop, doc};
}
// A field whose reads give the __dict__'s value as it is, the way an
// attribute of the __dict__ reads, without running `get`; `get` runs only
// where that value is a deferred one (deferred(), core/instances.hpp), or there is
// none, and makes it. For a value read on every frame that is now and then
// made late.
template <FieldGet Get, FieldSet Set, FieldDrop Drop>
FieldDef direct_field(const char *name, const char *doc = nullptr) {
    return FieldDef{name, Get, Set, Drop, doc, true};
}

// Whether `descr` is a field whose reads run `get`: one of
// the class that defines that body, or a copy of it.
DRUV_API bool is_field_reading(handle descr, FieldGet get);
// What attr(self, name) gives, read the way a direct_field reads where the
// class finds one under `name` (and looks attributes up the generic way):
// for a value read on every frame.
DRUV_API object field_value(handle self, handle name);

struct Member;
struct NestedClass {
    const char *name;
    std::vector<Member> members;
    const char *doc = nullptr;
};
struct Member : std::variant<FnDef, PropDef, StaticDef, FieldDef, NestedClass> {
    using variant::variant;
};

}  // namespace druv
