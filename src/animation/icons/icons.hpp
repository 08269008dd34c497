// Registration of the icon module's classes and functions, one per source
// file, each called by the module body at its step.
#pragma once

#include "core/druv.hpp"

namespace druv::animation {

void register_relative_path(Namespace &ns);      // 转相对路径
void register_popup_menu(Namespace &ns);         // 右键菜单
void register_state_panel(Namespace &ns);        // 图标状态
void register_icon(Namespace &ns);               // 图标
void register_coordinate_dialog(Namespace &ns);  // 坐标输入框
void register_input_dialog(Namespace &ns);       // 通用输入框
void register_option_dialog(Namespace &ns);      // 下拉选项输入框
void register_font_dialog(Namespace &ns);        // 字体输入框

// 通用输入框.关闭, which the icons' position dialog (坐标输入框, the same
// panel, buttons and `visible` flag) needs too when its icon goes.
void close_dialog(handle dialog);

// The pop-up menu's least width (pixels, whatever the fit ratio; a menu is
// wider where a label needs it) and its row height at a fit ratio:
// int(50 × ratio), at least 1
inline constexpr long MENU_WIDTH = 120;
object menu_row_height(handle fit_ratio);
// Moves a pop-up menu's top-left corner to (x, y), with every edge it keeps.
void place_menu(handle menu, handle x, handle y);

// `path` as a path under the directory the host started in (unchanged when
// absolute, or when it is no path at all)
object start_directory_path(handle path);

// What an icon's 文件 (转相对路径 of its _文件) follows from besides the
// path: the function bound to 转相对路径, the start directory and the
// os.path functions it calls, as a tuple to compare by identity later; a
// null object where it may follow from more (转相对路径 is a host's own,
// the start directory is no absolute path).
object relative_path_inputs();

}  // namespace druv::animation
