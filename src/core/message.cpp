// Messages made from a template and values.
#include "core/internal.hpp"

namespace druv::detail {

MessageValue::MessageValue(std::string_view text) : value_(py::str(text)) {}

// The pieces are joined once at the end: a message stays one allocation
// however many values it holds. Values keep whatever str() gives, lone
// surrogates of a file name included; nothing goes through UTF-8.
py::str render_message(std::string_view text, const MessageValue *values) {
    object pieces = checked(PyList_New(0));
    auto add = [&](object piece) { check(PyList_Append(pieces.ptr(), piece.ptr())); };
    std::size_t next = 0, start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '{' && c != '}') continue;
        if (i > start) add(py::str(text.substr(start, i - start)));
        if (text[i + 1] == c) {  // {{ or }}: the second brace starts the next literal piece
            start = ++i;
            continue;
        }
        // {} or {!r}, as MessageTemplate made sure, one per value
        const bool as_repr = text[i + 1] == '!';
        PyObject *value = values[next++].get().ptr();
        add(checked(guarded([&] { return as_repr ? PyObject_Repr(value) : PyObject_Str(value); })));
        i += as_repr ? 3 : 1;
        start = i + 1;
    }
    if (start < text.size()) add(py::str(text.substr(start)));
    object empty = checked(PyUnicode_FromStringAndSize("", 0));
    return py::reinterpret_steal<py::str>(checked(PyUnicode_Join(empty.ptr(), pieces.ptr())).release());
}

}  // namespace druv::detail
