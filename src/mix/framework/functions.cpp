// Module-level functions of the framework: starting and stopping pygame, the
// theme path and an image's bit depth.
#include "mix/framework/framework.hpp"

#include <string_view>
#include <utility>

namespace druv::mix {
namespace {

void start_game() { "pygame"_g.attr("init"_n)(); }

void end_game() { "pygame"_g.attr("quit"_n)(); }

// The theme files live in themes/ beside the module file; the path uses
// forward slashes throughout, also on Windows.
py::object theme_file(py::handle theme_name) {
    py::object path = "os"_g.attr("path"_n);
    py::object folder = path.attr("dirname"_n)(global("__file__"_n));
    py::str file = py::str(theme_name) + py::str(".json");
    py::object joined = path.attr("join"_n)(folder, "themes", file);
    return joined.attr("replace"_n)("\\", "/");
}

// Bits per channel of the modes whose depth is known.
constexpr std::pair<std::string_view, int> MODE_BITS[] = {
    {"1", 1},  {"L", 8},   {"P", 8},   {"RGB", 8},    {"RGBA", 8},
    {"I", 32}, {"F", 32}, {"I;16", 16}, {"I;16L", 16}, {"I;16B", 16},
};

py::object get_image_bit_depth(py::handle image_path) {
    py::object image = "Image"_g.attr("open"_n)(image_path);
    return with(image, [](py::handle img) -> py::object {
        std::string mode = py::str(img.attr("mode"_n));
        for (auto [m, bits] : MODE_BITS)
            if (m == mode) return py::int_(bits * py::len(img.attr("getbands"_n)()));
        return py::int_(0);
    });
}

}  // namespace

void register_bit_depth(Namespace &ns) { ns.def(def<&get_image_bit_depth>("get_image_bit_depth", {"image_path"})); }

void register_game_functions(Namespace &ns) {
    ns.def(def<&start_game>("开始游戏", {}));
    ns.def(def<&end_game>("结束游戏", {}));
    ns.def(def<&theme_file>("theme_file", {"theme_name"}));
}

}  // namespace druv::mix
