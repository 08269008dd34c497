// 窗口: the Tk top-level window. It can host the pygame display (容器) and is
// the parent of the Tk widget wrappers.
#include "mix/shell/shell.hpp"

namespace druv::mix {
namespace {

// The root is made on first use, so a window that is never read makes no Tk.
object root(handle self) {
    object stored = attr(self, "_root"_n);
    if (!stored.is_none()) return stored;
    object made = call(attr("tkinter"_g, "Tk"_n), {});
    set(self, "_root"_n, made);
    return made;
}

object screen_width(handle self) { return call_method(attr(self, "root"_n), "winfo_screenwidth"_n); }
object screen_height(handle self) { return call_method(attr(self, "root"_n), "winfo_screenheight"_n); }

// The offset that centres the window, truncated toward zero (not floored):
// an odd difference loses its half pixel on either side of zero.
object centred(handle screen_size, handle size) { return op::trunc((screen_size - size) / 2); }

void init(handle self, handle x, handle y, handle width, handle height, handle title) {
    set(self, "_root"_n, py::none());
    set(self, "宽度"_n, width);
    set(self, "高度"_n, height);
    set(self, "横坐标"_n, x.is_none() ? centred(attr(self, "屏幕宽度"_n), width) : borrow(x));
    set(self, "纵坐标"_n, y.is_none() ? centred(attr(self, "屏幕高度"_n), height) : borrow(y));
    object tk_root = attr(self, "root"_n);  // made here when both coordinates were given

    // Tk copies the picture's pixels into the icon, so the PhotoImage need
    // not outlive the constructor. Its master is this window's root, not
    // whichever root the process made first.
    object icon = call(attr("tkinter"_g, "PhotoImage"_n), {}, {{"file"_n, call("logo_file"_g)}, {"master"_n, tk_root}});
    call_method(tk_root, "iconphoto"_n, {py::bool_(true), icon});
    call_method(tk_root, "title"_n, {title});

    // "WxH+X+Y" with each number as Python prints it: a negative offset
    // reads "+-67", and a width of 500.0 reaches Tk as written (and fails).
    object geometry = call_method(py::str("{}x{}+{}+{}"), "format"_n,
                                  {width, height, attr(self, "横坐标"_n), attr(self, "纵坐标"_n)});
    call_method(tk_root, "geometry"_n, {geometry});
}

// A frame that fills the window; SDL opens the pygame display inside the
// native window this names, so it must run before 游戏屏幕 is built. The
// frame's clicks and keys are the display's, and the display ends with the
// frame, however the window goes (退出, the window's close button, the host).
void container(handle self) {
    object tkinter = "tkinter"_g;
    object root = attr(self, "_root"_n);
    object frame =
        call(attr(tkinter, "Frame"_n), {root}, {{"width"_n, attr(self, "宽度"_n)}, {"height"_n, attr(self, "高度"_n)}});
    call_method(frame, "pack"_n, {}, {{"fill"_n, attr(tkinter, "BOTH"_n)}, {"expand"_n, py::bool_(true)}});
    object frame_id = call_method(frame, "winfo_id"_n);
    embedding::leave_input_to_display(root, frame_id);
    object end_display = closure<&embedding::end_display>("end_display", {"event"}, {frame_id});
    call_method(frame, "bind"_n, {py::str("<Destroy>"), end_display});
    set_item(attr("os"_g, "environ"_n), py::str("SDL_WINDOWID"), op::str(frame_id));
}

void run(handle self) { call_method(attr(self, "root"_n), "mainloop"_n); }
void quit(handle self) { call_method(attr(self, "root"_n), "destroy"_n); }

}  // namespace

DRUV_ONCE void register_window(Namespace &ns) {
    ns.make_class("窗口", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "横坐标"_p = py::none(), "纵坐标"_p = py::none(), "宽度"_p = 500,
                                              "高度"_p = 300, "标题"_p = py::str("澜屿数创")}),
                      prop<&root>("root"),
                      prop<&screen_width>("屏幕宽度"),
                      def<&container>("容器", {"self"}),
                      prop<&screen_height>("屏幕高度"),
                      def<&run>("运行", {"self"}),
                      def<&quit>("退出", {"self"}),
                  });
}

}  // namespace druv::mix
