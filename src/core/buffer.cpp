// Native memory: views of exporters' buffers and fresh bytes to fill.
#include "core/internal.hpp"

namespace druv {

Buffer::Buffer(handle exporter) {
    detail::check(detail::guarded([&] { return PyObject_GetBuffer(exporter.ptr(), &view_, PyBUF_RECORDS_RO); }));
}

Buffer::~Buffer() { PyBuffer_Release(&view_); }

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
