// The pygame display inside a Tk frame under X11: who gets the frame's input,
// and the display's end with the frame.
//
// SDL draws into the frame that SDL_WINDOWID names, but it asks the X server
// for none of the input of a window it did not make itself. Asking on its
// behalf is not enough either: the X server lets one client alone take a
// window's button presses, and Tk takes them on every window it makes. So Tk
// lets go of the frame's buttons and keys when 容器 makes it, and the screen,
// once the display is open, selects on SDL's own connection what SDL selects
// on a window of its own. Clicks, the pointer and the keys then reach the
// display as in a window of its own (keys while the pointer is over it: the
// frame never holds the X focus, the Tk window does).
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "mix/shell/shell.hpp"

namespace druv::mix::embedding {
namespace {

// Xlib as the process already has it loaded (Tk links it, SDL opens it); its
// few types are written out, so the build needs no X headers.
struct Display;
using Window = unsigned long;
struct XErrorEvent {
    int type;
    Display *display;
    unsigned long resourceid;
    unsigned long serial;
    unsigned char error_code, request_code, minor_code;
};
struct XWindowAttributes {
    int x, y, width, height, border_width, depth;
    void *visual;
    Window root;
    int c_class, bit_gravity, win_gravity, backing_store;
    unsigned long backing_planes, backing_pixel;
    int save_under;
    unsigned long colormap;
    int map_installed, map_state;
    long all_event_masks, your_event_mask, do_not_propagate_mask;
    int override_redirect;
    void *screen;
};
using ErrorHandler = int (*)(Display *, XErrorEvent *);

constexpr long KEYS = (1L << 0) | (1L << 1);                 // KeyPress, KeyRelease
constexpr long BUTTONS = (1L << 2) | (1L << 3);              // ButtonPress, ButtonRelease
constexpr long POINTER = (1L << 4) | (1L << 5) | (1L << 6);  // Enter, Leave, Motion
constexpr long KEYMAP = 1L << 14, EXPOSURE = 1L << 15, FOCUS = 1L << 21;
// SDL's own choice for its windows, less what follows a window's size and
// place: the display keeps the size it was opened with, whatever Tk's layout
// does to the frame, as a window of its own does.
constexpr long SDL_INPUT = KEYS | BUTTONS | POINTER | KEYMAP | EXPOSURE | FOCUS;
constexpr unsigned char BAD_ACCESS = 10;

struct Xlib {
    int (*select_input)(Display *, Window, long) = nullptr;
    int (*get_window_attributes)(Display *, Window, XWindowAttributes *) = nullptr;
    int (*sync)(Display *, int) = nullptr;
    ErrorHandler (*set_error_handler)(ErrorHandler) = nullptr;
};

// Nothing when no X client runs in the process; looked up again then, so a
// later call still finds it.
const Xlib *xlib() {
    static Xlib lib;
    if (lib.sync) return &lib;
    void *so = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!so) return nullptr;
    Xlib found;
    found.select_input = reinterpret_cast<decltype(found.select_input)>(dlsym(so, "XSelectInput"));
    found.get_window_attributes =
        reinterpret_cast<decltype(found.get_window_attributes)>(dlsym(so, "XGetWindowAttributes"));
    found.set_error_handler = reinterpret_cast<decltype(found.set_error_handler)>(dlsym(so, "XSetErrorHandler"));
    found.sync = reinterpret_cast<decltype(found.sync)>(dlsym(so, "XSync"));
    if (!(found.select_input && found.get_window_attributes && found.set_error_handler && found.sync)) return nullptr;
    lib = found;  // the library stays loaded: Tk or SDL holds it
    return &lib;
}

// Tk's connection to the X server: Tk_Display(Tk_MainWindow(interp)), from
// the Tk library the binding loaded for this root.
Display *tk_display(handle root) {
    object tk = attr(root, "tk"_n);
    std::string version = to_string(call_method(root, "getvar"_n, {py::str("tk_version")}));
    void *so = nullptr;
    for (std::string name : {"libtk" + version + ".so", "libtcl9tk" + version + ".so"})
        if ((so = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD))) break;
    if (!so) return nullptr;
    auto main_window = reinterpret_cast<void *(*)(void *)>(dlsym(so, "Tk_MainWindow"));
    Display *display = nullptr;
    if (main_window) {
        void *interp = reinterpret_cast<void *>(static_cast<std::uintptr_t>(to_int(call_method(tk, "interpaddr"_n))));
        if (void *window = main_window(interp)) display = *static_cast<Display **>(window);  // Tk_FakeWin's first field
    }
    dlclose(so);  // only drops the count RTLD_NOLOAD added
    return display;
}

// The error of the requests made while it is set; the X server's refusal
// of a request is then an answer, not the end of the process.
unsigned char trapped_error = 0;
int trap(Display *, XErrorEvent *error) {
    trapped_error = error->error_code;
    return 0;
}

// The handler in force; reading it means setting one, so the same goes
// straight back (no X request runs in between).
ErrorHandler error_handler(const Xlib &x) {
    ErrorHandler current = x.set_error_handler(nullptr);
    x.set_error_handler(current);
    return current;
}

// Whether a handler is Tk's own: the library holding it defines Tk's API.
bool is_tk(ErrorHandler handler) {
    Dl_info where{};
    if (!dladdr(reinterpret_cast<void *>(handler), &where) || !where.dli_fname) return false;
    void *so = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!so) return false;
    Dl_info tk{};
    void *tk_symbol = dlsym(so, "Tk_MainWindow");
    bool own = tk_symbol && dladdr(tk_symbol, &tk) && tk.dli_fbase == where.dli_fbase;
    dlclose(so);  // only drops the count RTLD_NOLOAD added
    return own;
}

}  // namespace

void leave_input_to_display(handle root, handle frame_id) {
    object system = call_method(attr(root, "tk"_n), "call"_n, {py::str("tk"), py::str("windowingsystem")});
    if (!(system == "x11")) return;
    const Xlib *x = xlib();
    Display *display = x ? tk_display(root) : nullptr;
    if (!display) return;
    auto window = static_cast<Window>(to_int(frame_id));
    XWindowAttributes attributes{};
    if (!x->get_window_attributes(display, window, &attributes)) return;
    x->select_input(display, window, attributes.your_event_mask & ~(KEYS | BUTTONS));
    // Done before SDL asks for the buttons, which it does on another connection.
    x->sync(display, 0);
}

void take_input() {
    object environ = attr("os"_g, "environ"_n);
    if (!truthy(call_method(environ, "get"_n, {py::str("SDL_WINDOWID"), py::str("")}))) return;
    object display_module = attr("pygame"_g, "display"_n);
    if (!(call_method(display_module, "get_driver"_n) == "x11")) return;
    object info = call_method(display_module, "get_wm_info"_n);
    object connection = call_method(info, "get"_n, {py::str("display")});
    object window_id = call_method(info, "get"_n, {py::str("window")});
    const Xlib *x = xlib();
    if (!x || connection.is_none() || window_id.is_none()) return;
    auto *display = static_cast<Display *>(capsule_pointer(connection));
    auto window = static_cast<Window>(to_int(window_id));

    // No Python runs between here and the handler's return: nothing else
    // can make X requests in between.
    ErrorHandler previous = x->set_error_handler(&trap);
    trapped_error = 0;
    XWindowAttributes attributes{};
    if (x->get_window_attributes(display, window, &attributes) && !trapped_error) {
        long wanted = attributes.your_event_mask | SDL_INPUT;
        x->select_input(display, window, wanted);
        x->sync(display, 0);
        // Another program holds the buttons (a host's own toolkit, not Tk
        // through 容器): the pointer's moves and the keys still come.
        if (trapped_error == BAD_ACCESS) {
            trapped_error = 0;
            x->select_input(display, window, wanted & ~BUTTONS);
            x->sync(display, 0);
        }
    }
    x->set_error_handler(previous);
}

void end_display(handle frame_id, handle) {
    // A display opened after the frame has gone gets a window of its own,
    // as one opened without 容器 does, not a window that no longer exists.
    object environ = attr("os"_g, "environ"_n);
    if (call_method(environ, "get"_n, {py::str("SDL_WINDOWID")}) == op::str(frame_id))
        call_method(environ, "pop"_n, {py::str("SDL_WINDOWID")});
    object display = attr("pygame"_g, "display"_n);
    if (!truthy(call_method(display, "get_init"_n))) return;
    object info = call_method(display, "get_wm_info"_n);
    if (!(call_method(info, "get"_n, {py::str("window")}) == frame_id)) return;
    // SDL's video, when it ends, puts back the X error handler that was in
    // force when it began. Where the host started pygame before its first
    // window, that is Xlib's, which ends the process at the first error; but
    // Tk installed its own in between, once for the process, and counts on
    // it to pass over the errors it expects (asking about a window that has
    // just gone, as it does when the next window opens). Tk's goes back.
    const Xlib *x = xlib();
    ErrorHandler before = x ? error_handler(*x) : nullptr;
    call_method(display, "quit"_n);
    if (before && is_tk(before) && error_handler(*x) != before) x->set_error_handler(before);
    // The display module stays started, as the host left it, so that a new
    // window's screen opens as the first one did.
    call_method(display, "init"_n);
}

}  // namespace druv::mix::embedding
