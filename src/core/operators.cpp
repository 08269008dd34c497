// Python's operators on objects, throwing on error: one function for each
// family, so that the error handling is written once.
#include "core/internal.hpp"

namespace druv::detail {

namespace {

// a + b, a - b or a * b of two exact ints that fit 64 bits, with a result
// that fits too, or of two exact floats, worked out here: what the
// interpreter's own operators give for them (exact ints have no
// operators of anyone's, and a float's sum is the C sum of its doubles),
// without the search for a subclass's or the other operand's method that
// takes a move's arithmetic half its time. False for anything else,
// which goes the interpreter's way; *result is then untouched.
bool plain_op(PyObject *a, PyObject *b, NumberOp op, PyObject **result) {
    enum { ADD, SUBTRACT, MULTIPLY } which;
    if (op == PyNumber_Add) which = ADD;
    else if (op == PyNumber_Subtract) which = SUBTRACT;
    else if (op == PyNumber_Multiply) which = MULTIPLY;
    else return false;
    if (PyLong_CheckExact(a) && PyLong_CheckExact(b)) {
        int over_a = 0, over_b = 0;
        long long x = PyLong_AsLongLongAndOverflow(a, &over_a), y = PyLong_AsLongLongAndOverflow(b, &over_b);
        long long r;
        if (over_a || over_b) return false;
        bool over = which == ADD        ? __builtin_add_overflow(x, y, &r)
                    : which == SUBTRACT ? __builtin_sub_overflow(x, y, &r)
                                        : __builtin_mul_overflow(x, y, &r);
        if (over) return false;
        *result = PyLong_FromLongLong(r);
        return true;
    }
    if (PyFloat_CheckExact(a) && PyFloat_CheckExact(b)) {
        double x = PyFloat_AS_DOUBLE(a), y = PyFloat_AS_DOUBLE(b);
        *result = PyFloat_FromDouble(which == ADD ? x + y : which == SUBTRACT ? x - y : x * y);
        return true;
    }
    return false;
}

}  // namespace

object number_op(handle a, handle b, NumberOp op) {
    PyObject *r;
    if (plain_op(a.ptr(), b.ptr(), op, &r)) return checked(r);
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
