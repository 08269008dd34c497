// The file dialogs: the thumbnail list, the open and save dialogs, and the
// facades the host drives them through.
#pragma once

#include "core/druv.hpp"
#include "mix/framework/widgets.hpp"

namespace druv::mix {

void register_icon_selection_list(Namespace &ns);       // IconSelectionList
void register_custom_file_dialog(Namespace &ns);        // CustomFileDialog
void register_double_click_file_dialog(Namespace &ns);  // DoubleClickFileDialog
void register_save_file_dialog(Namespace &ns);          // SaveFileDialog
void register_file_saver(Namespace &ns);                // 文件保存器
void register_file_manager(Namespace &ns);              // 文件管理器

}  // namespace druv::mix
