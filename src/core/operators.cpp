// Python's operators on objects, throwing on error.
#include "core/internal.hpp"

namespace druv::op {

object add(handle a, handle b) {
    return detail::checked(detail::guarded([&] { return PyNumber_Add(a.ptr(), b.ptr()); }));
}
object sub(handle a, handle b) {
    return detail::checked(detail::guarded([&] { return PyNumber_Subtract(a.ptr(), b.ptr()); }));
}
object mul(handle a, handle b) {
    return detail::checked(detail::guarded([&] { return PyNumber_Multiply(a.ptr(), b.ptr()); }));
}
object div(handle a, handle b) {
    return detail::checked(detail::guarded([&] { return PyNumber_TrueDivide(a.ptr(), b.ptr()); }));
}
object floordiv(handle a, handle b) {
    return detail::checked(detail::guarded([&] { return PyNumber_FloorDivide(a.ptr(), b.ptr()); }));
}
object trunc(handle v) {
    return detail::checked(detail::guarded([&] { return PyNumber_Long(v.ptr()); }));
}
object str(handle v) {
    return detail::checked(detail::guarded([&] { return PyObject_Str(v.ptr()); }));
}

bool compare(handle a, handle b, int how) {
    int r = detail::guarded([&] { return PyObject_RichCompareBool(a.ptr(), b.ptr(), how); });
    detail::check(r);
    return r;
}

bool truthy(handle v) {
    int r = detail::guarded([&] { return PyObject_IsTrue(v.ptr()); });
    detail::check(r);
    return r;
}

}  // namespace druv::op
