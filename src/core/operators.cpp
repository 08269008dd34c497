// Python's operators on objects, throwing on error: one function for each
// family, so that the error handling is written once.
#include "core/internal.hpp"

namespace druv::detail {

object number_op(handle a, handle b, NumberOp op) {
    return checked(guarded([&] { return op(a.ptr(), b.ptr()); }));
}

bool compare(handle a, handle b, int how) {
    int r = guarded([&] { return PyObject_RichCompareBool(a.ptr(), b.ptr(), how); });
    check(r);
    return r;
}

bool truthy(handle v) {
    int r = guarded([&] { return PyObject_IsTrue(v.ptr()); });
    check(r);
    return r;
}

}  // namespace druv::detail

namespace druv::op {

object trunc(handle v) {
    return detail::checked(detail::guarded([&] { return PyNumber_Long(v.ptr()); }));
}
object str(handle v) {
    return detail::checked(detail::guarded([&] { return PyObject_Str(v.ptr()); }));
}

}  // namespace druv::op
