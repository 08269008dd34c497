// Construction of the two file dialogs: the argument checks, the start
// directory and file, the first listing and the child elements; and the path
// line's highlight of the file name being edited.
#include "mix/dialogs/dialogs.hpp"
#include "mix/dialogs/file_dialog.hpp"
#include "shared/forms.hpp"

#include <algorithm>

namespace druv::mix::file_dialog {
namespace {

using forms::rect;

// `type(value) is expected` (a subclass is refused), else TypeError naming
// the dialog, the argument and both types.
void require_exactly(handle self, handle value, const char *expected, const char *argument, bool none_ok) {
    // None passes only for an argument that allows it; window_title and visible never do, so a
    // None there raises like any other wrong type.
    if (none_ok && value.is_none()) return;
    object type = call("type"_g, {value});
    // The exact type object is compared by identity with the builtin named `expected`, so a
    // subclass fails: visible=True is refused, since type(True) is bool, not int.
    if (type.is(global(py::str(expected)))) return;
    // The message names the calling class from type(self), e.g. "SaveFileDialog(): visible must be
    // int, not bool", so each twin and any subclass names itself.
    raise("TypeError"_g,
          message("{}(): {} must be {}{}, not {}", {attr(call("type"_g, {self}), "__name__"_n), argument, expected,
                                                    none_ok ? " or None" : "", attr(type, "__name__"_n)}));
}

// Path.resolve makes the path absolute and follows symlinks, so the stored directory is absolute
// text however initial_file_path was written.
object resolved_str(handle path) { return op::str(call_method(path, "resolve"_n)); }

// The start directory and file, the first matching case winning: none given,
// an existing directory, an existing file, a new name in an existing
// directory, anything else. A path that cannot even be examined counts as
// anything else: the dialog still opens, in the working directory.
void set_start(handle self, handle initial_file_path, handle allow_picking_directories) {
    object path_type = "Path"_g;
    // directory starts as a null object meaning none chosen yet, which the fallback below fills;
    // file starts as None, the value kept for "no start file".
    object directory, file = py::none();
    try {
        if (!initial_file_path.is_none()) {
            object p = call(path_type, {initial_file_path});
            // An existing path that is not a regular file is taken as the directory; testing this
            // first keeps such paths out of the later branches.
            if (truthy(call_method(p, "exists"_n)) && !truthy(call_method(p, "is_file"_n))) {
                directory = resolved_str(p);
                // The directory becomes the start file only when directories may be picked;
                // otherwise there is no start file.
                if (truthy(allow_picking_directories)) file = call(path_type, {directory});
            } else if (truthy(call_method(p, "is_file"_n))) {
                // For an existing file "docs/a.txt" under a working directory /work, file is the
                // Path /work/docs/a.txt and directory the text /work/docs.
                file = call_method(p, "resolve"_n);
                directory = resolved_str(attr(p, "parent"_n));
            } else if (truthy(call_method(attr(p, "parent"_n), "exists"_n))) {
                // A new name in an existing folder keeps its name: "out/new.png" with out present
                // starts in the resolved out, with file out/new.png though no such file exists
                // yet.
                object parent = call_method(attr(p, "parent"_n), "resolve"_n);
                directory = op::str(parent);
                file = parent / attr(p, "name"_n);
            }
        }
    } catch (py::error_already_set &e) {
        // Only OSError is absorbed; any other error still leaves the constructor.
        if (!e.matches("OSError"_g)) throw;
        // Both are reset, so a directory set just before a failing call never survives without its
        // file.
        directory = object(), file = py::none();
    }
    // No path, a path whose parent is missing, or an OSError all reach here with no directory and
    // fall back to the resolved working directory.
    if (!directory) directory = resolved_str(call(path_type, {py::str(".")}));
    set(self, "current_directory_path"_n, directory);
    set(self, "current_file_path"_n, file);
}

// Only x varies: the buttons are 20 pixels square at x 10, 32, 54 and 76, leaving 2 pixels between
// neighbours.
object mini_button(handle self, int x, const char *symbol, const char *object_id, const char *tool_tip) {
    return call("UIButton"_g, {},
                {{"relative_rect"_n, rect(py::int_(x), py::int_(10), py::int_(20), py::int_(20))},
                 {"text"_n, py::str(symbol)},
                 {"tool_tip_text"_n, py::str(tool_tip)},
                 {"manager"_n, attr(self, "ui_manager"_n)},
                 {"container"_n, self},
                 {"object_id"_n, py::str(object_id)},
                 {"anchors"_n, anchors("left", "left", "top", "top")}});
}

object text_line(handle self, handle box, const char *object_id, const char *placeholder) {
    return call("UITextEntryLine"_g, {},
                {{"relative_rect"_n, box},
                 {"manager"_n, attr(self, "ui_manager"_n)},
                 {"container"_n, self},
                 {"object_id"_n, py::str(object_id)},
                 {"placeholder_text"_n, py::str(placeholder)},
                 {"anchors"_n, anchors("left", "right", "top", "top")}});
}

// With right and bottom anchors, x -10 and y -40 put the button 10 pixels from the right edge and
// 40 from the bottom; width -1 lets pygame_gui size it to its text.
object corner_button(handle self, const char *text, const char *object_id, handle anchor_map) {
    return call("UIButton"_g, {},
                {{"relative_rect"_n, rect(py::int_(-10), py::int_(-40), py::int_(-1), py::int_(30))},
                 {"text"_n, py::str(text)},
                 {"manager"_n, attr(self, "ui_manager"_n)},
                 {"container"_n, self},
                 {"object_id"_n, py::str(object_id)},
                 {"anchors"_n, anchor_map}});
}

// The process-wide locale drives the list's sort. A locale the system lacks
// leaves the locale as it was and the list in code-point order.
void set_collation(handle self) {
    object locale = "locale"_g;
    try {
        // An empty locale name adopts the one the environment sets, for the whole process, not
        // just this dialog; _collate_by_locale records whether sorting may use it.
        call_method(locale, "setlocale"_n, {attr(locale, "LC_ALL"_n), py::str("")});
        set(self, "_collate_by_locale"_n, py::bool_(true));
    } catch (py::error_already_set &e) {
        // Only locale.Error is handled: it is reported and the dialog goes on with code-point
        // order.
        if (!e.matches(attr(locale, "Error"_n))) throw;
        report("无法使用系统的区域设置：", e.value());
        set(self, "_collate_by_locale"_n, py::bool_(false));
    }
}

// pygame_gui's window, under the element id both twins share.
void open_window(handle self, handle window_rect, handle manager, handle window_title, handle object_id, handle visible,
                 handle always_on_top) {
    object element_id = call("list"_g, {tuple_of({py::str("file_dialog")})});
    // The window is made first because every later step adds children with container=self and
    // reads self.ui_manager.
    call_method(super(self), "__init__"_n, {window_rect, manager},
                {{"window_display_title"_n, window_title},
                 {"element_id"_n, element_id},
                 {"object_id"_n, object_id},
                 {"resizable"_n, py::bool_(true)},
                 {"visible"_n, visible},
                 {"always_on_top"_n, always_on_top}});
}

// The dialog's own state: what it may pick, no deletion under way, the
// start directory and file, no listing or search yet.
void set_fields(handle self, handle allowed_suffixes, handle initial_file_path, handle allow_existing_files_only,
                handle allow_picking_directories) {
    set(self, "allow_existing_files_only"_n, allow_existing_files_only);
    set(self, "allow_picking_directories"_n, allow_picking_directories);
    set(self, "delete_confirmation_dialog"_n, py::none());
    set(self, "_delete_target"_n, py::none());
    set(self, "current_file_path"_n, py::none());
    // No suffixes given yields a new set per dialog, so dialogs never share one default object.
    if (allowed_suffixes.is_none()) {
        set(self, "allowed_suffixes"_n, call("set"_g, {tuple_of({py::str("")})}));
    } else {
        set(self, "allowed_suffixes"_n, allowed_suffixes);
    }
    // set_start overwrites the current_file_path just cleared; last_valid_directory_path then
    // starts as the resolved start directory.
    set_start(self, initial_file_path, allow_picking_directories);
    set(self, "last_valid_directory_path"_n, attr(self, "current_directory_path"_n));
    set(self, "current_file_list"_n, py::none());
    set(self, "search_key"_n, py::str(""));
}

// Home, delete, parent and refresh along the top; delete is enabled only
// for an existing regular file.
void add_mini_buttons(handle self) {
    set(self, "home_button"_n, mini_button(self, 10, "⌂", "#home_icon_button", "pygame-gui.Home_directory"));
    // Kept in a local so it can be disabled at once when the validator refuses current_file_path
    // with directories not allowed.
    object delete_button = mini_button(self, 32, "⌧", "#delete_icon_button", "pygame-gui.Delete");
    set(self, "delete_button"_n, delete_button);
    if (!truthy(call_method(self, "_validate_path_exists_and_of_allowed_type"_n, {attr(self, "current_file_path"_n)},
                            {{"allow_directories"_n, py::bool_(false)}})))
        call_method(delete_button, "disable"_n);
    set(self, "parent_directory_button"_n,
        mini_button(self, 54, "↑", "#parent_icon_button", "pygame-gui.Parent_directory"));
    set(self, "refresh_button"_n, mini_button(self, 76, "⇪", "#refresh_icon_button", "pygame-gui.Refresh_directory"));
}

// The path line, then text input with its candidates placed over the
// dialog, then the search line; gives the path line.
object add_text_lines(handle self, handle line_width) {
    object path_line =
        text_line(self, rect(py::int_(10), py::int_(40), line_width, py::int_(-1)), "#file_path_text_line", "搜索");
    set(self, "file_path_text_line"_n, path_line);
    object key = attr("pygame"_g, "key"_n);
    call_method(key, "start_text_input"_n);
    // The candidate rectangle is the whole dialog's rect, so an input method's candidate window
    // shows over the dialog rather than elsewhere on screen.
    call_method(key, "set_text_input_rect"_n, {attr(self, "rect"_n)});
    set(self, "search"_n,
        text_line(self, rect(py::int_(10), py::int_(80), line_width, py::int_(-1)), "#search", "搜索"));
    // Returned so init can hand it to show_start; it is already stored, which the highlight step
    // needs.
    return path_line;
}

// The path line shows the start file, its name ready for typing over, or
// else the start directory.
void show_start(handle self, handle path_line) {
    object file = attr(self, "current_file_path"_n);
    if (!file.is_none()) {
        // The text is set before the highlight, because highlight_file_name searches the line's
        // current text for the file's stem.
        call_method(path_line, "set_text"_n, {op::str(file)});
        call_method(self, "_highlight_file_name_for_editing"_n);
    } else {
        // current_directory_path is already text, so it goes into the line as is.
        call_method(path_line, "set_text"_n, {attr(self, "current_directory_path"_n)});
    }
}

// The list of the first listing: thumbnails of the start directory in the
// open dialog, a plain selection list in the save dialog.
template <bool Save>
void add_file_list(handle self, handle line_width, handle height) {
    // The list starts at y 120; the open dialog's list ends 10 above the bottom (120 + height -
    // 130), the save dialog's 100 above it, leaving room for the name line at height - 90 and the
    // buttons 40 from the bottom.
    object list_height = height - py::int_(Save ? 220 : 130);
    object list_rect = rect(py::int_(10), py::int_(120), line_width, list_height);
    object list_anchors = anchors("left", "right", "top", "bottom");
    // Both branches fill the list from current_file_list, which the first listing in init has set
    // by now.
    if constexpr (Save) {
        set(self, "file_selection_list"_n,
            call("UISelectionList"_g, {},
                 {{"relative_rect"_n, list_rect},
                  {"item_list"_n, attr(self, "current_file_list"_n)},
                  {"manager"_n, attr(self, "ui_manager"_n)},
                  {"container"_n, self},
                  {"object_id"_n, py::str("#file_display_list")},
                  {"anchors"_n, list_anchors}}));
    } else {
        set(self, "file_selection_list"_n,
            call("IconSelectionList"_g, {},
                 {{"relative_rect"_n, list_rect},
                  {"item_list"_n, attr(self, "current_file_list"_n)},
                  {"manager"_n, attr(self, "ui_manager"_n)},
                  {"container"_n, self},
                  {"object_id"_n, py::str("#file_display_list")},
                  {"anchors"_n, list_anchors},
                  {"current_directory"_n, attr(self, "current_directory_path"_n)}}));
    }
}

// The save dialog's bottom row: the file name line, Cancel in the corner
// and OK to its left.
void add_save_row(handle self, handle line_width, handle height) {
    set(self, "file_name"_n,
        text_line(self, rect(py::int_(10), height - py::int_(90), line_width, py::int_(-1)), "#file_name",
                  "请为文件命名"));
    object cancel =
        corner_button(self, "pygame-gui.Cancel", "#cancel_button", anchors("right", "right", "bottom", "bottom"));
    set(self, "cancel_button"_n, cancel);
    object ok_anchors = anchors("right", "right", "bottom", "bottom");
    // right_target anchors OK's right edge to Cancel's left, so OK stays 10 pixels left of Cancel
    // whatever width Cancel's text gives it.
    set_item(ok_anchors, "right_target"_n, cancel);
    set(self, "ok_button"_n, corner_button(self, "pygame-gui.OK", "#ok_button", ok_anchors));
}

}  // namespace

template <bool Save>
void init(handle self, handle window_rect, handle manager, handle window_title, handle allowed_suffixes,
          handle initial_file_path, handle object_id, handle allow_existing_files_only,
          handle allow_picking_directories, handle visible, handle always_on_top) {
    // All three checks run before the window exists, so a wrong argument raises TypeError without
    // creating any element.
    require_exactly(self, window_title, "str", "window_title", false);
    require_exactly(self, initial_file_path, "str", "initial_file_path", true);
    require_exactly(self, visible, "int", "visible", false);

    open_window(self, window_rect, manager, window_title, object_id, visible, always_on_top);
    set_collation(self);
    // The window cannot be resized below 600 by 580.
    call_method(self, "set_minimum_dimensions"_n, {tuple_of({py::int_(600), py::int_(580)})});
    // set_fields resets current_file_list to None; the listing that follows is what fills it
    // before add_file_list hands it to the list widget.
    set_fields(self, allowed_suffixes, initial_file_path, allow_existing_files_only, allow_picking_directories);
    // the first listing, before any element exists
    call_method(self, "update_current_file_list"_n);

    // The delete button's initial state depends on current_file_path, which set_fields has just
    // settled.
    add_mini_buttons(self);
    // Sizes come from the window's container, its inner area, not from window_rect.
    auto [width, height] = unpack<2>(call_method(call_method(self, "get_container"_n), "get_size"_n));
    // Every line and the list are 20 narrower than the container and start at x 10, giving
    // 10-pixel margins on both sides.
    object line_width = width - py::int_(20);
    object path_line = add_text_lines(self, line_width);
    // Must follow add_text_lines: the highlight reads file_path_text_line, which that step stores.
    show_start(self, path_line);
    add_file_list<Save>(self, line_width, height);
    if constexpr (Save) add_save_row(self, line_width, height);
}

template <bool Save>
FnDef init_def(Namespace &ns) {
    // The default ObjectID is made once, when the definition is built, and shared by every dialog
    // constructed without one.
    object default_id = call(ns.get("ObjectID"), {py::str("#file_dialog"), py::none()});
    return def<&init<Save>>(
        "__init__", {"self", "rect", "manager", "window_title"_p = py::str("pygame-gui.file_dialog_title_bar"),
                     "allowed_suffixes"_p = py::none(), "initial_file_path"_p = py::none(), "object_id"_p = default_id,
                     "allow_existing_files_only"_p = false, "allow_picking_directories"_p = false, "visible"_p = 1,
                     "always_on_top"_p = false});
}

// Members bundles the method definitions of one dialog kind; Save selects the open or save
// instantiation of each template body, so both register functions list the same names.
template <bool Save>
DRUV_ONCE Members<Save>::Members(Namespace &ns)
    : init(init_def<Save>(ns)),
      highlight(def<&highlight_file_name>("_highlight_file_name_for_editing", {"self"})),
      update_file_list(def<&update_current_file_list>("update_current_file_list", {"self"})),
      validate_file(def<&validate_file_path>("_validate_file_path", {"self", "path_to_validate"})),
      validate_file_or_dir(def<&validate_file_or_dir_path>("_validate_file_or_dir_path", {"self", "path_to_validate"})),
      validate_in_directory(
          static_def<&validate_in_existing_directory>("_validate_path_in_existing_directory", {"path_to_validate"})),
      validate_allowed(static_def<&validate_exists_and_of_allowed_type>("_validate_path_exists_and_of_allowed_type",
                                                                        {"path_to_validate", "allow_directories"})),
      events(def<&process_event<Save>>("process_event", {"self", "event"})),
      search_events(def<&process_search_events<Save>>("_process_search_events", {"self", "event"})),
      path_entry_events(
          def<&process_file_path_entry_events<Save>>("_process_file_path_entry_events", {"self", "event"})),
      list_events(def<&process_file_list_events<Save>>("_process_file_list_events", {"self", "event"})),
      change_directory_path(def<&change_directory<Save>>("_change_directory_path", {"self", "new_directory_path"})),
      confirmation_events(
          def<&process_confirmation_dialog_events<Save>>("_process_confirmation_dialog_events", {"self", "event"})),
      mini_button_events(
          def<&process_mini_button_events>("_process_mini_file_operation_button_events", {"self", "event"})) {}

// The constructor is defined only in this file; these two explicit instantiations provide it for
// the open and save dialogs.
template struct Members<false>;
template struct Members<true>;

// Selects the file's stem in the path line (typing replaces it), scrolls the
// line so its end (the name) shows, and focuses it.
void highlight_file_name(handle self) {
    object file = attr(self, "current_file_path"_n);
    // Nothing is highlighted without a start file, or when only existing files may be picked,
    // where typing a new name over the old one has no use.
    if (file.is_none() || truthy(attr(self, "allow_existing_files_only"_n))) return;
    object line = attr(self, "file_path_text_line"_n);
    object text = call_method(line, "get_text"_n);
    object stem = attr(file, "stem"_n);
    // str.find gives the first occurrence: for the text "/work/docs/report.png" and stem "report",
    // start is 11 and end 17, and the cursor is put at end.
    long long start = to_int(call_method(text, "find"_n, {stem}));
    long long end = start + static_cast<long long>(py::len(stem));
    set(line, "select_range"_n, call("list"_g, {tuple_of({py::int_(start), py::int_(end)})}));
    set(line, "cursor_has_moved_recently"_n, py::bool_(true));
    set(line, "edit_position"_n, py::int_(end));

    object radius = attr(line, "shape_corner_radius"_n);
    auto corner = [&](int i) { return to_int(get_item(radius, py::int_(i))); };
    // The inset on each side takes the larger of its two corner radii, so the clip area stays
    // inside the rounded shape.
    long long left_radius = std::max(corner(0), corner(2));
    long long right_radius = std::max(corner(1), corner(3));
    // a border width per side in this pygame_gui, one for all in older ones
    object border = attr(line, "border_width"_n);
    // Both forms give the total horizontal border: left plus right, or twice a single width.
    long long borders = is_instance(border, "dict"_g)
                            ? to_int(get_item(border, py::str("left"))) + to_int(get_item(border, py::str("right")))
                            : 2 * to_int(border);
    long long padding = to_int(get_item(attr(line, "padding"_n), py::int_(0)));
    // Clip width is the text area inside padding, corners, borders and shadow: a 580-wide line
    // with padding 4, radii 2, borders 1 and shadow 2 leaves 580 - 8 - 4 - 2 - 4 = 562.
    long long clip_width = to_int(attr(attr(line, "rect"_n), "width"_n)) - 2 * padding - left_radius - right_radius -
                           borders - 2 * to_int(attr(line, "shadow_width"_n));
    object font = attr(line, "font"_n);
    // Without a font the width counts as 0, so the offset below becomes 0 and the line is not
    // scrolled.
    long long text_width = font.is_none() ? 0 : to_int(attr(call_method(font, "get_rect"_n, {text}), "width"_n));
    set(line, "start_text_offset"_n, py::int_(std::max(0LL, text_width - clip_width)));
    // Focus is taken only when the line lacks it, so an already focused line is left as it is.
    if (!truthy(attr(line, "is_focused"_n))) call_method(line, "focus"_n);
}

// Sets __annotations__ on the class's functions so introspection shows the parameter and return
// types these Python methods accept.
void annotate(handle cls) {
    auto annotations = [](std::initializer_list<std::pair<const char *, const char *>> items) {
        object d = py::dict();
        for (auto &[name, text] : items) set_item(d, py::str(name), py::str(text));
        return d;
    };
    set(attr(cls, "__init__"_n), "__annotations__"_n,
        annotations({{"rect", "RectLike"},
                     {"manager", "Optional[IUIManagerInterface]"},
                     {"window_title", "str"},
                     {"allowed_suffixes", "Optional[Set[str]]"},
                     {"initial_file_path", "Optional[str]"},
                     {"object_id", "Union[ObjectID, str]"},
                     {"allow_existing_files_only", "bool"},
                     {"allow_picking_directories", "bool"},
                     {"visible", "int"},
                     {"always_on_top", "bool"}}));
    set(attr(cls, "process_event"_n), "__annotations__"_n,
        annotations({{"event", "pygame.event.Event"}, {"return", "bool"}}));
    // The three validators take one path and return a bool, so they share one annotation set; the
    // fourth also takes allow_directories.
    for (const char *name :
         {"_validate_file_path", "_validate_file_or_dir_path", "_validate_path_in_existing_directory"})
        set(attr(cls, py::str(name)), "__annotations__"_n,
            annotations({{"path_to_validate", "Path"}, {"return", "bool"}}));
    set(attr(cls, "_validate_path_exists_and_of_allowed_type"_n), "__annotations__"_n,
        annotations({{"path_to_validate", "Path"}, {"allow_directories", "bool"}, {"return", "bool"}}));
}

}  // namespace druv::mix::file_dialog
