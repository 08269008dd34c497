// 游戏字体: a pygame font whose point size follows the screen's fit ratio;
// 渲染 turns a text into a new 游戏组件.
#include "mix/framework/framework.hpp"
#include "mix/framework/widgets.hpp"

namespace druv::mix {
namespace {

void init(handle self, handle screen, handle font, handle size, handle antialias, handle colour, handle background) {
    object file = call("font_file"_g, {font});
    object ratio = attr(screen, "适配比例"_n);
    // Above 1 the size follows the ratio; otherwise it is half as large again.
    object points = size * ratio;
    if (!(1 < ratio)) points = points * 1.5;
    set(self, "font"_n, call_method(attr("pygame"_g, "font"_n), "Font"_n, {native_path(file), op::trunc(points)}));
    set(self, "抗锯齿"_n, antialias);
    set(self, "颜色"_n, colour);
    set(self, "背景颜色"_n, background);
}

// A new surface and a new component on every call. A text is cleaned as a
// widget's is: a file name's byte that was no UTF-8 or a NUL would make
// pygame raise, and a text of any length would make a picture as wide.
object render(handle self, handle text) {
    object shown = is_instance(text, "str"_g) ? widget_text(text) : borrow(text);
    object surface = call_method(attr(self, "font"_n), "render"_n,
                                 {shown, attr(self, "抗锯齿"_n), attr(self, "颜色"_n), attr(self, "背景颜色"_n)});
    return call("游戏组件"_g, {}, {{"图层"_n, surface}});
}

}  // namespace

DRUV_ONCE void register_font(Namespace &ns) {
    ns.make_class("游戏字体", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "屏幕", "字体"_p = py::none(), "字体大小"_p = 40,
                                              "抗锯齿"_p = true, "颜色"_p = py::none(), "背景颜色"_p = py::none()}),
                      def<&render>("渲染", {"self", "文字"}),
                  });
}

}  // namespace druv::mix
