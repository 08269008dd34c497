// 游戏输入框: a text entry box that the user types into: pygame_gui's
// UITextEntryBox with the steps of its editing mended that raise out of the
// frame or lose what was typed.
#include "mix/framework/widgets.hpp"

#include <algorithm>

namespace druv::mix {
namespace {

// -- the box ------------------------------------------------------------------------------
//
// The toolkit's class and ours, made from it once by register_entry_box;
// they live as long as the process.
py::handle toolkit_box, mended_box;

// A box shows its placeholder only while it is empty and has no focus;
// taking the focus, it asks for its own text to be laid out at its next
// update. The click that gave it the focus reaches it before that update and
// is placed in the placeholder's layout: the edit position and the selection
// then count the placeholder's characters, beyond the end of the text the
// user types, and a later key raises out of the frame (an insert past the
// end of a row once the text wraps, a selection over rows that are not
// there). Its own text laid out at once, the box places the click there. The
// rest of the rebuild (a scroll bar made or dropped, the drawing) waits for
// the update as before: the manager is going through the focus set, which a
// scroll bar's going would change under it.
void focus(handle self) {
    call_method(druv::super(self), "focus"_n);
    if (!attr(self, "placeholder_text"_n).is_none() && attr(self, "html_text"_n) == py::str(""))
        call_method(self, "parse_html_into_style_data"_n);
}

// A box a row or so high that its text outgrows gets the toolkit's scroll
// bar, whose two arrow buttons then leave its track a few pixels or none:
// the bar's slider (5 pixels at the least) does not fit there, and the
// toolkit's scroll then sets a start above the text's top (the box shows
// nothing of it) or divides by the empty track. Such a bar goes without
// its arrows; its slider, the wheel and the cursor's moves still scroll.
void build_scroll_bar(handle self, handle corner_widths, handle corner_heights) {
    call_method(druv::super(self), "_build_scrollbar_for_oversized_text"_n, {corner_widths, corner_heights});
    object bar = attr(self, "scroll_bar"_n);
    if (bar.is_none() || !truthy(attr(bar, "enable_arrow_buttons"_n))) return;
    if (!(attr(bar, "scrollable_height"_n) < attr(bar, "arrow_button_height"_n))) return;
    set(bar, "enable_arrow_buttons"_n, py::bool_(false));
    call_method(bar, "rebuild"_n);
}

// The toolkit scrolls a box by pixels: the line the cursor goes to is
// brought in at the view's top or bottom edge, the wheel and the slider go
// by any amount. A box whose view holds one line but not two then shows,
// beside its line, a cut band of the line above or below it (typed past its
// end, the lower half of the line before it at its top), and one lower than
// a line shows the line's bottom edge only, often no text at all. Nor does
// the toolkit's scroll reach the last lines of a long text in a low box (its
// slider is 5 pixels at the least, and its end is where the slider's
// bottom meets the track's). Such a box shows one line alone, at its top as
// an unscrolled box shows its first line (the line's middle where the line
// is higher than the view): the cursor's line where the cursor set the
// scroll last, else the line the toolkit's scroll shows most of. The scroll
// bar keeps the toolkit's position; clicks are placed by what is shown.

// The rows of the laid-out text that the box shows, from `top` on, `height`
// of them; `line` is false in a box that shows two lines or more, where the
// toolkit's scroll is kept.
struct Shown {
    long top, height;
    bool line;
};

Shown shown_rows(handle self, long top, long height) {
    object layout = attr(self, "text_box_layout"_n), bar = attr(self, "scroll_bar"_n);
    if (bar.is_none() || layout.is_none()) return {top, height, false};
    long view = static_cast<long>(to_int(attr(attr(layout, "view_rect"_n), "height"_n)));
    long best_y = 0, best_height = 0, best_shown = 0, last_y = 0;
    bool first = true;
    object rows = attr(layout, "layout_rows"_n);
    for (handle row : iterate(rows)) {
        long y = static_cast<long>(to_int(attr(row, "y"_n))), size = static_cast<long>(to_int(attr(row, "height"_n)));
        if (!first && y + size - last_y <= view) return {top, height, false};  // two lines fit
        long shown = std::min(y + size, top + view) - std::max(y, top);
        if (shown > best_shown) best_y = y, best_height = size, best_shown = shown;
        last_y = y, first = false;
    }
    object cursor_start = attr(self, "_cursor_start"_n, py::none());
    if (cursor_start.is(py::handle(Py_True)) ||
        (!cursor_start.is_none() && to_double(cursor_start) == to_double(attr(bar, "start_percentage"_n)))) {
        auto [row_top, row_bottom] = unpack<2>(call_method(layout, "get_cursor_y_pos"_n));
        long y = static_cast<long>(to_int(row_top)), size = static_cast<long>(to_int(row_bottom)) - y;
        if (size > 0) best_y = y, best_height = size, best_shown = size;
    }
    if (best_shown == 0) return {top, height, false};
    long cut = std::max(0L, (best_height - view) / 2);
    return {best_y + cut, std::min(height, best_height - cut), true};
}

// The cursor moved: the toolkit scrolls to it and draws. What it set the
// scroll to is kept, so that the box shows the cursor's line until the
// scroll is moved otherwise (True while it scrolls and draws).
void update_after_edit_cursor_move(handle self) {
    set(self, "_cursor_start"_n, py::bool_(true));
    call_method(druv::super(self), "_update_after_edit_cursor_move"_n);
    object bar = attr(self, "scroll_bar"_n);
    set(self, "_cursor_start"_n, bar.is_none() ? py::none() : attr(bar, "start_percentage"_n));
}

// Every drawing of the text (a rebuild, a scroll, a key, the cursor's blink)
// ends here with the area of the laid-out text to show.
void setup_final_text_box_image(handle self, handle drawable_area) {
    object area = borrow(drawable_area);
    Shown shown = shown_rows(self, static_cast<long>(to_int(attr(area, "y"_n))),
                             static_cast<long>(to_int(attr(area, "height"_n))));
    if (shown.line) {
        area = call_method(area, "copy"_n);
        set(area, "y"_n, py::int_(shown.top));
        set(area, "height"_n, py::int_(shown.height));
    }
    call_method(druv::super(self), "_setup_final_text_box_image"_n, {area});
}

// A click's place in the text: in the line shown
object text_space_pos(handle self, handle mouse_pos) {
    object pos = call_method(druv::super(self), "_calculate_text_space_pos"_n, {mouse_pos});
    object layout = attr(self, "text_box_layout"_n), bar = attr(self, "scroll_bar"_n);
    if (bar.is_none() || layout.is_none()) return pos;
    // the toolkit's top, as its drawing cuts it to an int
    long top = static_cast<long>(to_double(attr(bar, "start_percentage"_n)) *
                                 to_double(attr(attr(layout, "layout_rect"_n), "height"_n)));
    Shown shown = shown_rows(self, top, 0);  // its height unused here
    if (!shown.line) return pos;
    auto [x, y] = unpack<2>(pos);
    return tuple_of({x, y + py::int_(shown.top - top)});
}

// The selection replaced by `text` and the whole text laid out again, as
// the toolkit's paste does (without its unescaping, which would turn a typed
// "&amp;" into "&"). The toolkit takes a selection out of its rows in
// place, and where the selection starts on a row after a line break it
// blanks that row's first piece of text as well: the box then shows less
// than it holds, and the next key raises out of the frame.
void replace_selection(handle self, handle text) {
    object start = call_method(self, "_replace_selection_with_text_in_html_string"_n, {text});
    set(self, "select_range"_n, call("list"_g, {tuple_of({py::int_(0), py::int_(0)})}));
    set(self, "edit_position"_n, start + py::int_(static_cast<long>(py::len(text))));
    set(self, "cursor_has_moved_recently"_n, py::bool_(true));
    call_method(self, "_reparse_and_rebuild"_n);
}

bool has_selection(handle self) {
    auto [start, end] = unpack<2>(attr(self, "select_range"_n));
    return start != end;
}

// A typed character over the selection
void replace_selected_text_with_character(handle self, handle character) {
    if (attr(self, "text_box_layout"_n).is_none()) {
        call_method(druv::super(self), "_replace_selected_text_with_character"_n, {character});
        return;
    }
    replace_selection(self, character);
}

// Backspace or Delete over the selection
void delete_selected_text(handle self) {
    if (!attr(self, "text_box_layout"_n).is_none()) replace_selection(self, py::str(""));
    call_method(self, "redraw_from_text_block"_n);
}

// Ctrl+X: the selection copied as the toolkit's copy does, then taken out;
// nothing where copying is off or nothing is selected.
void do_cut(handle self) {
    if (attr(self, "text_box_layout"_n).is_none() || !has_selection(self) ||
        !truthy(attr(attr(self, "ui_manager"_n), "copy_text_enabled"_n)) || !truthy(attr(self, "copy_text_enabled"_n)))
        return;
    call_method(self, "_do_copy"_n);
    replace_selection(self, py::str(""));
    call_method(self, "redraw_from_text_block"_n);
}

// -- how much the user may type ------------------------------------------------------------

// The most characters the user's typing and pastes leave in a box. A paste
// or a deleted selection lays the box's whole text out again, in time that
// grows faster than the text's length (a row split off a long piece
// measures what is left of it anew): held to this length that stays within
// a frame, and a document pasted whole cannot freeze the window. What a host
// sets (set_text) is not cut.
constexpr long MAX_TYPED = 500;

// Characters the box may still take; `replacing`: the selection goes.
long room(handle self, bool replacing) {
    long left = MAX_TYPED - static_cast<long>(py::len(attr(self, "html_text"_n)));
    if (!replacing) return left;
    auto [start, end] = unpack<2>(attr(self, "select_range"_n));
    long from = static_cast<long>(to_int(start)), to = static_cast<long>(to_int(end));
    return left + (from < to ? to - from : from - to);
}

// Both of the toolkit's pastes end here, the pasted text already in the box's
// text at `start`: the part past the room is taken out again before the text
// is laid out.
void paste_into_text(handle self, handle start, handle pasted) {
    object text = attr(self, "html_text"_n);
    long size = static_cast<long>(py::len(pasted));
    long keep = std::clamp(MAX_TYPED - (static_cast<long>(py::len(text)) - size), 0L, size);
    object kept = borrow(pasted);
    if (keep < size) {
        long from = static_cast<long>(to_int(start));
        kept = get_item(pasted, call("slice"_g, {py::int_(keep)}));
        set(self, "html_text"_n,
            get_item(text, call("slice"_g, {py::int_(from)})) + kept +
                get_item(text, call("slice"_g, {py::int_(from + size), py::none()})));
        if (keep == 0 && !has_selection(self)) return;  // the box as it was: nothing to lay out
    }
    call_method(druv::super(self), "_set_text_and_adjust_edit_pos_after_paste"_n, {start, kept});
}

// A typed character, over the selection or not: refused in a full box.
object enter_character(handle self, handle character) {
    if (room(self, true) < 1) return py::bool_(false);
    return call_method(druv::super(self), "_process_entered_character"_n, {character});
}

// Return: no line break in a full box (the key is still the box's).
object insert_line_break(handle self) {
    if (room(self, false) < 1) return py::bool_(true);
    return call_method(druv::super(self), "_insert_line_break_at_edit_cursor"_n);
}

// -- the wrapper ----------------------------------------------------------------------------

// The manager is named explicitly: left out, the toolkit would put the box
// into the first UI manager ever created in the process, which need not be
// this screen's, and the box would then neither draw nor take input beside
// its siblings. The box is the mended one while the module's UITextEntryBox
// is the toolkit's; one that a host or a test binds there instead is made
// as it is.
void init(handle self, handle screen, handle hint, handle text, handle parent, handle x, handle y, handle width,
          handle height) {
    object rect = widget_rect(screen, x, y, width, height);
    object box_class = "UITextEntryBox"_g;
    if (box_class.is(toolkit_box)) box_class = borrow(mended_box);
    object box = call(box_class, {},
                      {{"relative_rect"_n, rect},
                       {"initial_text"_n, text},
                       {"manager"_n, attr(screen, "ui_manager"_n)},
                       {"container"_n, container_of(parent)},
                       {"placeholder_text"_n, hint}});
    set(self, "clip"_n, box);
}

}  // namespace

DRUV_ONCE void register_entry_box(Namespace &ns) {
    object toolkit = attr(import_module("pygame_gui.elements"), "UITextEntryBox"_n);
    mended_box =
        ns.build_class(
              "TextEntryBox", tuple_of({toolkit}),
              {
                  def<&focus>("focus", {"self"}),
                  def<&build_scroll_bar>("_build_scrollbar_for_oversized_text",
                                         {"self", "total_corner_width_offsets", "total_corner_height_offsets"}),
                  def<&setup_final_text_box_image>("_setup_final_text_box_image", {"self", "drawable_area"}),
                  def<&update_after_edit_cursor_move>("_update_after_edit_cursor_move", {"self"}),
                  def<&text_space_pos>("_calculate_text_space_pos", {"self", "scaled_mouse_pos"}),
                  def<&replace_selected_text_with_character>("_replace_selected_text_with_character",
                                                             {"self", "character"}),
                  def<&delete_selected_text>("_delete_selected_text", {"self"}),
                  def<&do_cut>("_do_cut", {"self"}),
                  def<&enter_character>("_process_entered_character", {"self", "character"}),
                  def<&insert_line_break>("_insert_line_break_at_edit_cursor", {"self"}),
                  def<&paste_into_text>("_set_text_and_adjust_edit_pos_after_paste",
                                        {"self", "starting_paste_pos", "new_text"}),
              },
              "pygame_gui's UITextEntryBox, its focus, its edits of a selection, its scroll bar "
              "in a low box and the line a one-line box shows mended, and what the user types held "
              "to a length whose layout fits a frame.")
            .release();
    toolkit_box = toolkit.release();
    ns.make_class("游戏输入框", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "屏幕", "提示"_p = py::str(""), "文本"_p = py::str(""),
                                              "父节点"_p = py::none(), "横坐标"_p = py::int_(0),
                                              "纵坐标"_p = py::int_(0), "宽度"_p = py::none(), "高度"_p = py::none()}),
                      def<forward<"clip", "set_text", 1>>("设置文本", {"self", "文本"}),
                      def<forward<"clip", "get_text">>("获取文本", {"self"}),
                      def<forward<"clip", "clear">>("清理", {"self"}),
                  });
}

}  // namespace druv::mix
