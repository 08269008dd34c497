// Ids from the material service turned into the texts that name widgets and
// files.
#include "mix/cloud/cloud.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

namespace druv::mix {
namespace {

// pygame_gui keeps a theming key for every object id it meets, for good,
// and that key grows with the id's length times the lengths of the
// element's other ids: one id of 4,000 characters costs tens of megabytes.
constexpr std::size_t ID_LIMIT = 64;
constexpr std::size_t DIGEST_DIGITS = 16;

// The text's UTF-8 bytes, a lone surrogate (bytes of no name) encoded as
// ED A0..BF xx.
std::string utf8(handle text) {
    return to_string(call_method(text, "encode"_n, {py::str("utf-8"), py::str("surrogatepass")}));
}

bool surrogate_at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]) == 0xED && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0;
}

}  // namespace

// Only the start of a long id is looked at closely; the rest goes into the
// digest.
object object_id_text(handle id) {
    object bytes = call_method(op::str(id), "encode"_n, {py::str("utf-8"), py::str("surrogatepass")});
    const std::string_view text = text_view(bytes);
    std::string out;
    std::size_t characters = 0, cut = 0;
    for (std::size_t i = 0; i < text.size() && characters <= ID_LIMIT;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        n = std::min(n, text.size() - i);
        ++characters;
        if (surrogate_at(text, i) || c == '.' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
            c == '\v')
            out += '_';
        else out.append(text.substr(i, n));
        if (characters == ID_LIMIT - DIGEST_DIGITS) cut = out.size();
        i += n;
    }
    if (characters > ID_LIMIT) {
        // Long ids that share their start still get distinct widget ids.
        static const char HEX[] = "0123456789abcdef";
        out.resize(cut);
        out += '_';
        std::size_t h = std::hash<std::string_view>{}(text);
        for (std::size_t k = 0; k < DIGEST_DIGITS - 1; ++k, h >>= 4) out += HEX[h & 15];
    }
    return py::str(out);
}

object file_stem(handle id) {
    object text = op::str(id);
    std::string bytes = utf8(text);
    if (bytes.empty() || bytes == "." || bytes == ".." ||
        bytes.find_first_of(std::string("/\\:\0", 4)) != std::string::npos)
        return py::object();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (surrogate_at(bytes, i)) return py::object();  // no file system name
    return text;
}

}  // namespace druv::mix
