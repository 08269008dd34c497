// The toolkit's messages: the texts a user reads (printed lines, labels,
// error texts), written as one template with its values, as an f-string is.
#pragma once

#include "core/values.hpp"

namespace druv {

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

// Why something is refused, or nothing: the message that says why, as
// message() made it, carried as it is to where it is printed or raised (a
// value's text is never taken through UTF-8 on the way). False when nothing
// is refused.
class Refusal {
public:
    Refusal() = default;
    Refusal(py::str why) : why_(std::move(why)) {}
    explicit operator bool() const { return static_cast<bool>(why_); }
    // The message; a null handle when nothing is refused.
    handle text() const { return why_; }

private:
    object why_;
};

}  // namespace druv
