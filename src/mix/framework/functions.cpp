// Module-level functions of the framework: starting and stopping pygame, the
// theme path and an image's bit depth.
#include "mix/framework/framework.hpp"
#include "mix/imaging/picture_door_workers.hpp"

#include <string_view>
#include <utility>

namespace druv::mix {
namespace {

// A host starts pygame before its screen and its first pictures: the
// picture door's first worker starts meanwhile, off the frame.
void start_game() {
    door::start_ahead();
    call_method("pygame"_g, "init"_n);
}

void end_game() { call_method("pygame"_g, "quit"_n); }

// The theme files live in themes/ beside the module file; the path uses
// forward slashes throughout, also on Windows.
object theme_file(handle theme_name) {
    object path = attr("os"_g, "path"_n);
    object folder = call_method(path, "dirname"_n, {"__file__"_g});
    object file = op::str(theme_name) + ".json";
    object joined = call_method(path, "join"_n, {folder, py::str("themes"), file});
    return call_method(joined, "replace"_n, {py::str("\\"), py::str("/")});
}

// Bits per channel of the modes whose depth is known.
constexpr std::pair<std::string_view, int> MODE_BITS[] = {
    {"1", 1},  {"L", 8},  {"P", 8},     {"RGB", 8},    {"RGBA", 8},
    {"I", 32}, {"F", 32}, {"I;16", 16}, {"I;16L", 16}, {"I;16B", 16},
};

object get_image_bit_depth(handle image_path) {
    object image = call_method("Image"_g, "open"_n, {image_path});
    return with(image, [](handle img) -> object {
        std::string mode = to_string(op::str(attr(img, "mode"_n)));
        for (auto [m, bits] : MODE_BITS)
            if (m == mode) return py::int_(bits * py::len(call_method(img, "getbands"_n)));
        return py::int_(0);
    });
}

}  // namespace

DRUV_ONCE void register_bit_depth(Namespace &ns) {
    ns.def(def<&get_image_bit_depth>("get_image_bit_depth", {"image_path"}));
}

DRUV_ONCE void register_game_functions(Namespace &ns) {
    ns.def(def<&start_game>("开始游戏", {}));
    ns.def(def<&end_game>("结束游戏", {}));
    ns.def(def<&theme_file>("theme_file", {"theme_name"}));
}

}  // namespace druv::mix
