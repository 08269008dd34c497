// 图标状态: the narrow column of rows an icon shows at its left while it has
// animation states, one row per stored state and a last row "当前" for the
// icon itself. It follows the icon, keeps it on the canvas, and says which
// row a press hit; what a click means is the icon's affair.
#include "animation/icons/icons.hpp"

namespace druv::animation {
namespace {

constexpr long WIDTH = 60, ROW = 30, FONT_SIZE = 15;  // fixed pixels, whatever the fit ratio

object colour(int r, int g, int b) { return tuple_of({py::int_(r), py::int_(g), py::int_(b)}); }

void init(handle self, handle icon, handle labels, handle selected) {
    set(self, "图标"_n, icon);
    set(self, "菜单宽度"_n, py::int_(WIDTH));
    set(self, "选项列表"_n, labels);
    set(self, "项高度"_n, py::int_(ROW));
    object pygame = "pygame"_g;
    set(self, "字体"_n,
        call(attr(attr(pygame, "font"_n), "Font"_n), {native_path(call("font_file"_g, {})), py::int_(FONT_SIZE)}));
    long rows = static_cast<long>(py::len(labels));
    set(self, "菜单高度"_n, py::int_(rows * ROW));
    object surface = call(attr(pygame, "Surface"_n), {tuple_of({py::int_(WIDTH), py::int_(rows * ROW)})});
    call_method(surface, "set_alpha"_n, {py::int_(220)});
    set(self, "菜单表面"_n, surface);
    set(self, "选中项"_n, selected.is_none() ? object(py::int_(rows - 1)) : borrow(selected));
}

// One edge of the panel: `start` kept at 0 or more, then pulled back so the
// far edge stays on the canvas (which wins for a panel larger than it).
object clamp(handle start, handle extent, handle canvas_extent) {
    object v = borrow(start);
    if (v < 0) v = py::int_(0);
    if (canvas_extent < v + extent) v = canvas_extent - extent;
    return v;
}

// Left of the icon, level with its top, worked out afresh from the icon.
object left_edge(handle self) {
    object icon = attr(self, "图标"_n);
    object width = attr(self, "菜单宽度"_n);
    return clamp(attr(icon, "横坐标"_n) - width, width, attr(attr(icon, "画板"_n), "实际画布宽度"_n));
}

object top_edge(handle self) {
    object icon = attr(self, "图标"_n);
    return clamp(attr(icon, "纵坐标"_n), attr(self, "菜单高度"_n), attr(attr(icon, "画板"_n), "实际画布高度"_n));
}

// The selected row dark, a row under the live pointer lighter.
void draw(handle self, handle screen) {
    object surface = attr(self, "菜单表面"_n);
    object font = attr(self, "字体"_n);
    object black = colour(0, 0, 0), on = py::bool_(true);
    call_method(surface, "fill"_n, {colour(200, 200, 200)});
    object left = call_method(self, "横坐标"_n), top = call_method(self, "纵坐标"_n);
    object row = attr(self, "项高度"_n), width = attr(self, "菜单宽度"_n);
    object selected = attr(self, "选中项"_n);
    auto pointer = unpack<2>(call(attr(attr("pygame"_g, "mouse"_n), "get_pos"_n), {}));
    bool in_column = left <= pointer[0] && pointer[0] <= left + width;
    long i = 0;
    for (handle label : iterate(attr(self, "选项列表"_n))) {
        py::int_ index(i++);
        object y = index * row;
        object band = tuple_of({py::int_(0), y, width, row});
        if (!selected.is_none() && selected == index) {
            call_method(surface, "fill"_n, {colour(90, 90, 90), band});
        } else {
            object band_top = top + y;
            if (in_column && band_top <= pointer[1] && pointer[1] <= band_top + row)
                call_method(surface, "fill"_n, {colour(150, 150, 150), band});
        }
        call_method(surface, "blit"_n,
                    {call_method(font, "render"_n, {label, on, black}), tuple_of({py::int_(5), y + 5})});
    }
    call_method(attr(screen, "screen"_n), "blit"_n, {surface, tuple_of({left, top})});
}

// A press strictly inside the panel.
bool check(handle self, handle event) {
    auto p = unpack<2>(attr(event, "坐标"_n));
    object left = call_method(self, "横坐标"_n), top = call_method(self, "纵坐标"_n);
    return left < p[0] && p[0] < left + attr(self, "菜单宽度"_n) && top < p[1] && p[1] < top + attr(self, "菜单高度"_n);
}

// The row under the point (edges included), kept as the selection; -1 off
// the panel, the selection unchanged.
object row_at(handle self, handle point) {
    auto xy = unpack<2>(point);
    object left = call_method(self, "横坐标"_n), top = call_method(self, "纵坐标"_n);
    object row = attr(self, "项高度"_n);
    object bottom = top + py::len(attr(self, "选项列表"_n)) * row;
    if (!(left <= xy[0] && xy[0] <= left + attr(self, "菜单宽度"_n) && top <= xy[1] && xy[1] <= bottom))
        return py::int_(-1);
    object hit = op::trunc(floordiv(xy[1] - top, row));
    set(self, "选中项"_n, hit);
    return hit;
}

}  // namespace

DRUV_ONCE void register_state_panel(Namespace &ns) {
    ns.make_class("图标状态", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "图标", "选项列表", "选中项"}),
                      def<&draw>("绘制", {"self", "屏幕"}),
                      def<&left_edge>("横坐标", {"self"}),
                      def<&top_edge>("纵坐标", {"self"}),
                      def<&check>("检查", {"self", "事件"}),
                      def<&row_at>("获取点击项", {"self", "鼠标坐标"}),
                  });
}

}  // namespace druv::animation
