// 图标: one editable layer of the host's canvas (a picture, GIF, video or
// text layer) on top of 游戏组件. This file holds its construction and small
// model operations, and at its foot the class's registration in method order.
#include "animation/icons/icon.hpp"
#include "animation/icons/icons.hpp"

namespace druv::animation::icon {

namespace {

// Menu labels in row order; each is also the name of the method it runs.
constexpr const char *COMMANDS[] = {
    "修改动作", "编辑文本", "添加动画", "循环动画", "删除动画", "替换",     "循环播放", "设置坐标",
    "设置比例", "导出",     "上浮",     "下浮",     "组合",     "取消组合", "导入模板", "融合",
    "复制",     "镜像",     "锁定",     "解锁",     "重置",     "删除",
};

object none() { return py::none(); }
object zero() { return py::int_(0); }
object empty_text() { return py::str(""); }

}  // namespace

// The steps run in a fixed order: 处理文件 runs on a half-built object, and
// the base constructor takes the `smooth` flag it may have turned off.
void init(handle self, handle record, handle board, handle x, handle y, handle number, handle width, handle height,
          handle kind, handle marker, handle system, handle preview, handle info) {
    object file = truthy(record) ? call_method(record, "获取"_n, {py::str("文件")}) : none();
    set(self, "_文件"_n, file);
    set(self, "画板"_n, board);
    set(self, "type"_n, none());
    set(self, "info"_n, info);
    set(self, "smooth"_n, py::bool_(true));
    for (handle field : {"video_cap"_n, "gif_frames"_n, "gif_cap"_n}) set(self, field, none());
    for (handle field : {"video_frame_num"_n, "video_fps"_n, "video_w"_n, "video_h"_n}) set(self, field, zero());
    object screen = attr(board, "屏幕"_n);
    set(self, "fit_ratio"_n, attr(screen, "_fit_ratio"_n));

    object shown = call_method(self, "处理文件"_n, {file, system, preview});

    // Position and size arrive in design units unless the program builds
    // the icon; the size converts only where given.
    object left = borrow(x), top = borrow(y);
    object w = borrow(width), h = borrow(height);
    if (scaled(screen) && !truthy(system)) {
        if (truthy(w)) w = to_canvas(screen, w);
        if (truthy(h)) h = to_canvas(screen, h);
        left = to_canvas(screen, left);
        top = to_canvas(screen, top);
    }
    object box = none();
    if (truthy(w) && truthy(h))
        box = call("游戏矩形"_g, {}, {{"左"_n, left}, {"右"_n, left + w}, {"上"_n, top}, {"下"_n, top + h}});
    base_call(self, "__init__"_n, {shown},
              {{"矩形"_n, box}, {"smooth"_n, attr(self, "smooth"_n)}, {"原始图片"_n, file}});

    set(self, "激活"_n, py::bool_(false));
    set(self, "模式"_n, zero());
    set(self, "移动中"_n, py::bool_(false));
    set(self, "移动锚点"_n, none());
    set(self, "旋转中"_n, py::bool_(false));
    set(self, "系统"_n, system);
    // the base's own move: no lock, no unit conversion
    base_call(self, "移动"_n, {left, top}, {{"初始"_n, py::bool_(true)}});

    set(self, "图标信息"_n, record);
    set(self, "编号"_n, number);
    set(self, "临时旋转中心"_n, none());
    set(self, "类型"_n, kind);
    set(self, "标记编号"_n, marker);
    set(self, "锁"_n, py::bool_(false));
    set(self, "循环"_n, py::bool_(true));
    set(self, "文本"_n, none());
    set(self, "字体大小"_n, empty_text());
    set(self, "文本颜色"_n, empty_text());
    set(self, "字体"_n, empty_text());
    set(self, "多选选中"_n, py::bool_(false));
    set(self, "当前菜单"_n, none());
    set(self, "上次选中时间"_n, none());
    py::dict commands;
    for (const char *label : COMMANDS) {
        py::str key(label);
        set_item(commands, key, attr(self, key));
    }
    set(self, "按钮字典"_n, commands);
    set(self, "状态列表"_n, call("列表"_g, {}));
    for (handle field :
         {"按钮列表"_n, "图标状态选项"_n, "当前状态备份"_n, "图层坐标设置"_n, "图层比例设置"_n, "循环次数输入框"_n})
        set(self, field, none());
    set(self, "循环次数"_n, py::int_(1));
    set(self, "大盘旋转角度"_n, zero());
    set(self, "大盘缩放比例"_n, py::int_(1));
    set(self, "别名"_n, none());
    if (truthy(info)) set(self, "别名"_n, get_item(info, py::str("name")));
    set(self, "相对坐标"_n, none());
    set(self, "原始缩放比例"_n, py::int_(1));
    set(self, "缩放备份"_n, none());
}

// -- properties ------------------------------------------------------------------

// Relative to the directory the host started in; an icon without a file has
// none.
object file(handle self) {
    object path = attr(self, "_文件"_n);
    if (path.is_none()) return path;
    return call("转相对路径"_g, {path});
}

object looping(handle self) { return py::str(truthy(attr(self, "循环"_n)) ? "是" : "否"); }
object area(handle self) { return attr(attr(self, "矩形"_n), "面积"_n); }
object top_left(handle self) { return tuple_of({attr(self, "横坐标"_n), attr(self, "纵坐标"_n)}); }
object pivot(handle self) { return attr(self, "rotate_pivot"_n); }
object angle(handle self) { return attr(self, "rotate_angle"_n); }

// -- small operations ----------------------------------------------------------------

// One line for logs: the layer, its kind, states and loops, file, geometry
// (position in canvas pixels, ratios in design terms), fit ratio and mode.
// Built from Python texts, so any file name Python can hold (undecodable
// bytes of a POSIX name included) reads as str() writes it.
object describe(handle self) {
    object screen = canvas(self);
    auto ratio2 = [&](handle v) { return call("round"_g, {v, py::int_(2)}); };
    object number = attr(self, "编号"_n);
    object kind = attr(self, "type"_n) == "video"_n ? message("视频  |  循环播放：{}", {attr(self, "是否循环"_n)})
                                                    : py::str("图片");
    return message(
        "图层编号：{}  |  图层类型：{}  |  动画状态数：{}  |  动画循环次数：{}  |  图层文件：{} | "
        "坐标：({}, {}) | 缩放比例：{} | 旋转角度：{} | 组合旋转角度：{} | 组合缩放比例：{} | "
        "屏幕适配比例：{} | 混合模式：{} | \n",
        {number, kind, attr(attr(self, "状态列表"_n), "长"_n) + 1, attr(self, "循环次数"_n), attr(self, "文件"_n),
         attr(self, "横坐标"_n), attr(self, "纵坐标"_n), ratio2(to_design(screen, attr(self, "scale_ratio"_n))),
         attr(self, "旋转角度"_n), attr(self, "大盘旋转角度"_n),
         ratio2(to_design(screen, attr(self, "大盘缩放比例"_n))), ratio2(attr(screen, "适配比例"_n)),
         attr(self, "模式"_n)});
}

// None keeps the text; anything else, the empty text included, replaces it.
void set_text(handle self, handle text) {
    if (!text.is_none()) set(self, "文本"_n, text);
}

void deactivate(handle self) {
    set(self, "激活"_n, py::bool_(false));
    call_method(self, "取消菜单"_n);
}

void close_menu(handle self) {
    if (truthy(attr(self, "当前菜单"_n))) set(self, "当前菜单"_n, none());
}

// Icons are equal by layer number. An object without one is not ours to
// judge (NotImplemented), so `icon in mixed_list` does not raise.
object equals(handle self, handle other) {
    if (!truthy(other)) return py::bool_(false);
    if (!has_attr(other, "编号"_n)) return "NotImplemented"_g;
    return py::bool_(attr(self, "编号"_n) == attr(other, "编号"_n));
}

}  // namespace druv::animation::icon

namespace druv::animation {

DRUV_ONCE void register_icon(Namespace &ns) {
    using namespace icon;
    object none = py::none();
    object no = py::bool_(false);
    make_callback_class(ns);
    ns.make_class(
        "图标", tuple_of({ns.get("游戏组件")}),
        {
            def<&init>("__init__", {"self", "图标信息", "画板", "横坐标"_p = 0, "纵坐标"_p = 0, "编号"_p = 0,
                                    "宽度"_p = none, "高度"_p = none, "类型"_p = py::str("普通"), "标记编号"_p = 0,
                                    "系统"_p = no, "预览"_p = no, "info"_p = none}),
            def<&describe>("__str__", {"self"}),
            def<&mark_group>("设置相对坐标", {"self", "最左", "最上", "最下", "最右"}),
            def<&call_board<"导出组合">>("导出", {"self"}),
            prop<&looping>("是否循环"),
            def<&set_text>("设置文本", {"self", "文本"}),
            def<&select>("选中", {"self"}),
            def<&call_board<"编辑文本">>("编辑文本", {"self"}),
            def<&call_board<"上浮图标">>("上浮", {"self"}),
            def<&call_board<"下浮图标">>("下浮", {"self"}),
            def<&call_board<"准备融合">>("融合", {"self"}),
            def<&call_board<"修改动作">>("修改动作", {"self"}),
            def<&call_board<"锁定">>("锁定", {"self"}),
            def<&call_board<"解锁">>("解锁", {"self"}),
            def<&call_board<"组合">>("组合", {"self"}),
            def<&call_board<"取消组合">>("取消组合", {"self"}),
            def<&call_board<"导入模板">>("导入模板", {"self"}),
            def<&call_board<"复制图标">>("复制", {"self"}),
            def<&call_board<"循环播放">>("循环播放", {"self"}),
            def<&call_board<"准备替换图层">>("替换", {"self"}),
            def<&call_board<"重置图层">>("重置", {"self"}),
            def<&call_board<"删除图标">>("删除", {"self"}),
            def<&call_board<"镜像">>("镜像", {"self"}),
            def<&add_state>("添加动画", {"self"}),
            def<&delete_state>("删除动画", {"self"}),
            def<&ask_loops>("循环动画", {"self"}),
            def<&ask_position>("设置坐标", {"self"}),
            def<&ask_scale>("设置比例", {"self"}),
            def<&scale_entered>("成功设置比例", {"self", "比例"}),
            def<&loops_entered>("植入循环次数", {"self", "次数"}),
            def<&position_entered>("成功设置坐标", {"self", "X", "Y"}),
            def<&show_panel>("展现图标状态", {"self", "选中项"_p = none}),
            def<&save_state>("保存状态", {"self"}),
            def<&switch_state>("切换状态", {"self", "选中项"}),
            def<&open_menu>("弹出菜单", {"self"}),
            def<&move>("移动", {"self", "横坐标", "纵坐标", "初始"_p = no, "系统"_p = no}),
            def<&rotate>("旋转", {"self", "角度", "旋转轴位置"_p = none, "初始"_p = no, "系统"_p = no}),
            def<&gif_first_frame>("获取gif首帧", {"self", "gif文件"}),
            def<&video_first_frame>("获取视频首帧", {"self", "视频文件"}),
            prop<&center>("中心"),
            def<&group_center>("推算大盘中心", {"self"}),
            def<&scale>("缩放", {"self", "缩放比例", "初始"_p = no, "系统"_p = no, "缩放中心"_p = none}),
            def<&restore_scale_backup>("恢复缩放备份", {"self"}),
            def<&follow_group>("被动缩放", {"self", "缩放比例", "大盘中心"}),
            def<&process_file>("处理文件", {"self", "文件", "系统", "预览"_p = no}),
            def<&optimized_file>("get_optimize_file", {"self", "文件", "force"_p = no}),
            def<&replace_picture>("替换图片", {"self", "图片路径"}),
            def<&reload_picture>("刷新图片", {"self", "图片路径"}),
            prop<&file>("文件"),
            def<&report>("报告", {"self", "缩放备份"_p = true}),
            def<&report_now>("报告当下", {"self", "缩放备份"_p = true}),
            prop<&area>("面积"),
            prop<&top_left>("左上角"),
            prop<&pivot>("旋转中心"),
            def<&deactivate>("取消激活", {"self"}),
            def<&panel_pressed>("处理图标状态", {"self", "事件"}),
            def<&menu_pressed>("处理图标菜单", {"self", "事件"}),
            def<&release>("鼠标弹起", {"self", "事件"}),
            prop<&angle>("旋转角度"),
            def<&draw>("绘制", {"self"}),
            def<&update_content>("更新内容", {"self", "开始时间"_p = 0, "current_time"_p = 0}),
            def<&system_draw>("系统绘制", {"self", "屏幕"}),
            def<&hit>("检查", {"self", "事件"}),
            def<&close_menu>("取消菜单", {"self"}),
            def<&drag>("鼠标移动", {"self", "事件", "系统"_p = no, "x_direction"_p = no, "y_direction"_p = no}),
            def<&arrow_key>("键盘微调", {"self", "事件", "x_direction"_p = no, "y_direction"_p = no}),
            def<&up>("上移", {"self"}),
            def<&down>("下移", {"self"}),
            def<&left>("左移", {"self"}),
            def<&right>("右移", {"self"}),
            def<&move_to>("移动至目标", {"self", "x", "y", "系统"_p = no}),
            def<&turn>("鼠标旋转",
                       {"self", "事件", "精度"_p = 2, "旋转中心"_p = none, "旋转角度"_p = none, "系统"_p = no}),
            def<&wheel>("鼠标缩放", {"self", "事件", "精度"_p = 10, "缩放中心"_p = none, "系统"_p = no}),
            def<&equals>("__eq__", {"self", "other"}),
        });
}

}  // namespace druv::animation
