// Native memory: views of exporters' buffers and fresh bytes to fill.
#include "core/internal.hpp"

namespace druv {

// Asks the exporter for a view with strides and format (PyBUF_RECORDS), writable only when asked;
// an exporter that refuses raises here.
Buffer::Buffer(handle exporter, bool writable) {
    const int flags = writable ? PyBUF_RECORDS : PyBUF_RECORDS_RO;
    detail::check(detail::guarded([&] { return PyObject_GetBuffer(exporter.ptr(), &view_, flags); }));
}

Buffer::~Buffer() {
    detail::guarded([&] { PyBuffer_Release(&view_); });
}

void *capsule_pointer(handle capsule) {
    if (!PyCapsule_CheckExact(capsule.ptr())) {
        PyErr_Format(PyExc_TypeError, "expected a capsule, not %.200s", Py_TYPE(capsule.ptr())->tp_name);
        detail::raise();
    }
    // The capsule's own name is read and passed back, so a capsule of any name yields its pointer;
    // a null name with no error set is an unnamed capsule.
    const char *name = PyCapsule_GetName(capsule.ptr());
    if (!name && PyErr_Occurred()) detail::raise();
    void *pointer = PyCapsule_GetPointer(capsule.ptr(), name);
    if (!pointer) detail::raise();
    return pointer;
}

// The new bytes object's contents are left unset, for the caller to fill through `data`.
object new_bytes(std::size_t size, unsigned char *&data) {
    if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
        PyErr_SetString(PyExc_OverflowError, "byte string is too large");
        detail::raise();
    }
    object out = detail::checked(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    data = reinterpret_cast<unsigned char *>(PyBytes_AS_STRING(out.ptr()));
    return out;
}

}  // namespace druv
