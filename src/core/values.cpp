// Value helpers with the interpreter's own semantics.
#include "core/instances.hpp"
#include "core/internal.hpp"
#include "core/interpreter.hpp"

namespace druv {

// getattr(o, name) through the interpreter's ordinary lookup: an absent name raises
// AttributeError, unlike the three-argument form below.
object attr(handle o, handle name) {
    return detail::checked(detail::guarded([&] { return PyObject_GetAttr(o.ptr(), name.ptr()); }));
}

namespace {

// getattr without the AttributeError an absent name would make and drop: the
// interpreter's own lookup, which skips making it where the type's getattr
// is the generic one (an attribute looked up each frame is often absent).
// Null with no error set when the name is absent.
PyObject *optional_attr(handle o, handle name) {
    PyObject *v = nullptr;
    int found = detail::guarded([&] { return internal::optional_attr(o.ptr(), name.ptr(), &v); });
    // A negative result is an error other than absence. Otherwise v is either null (absent) or
    // holds the value found, and is handed back as it is.
    if (found < 0) detail::raise();
    return v;
}

}  // namespace

object attr(handle o, handle name, handle fallback) {
    // optional_attr gives a new reference, so it is stolen; the fallback is only borrowed and gets
    // its own reference.
    if (PyObject *v = optional_attr(o, name)) return py::reinterpret_steal<object>(v);
    return py::reinterpret_borrow<object>(fallback);
}

bool has_attr(handle o, handle name) {
    PyObject *v = optional_attr(o, name);
    // The value is only tested, so its reference is dropped at once. Py_XDECREF accepts null for
    // the absent case, and v is then compared only as a pointer.
    Py_XDECREF(v);
    return v != nullptr;
}

namespace {

// What PyObject_SetAttr does for an interned name and the generic
// protocol, without interning the name again on every call.
void set_attribute(PyObject *o, PyObject *name, PyObject *value) {
    detail::check(detail::guarded([&] {
        // The shortcut needs all three: the generic setattr on the type, an exact str (no
        // subclass), and an interned one. Anything else goes through PyObject_SetAttr's full
        // dispatch.
        if (Py_TYPE(o)->tp_setattro == PyObject_GenericSetAttr && PyUnicode_CheckExact(name) &&
            PyUnicode_CHECK_INTERNED(name))
            return PyObject_GenericSetAttr(o, name, value);
        return PyObject_SetAttr(o, name, value);
    }));
}

}  // namespace

void set(handle o, handle name, handle value) { set_attribute(o.ptr(), name.ptr(), value.ptr()); }

// The class's hook is asked again before each: a value dropped may run
// code that changes it.
void set_each(handle self, const handle *names, const handle *values, std::size_t n) {
    // names and values must each hold n entries, and zero sets nothing. A throw from any
    // assignment stops the loop, leaving earlier names set and later ones untouched.
    for (std::size_t i = 0; i < n; ++i) set_attribute(self.ptr(), names[i].ptr(), values[i].ptr());
}

object get_item(handle o, handle key) {
    return detail::checked(detail::guarded([&] { return PyObject_GetItem(o.ptr(), key.ptr()); }));
}

void set_item(handle o, handle key, handle value) {
    detail::check(detail::guarded([&] { return PyObject_SetItem(o.ptr(), key.ptr(), value.ptr()); }));
}

void del_item(handle o, handle key) {
    detail::check(detail::guarded([&] { return PyObject_DelItem(o.ptr(), key.ptr()); }));
}

bool contains(handle container, handle item) {
    int r = detail::guarded([&] { return PySequence_Contains(container.ptr(), item.ptr()); });
    // PySequence_Contains gives -1 on error, 0 or 1; the -1 is handled before the int becomes a
    // bool.
    detail::check(r);
    return r;
}

bool is_instance(handle o, handle cls) {
    int r = detail::guarded([&] { return PyObject_IsInstance(o.ptr(), cls.ptr()); });
    detail::check(r);
    return r;
}

double to_double(handle v) {
    double d = detail::guarded([&] { return PyFloat_AsDouble(v.ptr()); });
    // -1.0 is also an ordinary result, so only a pending error marks failure. to_double of -1
    // returns -1.0 without raising.
    if (d == -1.0 && PyErr_Occurred()) detail::raise();
    return d;
}

long long to_int(handle v) {
    // PyNumber_Index takes any object with __index__ but refuses floats with TypeError, so 2.5
    // fails rather than truncating.
    object index = detail::checked(detail::guarded([&] { return PyNumber_Index(v.ptr()); }));
    // PyLong_AsLongLong sets OverflowError outside 64 bits, for example 2**63; -1 again needs
    // PyErr_Occurred to tell it from an error.
    long long r = PyLong_AsLongLong(index.ptr());
    if (r == -1 && PyErr_Occurred()) detail::raise();
    return r;
}

std::string_view text_view(handle v) {
    PyObject *o = v.ptr();
    // bytes and bytearray views point straight at the object's storage; resizing a bytearray
    // afterwards invalidates the view.
    if (PyBytes_Check(o)) return {PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o))};
    if (PyByteArray_Check(o)) return {PyByteArray_AS_STRING(o), static_cast<std::size_t>(PyByteArray_GET_SIZE(o))};
    if (PyUnicode_Check(o)) {
        Py_ssize_t size = 0;
        // The UTF-8 is cached on the str, so the view lasts as long as the string; a lone
        // surrogate cannot encode and fails here.
        const char *data = PyUnicode_AsUTF8AndSize(o, &size);
        if (!data) detail::raise();
        return {data, static_cast<std::size_t>(size)};
    }
    // The message names the type, for example "expected str, bytes or bytearray, not int".
    PyErr_Format(PyExc_TypeError, "expected str, bytes or bytearray, not %.200s", Py_TYPE(o)->tp_name);
    detail::raise();
}

std::string to_string(handle v) { return std::string(text_view(v)); }

// True and False are singletons, so a borrowed reference suffices; the other conversions make new
// objects.
object to_python(bool v) { return py::reinterpret_borrow<object>(v ? Py_True : Py_False); }
object to_python(long long v) { return detail::checked(PyLong_FromLongLong(v)); }
object to_python(double v) { return detail::checked(PyFloat_FromDouble(v)); }
object to_python(std::string_view v) {
    return detail::checked(PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size())));
}

Iteration::Iteration(handle iterable)
    : it_(detail::checked(detail::guarded([&] { return PyObject_GetIter(iterable.ptr()); }))) {}

object Iteration::next(handle it) {
    PyObject *item = detail::guarded([&] { return PyIter_Next(it.ptr()); });
    // PyIter_Next gives null both at exhaustion and on error. Only a pending error raises; the
    // null object at the end equals end()'s and stops the loop.
    if (!item && PyErr_Occurred()) detail::raise();
    return py::reinterpret_steal<object>(item);
}

namespace python {

str::str(const char *text) : pybind11::str(detail::checked(PyUnicode_FromString(text)).release(), stolen_t{}) {}
str::str(const char *text, std::size_t size)
    : pybind11::str(detail::checked(PyUnicode_FromStringAndSize(text, static_cast<Py_ssize_t>(size))).release(),
                    stolen_t{}) {}
str::str(std::string_view text) : str(text.data(), text.size()) {}
str::str(handle value)
    : pybind11::str(detail::checked(detail::guarded([&] { return PyObject_Str(value.ptr()); })).release(), stolen_t{}) {
}
str::operator std::string() const { return to_string(*this); }

std::size_t len(handle value) {
    Py_ssize_t n = detail::guarded([&] { return PyObject_Length(value.ptr()); });
    if (n < 0) detail::raise();
    return static_cast<std::size_t>(n);
}

}  // namespace python

object tuple_of(std::initializer_list<handle> items) {
    PyObject *t = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
    if (!t) detail::raise();
    Py_ssize_t i = 0;
    // PyTuple_SET_ITEM steals a reference, so each item gets a new one; an empty list gives ().
    for (handle item : items) PyTuple_SET_ITEM(t, i++, Py_NewRef(item.ptr()));
    return py::reinterpret_steal<object>(t);
}

object join_text(std::initializer_list<handle> pieces) {
    object empty = py::reinterpret_steal<object>(PyUnicode_FromStringAndSize("", 0));
    if (!empty) detail::raise();
    // PyUnicode_Join refuses a piece that is not a str with TypeError; the temporary tuple is
    // released when the statement ends.
    PyObject *joined = PyUnicode_Join(empty.ptr(), tuple_of(pieces).ptr());
    if (!joined) detail::raise();
    return py::reinterpret_steal<object>(joined);
}

std::optional<ItemView> borrowed_items(handle sequence) {
    PyObject *s = sequence.ptr();
    // The tp_iter test admits only subclasses that keep the base iteration, so the stored items
    // are what iteration would give. A list that grows later invalidates the pointer.
    if (PyTuple_Check(s) && Py_TYPE(s)->tp_iter == PyTuple_Type.tp_iter)
        return ItemView(&PyTuple_GET_ITEM(s, 0), static_cast<std::size_t>(PyTuple_GET_SIZE(s)));
    if (PyList_Check(s) && Py_TYPE(s)->tp_iter == PyList_Type.tp_iter)
        return ItemView(reinterpret_cast<PyListObject *>(s)->ob_item, static_cast<std::size_t>(PyList_GET_SIZE(s)));
    return std::nullopt;
}

namespace detail {

void unpack_into(handle seq, PyObject **out, std::size_t n) {
    PyObject *s = seq.ptr();
    // Only an exact tuple or list of exactly n items takes the copy; a wrong count goes the slow
    // way, so the interpreter's messages below appear.
    if ((PyTuple_CheckExact(s) || PyList_CheckExact(s)) && static_cast<std::size_t>(Py_SIZE(s)) == n) {
        PyObject **items = PyTuple_CheckExact(s) ? &PyTuple_GET_ITEM(s, 0) : &PyList_GET_ITEM(s, 0);
        for (std::size_t i = 0; i < n; ++i) out[i] = Py_NewRef(items[i]);
        return;
    }
    PyObject *it = guarded([&] { return PyObject_GetIter(s); });
    if (!it) {
        // Only a TypeError is reworded: unpacking 5 gives "cannot unpack non-iterable int object".
        // Other errors pass unchanged.
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(s)->tp_name);
        }
        raise();
    }
    object iter = py::reinterpret_steal<object>(it);
    std::size_t got = 0;
    // On failure drop releases the references stored so far, so the caller is left owning nothing.
    auto drop = [&] {
        for (std::size_t i = 0; i < got; ++i) Py_DECREF(out[i]);
    };
    while (got < n) {
        PyObject *item = guarded([&] { return PyIter_Next(it); });
        if (!item) {
            drop();
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", n, got);
            raise();
        }
        out[got++] = item;
    }
    // One more item is pulled to detect surplus. (1, 2, 3) with n 2 yields an extra item, which is
    // released before the ValueError.
    PyObject *extra = guarded([&] { return PyIter_Next(it); });
    if (extra || PyErr_Occurred()) {
        drop();
        if (extra) {
            Py_DECREF(extra);
            PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", n);
        }
        raise();
    }
}

}  // namespace detail
}  // namespace druv
