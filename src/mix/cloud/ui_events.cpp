// pygame_gui's events in the USEREVENT form it posts beside its own event
// types: the form the state-button list and the layer manager listen to.
#include "mix/cloud/cloud.hpp"

namespace druv::mix {

bool is_ui_user_event(handle event, handle kind) {
    if (!(attr(event, "type"_n) == attr("pygame"_g, "USEREVENT"_n))) return false;
    // Compared as a plain int: pygame_gui's old-style type warns on every
    // comparison.
    object user_type = attr(event, "user_type"_n, py::none());
    if (!is_instance(user_type, "int"_g)) return false;
    return op::trunc(user_type) == kind;
}

}  // namespace druv::mix
