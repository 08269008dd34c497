// Classes of the icon module still to come; each moves to its own file.
#include "animation/icons/icons.hpp"

namespace druv::animation {
void register_dialogs(Namespace &) {}
}  // namespace druv::animation
