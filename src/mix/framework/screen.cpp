// 游戏屏幕: the window. It fits the design size to the desktop, converts
// between design units and canvas pixels, owns the UI manager, and runs the
// two per-frame steps the host calls: the event poll and the frame step. With
// 系统=True it is an off-screen surface with no window, UI manager or queues.
#include "mix/framework/framework.hpp"
#include "mix/framework/screen.hpp"
#include "mix/imaging/picture_door.hpp"
#include "mix/shell/shell.hpp"

namespace druv::mix {
namespace {

constexpr const char *TO_DESIGN_DOC = "保存就不用取整了 更精确";

// -- construction ---------------------------------------------------------------

// The steps run in a fixed order, and each stores what it made at once:
// a constructor that fails part-way leaves the completed steps' attributes.
void init(handle self, handle width, handle height, handle pos_x, handle pos_y, handle offscreen) {
    object environ = attr("os"_g, "environ"_n);
    // where the window opens, each part truncated toward zero
    set_item(environ, py::str("SDL_VIDEO_WINDOW_POS"), op::str(op::trunc(pos_x)) + "," + op::str(op::trunc(pos_y)));

    // the desktop's size
    object pygame = "pygame"_g;
    object display = attr(pygame, "display"_n);
    object info = call_method(display, "Info"_n);
    object desktop_w = attr(info, "current_w"_n), desktop_h = attr(info, "current_h"_n);

    // the fit ratio: a float when a side does not fit (an equal side counts as
    // not fitting), else the integer 1; always 1 off-screen
    bool system = truthy(offscreen);
    object ratio;
    if (!system && (desktop_w <= width || desktop_h <= height)) {
        object by_w = desktop_w / width, by_h = desktop_h / height;
        ratio = by_h < by_w ? by_h : by_w;  // min(): the first on a tie
    } else {
        ratio = py::int_(1);
    }
    set(self, "_fit_ratio"_n, ratio);

    // the canvas size in pixels, unrounded
    object real_w = width * ratio, real_h = height * ratio;
    // the input method shows its own candidate window
    set_item(environ, py::str("SDL_IME_SHOW_UI"), py::str("1"));
    // what 宽 and 高 give
    set(self, "宽度"_n, real_w);
    set(self, "高度"_n, real_h);
    object size = tuple_of({real_w, real_h});

    // off-screen: a plain surface, nothing else
    if (system) {
        set(self, "screen"_n, call_method(pygame, "Surface"_n, {size}));
        return;
    }
    // the display and its icon
    set(self, "screen"_n, call_method(display, "set_mode"_n, {size}));
    embedding::take_input();  // a display inside a Tk frame takes the frame's clicks and keys
    call_method(self, "设置图标"_n, {call("logo_file"_g)});
    // the task and result queues, and the count of workers waiting on the task queue
    object queue_class = attr("queue"_g, "Queue"_n);
    set(self, "task_queue"_n, call(queue_class));
    set(self, "result_queue"_n, call(queue_class));
    set(self, "idle_workers"_n, py::int_(0));
    // the UI manager: size, theme path, then the starting language
    object manager = call("CustomManager"_g, {size, call("theme_file"_g, {py::str("theme_2")})},
                          {{"starting_language"_n, py::str("zh")}});
    set(self, "ui_manager"_n, manager);
    // the UI font family "druv" at int(10 × ratio) points
    py::str family("druv");
    call_method(manager, "add_font_paths"_n, {family, call("font_file"_g)});
    object text_size = call_method(self, "标准数据转实际画板"_n, {py::int_(10)});
    py::dict font;
    set_item(font, py::str("name"), family);
    set_item(font, py::str("point_size"), text_size);
    py::list fonts;
    call_method(fonts, "append"_n, {font});
    call_method(manager, "preload_fonts"_n, {fonts});
    // the frame clock, and no preview yet
    set(self, "clock"_n, call_method(attr(pygame, "time"_n), "Clock"_n));
    set(self, "preview_image"_n, py::none());
    set(self, "preview_image_x"_n, py::none());
    set(self, "preview_image_y"_n, py::none());
}

// -- properties and one-line operations --------------------------------------------

object fit_ratio(handle self) { return attr(self, "_fit_ratio"_n); }
object width(handle self) { return attr(self, "宽度"_n); }
object height(handle self) { return attr(self, "高度"_n); }
object size(handle self) { return tuple_of({attr(self, "宽"_n), attr(self, "高"_n)}); }
object active(handle) { return call_method(attr("pygame"_g, "display"_n), "get_active"_n); }

void set_caption(handle, handle caption) { call_method(attr("pygame"_g, "display"_n), "set_caption"_n, {caption}); }

void set_icon(handle, handle path) {
    call_method(attr("pygame"_g, "display"_n), "set_icon"_n, {load_picture(path, false)});
}

void start_text_input(handle) { call_method(attr("pygame"_g, "key"_n), "start_text_input"_n); }
void stop_text_input(handle) { call_method(attr("pygame"_g, "key"_n), "stop_text_input"_n); }

object to_canvas(handle self, handle value) { return op::trunc(value * attr(self, "_fit_ratio"_n)); }
object to_design(handle self, handle value) { return value / attr(self, "_fit_ratio"_n); }

// -- the frame ----------------------------------------------------------------------

// Every pending event, wrapped, in a 列表 tagged with `label`; each raw event
// also goes to the UI manager, whatever it answers. Events posted meanwhile
// stay queued for the next poll: pygame's queue is emptied up front.
//
// A held key is repeated by pygame from a timer, whatever the frame rate: a
// frame slow to act on the key (a paste laid out again) finds more of its
// repeats queued, and acting on each makes the next frame slower still. So
// of one key's presses with no release between, a poll hands on the first
// alone: a held key repeats only as fast as frames come.
object poll_events(handle self, handle label) {
    object events = call("列表"_g, {}, {{"序号"_n, label}});
    object pending = call_method(attr("pygame"_g, "event"_n), "get"_n);
    if (py::len(pending) == 0) return events;
    // One lookup each per poll; the loop then only calls.
    object add = attr(events, "添加"_n);
    object wrap = "游戏事件"_g;
    object process = attr(attr(self, "ui_manager"_n), "process_events"_n);
    object pygame = "pygame"_g;
    object key_down = attr(pygame, "KEYDOWN"_n), key_up = attr(pygame, "KEYUP"_n);
    object held = call("set"_g);
    for (handle event : iterate(pending)) {
        object type = attr(event, "type"_n);
        bool down = type == key_down;
        if (down || type == key_up) {
            object key = attr(event, "key"_n, py::none());  // one a host posts may lack it: no repeat then
            if (!key.is_none()) {
                if (!down) call_method(held, "discard"_n, {key});
                else if (contains(held, key)) continue;
                else call_method(held, "add"_n, {key});
            }
        }
        call(add, {call(wrap, {event})});
        call(process, {event});
    }
    return events;
}

// Ends the frame: tick without a cap, update and draw the UI over the host's
// drawing, the preview over everything, then show the whole display.
void refresh(handle self) {
    object seconds = call_method(attr(self, "clock"_n), "tick"_n) / 1000.0;
    object manager = attr(self, "ui_manager"_n);
    object surface = attr(self, "screen"_n);
    call(attr(manager, "update"_n), {seconds});
    call(attr(manager, "draw_ui"_n), {surface});
    object preview = attr(self, "preview_image"_n);
    if (truthy(preview))
        call_method(surface, "blit"_n,
                    {preview, tuple_of({attr(self, "preview_image_x"_n), attr(self, "preview_image_y"_n)})});
    call_method(attr("pygame"_g, "display"_n), "update"_n);
}

// A component holding a copy of the screen as it is now.
object export_screen(handle self) {
    object component = call("游戏组件"_g);
    set(component, "image"_n, call_method(attr(self, "screen"_n), "copy"_n));
    return component;
}

}  // namespace

DRUV_ONCE void register_screen(Namespace &ns) {
    using namespace screen;
    ns.make_class("游戏屏幕", py::tuple(),
                  {
                      def<&init>("__init__",
                                 {"self", "宽度", "高度", "初识横坐标"_p = 50, "初识纵坐标"_p = 50, "系统"_p = false}),
                      prop<&fit_ratio>("适配比例"),
                      def<&execute_tasks>("execute_tasks", {"self"}),
                      def<&poll_result>("查询结果", {"self"}),
                      def<&start_task>("启动任务", {"self", "任务类型", "任务函数", "参数", "额外信息"}),
                      prop<&width>("宽"),
                      prop<&height>("高"),
                      prop<&size>("尺寸"),
                      def<&set_caption>("设置标题", {"self", "标题"}),
                      def<&set_icon>("设置图标", {"self", "图标文件"}),
                      prop<&active>("活跃"),
                      def<&fill>("填充", {"self", "颜色"}),
                      def<&rectangle>("长方形", {"self", "颜色", "矩形", "线条宽度"_p = 1}),
                      def<&circle>("圆形", {"self", "颜色", "中心", "半径", "线条宽度"_p = 1}),
                      def<&line>("线", {"self", "颜色", "开始位置", "结束位置", "线条宽度"_p = 1}),
                      def<&capture_to_pillow>("capture_to_pillow", {"self", "rect"}),
                      def<&image_to_pillow>("image_to_pillow", {"self", "image", "origin_w", "origin_h", "start_x",
                                                                "start_y", "end_x", "end_y"}),
                      def<&pillow_to_image>("pillow_to_image", {"self", "picture"}),
                      def<&clip_to_screen>("clip_to_screen", {"self", "rect"}),
                      def<&paste>("粘贴", {"self", "组件", "矩形", "mode"_p = py::int_(0)}),
                      def<&paste_image>("paste_image", {"self", "image", "矩形", "mode"_p = py::int_(0)}),
                      def<&to_canvas>("标准数据转实际画板", {"self", "数值"}),
                      def<&to_design>("实际画板转标准数据", {"self", "数值"}, TO_DESIGN_DOC),
                      def<&refresh>("刷新", {"self"}),
                      def<&export_screen>("导出", {"self"}),
                      def<&poll_events>("事件", {"self", "序号"_p = py::str("无")}),
                      def<&start_text_input>("开启输入模式", {"self"}),
                      def<&stop_text_input>("关闭输入模式", {"self"}),
                  });
}

}  // namespace druv::mix
