// What the pygame_gui widgets share: their rectangle in canvas pixels, their
// anchors and the container a parent wrapper gives them.
#pragma once

#include "core/druv.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace druv::mix {

// pygame.Rect of a rectangle given in design units on `screen`.
object widget_rect(handle screen, handle x, handle y, handle width, handle height);

// A pygame_gui anchor set: which edge of the container each edge follows.
object anchors(const char *left, const char *right, const char *top, const char *bottom);

// The selection list's layout steps for a list that lays out its own rows,
// `total` pixels high: records that height and the lowest scroll position,
// then fits the scroll bar (made, reset or killed) and the row container
// beside it (fitted, or made). The rows' elements stay in the container: a
// refresh hands them on to its new rows through a RowPool, which kills the
// rest.
void fit_list(handle self, handle total);

// An element's theme ids (element_base_ids, element_ids, class_ids,
// object_ids: one entry per level, its own last) as pygame_gui's theme
// builds them, made directly: pygame_gui's builder spends a millisecond and
// keeps a megabyte or two for every element with ids of its own. The
// builder that CustomManager gives its theme (custom_manager.cpp).
object quick_theme_ids(handle theme, handle base_ids, handle element_ids, handle class_ids, handle object_ids);

// Whether `theme` gives elements the ids pygame_gui's own builder gives:
// its class builds them as pygame_gui's theme does, and the theme holds no
// builder of its own, or the quick one.
bool theme_builds_ids_as_pygame_gui_does(handle theme);

// The elements of the rows a refresh replaces, handed on to the rows it
// builds. pygame_gui spends most of a row element's construction on its
// theme ids, so a row that keeps its kind of element but shows another
// text, picture or place costs a few calls on an element that exists instead
// of new ones. Elements go only where they look exactly as new ones would:
// same theming, same size, unselected.
class RowPool {
public:
    // Reads the elements that the built rows among `records` hold, before
    // the refresh replaces or empties the records.
    RowPool(handle list, handle records);

    // One entry per wanted (object id, text), in row order: a button that
    // the old rows held under `key` ("button_element", "action_button"),
    // now carrying that object id and text, or a null object where none
    // fits. A button with a click of the user on it (held, pressed, pressed
    // before) goes only to a row with its own object id and text, so a
    // press still on its way to the list hands back what the user pressed.
    // Every button handed on starts with no click that the next one would
    // make a double click with.
    std::vector<object> buttons(handle key, const std::vector<std::pair<object, object>> &wants);

    // An image the old rows held, now showing `surface` at width × height,
    // or a null object when none is left; the caller moves it to (x, y).
    object image(handle surface, handle x, handle y, handle width, handle height);

    // Kills every element of the row container that no row of `records`
    // holds under one of `keys`: the old rows' elements that found no new
    // row, and whatever else the container kept.
    void finish(handle container, handle records, std::initializer_list<handle> keys);

private:
    object list_;
    py::list old_;
    std::vector<object> images_;
    bool images_read_ = false;
    std::optional<py::dict> themed_ids_;  // used as a set
    bool takes_object_id(handle button, handle id);
};

// A text from outside (a service's names, say) made safe for a pygame_gui
// widget: str(value) without NUL and the other C0 controls (tab and
// newline stay), lone surrogates as U+FFFD, and at most
// WIDGET_TEXT_LIMIT characters, a longer text ending in "…". pygame's font
// refuses NUL and surrogates with an exception out of the host's frame, and
// lays out a text of any length. A text that needs none of this comes back
// as the same object.
inline constexpr std::size_t WIDGET_TEXT_LIMIT = 1000;
object widget_text(handle value);

// Moves and sizes a row element that a RowPool handed on to the rectangle a
// new one would get.
void place_row_element(handle element, handle x, handle y, handle width, handle height);

// A row's text button at (x, y) in the row container, as wide as the
// container and `height` high (the container clips what reaches past its
// right edge): `kept`, a button a RowPool handed on, moved into place, or a
// new one with the object id `id` (class "@selection_list_item") and `text`.
// A row's text shows as it is, in a new button and a button handed on alike:
// a name is no key of pygame_gui's translations.
object row_text_button(handle list, handle kept, handle id, handle text, handle x, handle y, handle height);

// A row's thumbnail at (10, y), width × height, showing `surface`: an image
// of the old rows from `pool` (when given), or a new one.
object row_thumbnail(handle list, RowPool *pool, handle surface, handle y, handle width, handle height);

// The size a row's picture shows at, given the size it comes in: that size
// while it fits the room the row keeps for pictures, else scaled down into
// that room, its shape kept. The room is the row's height high and half as
// wide as what the row has for its picture and its name together (from the
// picture's left margin to `room_end`, less the gap between the two), so a
// picture of any shape leaves its name at least the room it takes itself.
std::pair<object, object> thumbnail_size(handle width, handle height, handle row_height, handle room_end);

// The top of a picture `height` high, centred in the row whose top is `top`.
object thumbnail_top(handle top, handle row_height, handle height);

// The toolkit container of a parent wrapper: its `clip`, or None (the
// window's root container) when there is no parent.
object container_of(handle parent);

void register_entry_box(Namespace &ns);  // 游戏输入框
void register_button(Namespace &ns);     // 游戏按钮
void register_text_box(Namespace &ns);   // 游戏文本
void register_label(Namespace &ns);      // 游戏标签

}  // namespace druv::mix
