// Registration of the framework's classes and functions, one per source file,
// each called by the module body at its step.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

void register_rect(Namespace &ns);  // 游戏矩形
// 游戏矩形(左=left, 右=right, 上=top, 下=bottom), the class the module binds
// under that name now.
object new_rect(handle left, handle right, handle top, handle bottom);
void register_bit_depth(Namespace &ns);       // get_image_bit_depth
void register_component(Namespace &ns);       // 游戏组件
void register_game_functions(Namespace &ns);  // 开始游戏, 结束游戏, theme_file
void register_custom_manager(Namespace &ns);  // CustomManager
void register_screen(Namespace &ns);          // 游戏屏幕
void register_event(Namespace &ns);           // 游戏事件
void register_font(Namespace &ns);            // 游戏字体
void register_panel(Namespace &ns);           // 游戏面板

}  // namespace druv::mix
