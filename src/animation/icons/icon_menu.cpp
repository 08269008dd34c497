// The icon's command menu: the position and scale commands with the
// callbacks of their dialogs.
#include "animation/icons/icon.hpp"

namespace druv::animation::icon {

using op::truthy;

namespace {

// The host's validators answer None or False for what they reject; any
// other answer, 0 included, is a value.
bool rejected(handle v) { return v.is_none() || v.is(py::bool_(false)); }

// An entry's prompt, shown while it is empty.
void set_prompt(handle entry, handle prompt) {
    object box = attr(entry, "clip"_n);
    set(box, "placeholder_text"_n, prompt);
    call_method(box, "rebuild"_n);
}

}  // namespace

// One position dialog per icon; each opening shows the icon's position now,
// in its prompts and as the values an empty field stands for.
void ask_position(handle self) {
    object x = attr(self, "横坐标"_n), y = attr(self, "纵坐标"_n);
    object dialog = attr(self, "图层坐标设置"_n);
    if (!truthy(dialog)) {
        dialog = call("坐标输入框"_g, {},
                      {{"画板"_n, board(self)},
                       {"回调"_n, attr(self, "成功设置坐标"_n)},
                       {"默认X"_n, x},
                       {"默认Y"_n, y},
                       {"居中"_n, py::bool_(true)}});
        set(self, "图层坐标设置"_n, dialog);
    } else {
        set(dialog, "默认X"_n, x);
        set(dialog, "默认Y"_n, y);
        set_prompt(attr(dialog, "X输入"_n), py::str("X: ") + py::str(x));
        set_prompt(attr(dialog, "Y输入"_n), py::str("Y: ") + py::str(y));
    }
    call_method(dialog, "展现"_n);
}

void position_entered(handle self, handle x, handle y) {
    object board = icon::board(self);
    object to_x = call_method(board, "确保整数"_n, {x});
    if (rejected(to_x)) return;
    object to_y = call_method(board, "确保整数"_n, {y});
    if (rejected(to_y)) return;
    call_method(board, "坐标调整"_n, {to_x, to_y});
}

// A new scale dialog at each opening. Its prompt shows the ratio in the
// terms the user types it in: design terms, which the host gets back in
// canvas terms.
void ask_scale(handle self) {
    object ratio = attr(self, "scale_ratio"_n);
    object screen = canvas(self);
    if (scaled(screen)) ratio = to_design(screen, ratio);
    object dialog = call("通用输入框"_g, {},
                         {{"画板"_n, board(self)},
                          {"回调"_n, attr(self, "成功设置比例"_n)},
                          {"居中"_n, py::bool_(true)},
                          {"提示"_n, py::str("当前比例： ") + py::str(ratio)}});
    set(self, "图层比例设置"_n, dialog);
    call_method(dialog, "展现"_n);
}

void scale_entered(handle self, handle ratio) {
    object board = icon::board(self);
    object v = call_method(board, "确保浮点数"_n, {ratio});
    if (!truthy(v)) return;
    call_method(board, "比例调整"_n, {op::mul(attr(attr(board, "屏幕"_n), "_fit_ratio"_n), v)});
}

}  // namespace druv::animation::icon
