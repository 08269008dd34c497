// 下拉选项输入框: a modal panel with a prompt, a drop-down of options and a
// button that closes it. It has no callback: the owner reads the choice
// from the drop-down in `clip`.
#include "shared/forms.hpp"
#include "animation/icons/icons.hpp"

namespace druv::animation {
namespace {

using forms::n;

constexpr long WIDTH = 400, HEIGHT = 400;

object drop_down_class() { return attr(attr("pygame_gui"_g, "elements"_n), "UIDropDownMenu"_n); }

void init(handle self, handle board, handle options, handle x, handle y, handle prompt, handle centre) {
    set(self, "选项列表"_n, options);
    object screen = attr(board, "屏幕"_n);
    set(self, "屏幕"_n, screen);
    set(self, "画板"_n, board);
    set(self, "面板宽度"_n, n(WIDTH));
    set(self, "面板高度"_n, n(HEIGHT));
    object panel = forms::modal_panel(board, screen, x, y, centre, n(WIDTH), n(HEIGHT), 6);
    set(self, "面板"_n, panel);

    // The prompt stays on the panel for the dialog's life; nothing keeps it.
    call("游戏文本"_g, {screen, prompt},
         {{"父节点"_n, panel},
          {"横坐标"_n, n((WIDTH - 360) / 2)},
          {"纵坐标"_n, n(30)},
          {"宽度"_n, n(WIDTH - 40)},
          {"高度"_n, n(60)}});

    // The drop-down is a toolkit element made here, not a wrapper, so its
    // rectangle is converted here.
    object to_canvas = attr(screen, "标准数据转实际画板"_n);
    auto canvas = [&](long v) { return call(to_canvas, {n(v)}); };
    object rect = call_method("pygame"_g, "Rect"_n, {canvas((WIDTH - 300) / 2), canvas(150), canvas(300), canvas(70)});
    object drop_down = call(drop_down_class(), {},
                            {{"options_list"_n, options},
                             {"starting_option"_n, get_item(options, n(0))},
                             {"relative_rect"_n, rect},
                             {"manager"_n, attr(screen, "ui_manager"_n)},
                             {"container"_n, attr(panel, "clip"_n)}});
    set(self, "clip"_n, drop_down);

    set(self, "完成按钮"_n,
        forms::button(screen, attr(self, "隐藏"_n), "完成", panel, n((WIDTH - 150) / 2), n(250), n(150), n(80)));
    call_method(self, "隐藏"_n);
}

// The toolkit's drop-down cannot change its selection from outside, so a
// new one takes the old one's place, with the old one's options and
// rectangle (already in canvas pixels).
void select(handle self, handle option) {
    object found;
    for (handle item : iterate(attr(self, "选项列表"_n))) {
        if (item == option) {
            found = borrow(item);
            break;
        }
    }
    if (!found) return;
    object old = attr(self, "clip"_n);
    call_method(old, "kill"_n);
    object screen = attr(self, "屏幕"_n);
    object drop_down = call(drop_down_class(), {},
                            {{"options_list"_n, attr(old, "options_list"_n)},
                             {"starting_option"_n, found},
                             {"relative_rect"_n, attr(old, "relative_rect"_n)},
                             {"manager"_n, attr(screen, "ui_manager"_n)},
                             {"container"_n, attr(attr(self, "面板"_n), "clip"_n)}});
    set(self, "clip"_n, drop_down);
}

void hide(handle self) {
    set(attr(self, "画板"_n), "画布激活"_n, py::bool_(true));
    call_method(attr(self, "面板"_n), "隐藏"_n);
}

void show(handle self) {
    set(attr(self, "画板"_n), "画布激活"_n, py::bool_(false));
    call_method(attr(self, "面板"_n), "展现"_n);
}

}  // namespace

DRUV_ONCE void register_option_dialog(Namespace &ns) {
    ns.make_class("下拉选项输入框", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "画板", "选项列表", "横坐标"_p = py::none(),
                                              "纵坐标"_p = py::none(), "提示"_p = py::str(""), "居中"_p = false}),
                      def<&select>("设置选项", {"self", "选项"}),
                      def<&hide>("隐藏", {"self"}),
                      def<&show>("展现", {"self"}),
                      prop<&field<"面板", "可见">>("可见"),
                  });
}

}  // namespace druv::animation
