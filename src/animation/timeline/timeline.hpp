// Registration of the timeline widgets, one class per source file, each
// called by the module body at its step.
#pragma once

#include "core/druv.hpp"

namespace druv::animation {

void register_timeline_button(Namespace &ns);  // 联合按钮
void register_selection_list(Namespace &ns);   // 游戏列表

}  // namespace druv::animation
