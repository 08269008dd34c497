// Ids from the material service turned into the texts that name widgets and
// files.
#include "mix/cloud/cloud.hpp"

#include <string>

namespace druv::mix {

object object_id_text(handle id) {
    // UTF-8 never uses ASCII bytes inside a multi-byte character, so the
    // bytes can be replaced one by one.
    std::string text = py::cast<std::string>(op::str(id));
    for (char &c : text)
        if (c == '.' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') c = '_';
    return py::str(text);
}

object file_stem(handle id) {
    object text = op::str(id);
    std::string bytes = py::cast<std::string>(text);
    if (bytes.empty() || bytes == "." || bytes == ".." || bytes.find_first_of(std::string("/\\:\0", 4)) != std::string::npos)
        return py::object();
    return text;
}

}  // namespace druv::mix
