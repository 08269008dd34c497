// Paths of icon media relative to the directory the host started in.
#include "animation/icons/icons.hpp"

namespace druv::animation {
namespace {

py::object relative_path(py::handle file_path) {
    return "os"_g.attr("path"_n).attr("relpath"_n)(file_path, "druv_current_directory"_g);
}

}  // namespace

void register_relative_path(Namespace &ns) { ns.def(def<&relative_path>("转相对路径", {"file_path"})); }

}  // namespace druv::animation
