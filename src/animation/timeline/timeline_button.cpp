// 联合按钮: one clickable piece of the host's timeline strip. It shows a
// label and the waveform bars of its audio span; a click calls the host's
// callback, and a right click on a weighted piece first asks the host to cut
// it at the click or stitch it at an edge.
#include "animation/timeline/timeline.hpp"

namespace druv::animation {
namespace {

// A second cut or stitch this soon after the last one is taken for a
// double click and ignored.
constexpr double DEBOUNCE_SECONDS = 3.0;

object colour_or(handle colour, long r, long g, long b) {
    if (colour.is_none()) return tuple_of({py::int_(r), py::int_(g), py::int_(b)});
    return borrow(colour);
}

object screen_of(handle self) { return attr(attr(self, "画板"_n), "屏幕"_n); }

// The rectangle arrives in design units and is scaled to canvas pixels in
// place (a rectangle scales only once); the base then takes its position
// from it.
void init(handle self, handle board, handle rect, handle text, handle callback, handle font, handle index,
          handle weight, handle inactive, handle active, handle selected, handle info) {
    set(self, "回调"_n, callback);
    set(self, "画板"_n, board);
    set(self, "序号"_n, index);
    set(self, "权重"_n, weight);
    set(self, "文本"_n, text);
    set(self, "字体"_n, font);
    set(self, "_激活"_n, py::bool_(false));
    set(self, "激活颜色"_n, colour_or(active, 0, 128, 128));
    set(self, "未激活颜色"_n, colour_or(inactive, 22, 22, 22));
    set(self, "选中颜色"_n, colour_or(selected, 0, 111, 111));
    set(self, "当前颜色"_n, attr(self, "未激活颜色"_n));
    set(self, "信息"_n, info);
    set(self, "柱子信息"_n, py::none());
    set(self, "柱子数量"_n, py::int_(0));
    set(self, "上次切缝时间"_n, py::none());
    object ratio = attr(attr(board, "屏幕"_n), "适配比例"_n);
    if (!(ratio == 1)) call_method(rect, "set_scale_ratio"_n, {ratio});
    call_method(druv::super(self), "__init__"_n, {}, {{"矩形"_n, rect}});
}

void set_waveform(handle self, handle heights, handle count) {
    set(self, "柱子信息"_n, heights);
    set(self, "柱子数量"_n, count);
}

void set_text(handle self, handle text) { set(self, "文本"_n, text); }

template <fixed_string Colour>
void show_colour(handle self) {
    set(self, "当前颜色"_n, attr(self, name<Colour>()));
}

void activate(handle self) {
    set(self, "当前颜色"_n, attr(self, "激活颜色"_n));
    set(self, "_激活"_n, py::bool_(true));
}

// Selection has no flag of its own: the fill colour tells it.
bool is_selected(handle self) { return attr(self, "选中颜色"_n) == attr(self, "当前颜色"_n); }

// Layers from bottom to top: fill, grey border, bars, label centred on the
// button. Label and bars are made anew each frame, so a changed text, font
// or waveform shows at once.
void draw(handle self) {
    object screen = screen_of(self);
    object label = call_method(attr(self, "字体"_n), "渲染"_n, {attr(self, "文本"_n)});
    object rect = attr(self, "矩形"_n);
    object w = attr(rect, "宽"_n), h = attr(rect, "高"_n);
    object label_x = attr(self, "横坐标"_n) + w / 2 - attr(label, "宽"_n) / 2;
    object label_y = attr(self, "纵坐标"_n) + h / 2 - attr(label, "高"_n) / 2;
    call_method(label, "移动"_n, {label_x, label_y});
    object label_rect = attr(label, "矩形"_n);

    call_method(screen, "长方形"_n, {attr(self, "当前颜色"_n), rect, py::int_(0)});
    py::int_ grey(130);
    call_method(screen, "长方形"_n, {tuple_of({grey, grey, grey}), rect, py::int_(1)});
    object heights = attr(self, "柱子信息"_n), count = attr(self, "柱子数量"_n);
    if (truthy(heights) && truthy(count)) {
        object bars = call("draw_bar_heights"_g, {heights, w, h, count});
        call_method(attr(screen, "screen"_n), "blit"_n, {bars, call_method(rect, "to_rect"_n)});
    }
    call_method(screen, "粘贴"_n, {label, label_rect});
}

bool press(handle self, handle event) {
    if (!truthy(call_method(self, "是否在矩形内"_n, {attr(event, "坐标"_n), attr(self, "矩形"_n)}))) {
        set(self, "_激活"_n, py::bool_(false));
        return false;
    }
    call_method(self, "激活"_n);
    return truthy(attr(self, "_激活"_n));
}

// Near an edge (closer than the host's threshold, left edge first) the
// button is stitched to its neighbour there; anywhere else it is cut at the
// click's fraction of its width. The host's answer is the new payload.
object cut_or_stitch(handle self, handle point) {
    auto [x, y] = unpack<2>(point);
    object board = attr(self, "画板"_n);
    object threshold = attr(board, "帧切割阈值"_n);
    object rect = attr(self, "矩形"_n);
    object index = attr(self, "序号"_n), info = attr(self, "信息"_n);
    object left = attr(rect, "左"_n), abs = "abs"_g;
    if (call(abs, {x - left}) < threshold) return call_method(board, "缝合动作"_n, {index, py::str("左"), info});
    if (call(abs, {x - attr(rect, "右"_n)}) < threshold)
        return call_method(board, "缝合动作"_n, {index, py::str("右"), info});
    object width = attr(rect, "宽"_n);
    // A button scaled down to no width has no fraction to cut at: the
    // payload stays as it is.
    if (width == 0) return info;
    return call_method(board, "切割动作"_n, {index, (x - left) / width, info});
}

// True when a click completed: the button was pressed and the release lands
// on it. A right click on a weighted button cuts or stitches first, unless
// the last cut or stitch was under three seconds ago.
object release(handle self, handle event) {
    if (!truthy(attr(self, "_激活"_n))) return py::none();
    object point = attr(event, "坐标"_n);
    if (!truthy(call_method(self, "是否在矩形内"_n, {point, attr(self, "矩形"_n)}))) return py::none();
    if (attr(event, "按钮"_n) == 3 && !attr(self, "权重"_n).is_none()) {
        object last = attr(self, "上次切缝时间"_n);
        if (truthy(last)) {
            object elapsed = call_method("time"_g, "time"_n) - last;
            print(elapsed);
            if (elapsed < DEBOUNCE_SECONDS) return py::none();
        }
        set(self, "信息"_n, call_method(self, "切割或缝合"_n, {point}));
        set(self, "上次切缝时间"_n, call_method("time"_g, "time"_n));
    }
    object callback = attr(self, "回调"_n);
    if (truthy(callback)) {
        object info = attr(self, "信息"_n);
        if (truthy(info)) call(callback, {info});
        else call(callback, {});
    }
    return py::bool_(true);
}

}  // namespace

DRUV_ONCE void register_timeline_button(Namespace &ns) {
    object none = py::none();
    ns.make_class("联合按钮", tuple_of({ns.get("游戏组件")}),
                  {
                      def<&init>("__init__",
                                 {"self", "画板", "矩形", "文本", "回调", "字体", "序号"_p = none, "权重"_p = none,
                                  "未激活颜色"_p = none, "激活颜色"_p = none, "选中颜色"_p = none, "信息"_p = none},
                                 "初始化按钮的相关参数"),
                      def<&set_waveform>("设置波形图", {"self", "柱子信息", "柱子数量"}),
                      def<&set_text>("设置文本", {"self", "文本"}),
                      def<&show_colour<"选中颜色">>("选中", {"self"}),
                      prop<&is_selected>("是否选中"),
                      def<&show_colour<"未激活颜色">>("取消选中", {"self"}),
                      def<&draw>("绘制", {"self"}),
                      def<&press>("鼠标按下", {"self", "事件"}),
                      def<&cut_or_stitch>("切割或缝合", {"self", "坐标"}),
                      def<&activate>("激活", {"self"}),
                      def<&release>("鼠标弹起", {"self", "事件"}),
                  });
}

}  // namespace druv::animation
