// Timeline shaping: each action key's record becomes timed segments on the
// sprite clock, from where the layer stood to where the record puts it,
// the record's animation states played in equal slices on the way.
#include "animation/layers/layer_sprite.hpp"
#include "animation/icons/icons.hpp"
#include "core/instances.hpp"

#include <iterator>
#include <optional>

namespace druv::animation::sprite {

namespace {

// The values a state or record hands the sprite, in the order they are read.
// The names packed, as in the table of their keys.
// clang-format off
enum Value {
    FILE, X, Y, SCALE, PIVOT, ANGLE, WIDTH, HEIGHT, OFFSET, MARKED_SCALE, GROUP_BOX, GROUP_ANGLE, GROUP_SCALE,
    ORIGIN_X, ORIGIN_Y, VALUE_COUNT
};
// clang-format on

handle key(Value v) {
    static handle const keys[VALUE_COUNT] = {
        "文件"_n,     "横坐标"_n,       "纵坐标"_n,       "缩放比例"_n, "旋转中心"_n,
        "旋转角度"_n, "宽度"_n,         "高度"_n,         "相对坐标"_n, "原始缩放比例"_n,
        "大盘矩形"_n, "大盘旋转角度"_n, "大盘缩放比例"_n, "origin_x"_n, "origin_y"_n,
    };
    return keys[v];
}

using Values = std::array<object, VALUE_COUNT>;

Values read_values(handle state) {
    Values values;
    for (int v = 0; v < VALUE_COUNT; ++v) values[v] = call_method(state, "获取"_n, {key(Value(v))});
    return values;
}

// The fields take the state's values, in the order given.
template <std::size_t N>
void take(handle self, const Values &values, const Value (&order)[N]) {
    for (Value v : order) set(self, key(v), values[v]);
}

// Where a state run places a fresh sprite before its first slice.
constexpr Value FIRST_STATE_ORDER[] = {ORIGIN_X,     ORIGIN_Y,  FILE,        X,           Y,     WIDTH, HEIGHT, OFFSET,
                                       MARKED_SCALE, GROUP_BOX, GROUP_ANGLE, GROUP_SCALE, SCALE, PIVOT, ANGLE};
// A state that brings another file starts where it ends.
constexpr Value SWITCH_ORDER[] = {ORIGIN_X, ORIGIN_Y,     FILE,      X,           Y,
                                  SCALE,    PIVOT,        ANGLE,     WIDTH,       HEIGHT,
                                  OFFSET,   MARKED_SCALE, GROUP_BOX, GROUP_ANGLE, GROUP_SCALE};
// Where every slice leaves the sprite (the file follows last).
constexpr Value AFTER_ORDER[] = {ORIGIN_X, ORIGIN_Y,     X,         Y,           SCALE,       WIDTH, HEIGHT,
                                 OFFSET,   MARKED_SCALE, GROUP_BOX, GROUP_ANGLE, GROUP_SCALE, PIVOT, ANGLE};

// Every field a key's shaping may change; a key that fails gives them back.
constexpr const char *SHAPED_FIELDS[] = {
    "origin_x", "origin_y",     "文件",     "横坐标",       "纵坐标",       "宽度",     "高度",
    "相对坐标", "原始缩放比例", "大盘矩形", "大盘旋转角度", "大盘缩放比例", "缩放比例", "旋转中心",
    "旋转角度", "当前时间",     "累计时长", "经过处理",     "图标字典",     "时间序列",
};

class Snapshot {
public:
    explicit Snapshot(handle self) : self_(self) {
        for (std::size_t i = 0; i < std::size(SHAPED_FIELDS); ++i) values_[i] = attr(self, py::str(SHAPED_FIELDS[i]));
    }
    void restore() const {
        for (std::size_t i = 0; i < std::size(SHAPED_FIELDS); ++i) set(self_, py::str(SHAPED_FIELDS[i]), values_[i]);
    }

private:
    handle self_;
    std::array<object, std::size(SHAPED_FIELDS)> values_;
};

[[noreturn]] void fail(handle message) { raise("Exception"_g, message); }

bool exactly(handle o, handle type) { return attr(o, "__class__"_n).is(type); }

// The action keys shaped so far, also as a set beside the history list, so
// that checking a key does not search the whole list. The set is kept under
// `_动作键集合` as (list, set, count, last key) and trusted only while the
// list is the one it was made from, holds that many keys and ends with that
// same one; otherwise it is made again from the list. It serves only keys
// and lists of exact str (action keys are texts): any other key is searched
// for in the list, as is a key the set holds, so only the list says a key
// was shaped.
struct KeySet {
    object history, keys;
    std::size_t count;
    object last;
};

void keep_keys(handle self, const KeySet &k) {
    set(self, "_动作键集合"_n, tuple_of({k.history, k.keys, py::int_(k.count), k.last}));
}

// The kept set when it still describes `history`.
std::optional<KeySet> kept_keys(handle self, handle history) {
    object kept = attr(self, "_动作键集合"_n, py::none());
    if (!exactly(kept, "tuple"_g) || py::len(kept) != 4) return std::nullopt;
    KeySet k{get_item(kept, py::int_(0)), get_item(kept, py::int_(1)), 0, get_item(kept, py::int_(3))};
    std::optional<long long> count = int_value(get_item(kept, py::int_(2)));
    std::optional<ItemView> items = borrowed_items(history);
    if (!k.history.is(history) || !exactly(k.keys, "set"_g) || !count || !items ||
        items->size() != static_cast<std::size_t>(*count) || (*count > 0 && !(*items)[*count - 1].is(k.last)))
        return std::nullopt;
    k.count = static_cast<std::size_t>(*count);
    return k;
}

std::optional<KeySet> key_set(handle self, handle history) {
    if (std::optional<KeySet> k = kept_keys(self, history)) return k;
    if (!borrowed_items(history)) return std::nullopt;
    py::set keys;
    object last = py::none(), text = "str"_g;
    std::size_t count = 0;
    for (handle item : iterate(history)) {
        if (!exactly(item, text)) return std::nullopt;
        call_method(keys, "add"_n, {item});
        last = borrow(item);
        ++count;
    }
    if (count != py::len(history)) return std::nullopt;
    KeySet k{borrow(history), keys, count, last};
    keep_keys(self, k);
    return k;
}

bool shaped_before(handle self, handle history, handle key) {
    if (exactly(key, "str"_g))
        if (std::optional<KeySet> k = key_set(self, history); k && !contains(k->keys, key)) return false;
    return py::int_(0) <= call_method(history, "索引"_n, {key});
}

// After `key` joined the history list.
void note_key(handle self, handle history, handle key) {
    object kept = attr(self, "_动作键集合"_n, py::none());
    if (!exactly(key, "str"_g) || !exactly(kept, "tuple"_g) || py::len(kept) != 4) return;
    std::optional<ItemView> items = borrowed_items(history);
    if (!items || items->size() == 0 || !(*items)[items->size() - 1].is(key)) return;
    // the set as it stood before the key
    std::optional<long long> count = int_value(get_item(kept, py::int_(2)));
    KeySet k{get_item(kept, py::int_(0)), get_item(kept, py::int_(1)), 0, get_item(kept, py::int_(3))};
    if (!k.history.is(history) || !exactly(k.keys, "set"_g) || !count ||
        static_cast<std::size_t>(*count) + 1 != items->size() || (*count > 0 && !(*items)[*count - 1].is(k.last)))
        return;
    call_method(k.keys, "add"_n, {key});
    k.count = static_cast<std::size_t>(*count) + 1;
    k.last = borrow(key);
    keep_keys(self, k);
}

// Steps of one key after its checks: the states in equal slices as often as
// the record says, or the record as one segment. True, or the falsy result
// of the slice that found its file missing (reported here).
object shape_slices(handle self, handle record, handle states, handle loops, handle length, bool fresh) {
    auto missing = [&](const char *label, handle result) {
        call("输出"_g, {py::str(label), attr(self, "文件"_n)});
        return borrow(result);
    };
    py::bool_ from_states(true);
    if (truthy(states) && length > py::int_(0)) {
        object slices = (attr(states, "长"_n) + py::int_(1)) * loops;
        object unit = length / slices;
        if (fresh) take(self, read_values(call_method(states, "获取"_n, {py::int_(0)})), FIRST_STATE_ORDER);
        for (long long round = 0, rounds = to_int(loops); round < rounds; ++round) {
            for (handle state : iterate(states)) {
                object done = call_method(self, "塑造单个状态"_n, {state, unit}, {{"来自状态列表"_n, from_states}});
                if (!truthy(done)) return missing("图层源文件不存在或损坏1：", done);
            }
            object done = call_method(self, "塑造单个状态"_n, {record, unit}, {{"来自状态列表"_n, from_states}});
            if (!truthy(done)) return missing("图层源文件不存在或损坏2：", done);
        }
        return py::bool_(true);
    }
    object done = call_method(self, "塑造单个状态"_n, {record, length});
    if (!truthy(done)) return missing("图层源文件不存在或损坏3：", done);
    return py::bool_(true);
}

}  // namespace

// A key is shaped whole or not at all: its segments gather in a list of
// their own and join the timeline only when every slice found its file, and
// a key that fails gives every field back, so shaping it again starts from
// the same place and makes the same segments once.
object shape(handle self, handle key, handle record, handle length) {
    object history = attr(self, "历史动作键列表"_n);
    if (shaped_before(self, history, key)) fail(py::str("历史动作键重复"));
    set(self, "混合模式"_n, call_method(record, "获取"_n, {"模式"_n}));
    set(self, "循环播放"_n, call_method(record, "获取"_n, {"循环"_n, py::bool_(true)}));
    object states = call_method(record, "获取"_n, {"状态列表"_n});
    object loops = call_method(record, "获取"_n, {"循环次数"_n, py::int_(1)});
    // Only a real int counts rounds (not a bool, not a float); 0 rounds
    // would share the key's length among no slices.
    if (!is_int(loops) || loops == py::int_(0)) fail(message("错误的循环次数：{}", {record}));

    Snapshot before(self);
    object timeline = attr(self, "时间序列"_n);
    object pending = call("列表"_g);
    object result;
    try {
        set(self, "图标字典"_n, record);
        set(self, "时间序列"_n, pending);
        result = shape_slices(self, record, states, loops, length, !truthy(timeline));
        if (truthy(result)) {
            start_index(self, timeline);
            for (handle segment : iterate(pending)) {
                call_method(timeline, "添加"_n, {segment});
                note_appended(self, timeline);
            }
            set(self, "时间序列"_n, timeline);
        }
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        before.restore();
        throw;
    }
    if (!truthy(result)) {
        before.restore();
        return result;
    }
    call_method(history, "添加"_n, {key});
    note_key(self, history, key);
    return py::bool_(true);
}

object shape_state(handle self, handle state, handle unit, handle from_states) {
    bool in_run = truthy(from_states);
    object file = call_method(state, "获取"_n, {"文件"_n});
    bool switched = in_run && attr(self, "文件"_n) != file;
    set(self, "文件"_n, file);
    Values values = read_values(state);
    if (!truthy(call("是否存在"_g, {attr(self, "文件"_n)}))) return py::none();
    if (switched) take(self, values, SWITCH_ORDER);
    // A video is probed as it is shaped, so that the frame that first shows
    // it finds its probe kept rather than waiting for an ffprobe child.
    object shown = start_directory_path(file);
    if (truthy(call("是否视频"_g, {shown}))) call("_probe_video"_g, {shown});

    call_method(self, "处理视频"_n,
                {values[ORIGIN_X], values[ORIGIN_Y], values[X], values[Y], values[ANGLE], values[PIVOT], values[SCALE],
                 unit, attr(self, "当前时间"_n), values[WIDTH], values[HEIGHT], values[GROUP_BOX], values[GROUP_ANGLE],
                 values[GROUP_SCALE], values[FILE], values[OFFSET], from_states});

    set(self, "经过处理"_n, py::bool_(true));
    take(self, values, AFTER_ORDER);
    set(self, "当前时间"_n, attr(self, "当前时间"_n) + unit);
    set(self, "累计时长"_n, attr(self, "累计时长"_n) + unit);
    set(self, "文件"_n, values[FILE]);
    return py::bool_(true);
}

// Start values are the sprite's fields as they stand, end values the
// arguments; nothing is copied.
void add_segment(handle self, handle origin_x, handle origin_y, handle x, handle y, handle angle, handle pivot,
                 handle scale, handle length, handle start, handle width, handle height, handle group_box,
                 handle group_angle, handle group_scale, handle file, handle offset, handle from_states) {
    if (length == py::int_(0)) return;
    auto field = [&](handle name) { return attr(self, name); };
    py::dict d;
    auto put = [&](const char *k, handle v) { set_item(d, py::str(k), v); };
    put("文件", file);
    put("来自状态列表", from_states);
    put("开始相对坐标", field("相对坐标"_n));
    put("结束相对坐标", offset);
    put("原始缩放比例", field("原始缩放比例"_n));
    put("开始角度", field("旋转角度"_n));
    put("结束角度", angle);
    put("开始旋转中心", field("旋转中心"_n));
    put("结束旋转中心", pivot);
    put("开始大盘矩形", field("大盘矩形"_n));
    put("结束大盘矩形", group_box);
    put("开始大盘旋转角度", field("大盘旋转角度"_n));
    put("结束大盘旋转角度", group_angle);
    put("开始大盘缩放比例", field("大盘缩放比例"_n));
    put("结束大盘缩放比例", group_scale);
    put("开始时间", start);
    put("开始位置", tuple_of({field("横坐标"_n), field("纵坐标"_n)}));
    put("结束位置", tuple_of({x, y}));
    put("开始宽度", field("宽度"_n));
    put("结束宽度", width);
    put("开始高度", field("高度"_n));
    put("结束高度", height);
    put("开始origin_pos", tuple_of({field("origin_x"_n), field("origin_y"_n)}));
    put("结束origin_pos", tuple_of({origin_x, origin_y}));
    put("开始比例", field("缩放比例"_n));
    put("结束比例", scale);
    put("时长", length);
    put("图标字典", field("图标字典"_n));
    put("初始图标字典", field("初始图标字典"_n));
    object timeline = field("时间序列"_n);
    call_method(timeline, "添加"_n, {call("字典"_g, {d})});
    note_appended(self, timeline);
}

// The host hands every sprite each action key in play order; a sprite whose
// icon is no longer in the key's list has ended for good.
bool check_ended(handle self, handle key, handle records, handle length) {
    if (truthy(attr(self, "终结"_n))) return true;
    for (handle record : iterate(records)) {
        if (!truthy(call_method(self, "是否为自己的图标"_n, {record}))) continue;
        call_method(self, "塑造"_n, {key, record, length});
        return false;
    }
    set(self, "终结"_n, py::bool_(true));
    return true;
}

}  // namespace druv::animation::sprite
