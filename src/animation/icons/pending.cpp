// Classes of the icon module still to come; each moves to its own file.
#include "animation/icons/icons.hpp"

namespace druv::animation {
}  // namespace druv::animation
