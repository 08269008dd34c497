// What the pygame_gui widgets share: their rectangle in canvas pixels, their
// anchors and the container a parent wrapper gives them.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

// pygame.Rect of a rectangle given in design units on `screen`.
object widget_rect(handle screen, handle x, handle y, handle width, handle height);

// A pygame_gui anchor set: which edge of the container each edge follows.
object anchors(const char *left, const char *right, const char *top, const char *bottom);

// The selection list's layout steps for a list that lays out its own rows,
// `total` pixels high: records that height and the lowest scroll position,
// then fits the scroll bar (made, reset or killed) and the row container
// beside it (emptied and fitted, or made).
void fit_list(handle self, handle total);

// A text from outside (a service's names, say) made safe for a pygame_gui
// widget: str(value) without NUL and the other C0 controls (tab and
// newline stay), lone surrogates as U+FFFD, and at most
// WIDGET_TEXT_LIMIT characters, a longer text ending in "…". pygame's font
// refuses NUL and surrogates with an exception out of the host's frame, and
// lays out a text of any length. A text that needs none of this comes back
// as the same object.
inline constexpr std::size_t WIDGET_TEXT_LIMIT = 1000;
object widget_text(handle value);

// The toolkit container of a parent wrapper: its `clip`, or None (the
// window's root container) when there is no parent.
object container_of(handle parent);

void register_entry_box(Namespace &ns);  // 游戏输入框
void register_button(Namespace &ns);     // 游戏按钮
void register_text_box(Namespace &ns);   // 游戏文本
void register_label(Namespace &ns);      // 游戏标签

}  // namespace druv::mix
