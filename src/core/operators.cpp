// Python's operators on objects, throwing on error: one function for each
// family, so that the error handling is written once.
#include "core/internal.hpp"

namespace druv::detail {

namespace {

// The slot of the number methods `op` calls first, for the operations a
// frame's arithmetic is made of; null for the others.
binaryfunc first_slot(PyNumberMethods *m, NumberOp op) {
    if (op == PyNumber_Add) return m->nb_add;
    if (op == PyNumber_Subtract) return m->nb_subtract;
    if (op == PyNumber_Multiply) return m->nb_multiply;
    return nullptr;
}

}  // namespace

// Two exact ints, or two exact floats, go straight to their type's slot:
// for operands of one type the interpreter's operator calls that slot
// alone (the other operand's is the same), and int's and float's never
// decline each other, so the answer is the operator's own, without its
// search for a subclass's or the other operand's method.
object number_op(handle a, handle b, NumberOp op) {
    PyTypeObject *type = Py_TYPE(a.ptr());
    if (type == Py_TYPE(b.ptr()) && (type == &PyLong_Type || type == &PyFloat_Type))
        if (binaryfunc slot = first_slot(type->tp_as_number, op))
            return checked(guarded([&] { return slot(a.ptr(), b.ptr()); }));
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
