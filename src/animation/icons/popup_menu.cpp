// 右键菜单: the pop-up list of command labels an icon opens beside itself,
// under a title row with the icon's alias. It draws itself with the row
// under the pointer highlighted and turns a pointer position into a row;
// the icon decides what a click means.
#include "animation/icons/icons.hpp"

namespace druv::animation {
namespace {

constexpr long WIDTH = MENU_WIDTH;    // the least; not scaled by the fit ratio
constexpr long TITLE_CHARACTERS = 5;  // a longer alias is cut and gets "..."
constexpr long INSET = 5;             // a text's left edge in its row, and as much clear at its right

object colour(int r, int g, int b) { return tuple_of({py::int_(r), py::int_(g), py::int_(b)}); }

// At least one pixel: a very small fit ratio must not make rows vanish or a
// font of size 0.
object at_least_one(handle v) { return v < 1 ? object(py::int_(1)) : borrow(v); }

// Wide enough for the widest of the title and the labels in `font`, so
// that every text shows whole: a fixed width cuts a label of four
// characters at a fit ratio of 1. What is no text is drawn by nobody and
// measured here by nobody either.
object width_for(handle font, handle title, handle labels) {
    object widest = py::int_(WIDTH - 2 * INSET);
    auto measure = [&](handle text) {
        if (!is_instance(text, "str"_g)) return;
        object w = get_item(call_method(font, "size"_n, {text}), py::int_(0));
        if (widest < w) widest = w;
    };
    measure(title);
    for (handle label : iterate(labels)) measure(label);
    return widest + py::int_(2 * INSET);
}

void init(handle self, handle position, handle labels, handle alias, handle fit_ratio) {
    // The pair is read before the font is loaded: a position that is no
    // pair fails at once, not after a font load for every call it causes.
    auto xy = unpack<2>(position);
    object title = truthy(alias) ? borrow(alias) : object(py::str("-"));
    if (py::len(title) > TITLE_CHARACTERS) title = get_item(title, py::slice(0, TITLE_CHARACTERS, 1)) + "...";
    set(self, "图标别名"_n, title);
    set(self, "位置"_n, position);
    set(self, "选项列表"_n, labels);
    object row = menu_row_height(fit_ratio);
    set(self, "项高度"_n, row);
    object pygame = "pygame"_g;
    object size = at_least_one(op::trunc(fit_ratio * 30));
    object font = call(attr(attr(pygame, "font"_n), "Font"_n), {native_path(call("font_file"_g, {})), size});
    set(self, "字体"_n, font);
    object width = width_for(font, title, labels);
    set(self, "菜单宽度"_n, width);
    set(self, "标题高度"_n, row);
    object height = py::len(labels) * row + row;
    object surface = call(attr(pygame, "Surface"_n), {tuple_of({width, height})});
    call_method(surface, "set_alpha"_n, {py::int_(220)});
    set(self, "菜单表面"_n, surface);
    set(self, "start_x"_n, xy[0]);
    set(self, "option_start_y"_n, xy[1] + row);
    set(self, "manu_y"_n, xy[1]);
}

// Repainted every frame; the highlight follows the live pointer. A pointer
// on the line between two rows lights both (all bounds are inclusive).
void draw(handle self, handle screen) {
    object surface = attr(self, "菜单表面"_n);
    object font = attr(self, "字体"_n);
    object black = colour(0, 0, 0), on = py::bool_(true);
    call_method(surface, "fill"_n, {colour(200, 200, 200)});
    call_method(
        surface, "blit"_n,
        {call_method(font, "render"_n, {attr(self, "图标别名"_n), on, black}), tuple_of({py::int_(5), py::int_(5)})});
    object row = attr(self, "项高度"_n), title = attr(self, "标题高度"_n), width = attr(self, "菜单宽度"_n);
    object left = attr(self, "start_x"_n), top = attr(self, "manu_y"_n);
    auto pointer = unpack<2>(call(attr(attr("pygame"_g, "mouse"_n), "get_pos"_n), {}));
    bool in_column = left <= pointer[0] && pointer[0] <= left + width;
    long i = 0;
    for (handle label : iterate(attr(self, "选项列表"_n))) {
        object y = i * row + title;
        ++i;
        object band_top = top + y;
        if (in_column && band_top <= pointer[1] && pointer[1] <= band_top + row)
            call_method(surface, "fill"_n, {colour(150, 150, 150), tuple_of({py::int_(0), y, width, row})});
        call_method(surface, "blit"_n,
                    {call_method(font, "render"_n, {label, on, black}), tuple_of({py::int_(INSET), y + INSET})});
    }
    call_method(attr(screen, "screen"_n), "blit"_n, {surface, attr(self, "位置"_n)});
}

// The row under the point, -1 off the rows (the title band included). The
// bottom edge of the last row gives the row count, which callers treat as a
// miss.
object row_at(handle self, handle point) {
    auto xy = unpack<2>(point);
    object left = attr(self, "start_x"_n);
    if (!(left <= xy[0] && xy[0] <= left + attr(self, "菜单宽度"_n))) return py::int_(-1);
    object top = attr(self, "option_start_y"_n), row = attr(self, "项高度"_n);
    object bottom = top + py::len(attr(self, "选项列表"_n)) * row;
    if (top <= xy[1] && xy[1] <= bottom) return op::trunc(floordiv(xy[1] - top, row));
    return py::int_(-1);
}

}  // namespace

object menu_row_height(handle fit_ratio) { return at_least_one(op::trunc(50 * fit_ratio)); }

void place_menu(handle menu, handle x, handle y) {
    set(menu, "位置"_n, tuple_of({x, y}));
    set(menu, "start_x"_n, x);
    set(menu, "option_start_y"_n, y + attr(menu, "标题高度"_n));
    set(menu, "manu_y"_n, y);
}

DRUV_ONCE void register_popup_menu(Namespace &ns) {
    ns.make_class("右键菜单", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "位置", "选项列表", "图标别名", "fit_ratio"}),
                      def<&draw>("绘制", {"self", "屏幕"}),
                      def<&row_at>("获取点击项", {"self", "鼠标坐标"}),
                  });
}

}  // namespace druv::animation
