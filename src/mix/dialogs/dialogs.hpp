// The file dialogs: the thumbnail list, the open and save dialogs, and the
// facades the host drives them through.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

void register_icon_selection_list(Namespace &ns);     // IconSelectionList
void register_custom_file_dialog(Namespace &ns);      // CustomFileDialog
void register_double_click_file_dialog(Namespace &ns);  // DoubleClickFileDialog
void register_save_file_dialog(Namespace &ns);        // SaveFileDialog
void register_file_saver(Namespace &ns);              // 文件保存器
void register_file_manager(Namespace &ns);            // 文件管理器

// pygame_gui anchors {"left": left, "right": right, "top": top, "bottom": bottom}
inline py::dict anchors(const char *left, const char *right, const char *top, const char *bottom) {
    py::dict a;
    a["left"] = left;
    a["right"] = right;
    a["top"] = top;
    a["bottom"] = bottom;
    return a;
}

inline py::object pygame_rect(py::handle x, py::handle y, py::handle w, py::handle h) {
    return call(attr("pygame"_g, "Rect"_n), {x, y, w, h});
}

}  // namespace druv::mix
