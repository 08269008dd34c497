// The animation module: start-up and its body, on top of mix's namespace.
#include "animation/icons/icons.hpp"
#include "animation/layers/layer_sprite.hpp"
#include "animation/narration/narration.hpp"
#include "animation/timeline/timeline.hpp"
#include "core/druv.hpp"

namespace druv::animation {
namespace {

void body(Namespace &ns) {
    ns.import("numpy");
    // mix's names after numpy: where mix hands on a name media gave it
    // (numpy among them), animation holds the object mix holds.
    ns.star_import("mix", 1);
    // how mix loads a picture and sizes and opens a video from outside, for
    // the icons' own
    ns.from_import("mix",
                   {"_load_picture", "_loadable_size", "_upright_picture", "_picture_frames", "_open_video",
                    "_probe_video", "_video_frames_refused", "_file_key", "_open_regular"},
                   1);

    // -- timeline: timeline button and selection list --
    register_timeline_button(ns);
    register_selection_list(ns);

    ns.set("druv_current_directory", call_method(ns.get("os"), "getcwd"_n));
    register_relative_path(ns);

    // -- icons --
    register_popup_menu(ns);
    register_state_panel(ns);
    register_icon(ns);
    register_coordinate_dialog(ns);
    register_input_dialog(ns);
    register_option_dialog(ns);
    register_font_dialog(ns);

    // -- layers: the layer sprite --
    register_layer_sprite(ns);

    // -- narration: action keys, bar heights, speech and shot batches --
    register_action_keys(ns);
    register_bar_heights(ns);
    register_narration(ns);

    // animation's own empty `__test__` (doctest's dict of a module's extra
    // tests), last as in mix's body, which says why it is there: the star
    // import of mix leaves mix's out.
    ns.set("__test__", py::dict());
}

}  // namespace
}  // namespace druv::animation

PyMODINIT_FUNC PyInit_animation() { return druv::init_module("animation", druv::animation::body); }
