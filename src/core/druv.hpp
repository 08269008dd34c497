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
#pragma once

// pybind11's value types only. pybind11.h (functions, classes, modules)
// and cast.h (its type casters) stay inside src/core: every source that
// includes them parses and compiles much of pybind11's machinery again, a
// second or more a file whatever the file holds. For the same reason the few
// value-type operations whose inline code raises error_already_set (making
// a str, len(), iterating, reading a str's bytes) have out-of-line forms
// below that feature code uses instead.
#include <pybind11/pytypes.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cxxabi.h>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#define DRUV_API __attribute__((visibility("default")))

// What feature code calls py::: pybind11's value types, with str and len
// given out-of-line definitions of their own.
namespace druv::python {
using namespace pybind11;

class DRUV_API str : public pybind11::str {
public:
    str(const char *text = "");
    str(const char *text, std::size_t size);
    str(std::string_view text);
    str(const std::string &text) : str(std::string_view(text)) {}
    // The interpreter's str(v)
    explicit str(handle value);
    str(handle h, borrowed_t) : pybind11::str(h, borrowed_t{}) {}
    str(handle h, stolen_t) : pybind11::str(h, stolen_t{}) {}
    // The text's UTF-8 (UnicodeEncodeError for a lone surrogate)
    explicit operator std::string() const;
};

// len(v)
DRUV_API std::size_t len(handle value);
}  // namespace druv::python

namespace py = druv::python;

namespace druv {

using py::handle;
using py::object;

// ---------------------------------------------------------------------------
// Errors crossing C++

namespace detail {
// Throws the pending Python error as py::error_already_set, normalised first
// in a way that cannot fail in a loop (at the recursion limit, say).
[[noreturn]] DRUV_API void raise();
// Turns whatever a body threw into the matching Python exception.
DRUV_API void translate_current_exception();
// A thread that the finalising interpreter unwinds while it waits for the
// GIL holds no GIL: nothing on its C++ stack may touch a Python object. It
// stops here instead, for good, as Python 3.14 stops such threads.
[[noreturn]] DRUV_API void hang_thread();
}  // namespace detail

// raise exception: an exception instance or class
[[noreturn]] DRUV_API void raise(handle exception);
// raise type(message)
[[noreturn]] DRUV_API void raise(handle type, handle message);

// Whether `except Exception:` catches it (not SystemExit, KeyboardInterrupt
// or another BaseException).
inline bool is_exception(const py::error_already_set &e) { return e.matches(PyExc_Exception); }
// The interpreter's recursion limit reached under a call: no fault of the file
// or value the call was given, so a catch that turns a bad input into a
// refusal lets it through, and the recursion ends as it would in Python.
inline bool is_recursion(const py::error_already_set &e) { return e.matches(PyExc_RecursionError); }

// ---------------------------------------------------------------------------
// Interned names and module-namespace lookup

template <std::size_t N>
struct fixed_string {
    char s[N]{};
    constexpr fixed_string(const char (&v)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = v[i];
    }
};

// An interned str that lives for the rest of the process.
DRUV_API PyObject *intern(const char *s);

namespace detail {
// One slot per literal, filled on first use (out of line, so that a use
// costs a load and a test, not the code of a guarded static).
template <fixed_string S>
inline std::atomic<PyObject *> interned{nullptr};
DRUV_API PyObject *intern_into(std::atomic<PyObject *> &slot, const char *s);
}  // namespace detail

template <fixed_string S>
inline handle name() {
    PyObject *o = detail::interned<S>.load(std::memory_order_acquire);
    if (!o) [[unlikely]]
        o = detail::intern_into(detail::interned<S>, S.s);
    return o;
}

// Looks `key` up in the namespace of the function that is running (or of the
// module body being executed), then among the builtins; NameError otherwise.
// Always done at call time, so a host or a test can rebind module names.
DRUV_API object global(handle key);
// `global key; key = value` in the running function's module namespace, for
// module state that a function rebinds (a bound the module exposes, say).
DRUV_API void set_global(handle key, handle value);
// builtins.super(<class of the running method>, self)
DRUV_API object super(handle self);

namespace literals {
template <fixed_string S>
inline handle operator""_n() {
    return name<S>();
}
template <fixed_string S>
inline object operator""_g() {
    return global(name<S>());
}
}  // namespace literals
using namespace literals;

// ---------------------------------------------------------------------------
// Values: Python's operations, throwing on error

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
// self.name = value, then what self.name reads: `value` itself when the
// object's class leaves the name to the instance __dict__ (no property or
// slot of that name in its MRO, no __getattribute__, __getattr__,
// __setattr__ or __delattr__ of its own; known per class version), else a
// real read. For a method that goes on computing from the state it wrote.
DRUV_API object set_state(handle self, handle name, handle value);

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
// operator.index(v) as a C++ integer; OverflowError past 64 bits
DRUV_API long long to_int(handle v);
// The value of an exact int (not a bool, not a float) that fits 64 bits;
// nothing for anything else. Never raises.
DRUV_API std::optional<long long> int_value(handle v);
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
// bool(v); a handle's own bool says only whether it holds an object
inline bool truthy(handle v) { return detail::truthy(v); }

// The same as functions, for code not yet written with the operators.
namespace op {
inline object add(handle a, handle b) { return a + b; }
inline object sub(handle a, handle b) { return a - b; }
inline object mul(handle a, handle b) { return a * b; }
inline object div(handle a, handle b) { return a / b; }
inline object floordiv(handle a, handle b) { return druv::floordiv(a, b); }
// int(v): truncates toward zero, parses a str
DRUV_API object trunc(handle v);
// str(v)
DRUV_API object str(handle v);
// a <how> b for Py_LT ... Py_GE, as a bool
inline bool compare(handle a, handle b, int how) { return detail::compare(a, b, how); }
inline bool lt(handle a, handle b) { return a < b; }
inline bool le(handle a, handle b) { return a <= b; }
inline bool gt(handle a, handle b) { return a > b; }
inline bool ge(handle a, handle b) { return a >= b; }
inline bool eq(handle a, handle b) { return a == b; }
inline bool ne(handle a, handle b) { return a != b; }
inline bool truthy(handle v) { return detail::truthy(v); }
}  // namespace op

// import name: the module, bound nowhere
DRUV_API object import_module(const char *name);

// f(*args, **kwargs) through vectorcall; keyword names are str handles,
// best interned ("x"_n).
using Keywords = std::initializer_list<std::pair<handle, handle>>;
DRUV_API object call(handle f, std::initializer_list<handle> args = {}, Keywords kwargs = {});
// obj.name(*args, **kwargs) without making a bound method on the way.
DRUV_API object call_method(handle obj, handle name, std::initializer_list<handle> args = {}, Keywords kwargs = {});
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

// The items of a list or tuple read in place from its own item array, with
// no reference taken and none of the items touched: for comparing
// identities over long sequences in a stretch of C++ that runs no Python
// code. The view is invalid once the sequence changes or goes.
class ItemView {
public:
    std::size_t size() const { return size_; }
    handle operator[](std::size_t i) const { return items_[i]; }

private:
    PyObject *const *items_ = nullptr;
    std::size_t size_ = 0;
    ItemView(PyObject *const *items, std::size_t size) : items_(items), size_(size) {}
    friend DRUV_API std::optional<ItemView> borrowed_items(handle sequence);
};
// The view of a list or tuple (a subclass too, unless it iterates in a way
// of its own); nothing for any other object.
DRUV_API std::optional<ItemView> borrowed_items(handle sequence);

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

// Why the file at `path` may not be opened as media from outside (a
// picture, a video, an archive): "a FIFO, not a regular file", "a folder,
// not a file". Only a regular file (or a link to one) is read: a
// FIFO blocks its reader until a writer comes, a device never ends, and both
// are only found out by opening them. Null for a regular file, for a name
// that names nothing (the opener's own error says so) and for a value that
// is no file name (a file object is its caller's to hand over).
DRUV_API object not_regular_file(handle path);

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

// ---------------------------------------------------------------------------
// Messages: the texts a user reads (printed lines, labels, error texts),
// written as one template with its values, as an f-string is

namespace detail {
// The values a message template takes, or -1 for a brace that is neither a
// placeholder nor doubled.
constexpr long message_placeholders(std::string_view text) {
    long count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '{' && c != '}') continue;
        if (i + 1 < text.size() && text[i + 1] == c) {
            ++i;  // {{ or }}
        } else if (text.substr(i, 2) == "{}") {
            ++count;
            i += 1;
        } else if (text.substr(i, 4) == "{!r}") {
            ++count;
            i += 3;
        } else {
            return -1;
        }
    }
    return count;
}
// Never defined, and called only for a faulty template: the call stops the
// compile, and the compiler's error names the fault.
void message_template_has_a_stray_brace();
void message_template_and_values_differ_in_count();

// One value of a message: a Python object, or a C++ integer or UTF-8 text,
// which is made the Python int or str first.
class DRUV_API MessageValue {
public:
    MessageValue(handle value) : value_(py::reinterpret_borrow<object>(value)) {}
    MessageValue(std::string_view text);
    MessageValue(const char *text) : MessageValue(std::string_view(text)) {}
    MessageValue(const std::string &text) : MessageValue(std::string_view(text)) {}
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    MessageValue(T value) : value_(to_python(value)) {}
    // C++ writes a double unlike Python's str(): give a py::float_, or the
    // text as it is to read.
    template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    MessageValue(T value) = delete;
    handle get() const { return value_; }

private:
    object value_;
};

DRUV_API py::str render_message(std::string_view text, const MessageValue *values);
}  // namespace detail

// A message template taking N values, checked as it is compiled: {} takes
// the next value as str() gives it, {!r} as repr() gives it, {{ and }} are
// the braces themselves.
template <std::size_t N>
class MessageTemplate {
public:
    template <std::size_t L>
    consteval MessageTemplate(const char (&text)[L]) : text_(text, L - 1) {
        const long placeholders = detail::message_placeholders(text_);
        if (placeholders < 0) detail::message_template_has_a_stray_brace();
        if (static_cast<std::size_t>(placeholders) != N) detail::message_template_and_values_differ_in_count();
    }
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

// message("正在给分镜{}合成声音", {number}): the template (a string literal)
// with each placeholder replaced by its value; a wrong count of values does
// not compile. The values are evaluated left to right, in the list's order,
// and converted once all are read. A text without values is a py::str.
template <std::size_t N>
py::str message(std::type_identity_t<MessageTemplate<N>> text, const detail::MessageValue (&values)[N]) {
    return detail::render_message(text.text(), values);
}

// ---------------------------------------------------------------------------
// Console output and the one-line failure report (through Python's
// sys.stdout/stderr, so hosts and tests can capture them)

// print(text), through the running module's `print` (a host may bind its
// own there to show the line where its user looks). A template: for a
// pybind11 argument, argument-dependent lookup also finds pybind11::print,
// which calls the builtin directly, and a plain overload loses to it.
DRUV_API void print_line(handle text);
template <class T>
void print(T &&text) {
    if constexpr (std::is_convertible_v<T, std::string_view>) {
        std::string_view view(text);
        print_line(py::str(view.data(), view.size()));
    } else {
        print_line(handle(text));
    }
}
// One line: the label (it carries its own colon) followed by str(error).
DRUV_API void report(std::string_view label, handle error);
// The exception's stack trace on sys.stderr.
DRUV_API void print_trace(const py::error_already_set &e);

// with cm as value: body(value). __exit__ sees any exception, and may
// swallow it (the result is then a default-constructed value).
namespace detail {
// The with statement around run(context, value), out of line: false when
// __exit__ swallowed an exception.
DRUV_API bool run_with(handle cm, void (*run)(void *context, object &value), void *context);
}  // namespace detail

template <class F>
auto with(handle cm, F &&body) -> decltype(body(std::declval<object &>())) {
    using R = decltype(body(std::declval<object &>()));
    if constexpr (std::is_void_v<R>) {
        struct Call {
            std::remove_reference_t<F> *body;
        } call{&body};
        detail::run_with(
            cm, [](void *c, object &value) { (*static_cast<Call *>(c)->body)(value); }, &call);
    } else {
        struct Call {
            std::remove_reference_t<F> *body;
            R result{};
        } call{&body};
        detail::run_with(
            cm, [](void *c, object &value) { static_cast<Call *>(c)->result = (*static_cast<Call *>(c)->body)(value); },
            &call);
        return std::move(call.result);
    }
}

// ---------------------------------------------------------------------------
// Functions

// Receives the bound arguments: captured values first, then one per
// parameter in declaration order, borrowed; a collected *args is a tuple and
// **kwargs a dict. Returns a new reference, or throws: the function type
// turns what a body throws into the Python exception, in one place.
using Body = PyObject *(*)(PyObject *const *argv);

struct Param {
    const char *name;
    object value;  // the default; null when the parameter is required
    Param(const char *n) : name(n) {}
    template <class T>
    Param operator=(T &&v) {
        Param p(name);
        if constexpr (std::is_base_of_v<handle, std::decay_t<T>>) p.value = py::reinterpret_borrow<object>(v);
        else p.value = to_python(v);
        return p;
    }
};
inline Param operator""_p(const char *s, std::size_t) { return Param(s); }

struct FnDef {
    const char *name;
    std::vector<Param> params;  // "*args" / "**kwargs" mark collectors
    Body body;
    std::size_t arity;  // arguments the body takes
    const char *doc = nullptr;
};

namespace detail {
template <class T>
struct fn_traits;
template <class R, class... A>
struct fn_traits<R (*)(A...)> {
    using ret = R;
    using args = std::tuple<A...>;
    static constexpr std::size_t arity = sizeof...(A);
};

template <class T>
inline T arg(PyObject *o) {
    if constexpr (std::is_same_v<T, handle>) {
        return handle(o);
    } else if constexpr (std::is_base_of_v<object, T>) {
        return py::reinterpret_borrow<T>(o);
    } else if constexpr (std::is_same_v<T, bool>) {
        return op::truthy(o);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(to_int(o));
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(to_double(o));
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        return text_view(o);  // the argument's own bytes, alive for the call
    } else {
        return T(to_string(o));
    }
}

template <auto F, std::size_t... I>
inline PyObject *invoke(PyObject *const *a, std::index_sequence<I...>) {
    using T = fn_traits<decltype(F)>;
    using R = typename T::ret;
    if constexpr (std::is_void_v<R>) {
        F(arg<std::tuple_element_t<I, typename T::args>>(a[I])...);
        return Py_NewRef(Py_None);
    } else if constexpr (std::is_base_of_v<handle, R>) {
        R r = F(arg<std::tuple_element_t<I, typename T::args>>(a[I])...);
        if (!r) return Py_NewRef(Py_None);
        if constexpr (std::is_base_of_v<object, R>) return r.release().ptr();
        else return r.inc_ref().ptr();
    } else {
        return to_python(F(arg<std::tuple_element_t<I, typename T::args>>(a[I])...)).release().ptr();
    }
}

template <auto F>
PyObject *trampoline(PyObject *const *a) {
    return invoke<F>(a, std::make_index_sequence<fn_traits<decltype(F)>::arity>{});
}

// The definition record, made out of line: one call per def, not a vector
// built at every registration.
DRUV_API FnDef make_def(const char *name, std::initializer_list<Param> params, Body body, std::size_t arity,
                        const char *doc);
DRUV_API object make_closure(const FnDef &def, std::initializer_list<handle> captured);
}  // namespace detail

// def<&body>("name", {"self", "x", "y"_p = 0}, "doc")
template <auto F>
inline FnDef def(const char *name, std::initializer_list<Param> params, const char *doc = nullptr) {
    return detail::make_def(name, params, &detail::trampoline<F>, detail::fn_traits<decltype(F)>::arity, doc);
}

// A function made while a function of ours runs, for Python to call back
// (a thread target, a hook set on an object, a toolkit callback). It belongs
// to the running function's module: module names in its body resolve there,
// on whatever thread calls it. The captured values come first in the body's
// arguments: closure<&on_kill>("kill", {}, {picker, button}) is called as
// kill() and runs on_kill(picker, button).
template <auto F>
object closure(const char *name, std::initializer_list<Param> params, std::initializer_list<handle> captured = {}) {
    return detail::make_closure(def<F>(name, params), captured);
}

// Members handed on, for wrappers around an object they hold:
//   prop<&field<"event", "unicode">>("编码") reads self.event.unicode;
//   def<forward<"clip", "set_text", 1>>("设置文本", {"self", "文本"}) calls
//   self.clip.set_text(文本) and returns its result.
template <fixed_string Member, fixed_string Field>
object field(handle self) {
    return attr(attr(self, name<Member>()), name<Field>());
}

namespace detail {
template <std::size_t>
using handle_at = handle;
template <fixed_string Member, fixed_string Method, class Indices>
struct forwarder;
template <fixed_string Member, fixed_string Method, std::size_t... I>
struct forwarder<Member, Method, std::index_sequence<I...>> {
    static object run(handle self, handle_at<I>... args) {
        return call_method(attr(self, name<Member>()), name<Method>(), {args...});
    }
};
}  // namespace detail
template <fixed_string Member, fixed_string Method, std::size_t Arguments = 0>
inline constexpr auto forward = &detail::forwarder<Member, Method, std::make_index_sequence<Arguments>>::run;

// ---------------------------------------------------------------------------
// Classes

struct PropDef {
    FnDef getter;
};
template <auto F>
PropDef prop(const char *name, const char *doc = nullptr) {
    return PropDef{def<F>(name, {"self"}, doc)};
}

// A function that binds to neither instance nor class (staticmethod).
struct StaticDef {
    FnDef fn;
};
template <auto F>
StaticDef static_def(const char *name, std::initializer_list<Param> params, const char *doc = nullptr) {
    return StaticDef{def<F>(name, params, doc)};
}

struct Member;
struct NestedClass {
    const char *name;
    std::vector<Member> members;
    const char *doc = nullptr;
};
struct Member : std::variant<FnDef, PropDef, StaticDef, NestedClass> {
    using variant::variant;
};

// ---------------------------------------------------------------------------
// Module namespaces and bodies

// Marks a function that fills a module namespace (registers a class, say):
// it runs once, at import, so it is compiled for size, which also compiles
// faster than the default.
#define DRUV_ONCE [[gnu::cold]]

// A module namespace as its body fills it.
class DRUV_API Namespace {
public:
    Namespace(py::dict dict, const char *module_name);

    py::dict dict() const { return dict_; }
    py::str module_name() const { return module_name_; }

    // A name as the body sees it now: the namespace, then builtins.
    object get(const char *name) const;
    void set(const char *name, handle value);

    // `import a.b` (binds "a")
    void import(const char *module);
    // `from <module> import n1, n2 as m2` at the given relative level
    void from_import(const char *module, std::initializer_list<const char *> names, int level = 0);
    // `from <module> import *` at the given relative level
    void star_import(const char *module, int level = 0);

    object def(const FnDef &fn);
    // A class built the way a class statement builds it; bound under `name`.
    // `bases` is a tuple, or any iterable of classes.
    object make_class(const char *name, handle bases, std::initializer_list<Member> members, const char *doc = nullptr);
    // The same class, bound nowhere (a helper class the module keeps to itself).
    object build_class(const char *name, handle bases, std::initializer_list<Member> members,
                       const char *doc = nullptr);

private:
    py::dict dict_;
    py::str module_name_;
};

// The module object of an extension module with multi-phase initialisation
// (what PyInit_<name> returns). The module refuses other interpreters and a
// second module object, registers itself under its plain name and runs
// `body` once.
DRUV_API PyObject *init_module(const char *plain_name, void (*body)(Namespace &));

}  // namespace druv
