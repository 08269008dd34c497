// The icon's command menu: the labels that apply when it opens, where it
// opens, what a press on it runs, and the position and scale commands with
// the callbacks of their dialogs. The labels are the keys of 按钮字典, each
// the name of the icon method it runs.
#include <algorithm>
#include <cmath>

#include "animation/icons/icon.hpp"
#include "animation/icons/icons.hpp"

namespace druv::animation::icon {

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

// The fit ratio at which `rows` rows stand in `height` canvas pixels: the
// one whose rows are as high as fits, whole pixels as every row is. Font and
// row height follow from it as from any fit ratio. A canvas lower than one
// pixel a row gets rows of one pixel, the least a menu has.
object ratio_to_fit(handle rows, handle height) {
    double per_row = std::floor(to_double(height) / to_double(rows));
    double row = std::max(per_row, 1.0);
    double ratio = row / 50.0;
    while (static_cast<long long>(50.0 * ratio) < static_cast<long long>(row))  // 29 / 50 × 50 is 28.999…
        ratio = std::nextafter(ratio, 1.0);
    return py::float_(ratio);
}

void drop(handle labels, std::initializer_list<handle> which) {
    for (handle label : which)
        if (contains(labels, label)) call_method(labels, "remove"_n, {label});
}

}  // namespace

// Filters the labels for the icon as it is now, then opens a new menu
// beside the icon, wholly inside the canvas: at the icon's top-right, else
// flipped to its left, level with its top, else flipped up to end level
// with its bottom; pushed back inside the canvas's edges where neither
// fits. A menu over the icon, or past the window's edge, hides what it is
// for.
void open_menu(handle self) {
    // The labels list itself when it is one (the filtering shows in it), as
    // any other iterable's items made into one.
    object raw = attr(self, "按钮字典"_n);
    py::list labels = borrow<py::list>(is_instance(raw, "list"_g) ? raw : call("list"_g, {raw}));
    if (!(attr(self, "type"_n) == "video"_n)) drop(labels, {"循环播放"_n});
    if (!truthy(attr(self, "info"_n))) drop(labels, {"修改动作"_n});
    if (!truthy(attr(self, "文本"_n))) drop(labels, {"编辑文本"_n});
    if (truthy(attr(self, "锁"_n)))
        drop(labels, {"添加动画"_n, "循环动画"_n, "删除动画"_n, "替换"_n, "上浮"_n, "下浮"_n, "复制"_n, "镜像"_n,
                      "重置"_n, "删除"_n});
    object board = icon::board(self);
    if (truthy(call_method(board, "是否开始动作键"_n))) drop(labels, {"添加动画"_n, "循环动画"_n, "删除动画"_n});
    if (!truthy(attr(self, "图标状态选项"_n))) drop(labels, {"删除动画"_n});
    set(self, "按钮列表"_n, labels);

    object canvas_w = attr(board, "实际画布宽度"_n), canvas_h = attr(board, "实际画布高度"_n);
    object fit = attr(self, "fit_ratio"_n);
    py::int_ rows(py::len(labels) + 1);  // the title row and one per label
    object height = rows * menu_row_height(fit);
    if (canvas_h < height) {
        fit = ratio_to_fit(rows, canvas_h);
        height = rows * menu_row_height(fit);
    }
    py::int_ zero(0);
    object left = attr(self, "横坐标"_n), top = attr(self, "纵坐标"_n);
    object menu = call("右键菜单"_g, {tuple_of({zero, zero}), labels, attr(self, "别名"_n), fit});
    object width = attr(menu, "菜单宽度"_n);

    object x = left + attr(self, "宽"_n);
    if (canvas_w < x + width) {
        x = (canvas_w < left ? canvas_w : left) - width;
        if (x < 0) x = canvas_w - width;
    }
    if (x < 0) x = zero;  // a menu wider than the canvas keeps its left edge, where its texts begin
    object y = top < 0 ? object(zero) : top;
    if (canvas_h < y + height) {
        object bottom = top + attr(self, "高"_n);
        y = (canvas_h < bottom ? canvas_h : bottom) - height;
        if (y < 0) y = zero;
    }
    place_menu(menu, x, y);
    set(self, "当前菜单"_n, menu);
}

// A press on a row runs that row's command, then the menu closes; a press
// off the rows (or on the title) leaves it open.
bool menu_pressed(handle self, handle event) {
    object menu = attr(self, "当前菜单"_n);
    if (!truthy(menu)) return false;
    object row = call_method(menu, "获取点击项"_n, {attr(event, "坐标"_n)});
    if (row < 0) return false;
    object labels = attr(self, "按钮列表"_n);
    if (row <= py::int_(py::len(labels)) - 1) {
        object label = get_item(labels, row);
        if (truthy(label)) {
            object command = call_method(attr(self, "按钮字典"_n), "get"_n, {label, py::none()});
            if (truthy(command)) call(command, {});
        }
    }
    set(self, "当前菜单"_n, py::none());
    call_method(self, "取消菜单"_n);
    return true;
}

// One position dialog per icon; each opening shows the icon's position now,
// in its prompts and as the values an empty field stands for.
void ask_position(handle self) {
    object x = attr(self, "横坐标"_n), y = attr(self, "纵坐标"_n);
    object dialog = attr(self, "图层坐标设置"_n);
    if (!truthy(dialog)) {
        dialog = own_dialog(self, "成功设置坐标"_n, [&](handle callback) {
            return call("坐标输入框"_g, {},
                        {{"画板"_n, board(self)},
                         {"回调"_n, callback},
                         {"默认X"_n, x},
                         {"默认Y"_n, y},
                         {"居中"_n, py::bool_(true)}});
        });
        set(self, "图层坐标设置"_n, dialog);
    } else {
        set(dialog, "默认X"_n, x);
        set(dialog, "默认Y"_n, y);
        set_prompt(attr(dialog, "X输入"_n), message("X: {}", {x}));
        set_prompt(attr(dialog, "Y输入"_n), message("Y: {}", {y}));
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

// One scale dialog per icon, as for the position. Each opening shows the
// ratio now in its prompt and an empty field, as a dialog made afresh
// would: what was typed and not confirmed is gone. The prompt shows the
// ratio in the terms the user types it in: design terms, which the host
// gets back in canvas terms.
void ask_scale(handle self) {
    object ratio = attr(self, "scale_ratio"_n);
    object screen = canvas(self);
    if (scaled(screen)) ratio = to_design(screen, ratio);
    object prompt = message("当前比例： {}", {ratio});
    object dialog = attr(self, "图层比例设置"_n);
    if (!truthy(dialog)) {
        dialog = own_dialog(self, "成功设置比例"_n, [&](handle callback) {
            return call(
                "通用输入框"_g, {},
                {{"画板"_n, board(self)}, {"回调"_n, callback}, {"居中"_n, py::bool_(true)}, {"提示"_n, prompt}});
        });
        set(self, "图层比例设置"_n, dialog);
    } else {
        object entry = attr(dialog, "输入"_n);
        call_method(entry, "清理"_n);
        set_prompt(entry, prompt);
    }
    call_method(dialog, "展现"_n);
}

// A ratio of 0 is a value like any other: the host that applies it says
// what it makes of it (dropped here, a 0 typed would go without a word).
void scale_entered(handle self, handle ratio) {
    object board = icon::board(self);
    object v = call_method(board, "确保浮点数"_n, {ratio});
    if (rejected(v)) return;
    call_method(board, "比例调整"_n, {attr(attr(board, "屏幕"_n), "_fit_ratio"_n) * v});
}

}  // namespace druv::animation::icon
