// The icon record: the 字典 in which an icon leaves the icon, geometry in
// design units, 22 keys in a fixed order and a few optional ones after them.
#include "animation/icons/icon.hpp"

namespace druv::animation::icon {

namespace {

// Keys in record order; the values are filled in the same order below.
// The names packed, as in the table of their keys.
// clang-format off
enum Key {
    NUMBER, FILE, LEFT, TOP, ORIGIN_X, ORIGIN_Y, WIDTH, HEIGHT, MODE, LOOP, SCALE, PIVOT, OFFSET,
    MARKED_SCALE, GROUP_BOX, ANGLE, LOCK, LOOPS, GROUP_ANGLE, GROUP_SCALE, ALIAS, INFO, KEY_COUNT
};
// clang-format on

handle key(Key k) {
    static handle const keys[KEY_COUNT] = {
        "编号"_n,         "文件"_n,         "横坐标"_n,   "纵坐标"_n,   "origin_x"_n, "origin_y"_n,
        "宽度"_n,         "高度"_n,         "模式"_n,     "循环"_n,     "缩放比例"_n, "旋转中心"_n,
        "相对坐标"_n,     "原始缩放比例"_n, "大盘矩形"_n, "旋转角度"_n, "锁"_n,       "循环次数"_n,
        "大盘旋转角度"_n, "大盘缩放比例"_n, "别名"_n,     "info"_n,
    };
    return keys[k];
}

}  // namespace

object report_now(handle self, handle with_backup) {
    object board = icon::board(self);
    object design_units = attr(attr(board, "屏幕"_n), "实际画板转标准数据"_n);
    auto design = [&](handle v) { return call(design_units, {v}); };
    object values[KEY_COUNT];

    // A pivot is a pair, kept as a tuple or as a media list.
    object pivot = attr(self, "rotate_pivot"_n);
    if (!truthy(pivot)) {
        values[PIVOT] = borrow(""_n);
    } else if (is_instance(pivot, "tuple"_g)) {
        auto xy = unpack<2>(pivot);
        values[PIVOT] = tuple_of({design(xy[0]), design(xy[1])});
    } else {
        values[PIVOT] = tuple_of(
            {design(call_method(pivot, "获取"_n, {py::int_(0)})), design(call_method(pivot, "获取"_n, {py::int_(1)}))});
    }

    // The group box is asked of the host only for an icon in a group.
    object offset = attr(self, "相对坐标"_n);
    if (truthy(offset)) {
        auto xy = unpack<2>(offset);
        values[OFFSET] = tuple_of({design(xy[0]), design(xy[1])});
        auto edges = unpack<4>(call_method(board, "获取组合矩形"_n, {self}));
        values[GROUP_BOX] = tuple_of({design(edges[0]), design(edges[1]), design(edges[2]), design(edges[3])});
    } else {
        values[OFFSET] = py::none();
        values[GROUP_BOX] = py::none();
    }

    object box = attr(self, "矩形"_n);
    values[LEFT] = design(attr(box, "左"_n));
    values[TOP] = design(attr(box, "上"_n));
    values[WIDTH] = design(attr(box, "宽"_n));
    values[HEIGHT] = design(attr(box, "高"_n));
    values[SCALE] = design(attr(self, "scale_ratio"_n));
    values[GROUP_SCALE] = design(attr(self, "大盘缩放比例"_n));
    values[ORIGIN_X] = design(attr(self, "origin_x"_n));
    values[ORIGIN_Y] = design(attr(self, "origin_y"_n));
    values[MARKED_SCALE] = design(attr(self, "原始缩放比例"_n));

    values[NUMBER] = attr(self, "编号"_n);
    values[FILE] = attr(self, "文件"_n);
    values[MODE] = attr(self, "模式"_n);
    values[LOOP] = attr(self, "循环"_n);
    object angle = attr(self, "旋转角度"_n);
    values[ANGLE] = truthy(angle) ? angle : object(py::int_(0));
    values[LOCK] = attr(self, "锁"_n);
    values[LOOPS] = attr(self, "循环次数"_n);
    values[GROUP_ANGLE] = attr(self, "大盘旋转角度"_n);
    values[ALIAS] = attr(self, "别名"_n);
    values[INFO] = attr(self, "info"_n);

    // As keywords: the record's own constructor makes them into one mapping
    // of the right size, in this order.
    object record = call("字典"_g, {},
                         {{key(NUMBER), values[NUMBER]},
                          {key(FILE), values[FILE]},
                          {key(LEFT), values[LEFT]},
                          {key(TOP), values[TOP]},
                          {key(ORIGIN_X), values[ORIGIN_X]},
                          {key(ORIGIN_Y), values[ORIGIN_Y]},
                          {key(WIDTH), values[WIDTH]},
                          {key(HEIGHT), values[HEIGHT]},
                          {key(MODE), values[MODE]},
                          {key(LOOP), values[LOOP]},
                          {key(SCALE), values[SCALE]},
                          {key(PIVOT), values[PIVOT]},
                          {key(OFFSET), values[OFFSET]},
                          {key(MARKED_SCALE), values[MARKED_SCALE]},
                          {key(GROUP_BOX), values[GROUP_BOX]},
                          {key(ANGLE), values[ANGLE]},
                          {key(LOCK), values[LOCK]},
                          {key(LOOPS), values[LOOPS]},
                          {key(GROUP_ANGLE), values[GROUP_ANGLE]},
                          {key(GROUP_SCALE), values[GROUP_SCALE]},
                          {key(ALIAS), values[ALIAS]},
                          {key(INFO), values[INFO]}});

    if (truthy(with_backup)) call_method(record, "填写"_n, {"缩放备份"_n, attr(self, "缩放备份"_n)});
    object text = attr(self, "文本"_n);
    if (truthy(text)) call_method(record, "填写"_n, {"文本"_n, call(attr("json"_g, "dumps"_n), {text})});
    // the text settings go in only for a text layer, each when set
    for (handle k : {"字体大小"_n, "文本颜色"_n, "字体"_n}) {
        object v = attr(self, k);
        if (truthy(v)) call_method(record, "填写"_n, {k, v});
    }
    return record;
}

// With stored states the record carries the state list, and while a stored
// state is shown the record is the live state kept aside, not the canvas.
object report(handle self, handle with_backup) {
    if (!truthy(attr(self, "状态列表"_n))) return call_method(self, "报告当下"_n, {with_backup});
    call_method(self, "保存状态"_n);
    object base = attr(self, "当前状态备份"_n);
    if (!truthy(base)) base = call_method(self, "报告当下"_n, {with_backup});
    call_method(base, "填写"_n, {"状态列表"_n, attr(self, "状态列表"_n)});
    return base;
}

// The state selected on the panel takes the icon's present look; the last
// row ("当前") is the icon itself and has nothing to save.
void save_state(handle self) {
    object panel = attr(self, "图标状态选项"_n);
    if (!truthy(panel)) return;
    object row = attr(panel, "选中项"_n);
    if (row.is_none()) return;
    object states = attr(self, "状态列表"_n);
    if (0 <= row && row < attr(states, "长"_n))
        call_method(states, "替换"_n, {row, call_method(self, "报告当下"_n, {}, {{"缩放备份"_n, py::bool_(false)}})});
}

}  // namespace druv::animation::icon
