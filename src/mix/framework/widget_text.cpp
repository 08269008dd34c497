// Texts from outside made safe for pygame_gui widgets. The work is one pass
// over the UTF-8 bytes: a name of 200,000 characters costs well under a
// millisecond here, where pygame_gui would take seconds to lay it out.
#include <algorithm>
#include <string>
#include <string_view>

#include "mix/framework/widgets.hpp"

namespace druv::mix {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";     // U+2026

bool dropped(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n'; }

// A lone surrogate, as "surrogatepass" encodes it: ED A0..BF xx.
bool surrogate(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]) == 0xED && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// Whether the text can go to a widget as it is: short enough and nothing to
// drop or replace.
bool clean(std::string_view s) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (dropped(c) || surrogate(s, i)) return false;
        if ((c & 0xC0) != 0x80 && ++characters > WIDGET_TEXT_LIMIT) return false;
    }
    return true;
}

}  // namespace

object widget_text(handle value) {
    object text = op::str(value);
    object encoded = call_method(text, "encode"_n, {py::str("utf-8"), py::str("surrogatepass")});
    std::string_view s = text_view(encoded);
    if (clean(s)) return text;

    std::string out;
    out.reserve(std::min(s.size(), WIDGET_TEXT_LIMIT * 4));
    std::size_t characters = 0, cut = 0;  // `cut`: bytes of the first LIMIT - 1 characters kept
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = std::min(sequence_length(static_cast<unsigned char>(s[i])), s.size() - i);
        if (n == 1 && dropped(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        if (characters == WIDGET_TEXT_LIMIT - 1) cut = out.size();
        if (++characters > WIDGET_TEXT_LIMIT) {
            out.resize(cut);
            out += ELLIPSIS;
            break;
        }
        if (surrogate(s, i)) out += REPLACEMENT;
        else out.append(s.substr(i, n));
        i += n;
    }
    return py::str(out);
}

}  // namespace druv::mix
