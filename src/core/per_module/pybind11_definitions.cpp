// Compiled into each extension module, not into the toolkit library.
//
// The toolkit's header gives feature code pybind11's value types only, not
// pybind11.h or its casters: pybind11.h defines error_already_set's what()
// inline, which makes every source that includes it emit the type's vtable
// and, through it, most of pybind11's function and class machinery (about
// 3.5 s of code generation per file, whatever the file holds). Feature code
// still catches error_already_set, and pybind11's value types name a few
// things only pybind11.h or its class support define; this source emits
// them once per module, as hidden definitions the module's sources link to.
// A pybind11 release that needs more of them fails at link time, naming them.
// A feature source that includes pybind11.h or cast.h compiles
// error_already_set's construction itself and still links:
// tools/check-objects, run by CI, names it.
#include <pybind11/pybind11.h>

namespace {

// Never used: naming these here makes the compiler emit them. Addresses,
// not calls, so that no copy is inlined away.
[[gnu::used]] std::string (*const type_name)(PyTypeObject *) = &pybind11::detail::get_fully_qualified_tp_name;
[[gnu::used]] void throw_error() {
    throw pybind11::error_already_set();  // its constructor, vtable, type info and error deleter
}

}  // namespace
