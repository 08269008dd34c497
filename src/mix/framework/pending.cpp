// Classes of the framework still to come; each moves to its own file.
#include "mix/framework/framework.hpp"

namespace druv::mix {
void register_screen(Namespace &) {}
void register_event(Namespace &) {}
void register_font(Namespace &) {}
}  // namespace druv::mix
