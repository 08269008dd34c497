// A module's own functions: what an extension module defines under a name
// in its own method table, whatever a host or a test has since bound to
// that name in the module. Included only where used, outside the
// precompiled header.
#pragma once

#include "core/druv.hpp"

namespace druv {

// Whether `f` is that function (a builtin of the module, or one made from
// the same definition); false where the module has none.
DRUV_API bool is_own_function(handle module, const char *name, handle f);
// That function, made afresh and bound to the module; a null object where
// the module has none (or is no extension module).
DRUV_API object own_function(handle module, const char *name);

}  // namespace druv
