// The Tk window shell and its widget wrappers. Every Tk call goes through the
// name `tkinter` in the module namespace, looked up when the call runs.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

void register_window(Namespace &ns);       // 窗口
void register_tk_widget(Namespace &ns);    // 窗口部件
void register_tk_button(Namespace &ns);    // 窗口按钮
void register_tk_label(Namespace &ns);     // 窗口标签
void register_tk_entry(Namespace &ns);     // 窗口输入框
void register_tk_text_box(Namespace &ns);  // 窗口文本框
void register_tk_list(Namespace &ns);      // 窗口列表

// A wrapper subclass's constructor in two steps: run the 窗口部件 constructor
// for `self`, which returns the new text variable; then make the Tk widget
// `tkinter.<widget>` with the window's root as its parent and the given
// options, and store it in `clip`. Tk's defaults apply to options whose value
// is None (the binding leaves those out).
object init_tk_widget(handle self, handle window, handle text);
void make_tk_widget(handle self, handle widget, Keywords options);

}  // namespace druv::mix
