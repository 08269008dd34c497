// The icon's animation states: snapshots of its own record that it can
// show in turn, the state panel that lists them, and how many times the
// list plays. While a stored state is shown, the icon's own (live) record
// waits in 当前状态备份, and only then.
#include "animation/icons/icon.hpp"

namespace druv::animation::icon {

namespace {

object states_of(handle self) { return attr(self, "状态列表"_n); }
object count(handle states) { return attr(states, "长"_n); }
object present_record(handle self) { return call_method(self, "报告当下"_n, {}, {{"缩放备份"_n, py::bool_(false)}}); }

// The live state's row: None, any row while there are no stored states, or
// a row past the stored ones.
bool live_row(handle states, handle row) { return row.is_none() || !truthy(states) || count(states) - 1 < row; }

// 切换状态 through the instance, and whether it took. A switch that takes
// ends with a new panel (or none); one that does not leaves the panel as it
// was: either there was nothing to do (the live row while the icon is live)
// or the state's file was refused, and only the latter is a failure.
bool switched(handle self, handle row) {
    object panel = attr(self, "图标状态选项"_n), states = states_of(self);
    bool nothing_to_do = live_row(states, row) && !truthy(attr(self, "当前状态备份"_n));
    call_method(self, "切换状态"_n, {row});
    return nothing_to_do || !attr(self, "图标状态选项"_n).is(panel);
}

}  // namespace

// Puts the state of `row` on the icon (None, or a row past the stored ones,
// is the live state) and rebuilds the panel with that row selected. The
// state's picture is found and loaded before anything is committed, so a
// state whose file is gone leaves the icon, its states and the kept live
// record as they were.
void switch_state(handle self, handle row) {
    object states = states_of(self);
    object selected = truthy(states) ? borrow(row) : py::none();
    object kept = attr(self, "当前状态备份"_n);
    bool to_live = live_row(states, selected);
    object chosen, backup;  // the record to show; what 当前状态备份 becomes
    if (to_live) {
        if (!truthy(kept)) return;
        chosen = kept;
        backup = py::none();
    } else {
        chosen = call_method(states, "获取"_n, {selected});
        // leaving the live state keeps it, taken before the icon changes
        backup = truthy(kept) ? kept : present_record(self);
    }
    object shown = call_method(self, "处理文件"_n, {call_method(chosen, "获取"_n, {"文件"_n})},
                               {{"系统"_n, attr(self, "系统"_n)}});
    if (shown.is_none()) return;  // 处理文件 has said why
    object picture = call("_load_picture"_g, {shown});

    set(self, "当前状态备份"_n, backup);
    set(self, "origin_image"_n, picture);
    call_method(chosen, "填写"_n, {"状态列表"_n, py::none()});
    call_method(board(self), "调整新图标初始状态"_n, {chosen, self},
                {{"锁"_n, attr(self, "锁"_n)},
                 {"文本"_n, attr(self, "文本"_n)},
                 {"字体"_n, attr(self, "字体"_n)},
                 {"字体大小"_n, attr(self, "字体大小"_n)},
                 {"文本颜色"_n, attr(self, "文本颜色"_n)},
                 {"系统"_n, py::bool_(true)}});
    call_method(self, "展现图标状态"_n, {selected});
}

// A new panel for the present list (rows "0", "1", ... and "当前"), or
// none when the list is empty.
void show_panel(handle self, handle row) {
    object states = states_of(self);
    if (!truthy(states)) {
        set(self, "图标状态选项"_n, py::none());
        return;
    }
    py::list labels;
    for (auto pair : iterate(call("报数"_g, {states}))) call_method(labels, "append"_n, {op::str(unpack<2>(pair)[0])});
    call_method(labels, "append"_n, {py::str("当前")});
    set(self, "图标状态选项"_n, call("图标状态"_g, {self, labels, row}));
}

// A press on the panel: the state on display keeps its edits, then the
// row pressed is shown and an open menu closes. A row that cannot be shown
// (its file is gone) gives the selection back, so the panel keeps naming
// what the icon shows and the next save does not write into that row.
bool panel_pressed(handle self, handle event) {
    object panel = attr(self, "图标状态选项"_n);
    if (!truthy(attr(self, "激活"_n)) || !truthy(panel)) return false;
    if (!truthy(call_method(panel, "检查"_n, {event}))) return false;
    call_method(self, "保存状态"_n);
    object before = attr(panel, "选中项"_n);
    object row = call_method(panel, "获取点击项"_n, {attr(event, "坐标"_n)});
    if (!switched(self, row)) set(panel, "选中项"_n, before);
    call_method(self, "取消菜单"_n);
    return true;
}

constexpr const char *LOOP_PROMPT = "请输入要动画循环次数\n所有动画状态将会按顺序循环多次\n（仅支持输入正整数）";

// One loop-count dialog per icon, opened empty each time.
void ask_loops(handle self) {
    object dialog = attr(self, "循环次数输入框"_n);
    if (!truthy(dialog)) {
        dialog = own_dialog(self, "植入循环次数"_n, [&](handle callback) {
            return call("通用输入框"_g, {},
                        {{"画板"_n, board(self)},
                         {"回调"_n, callback},
                         {"居中"_n, py::bool_(true)},
                         {"提示"_n, py::str(LOOP_PROMPT)}});
        });
        set(self, "循环次数输入框"_n, dialog);
    }
    call_method(dialog, "展现"_n);
}

void loops_entered(handle self, handle count) {
    object v = call_method(board(self), "确保正整数"_n, {count});
    if (truthy(v)) set(self, "循环次数"_n, v);
}

// The present look becomes a state at the selected row (before the state
// that had it; appended on "当前"; first without a panel), and is shown.
void add_state(handle self) {
    object panel = attr(self, "图标状态选项"_n);
    object row = truthy(panel) ? attr(panel, "选中项"_n) : object(py::int_(0));
    object present = present_record(self);
    if (row.is_none() || row < 0) return;
    call_method(states_of(self), "插入"_n, {row, present});
    call_method(self, "切换状态"_n, {row});
}

// A stored row is deleted and the same row number shown again; should that
// state not show (its file is gone), the icon goes back to its live state
// rather than keep the deleted look under a panel that names another row.
// On "当前" the last stored state takes the live state's place; should it
// not show, it goes back to the list and nothing changes.
void delete_state(handle self) {
    object panel = attr(self, "图标状态选项"_n);
    if (!truthy(panel)) return;
    object states = states_of(self);
    if (!truthy(states)) return;
    object row = attr(panel, "选中项"_n);
    if (row.is_none()) return;
    if (py::int_(py::len(attr(panel, "选项列表"_n))) - 1 < row) return;
    if (row <= count(states) - 1) {
        call_method(states, "删除序号"_n, {row});
        if (!switched(self, row)) call_method(self, "切换状态"_n, {py::none()});
        return;
    }
    object kept = attr(self, "当前状态备份"_n);
    object last = call_method(states, "弹出"_n);
    set(self, "当前状态备份"_n, last);
    call_method(self, "切换状态"_n, {py::none()});
    if (attr(self, "当前状态备份"_n).is(last)) {
        call_method(states, "插入"_n, {count(states), last});
        set(self, "当前状态备份"_n, kept);
    }
}

}  // namespace druv::animation::icon
