// 字体输入框: the editor of a text layer: its text, font, size and colour.
// The owner hands it the colour picker's result through 关闭调色板.
#include "shared/forms.hpp"
#include "animation/icons/icons.hpp"

namespace druv::animation {
namespace {

using forms::n;

constexpr long WIDTH = 1200, HEIGHT = 500, GAP = 10;
constexpr const char *SIZE_REFUSED = "字体大小要填正整数（如 24），或者空着";

void init(handle self, handle screen, handle callback, handle x, handle y) {
    set(self, "回调"_n, callback);
    set(self, "屏幕"_n, screen);
    set(self, "字体大小"_n, py::none());
    set(self, "字体"_n, py::str(""));
    set(self, "current_colour"_n, call_method("pygame"_g, "Color"_n, {n(0), n(0), n(0)}));
    set(self, "has_picked"_n, py::none());
    object panel = forms::panel(screen, x, y, n(WIDTH), n(HEIGHT), 6);
    set(self, "面板"_n, panel);

    // Rows by a running cursor: the text field centred at the top, the
    // colour, font and size row 10 below it, the confirm button centred 30
    // below that.
    long top = 30, w = 1100, h = 200;
    set(self, "文本框"_n, forms::entry(screen, py::str("请输入文本"), panel, n((WIDTH - w) / 2), n(top), n(w), n(h)));
    top += h + GAP;
    long left = (WIDTH - w) / 2;
    w = 300, h = 90;
    set(self, "取色按钮"_n,
        forms::button(screen, attr(self, "开启选色"_n), "选取颜色（默认黑）", panel, n(left), n(top), n(w), n(h)));
    set(self, "colour_picker"_n, py::none());
    left += w + GAP;
    set(self, "字体框"_n, forms::entry(screen, py::str("字体（非必填）"), panel, n(left), n(top), n(w), n(h)));
    left += w + GAP;
    set(self, "字体大小框"_n, forms::entry(screen, py::str("字体大小（非必填）"), panel, n(left), n(top), n(w), n(h)));
    top += h + 30;
    w = 200;
    set(self, "完成按钮"_n,
        forms::button(screen, attr(self, "确定"_n), "确定", panel, n((WIDTH - w) / 2), n(top), n(w), n(h)));
    // beside it, why a confirm was refused
    left = (WIDTH + w) / 2 + 2 * GAP;
    set(self, "提示标签"_n, forms::label(screen, "", panel, n(left), n(top), n(WIDTH - left - 50), n(h)));

    set(self, "文本"_n, py::none());
    set(self, "图标信息"_n, py::none());
    call_method(self, "隐藏"_n);
}

// The picker's colour-picked notification, which the owner forwards. Only
// a colour that arrives here counts as picked for this showing.
void picker_closed(handle self, handle event) {
    set(self, "colour_picker"_n, py::none());
    object colour = attr(attr(event, "event"_n), "colour"_n);
    set(self, "current_colour"_n, colour);
    set(self, "has_picked"_n, py::bool_(true));
    object button = attr(self, "取色按钮"_n);
    object hex = call_method(self, "color_to_hex"_n, {colour});
    call_method(button, "设置文本"_n, {message("修改颜色({})", {hex})});
    call_method(button, "生效"_n);
}

object color_to_hex(handle self, handle color) {
    return call_method(py::str("#{:02x}{:02x}{:02x}"), "format"_n,
                       {get_item(color, n(0)), get_item(color, n(1)), get_item(color, n(2))});
}

object color_to_tuple(handle self, handle color) {
    return tuple_of({get_item(color, n(0)), get_item(color, n(1)), get_item(color, n(2))});
}

// The picker's kill(), replaced: the picker's own, then the colour button
// back on. The hook holds the picker and the button weakly, so it keeps
// nothing alive past the window.
void kill_picker(handle picker_ref, handle button_ref) {
    object picker = call(picker_ref);
    if (!picker.is_none()) call_method(attr(picker, "__class__"_n), "kill"_n, {picker});
    object button = call(button_ref);
    if (!button.is_none()) call_method(button, "生效"_n);
}

// A picker leaves through kill() however it closes: OK, Cancel or its
// title bar's close button. The colour button comes back there, so a
// picker closed without a pick does not leave it disabled for good.
object weak(handle o) { return call(attr(import_module("weakref"), "ref"_n), {o}); }

void reenable_on_close(handle picker, handle button) {
    set(picker, "kill"_n, closure<&kill_picker>("kill", {}, {weak(picker), weak(button)}));
}

// The picker works on a copy: it edits its colour in place as the user
// drags, and a cancelled edit must not become the dialog's colour.
void open_picker(handle self) {
    object pygame = "pygame"_g;
    object screen = attr(self, "屏幕"_n);
    object picker = call("UIColourPickerDialog"_g,
                         {call_method(pygame, "Rect"_n, {n(160), n(50), n(420), n(400)}), attr(screen, "ui_manager"_n)},
                         {{"window_title"_n, py::str("调色板")},
                          {"initial_colour"_n, call_method(pygame, "Color"_n, {attr(self, "current_colour"_n)})}});
    set(self, "colour_picker"_n, picker);
    object button = attr(self, "取色按钮"_n);
    reenable_on_close(picker, button);
    call_method(button, "失效"_n);
}

void say(handle self, const char *why) {
    call_method(attr(attr(self, "提示标签"_n), "clip"_n), "set_text"_n, {py::str(why)});
}

// The font and size fields, the colour and the colour button's label keep
// what they had.
void show(handle self, handle text, handle icon_info) {
    say(self, "");
    set(self, "has_picked"_n, py::bool_(false));
    set(self, "文本"_n, text);
    set(self, "图标信息"_n, icon_info);
    if (truthy(text)) call_method(attr(self, "文本框"_n), "设置文本"_n, {text});
    call_method(attr(self, "面板"_n), "展现"_n);
}

// A size that is not a positive integer keeps the dialog open for
// correction, and the dialog says why: a refusal without a word looks like
// a button that does nothing.
void confirm(handle self) {
    object text = call_method(attr(self, "文本框"_n), "获取文本"_n);
    object font = call_method(attr(self, "字体框"_n), "获取文本"_n);
    object size = call_method(attr(self, "字体大小框"_n), "获取文本"_n);
    py::str empty("");
    if (text == empty) {
        call_method(self, "隐藏"_n);
        return;
    }
    if (font == empty) font = py::none();
    if (size == empty) {
        size = py::none();
    } else {
        try {
            size = op::trunc(size);  // int() of the text: base 10, spaces allowed
        } catch (py::error_already_set &e) {
            if (!is_exception(e)) throw;
            say(self, SIZE_REFUSED);
            return;
        }
        if (size <= 0) {
            say(self, SIZE_REFUSED);
            return;
        }
    }
    say(self, "");
    call_method(self, "隐藏"_n);
    call_method(attr(self, "文本框"_n), "清理"_n);
    object colour = py::none();
    if (truthy(attr(self, "has_picked"_n)))
        colour = call_method(self, "color_to_tuple"_n, {attr(self, "current_colour"_n)});
    call(attr(self, "回调"_n), {text, font, colour, size, attr(self, "图标信息"_n)});
}

}  // namespace

DRUV_ONCE void register_font_dialog(Namespace &ns) {
    ns.make_class("字体输入框", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "屏幕", "回调", "横坐标", "纵坐标"}),
                      def<&picker_closed>("关闭调色板", {"self", "事件"}),
                      def<&color_to_hex>("color_to_hex", {"self", "color"}),
                      def<&color_to_tuple>("color_to_tuple", {"self", "color"}),
                      def<&open_picker>("开启选色", {"self"}),
                      def<forward<"面板", "隐藏">>("隐藏", {"self"}),
                      def<&show>("展现", {"self", "文本"_p = py::none(), "图标信息"_p = py::none()}),
                      def<&confirm>("确定", {"self"}),
                  });
}

}  // namespace druv::animation
