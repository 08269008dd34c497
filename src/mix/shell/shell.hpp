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
// Both steps for a widget showing the wrapper's text variable with the
// sizes, colours and padding 窗口按钮 and 窗口标签 take (and a wrap length,
// None where the wrapper has none).
void make_text_tk_widget(handle self, handle widget, handle window, handle text, handle width, handle height,
                         handle background, handle foreground, handle pad_x, handle pad_y, handle wrap_length);

// The pygame display inside the frame 容器 makes (X11 only; elsewhere they
// do nothing).
namespace embedding {
// Tk stops taking the frame's pointer buttons and keys, which the display
// takes once it opens there.
void leave_input_to_display(handle root, handle frame_id);
// Called by 游戏屏幕 once the display is open: in a window named by
// SDL_WINDOWID, SDL's connection selects the input SDL selects on a window
// of its own.
void take_input();
// Bound to the frame's <Destroy>: the pygame display living in the frame
// ends before the frame's native window goes, so later drawing fails with
// pygame's error instead of an X error that ends the process. pygame's
// display module stays started, Tk keeps its X error handler and
// SDL_WINDOWID no longer names the frame, so the host can open a new window
// and a screen in it, or a screen in a window of its own.
void end_display(handle frame_id, handle event);
}  // namespace embedding

}  // namespace druv::mix
