// The toolkit's module namespaces and bodies (multi-phase initialisation).
#pragma once

#include "core/classes.hpp"

namespace druv {

// Marks a function that fills a module namespace (registers a class, say):
// it runs once, at import, so it is compiled for size, which also compiles
// faster than the default.
#define DRUV_ONCE [[gnu::cold]]

// A module namespace as its body fills it.
class DRUV_API Namespace {
public:
    Namespace(py::dict dict, const char *module_name);

    py::dict dict() const { return dict_; }
    py::str module_name() const { return module_name_; }

    // A name as the body sees it now: the namespace, then builtins.
    object get(const char *name) const;
    void set(const char *name, handle value);

    // `import a.b` (binds "a")
    void import(const char *module);
    // `from <module> import n1, n2 as m2` at the given relative level
    void from_import(const char *module, std::initializer_list<const char *> names, int level = 0);
    // `from <module> import *` at the given relative level
    void star_import(const char *module, int level = 0);

    object def(const FnDef &fn);
    // A class built the way a class statement builds it; bound under `name`.
    // `bases` is a tuple, or any iterable of classes.
    object make_class(const char *name, handle bases, std::initializer_list<Member> members, const char *doc = nullptr);
    // The same class, bound nowhere (a helper class the module keeps to itself).
    object build_class(const char *name, handle bases, std::initializer_list<Member> members,
                       const char *doc = nullptr);

private:
    py::dict dict_;
    py::str module_name_;
};

// The module object of an extension module with multi-phase initialisation
// (what PyInit_<name> returns). The module refuses other interpreters and a
// second module object, registers itself under its plain name and runs
// `body` once.
DRUV_API PyObject *init_module(const char *plain_name, void (*body)(Namespace &));

}  // namespace druv
