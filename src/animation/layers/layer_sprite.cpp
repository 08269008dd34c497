// 图层精灵: the sprite's fields, its size and report, its text, and at the
// foot of the file the class's registration in method order.
#include "animation/layers/layer_sprite.hpp"

namespace druv::animation::sprite {

namespace {

// The record keys a sprite takes over when it is made from a record, in
// the order it takes them.
constexpr const char *RECORD_FIELDS[] = {
    "编号", "文件",     "缩放比例",     "横坐标",   "纵坐标",       "旋转中心",     "旋转角度", "宽度",
    "高度", "相对坐标", "原始缩放比例", "大盘矩形", "大盘旋转角度", "大盘缩放比例", "origin_x", "origin_y",
};

object none() { return py::none(); }
object zero() { return py::int_(0); }

}  // namespace

object media_size(handle path) {
    if (truthy(call("是否视频"_g, {path}))) return attr(call("抓取视频"_g, {path}), "尺寸"_n);
    object size = call("_loadable_size"_g, {path});
    if (!size.is_none()) return size;
    // a name the file system refuses (missing, not readable): its own error
    call_method(call("open"_g, {path, py::str("rb")}), "close"_n);
    raise("ValueError"_g, message("{!r} could not be read", {path}));
}

// The fields go into the instance in the order a reader of the record
// expects them; a record overrides the arguments.
void init(handle self, handle board, handle record, handle number, handle file, handle x, handle y, handle scale,
          handle share, handle length, handle pivot, handle angle, handle start_time, handle shot, handle mode,
          handle config) {
    set(self, "画板"_n, board);
    set(self, "编号"_n, number);
    set(self, "文件"_n, file);
    set(self, "横坐标"_n, x);
    set(self, "纵坐标"_n, y);
    set(self, "混合模式"_n, none());
    set(self, "循环播放"_n, py::bool_(true));
    set(self, "缩放比例"_n, scale);
    set(self, "旋转中心"_n, pivot);
    set(self, "旋转角度"_n, angle);
    set(self, "宽度"_n, zero());
    set(self, "高度"_n, zero());
    for (handle field : {"相对坐标"_n, "原始缩放比例"_n, "大盘矩形"_n, "大盘旋转角度"_n, "大盘缩放比例"_n})
        set(self, field, none());
    set(self, "历史动作键列表"_n, call("列表"_g));
    set(self, "当前时间"_n, zero());
    set(self, "精灵起始时间"_n, start_time);
    set(self, "累计时长"_n, zero());
    set(self, "终结"_n, py::bool_(false));
    set(self, "单份时长"_n, share);
    set(self, "当帧时长"_n, length);
    set(self, "经过处理"_n, py::bool_(false));
    set(self, "分镜序号"_n, shot);
    set(self, "模式"_n, mode);
    set(self, "全局配置"_n, config);
    set(self, "顺序"_n, zero());
    set(self, "时间序列"_n, call("列表"_g));
    set(self, "origin_size"_n, none());
    // An unturned box has its origin at its top-left: a sprite made without
    // a record starts there, so it can be shaped and drawn before a state
    // record gives it an origin of its own.
    set(self, "origin_x"_n, x);
    set(self, "origin_y"_n, y);
    set(self, "图标字典"_n, record);
    set(self, "初始图标字典"_n, record);

    // the size of the file named here, not of the record's file
    if (truthy(call("是否存在"_g, {file}))) set(self, "origin_size"_n, media_size(file));

    if (truthy(record))
        for (const char *key : RECORD_FIELDS) {
            py::str k(key);
            set(self, k, call_method(record, "获取"_n, {k}));
        }
}

bool is_own(handle self, handle record) { return call_method(record, "获取"_n, {"编号"_n}) == attr(self, "编号"_n); }

// The unturned picture's size at the sprite's scale.
void measure(handle self) {
    object picture = call("抓取图片"_g, {attr(self, "文件"_n)});
    object scale = attr(self, "缩放比例"_n);
    set(self, "宽度"_n, attr(picture, "宽"_n) * scale);
    set(self, "高度"_n, attr(picture, "高"_n) * scale);
}

// Each value as str() gives it; two spaces before the clock, as hosts'
// logs have it.
object describe(handle self) {
    return message("（{}，{}） : 终结{} : 是否处理{} : 开始时间{} :  {} : {}",
                   {attr(self, "横坐标"_n), attr(self, "纵坐标"_n), attr(self, "终结"_n), attr(self, "经过处理"_n),
                    attr(self, "精灵起始时间"_n), attr(self, "当前时间"_n), attr(self, "文件"_n)});
}

// What the host needs to place the layer as a fresh icon: unturned, at
// the sprite's scale, measured from the picture when no size is known.
object report(handle self) {
    if (!truthy(attr(self, "宽度"_n))) call_method(self, "生成宽高度"_n);
    py::dict d;
    for (handle key : {"编号"_n, "文件"_n, "横坐标"_n, "纵坐标"_n, "缩放比例"_n}) set_item(d, key, attr(self, key));
    set_item(d, "旋转角度"_n, zero());
    set_item(d, "旋转中心"_n, none());
    for (handle key : {"宽度"_n, "高度"_n}) set_item(d, key, attr(self, key));
    return call("字典"_g, {d});
}

}  // namespace druv::animation::sprite

namespace druv::animation {

DRUV_ONCE void register_layer_sprite(Namespace &ns) {
    using namespace sprite;
    object none = py::none();
    object no = py::bool_(false);
    ns.set("_本帧文件", py::none());  // the frame's answers of 是否存在 (sprite_rendering.cpp)
    ns.make_class(
        "图层精灵", py::tuple(),
        {
            def<&init>(
                "__init__",
                {"self", "画板"_p = none, "图标字典"_p = none, "编号"_p = none, "文件"_p = none, "横坐标"_p = none,
                 "纵坐标"_p = none, "缩放比例"_p = 1, "单份时长"_p = 0, "当帧时长"_p = 0, "旋转中心"_p = none,
                 "旋转角度"_p = 0, "当前时间"_p = 0, "分镜序号"_p = 0, "模式"_p = none, "全局配置"_p = none},
                "功能1:原始外部参数转坐标字典\n功能2:坐标字典转视频"),
            def<&shape>("塑造", {"self", "动作键", "图标字典", "当帧时长"}),
            def<&shape_state>("塑造单个状态", {"self", "状态字典", "单元时间", "来自状态列表"_p = no}),
            def<&add_segment>("处理视频", {"self", "origin_x", "origin_y", "横坐标", "纵坐标", "旋转角度", "旋转中心",
                                           "缩放比例", "当帧时长", "开始时间", "宽度", "高度", "大盘矩形",
                                           "大盘旋转角度", "大盘缩放比例", "文件", "相对坐标", "来自状态列表"}),
            def<&check_ended>("检测是否终结", {"self", "动作键", "图标列表", "当帧时长"}, "每一帧都过一遍"),
            def<&is_own>("是否为自己的图标", {"self", "图标字典"}),
            def<&measure>("生成宽高度", {"self"}),
            def<&describe>("__str__", {"self"}),
            def<&find_icon>("从列表获得同个图标", {"self", "文件", "编号", "_列表"}),
            def<&render>("渲染到屏幕", {"self", "current_time", "屏幕", "图标库", "预览"_p = no}),
            def<&calc_center>("calc_center", {"self", "时间进度", "开始横坐标", "开始宽度", "开始纵坐标", "开始高度",
                                              "结束横坐标", "结束宽度", "结束纵坐标", "结束高度"}),
            def<&calc_position>("calc_position", {"self", "开始横坐标", "开始宽度", "开始纵坐标", "开始高度",
                                                  "当前角度", "开始角度", "当前比例", "开始比例", "质心"}),
            def<&calc_mother_and_son_position>("calc_mother_and_son_position",
                                               {"self", "开始横坐标", "开始宽度", "开始纵坐标", "开始高度", "当前角度",
                                                "当前比例", "开始比例", "质心"}),
            def<&report>("报告", {"self"}),
        });
}

}  // namespace druv::animation
