// Storyboard action keys: a key of the host's coordinate record that holds
// "_" is an action key, the piece after its last "_" is its action name, and
// a name that reads as a number is the key's time weight.
#include "animation/narration/narration.hpp"

namespace druv::animation {
namespace {

bool holds(handle key, const char *word) { return contains(key, py::str(word)); }

object action_name(handle key) {
    object pieces = call_method(call("文本"_g, {key}), "拆分"_n, {py::str("_")});
    return call_method(pieces, "获取"_n, {py::int_(-1)});
}

object shot_tag(handle shot) { return call("获得媒体纯文件名"_g, {shot}); }

// The first of several keys takes no time; a name is read the way float()
// reads text (sign, exponent, blanks, "_" between digits, any Unicode
// digits), and whatever does not read as a number weighs 1.
object time_weights(handle frames) {
    object weights = call("字典"_g, {});
    object total = py::int_(0);
    bool single = attr(frames, "长"_n) == 1;
    for (handle pair : iterate(call("报数"_g, {frames}))) {
        auto [index, key] = unpack<2>(pair);
        object weight;
        if (index == 0 && !single) {
            weight = py::float_(0.0);
        } else {
            object name = call("键转动作名"_g, {key});
            try {
                weight = call("float"_g, {name});
            } catch (py::error_already_set &e) {
                if (!is_exception(e)) throw;
                weight = py::float_(1.0);
            }
        }
        call_method(weights, "填写"_n, {key, weight});
        total = total + weight;
    }
    return tuple_of({weights, total});
}

// Keys with "_" that are neither sound ("音"), effect ("特效") nor group ("组合").
object pure_actions(handle coordinates) {
    object keys = call("列表"_g, {});
    for (handle key : iterate(call_method(coordinates, "所有键"_n))) {
        if (!holds(key, "_") || holds(key, "音") || holds(key, "特效") || holds(key, "组合")) continue;
        call_method(keys, "添加"_n, {key});
    }
    return keys;
}

object group_keys(handle coordinates) {
    object keys = call("列表"_g, {});
    for (handle key : iterate(call_method(coordinates, "所有键"_n)))
        if (holds(key, "_") && holds(key, "组合")) call_method(keys, "添加"_n, {key});
    return keys;
}

}  // namespace

DRUV_ONCE void register_action_keys(Namespace &ns) {
    ns.def(def<&pure_actions>("提取画板纯动作", {"坐标字典"}));
    ns.def(def<&group_keys>("提取画板纯组合", {"坐标字典"}));
    ns.def(def<&action_name>("键转动作名", {"键"}));
    ns.def(def<&shot_tag>("获得分镜专属标志", {"分镜"}));
    ns.def(def<&time_weights>("计算时间权重", {"所有帧"}));
}

}  // namespace druv::animation
