// The icons' input dialogs, registered in body order.
#include "animation/icons/icons.hpp"

namespace druv::animation {

void register_dialogs(Namespace &ns) {
    register_coordinate_dialog(ns);
    register_input_dialog(ns);
    register_option_dialog(ns);
    register_font_dialog(ns);
}

}  // namespace druv::animation
