// 图标, the canvas icon: one class whose methods live in the icon_*.cpp files
// by area (model, record, geometry, media, drawing, input, animation states,
// command menu). Its registration in icon.cpp lists them in the class's
// method order. Its pop-up menu and state panel are classes of their own
// (popup_menu.cpp, state_panel.cpp).
//
// Every call the icon makes on the host, its screen, pygame and itself is
// looked up when it runs (instance attributes, the module namespace), so a
// host or a test can replace any of them.
#pragma once

#include "core/druv.hpp"

namespace druv::animation::icon {

// -- what every area reads ------------------------------------------------------

inline object board(handle self) { return attr(self, "画板"_n); }
inline object canvas(handle self) { return attr(board(self), "屏幕"_n); }

// The canvas screen's fit ratio is not 1: only then do units convert.
inline bool scaled(handle screen) { return !(attr(screen, "适配比例"_n) == 1); }

// design units → canvas pixels, truncated; canvas pixels → design units
inline object to_canvas(handle screen, handle v) { return call_method(screen, "标准数据转实际画板"_n, {v}); }
inline object to_design(handle screen, handle v) { return call_method(screen, "实际画板转标准数据"_n, {v}); }

// The same method of the next class in the icon's order (游戏组件's).
inline object base_call(handle self, handle method, std::initializer_list<handle> args, Keywords kwargs = {}) {
    return super_call(self, method, args, kwargs);
}

// -- model (icon.cpp) -----------------------------------------------------------
void init(handle self, handle record, handle board, handle x, handle y, handle number, handle width, handle height,
          handle kind, handle marker, handle system, handle preview, handle info);
object describe(handle self);
object file(handle self);
object looping(handle self);
object area(handle self);
object top_left(handle self);
object pivot(handle self);
object angle(handle self);
void set_text(handle self, handle text);
void deactivate(handle self);
void close_menu(handle self);
object equals(handle self, handle other);
// The 17 commands the host canvas carries out: each calls the canvas's
// method of that name, with no argument.
template <fixed_string Target>
void call_board(handle self) {
    call_method(board(self), name<Target>());
}

// -- record (icon_record.cpp) ----------------------------------------------------
object report_now(handle self, handle with_backup);
object report(handle self, handle with_backup);
void save_state(handle self);

// -- geometry (icon_geometry.cpp) -------------------------------------------------
void move(handle self, handle x, handle y, handle initial, handle system);
void rotate(handle self, handle angle, handle pivot, handle initial, handle system);
void scale(handle self, handle ratio, handle initial, handle system, handle center);
void follow_group(handle self, handle ratio, handle group_center);
bool restore_scale_backup(handle self);
void mark_group(handle self, handle left, handle top, handle bottom, handle right);
object group_center(handle self);
object center(handle self);

// -- media (icon_media.cpp) ---------------------------------------------------------
object process_file(handle self, handle file, handle system, handle preview);
object optimized_file(handle self, handle file, handle force);
object video_first_frame(handle self, handle video);
object gif_first_frame(handle self, handle gif);
object replace_picture(handle self, handle path);
object reload_picture(handle self, handle path);
bool update_content(handle self, handle start_time, handle current_time);

// -- input (icon_input.cpp) ------------------------------------------------------------
void drag(handle self, handle event, handle system, handle x_only, handle y_only);
object turn(handle self, handle event, handle precision, handle pivot, handle angle, handle system);
object wheel(handle self, handle event, handle precision, handle center, handle system);
void release(handle self, handle event);
void arrow_key(handle self, handle event, handle x_only, handle y_only);
void up(handle self);
void down(handle self);
void left(handle self);
void right(handle self);
void move_to(handle self, handle x, handle y, handle system);
void select(handle self);
bool hit(handle self, handle event);

// -- animation states (icon_states.cpp) --------------------------------------------------
void switch_state(handle self, handle row);
void show_panel(handle self, handle row);
bool panel_pressed(handle self, handle event);
void add_state(handle self);
void delete_state(handle self);
void ask_loops(handle self);
void loops_entered(handle self, handle count);

// -- command menu (icon_menu.cpp) -----------------------------------------------------
void open_menu(handle self);
bool menu_pressed(handle self, handle event);
void ask_position(handle self);
void position_entered(handle self, handle x, handle y);
void ask_scale(handle self);
void scale_entered(handle self, handle ratio);

// -- the input dialogs it makes for itself (icon_dialogs.cpp) ---------------------------
// A dialog that calls back the icon's method `method` and goes with the
// icon: make(callback) builds it with `callback` as its 回调.
object weak_method(handle self, handle method);
void close_with_icon(handle callback, handle dialog);
template <class Make>
object own_dialog(handle self, handle method, Make make) {
    object callback = weak_method(self, method);
    object dialog = make(callback);
    close_with_icon(callback, dialog);
    return dialog;
}
void make_callback_class(Namespace &ns);  // at registration

// -- drawing (icon_drawing.cpp) -------------------------------------------------------
void draw(handle self);
void system_draw(handle self, handle screen);

}  // namespace druv::animation::icon
