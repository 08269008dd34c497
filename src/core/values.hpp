// The toolkit's values: Python's operations on objects, throwing on error,
// the operators among them.
#pragma once

#include "core/names.hpp"

namespace druv {

// A borrowed handle (an argument, an item read in place) as an object of its
// own: it takes a reference, so the value outlives the handle's owner.
// borrow<py::bytes>(h) for a handle already known to be of that type.
template <class T = object>
inline T borrow(handle h) {
    return py::reinterpret_borrow<T>(h);
}

// getattr(o, name); getattr(o, name, fallback) gives `fallback` only for an
// AttributeError.
DRUV_API object attr(handle o, handle name);
DRUV_API object attr(handle o, handle name, handle fallback);
DRUV_API bool has_attr(handle o, handle name);
// setattr(o, name, value)
DRUV_API void set(handle o, handle name, handle value);
// o[key], o[key] = value, del o[key]
DRUV_API object get_item(handle o, handle key);
DRUV_API void set_item(handle o, handle key, handle value);
DRUV_API void del_item(handle o, handle key);
// item in container
DRUV_API bool contains(handle container, handle item);
// isinstance(o, cls)
DRUV_API bool is_instance(handle o, handle cls);

// float(v), for numbers of any kind
DRUV_API double to_double(handle v);
// An exact int: not a bool, not a float, not an int subclass.
inline bool is_int(handle v) { return PyLong_CheckExact(v.ptr()); }
// An exact tuple: its truth, length and items run no code.
inline bool is_tuple(handle v) { return PyTuple_CheckExact(v.ptr()); }
// An exact int, float or bool: its arithmetic, comparisons and release run
// no code of anyone's.
inline bool is_plain_number(handle v) {
    return PyLong_CheckExact(v.ptr()) || PyFloat_CheckExact(v.ptr()) || PyBool_Check(v.ptr());
}
// operator.index(v) as a C++ integer; OverflowError past 64 bits
DRUV_API long long to_int(handle v);
// The value of an exact int (not a bool, not a float) that fits 64 bits;
// nothing for anything else. Never raises.
// (Inline, as the next: an answer handed back through a call stalls on
// its flag, at every one of a move's numbers.)
inline std::optional<long long> int_value(handle v) {
    if (!PyLong_CheckExact(v.ptr())) return std::nullopt;
    int overflow = 0;
    long long r = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (overflow) return std::nullopt;
    return r;
}
// The value of an exact float (not an int, not a float subclass); nothing
// for anything else. Never raises.
inline std::optional<double> float_value(handle v) {
    if (!PyFloat_CheckExact(v.ptr())) return std::nullopt;
    return PyFloat_AS_DOUBLE(v.ptr());
}
// The bytes of a bytes or bytearray object, or the UTF-8 of a str
// (UnicodeEncodeError for a lone surrogate); TypeError for anything else.
DRUV_API std::string to_string(handle v);
// The same, read in place: valid while `v` lives and is left unchanged.
DRUV_API std::string_view text_view(handle v);

// Python values for C++ ones: a bool, an int, a float, a str.
DRUV_API object to_python(bool v);
DRUV_API object to_python(long long v);
DRUV_API object to_python(double v);
DRUV_API object to_python(std::string_view v);
template <class T>
object to_python(const T &v) {
    if constexpr (std::is_integral_v<T>) return to_python(static_cast<long long>(v));
    else if constexpr (std::is_floating_point_v<T>) return to_python(static_cast<double>(v));
    else return to_python(std::string_view(v));
}

// for (handle item : iterate(iterable)): Python's iteration, its errors
// thrown out of line. A list, tuple or dict is iterated as pybind11 does
// (a dict gives (key, value) pairs).
class DRUV_API Iteration {
public:
    class iterator {
    public:
        handle operator*() const { return value_; }
        iterator &operator++() {
            value_ = next(it_);
            return *this;
        }
        bool operator==(const iterator &other) const { return value_.ptr() == other.value_.ptr(); }
        bool operator!=(const iterator &other) const { return !(*this == other); }

    private:
        friend class Iteration;
        iterator(handle it, object first) : it_(it), value_(std::move(first)) {}
        handle it_;
        object value_;
    };
    explicit Iteration(handle iterable);
    iterator begin() const { return iterator(it_, next(it_)); }
    iterator end() const { return iterator(it_, object()); }

private:
    // The next item, or a null object at the end.
    static object next(handle it);
    object it_;
};
inline Iteration iterate(handle iterable) { return Iteration(iterable); }
inline py::list iterate(py::list l) { return l; }
inline py::tuple iterate(py::tuple t) { return t; }
inline py::dict iterate(py::dict d) { return d; }

// Python's operators, written as C++'s: a + b, a - b, a * b, a / b, a % b,
// floordiv(a, b) for a // b, a == b, a != b, a < b, a <= b, a > b, a >= b,
// and truthy(v) for bool(v). Each is one call into the toolkit, where the
// error handling lives once, as it is for every other operation here:
// pybind11's own operators on objects raise through code expanded at every
// use, and its handle == handle compares identities (h.is(o) says that).
// One operand may be a C++ number or text, which becomes the Python int,
// float or str first: width - 3 * gap, mode == "RGBA"; the other is a
// Python value. Not a bool or a char (x == true is no truth test, and a
// char would be a number). A comparison is a C++ bool, with
// PyObject_RichCompareBool's rule that an object equals itself.
namespace detail {
using NumberOp = PyObject *(*)(PyObject *, PyObject *);
// a <op> b for one of the interpreter's binary number operations
DRUV_API object number_op(handle a, handle b, NumberOp op);
// a <how> b for Py_LT ... Py_GE
DRUV_API bool compare(handle a, handle b, int how);
DRUV_API bool truthy(handle v);

// A handle or any of pybind11's value types, but not pybind11's iterator,
// whose == and != compare positions in a loop.
template <class T>
concept python_value =
    std::is_base_of_v<handle, std::remove_cvref_t<T>> && !std::is_base_of_v<py::iterator, std::remove_cvref_t<T>>;
template <class V, class... Ts>
concept one_of = (std::is_same_v<V, Ts> || ...);
template <class V>
concept cpp_number =
    std::is_arithmetic_v<V> && !one_of<V, bool, char, signed char, unsigned char, char8_t, char16_t, char32_t, wchar_t>;
// UTF-8 text: a literal, a C string, a std::string or string_view (not
// nullptr: h == nullptr is no comparison of texts)
template <class V>
concept cpp_text = (one_of<std::decay_t<V>, const char *, char *, std::string, std::string_view>);
template <class T>
concept cpp_value = cpp_number<std::remove_cvref_t<T>> || cpp_text<std::remove_cvref_t<T>>;
template <class A, class B>
concept operands = (python_value<A> && (python_value<B> || cpp_value<B>)) || (cpp_value<A> && python_value<B>);

inline handle operand(handle v) { return v; }
template <cpp_value T>
object operand(const T &v) {
    if constexpr (cpp_number<T>) return to_python(v);
    else return to_python(std::string_view(v));
}
}  // namespace detail

#define DRUV_NUMBER_OPERATOR(op, fn) \
    template <class A, class B>      \
    requires detail::operands<A, B>  \
    inline object operator op(A &&a, B &&b) { return detail::number_op(detail::operand(a), detail::operand(b), fn); }
#define DRUV_COMPARISON(op, how)    \
    template <class A, class B>     \
    requires detail::operands<A, B> \
    inline bool operator op(A &&a, B &&b) { return detail::compare(detail::operand(a), detail::operand(b), how); }
DRUV_NUMBER_OPERATOR(+, PyNumber_Add)
DRUV_NUMBER_OPERATOR(-, PyNumber_Subtract)
DRUV_NUMBER_OPERATOR(*, PyNumber_Multiply)
DRUV_NUMBER_OPERATOR(/, PyNumber_TrueDivide)
DRUV_NUMBER_OPERATOR(%, PyNumber_Remainder)
DRUV_COMPARISON(<, Py_LT)
DRUV_COMPARISON(<=, Py_LE)
DRUV_COMPARISON(>, Py_GT)
DRUV_COMPARISON(>=, Py_GE)
DRUV_COMPARISON(==, Py_EQ)
DRUV_COMPARISON(!=, Py_NE)
#undef DRUV_NUMBER_OPERATOR
#undef DRUV_COMPARISON

// Two const handles would still reach pybind11's identity test (an exact
// match that is no template beats the ones above): ambiguous instead, so
// that it does not compile.
bool operator==(const handle &, const handle &) = delete;
bool operator!=(const handle &, const handle &) = delete;

// a // b: floors, and stays a float for float operands
template <class A, class B>
requires detail::operands<A, B>
inline object floordiv(A &&a, B &&b) {
    return detail::number_op(detail::operand(a), detail::operand(b), PyNumber_FloorDivide);
}
// bool(v); a handle's own bool says only whether it holds an object. The
// truth of True, False and None is known without asking.
inline bool truthy(handle v) {
    if (v.ptr() == Py_True) return true;
    if (v.ptr() == Py_False || v.ptr() == Py_None) return false;
    return detail::truthy(v);
}

// Python's int(), str() and bool() as functions.
namespace op {
// int(v): truncates toward zero, parses a str
DRUV_API object trunc(handle v);
// str(v)
DRUV_API object str(handle v);
// bool(v)
inline bool truthy(handle v) { return druv::truthy(v); }
}  // namespace op

// import name: the module, bound nowhere
DRUV_API object import_module(const char *name);

// f(*args, **kwargs) through vectorcall; keyword names are str handles,
// best interned ("x"_n).
using Keywords = std::initializer_list<std::pair<handle, handle>>;
DRUV_API object call(handle f, std::initializer_list<handle> args = {}, Keywords kwargs = {});
// obj.name(*args, **kwargs) without making a bound method on the way.
DRUV_API object call_method(handle obj, handle name, std::initializer_list<handle> args = {}, Keywords kwargs = {});
// super().name(*args, **kwargs) in the running method: the same function,
// found along type(self)'s MRO after the method's class and called with
// self first, without making the super object and the bound method where
// it is a function (of ours or Python's) that binds so.
DRUV_API object super_call(handle self, handle name, std::initializer_list<handle> args = {}, Keywords kwargs = {});
// f(*args, **kwargs) with Python's rules: any iterable of positional
// arguments, any mapping of keywords (None for none).
DRUV_API object apply(handle f, handle args, handle kwargs = handle());

// (a, b, ...)
DRUV_API object tuple_of(std::initializer_list<handle> items);

// The pieces (str) joined into one text, as "".join does.
DRUV_API object join_text(std::initializer_list<handle> pieces);

namespace detail {
// The items of an iterable that must hold exactly `n`, with the
// interpreter's errors for the wrong count; `out` receives new references.
DRUV_API void unpack_into(handle seq, PyObject **out, std::size_t n);
}  // namespace detail
// a, b, ... = seq: auto [a, b] = unpack<2>(seq);
template <std::size_t N>
std::array<object, N> unpack(handle seq) {
    PyObject *raw[N];
    detail::unpack_into(seq, raw, N);
    std::array<object, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = py::reinterpret_steal<object>(raw[i]);
    return out;
}

// A view of an object's buffer (the pixels of a pygame surface
// view, a NumPy array, bytes), released when it goes. An exporter may keep
// itself locked while a view lives.
class DRUV_API Buffer {
public:
    // `writable`: a view to write through (BufferError for a read-only exporter)
    explicit Buffer(handle exporter, bool writable = false);
    ~Buffer();
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    const Py_buffer &operator*() const { return view_; }

private:
    Py_buffer view_{};
};

// The pointer a capsule holds (TypeError for anything but a capsule).
DRUV_API void *capsule_pointer(handle capsule);

// A new bytes object of `size` bytes; `data` points at them, to be filled in
// before the object is shared.
DRUV_API object new_bytes(std::size_t size, unsigned char *&data);

// Runs `work` with the GIL released. It must touch no Python object.
DRUV_API void without_gil(const std::function<void()> &work);

// Whether this is the process's main thread (where a host's frame runs).
DRUV_API bool on_main_thread();

// Writes a file through `write(temporary_path)` and then renames it into
// place, so a failed write never leaves a truncated file at `path`. The
// temporary file keeps the final name's suffix (writers that pick the format
// from it still do).
DRUV_API void write_atomically(handle path, const std::function<void(handle)> &write);

// A path in the form native libraries (OpenCV, SDL's image and font loaders
// and writers) take whatever its name holds: the bytes the file system
// holds, as os.fsencode gives them. A name read from a folder may carry
// bytes that are not UTF-8 (surrogate escapes in a str): OpenCV crashes on
// such a str, SDL looks for another file. Anything that is no path (a file
// object, None) is handed on as it is, for the library to take or refuse.
DRUV_API object native_path(handle path);

// What a cache made from a file keeps to tell, when asked again, whether the
// file is still the one it was made from: its (size, modification time in
// ns, inode). None for a name that names no file now; a null object for a
// value that is no file name (a file object: nothing to compare).
DRUV_API object file_stamp(handle path);
// file_stamp of a regular file: None also for a folder, a FIFO or a device,
// from the same one look at the file.
DRUV_API object regular_file_stamp(handle path);

// Whether the file at `path` still has the stamp `kept` (taken by file_stamp
// before the file was read). A file that is gone, or a stamp that is None or
// null, is never the same: what was made from it is made again.
DRUV_API bool same_file(handle path, handle kept);

}  // namespace druv
