// The interpreter's functions from outside its documented C API that the
// toolkit calls: each has one wrapper here, with why no documented function
// serves. No other file names a _Py function (threads.cpp defines the
// stand-in for _Py_Dealloc declared here), and none reads a layout the
// C API reference does not document (an instance's inline values, a dict's
// keys or version tag, a class's cached keys or version tag).
//
// The toolkit is built for the one Python version CI runs and tests
// (pyproject.toml's requires-python): a branch for another version would
// be built and run by no one. A new version is a reason to read this file
// again; until then the build refuses any other.
#pragma once

#include <Python.h>

#if PY_VERSION_HEX < 0x030B0000 || PY_VERSION_HEX >= 0x030C0000
#error "druv is built and tested for CPython 3.11 (requires-python in pyproject.toml)"
#endif

namespace druv::internal {

// What `type` finds for `name` along its MRO, as attribute lookup finds it,
// without calling a descriptor's __get__ (borrowed, valid while the class
// keeps it; null, with no error set, for nothing). _PyType_Lookup: the
// documented API has no lookup along the MRO that leaves descriptors
// uncalled (getattr on the class calls them), and walking tp_mro's dicts by
// hand costs a dict lookup per base where this takes the interpreter's own
// method cache.
inline PyObject *type_lookup(PyTypeObject *type, PyObject *name) { return _PyType_Lookup(type, name); }

// getattr(o, name) without making the AttributeError of an absent name
// only to drop it: 1 and a new reference in *value, 0 and null for an
// absent name, -1 with an error set. _PyObject_LookupAttr: documented from
// 3.13 on as PyObject_GetOptionalAttr.
inline int optional_attr(PyObject *o, PyObject *name, PyObject **value) { return _PyObject_LookupAttr(o, name, value); }

}  // namespace druv::internal

// _Py_Dealloc is not called but stood in for. Py_DECREF, an inline function,
// frees an object whose last reference goes with a call of _Py_Dealloc; the
// documented API offers no point where a release can be watched, and a
// thread the ending interpreter stops inside an object's teardown must not
// unwind into the destructor that let it go. Our libraries are linked with
// `--wrap=_Py_Dealloc` (CMakeLists.txt): their calls reach
// __wrap__Py_Dealloc (threads.cpp), which calls the interpreter's own as
// __real__Py_Dealloc.
extern "C" void __real__Py_Dealloc(PyObject *op);
