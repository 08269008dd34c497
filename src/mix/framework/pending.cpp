// Classes of the framework still to come; each moves to its own file.
#include "mix/framework/framework.hpp"

namespace druv::mix {
void register_panel(Namespace &) {}
void register_widgets(Namespace &) {}
}  // namespace druv::mix
