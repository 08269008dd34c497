// The druv runtime toolkit, as feature code sees it; feature code speaks
// nothing else.
//   - names:     "x"_n is an interned str made once per literal; "pygame"_g
//                looks a name up in the running function's module.
//   - values:    Python's operations on objects, throwing on error: attr/set,
//                call/call_method, get_item/set_item/del_item, has_attr,
//                is_instance, contains, the operators (a + b, a < b,
//                floordiv(a, b), truthy(v)); borrow(h) keeps a handle,
//                iterate(v) loops over a Python iterable, and
//                to_int/to_double/to_string/text_view give C++ values.
//   - messages:  message("…{}…", {values}) makes a text for the user from a
//                template, each value as str() (or {!r}: repr()) gives it.
//   - types:     pybind11 supplies the value types (object, handle, str,
//                int_, float_, tuple, list, dict, bytes); py::str and py::len
//                are the toolkit's own. No conversion of an object to
//                another value type (py::list(o), py::bytes(o)):
//                borrow<py::list>(o) for one known to be of that type, a call
//                of the Python type for a conversion.
//   - functions: def<&body>("name", {"self", "x", "y"_p = 0}) describes one
//                function; closure<&body>(...) makes one at run time that
//                carries captured values. Bodies are ordinary C++ functions
//                whose parameters are handles, bound by the function type.
//   - classes:   Namespace::make_class builds a real heap class through its
//                metaclass, like a class statement does.
//   - modules:   init_module runs a module body in multi-phase
//                initialisation.
// No .attr(), no pybind11 call operator or pybind11's own operators on
// objects, no raw C API: those stay inside src/core.
// This header is the precompiled one: an edit of it rebuilds every source.
// What few sources use lives in headers of its own, included where used:
// core/instances.hpp (a field's values in the instance __dict__, class
// lookups, who holds a value, sequences read in place),
// core/module_functions.hpp (a module's own functions), core/children.hpp
// (child processes).
#pragma once

#include "core/errors.hpp"
#include "core/names.hpp"
#include "core/values.hpp"
#include "core/messages.hpp"
#include "core/console.hpp"
#include "core/functions.hpp"
#include "core/classes.hpp"
#include "core/modules.hpp"
