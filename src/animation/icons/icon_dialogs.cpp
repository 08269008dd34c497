// The input dialogs an icon makes for itself. A dialog's buttons live on the
// screen's UI manager for as long as the screen does, and their actions hold
// the dialog; were the dialog's callback the icon's bound method, every icon
// that ever opened a dialog would stay, pictures and all, after the host let
// it go. So the dialog calls the icon through a weak reference, and when the
// icon goes its dialog is closed, which takes the widgets out of the manager.
// A dialog a host makes itself keeps what it is given: the host may hand it
// a callback it keeps nowhere else.
#include "animation/icons/icon.hpp"
#include "animation/icons/icons.hpp"

namespace druv::animation::icon {
namespace {

// Made by make_callback_class; lives as long as the process.
py::handle icon_callback;

object weak_ref(handle o, handle on_gone) { return call(attr(import_module("weakref"), "ref"_n), {o, on_gone}); }

// The icon's method while the icon lives; None after.
object method_of(handle self) {
    object icon = call(attr(self, "_icon"_n));
    if (icon.is_none()) return icon;
    return attr(icon, attr(self, "_method"_n));
}

object call_icon(handle self, handle args) {
    object method = method_of(self);
    if (method.is_none()) return method;
    return apply(method, args);
}

// Equal to the icon's bound method either way round (the bound method
// gives the question back), and hashed as it is, so the dialog's 回调
// still reads as the icon's method to a caller.
object same_method(handle self, handle other) {
    object method = method_of(self);
    if (method.is_none()) return "NotImplemented"_g;
    return py::bool_(method == other);
}

object hash_of(handle self) { return attr(self, "_hash"_n); }

// The icon has gone: so does its dialog, out of the UI manager. Called as
// the icon is freed, where a raised error would reach no caller.
void icon_gone(handle self, handle /*ref*/) {
    object dialog = attr(self, "_dialog"_n);
    if (dialog.is_none()) return;
    set(self, "_dialog"_n, py::none());
    try {
        close_dialog(dialog);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        druv::report("关闭对话框：", e.value());
    }
}

}  // namespace

object weak_method(handle self, handle method) {
    object callback = call(icon_callback);
    set(callback, "_method"_n, method);
    set(callback, "_hash"_n, call("hash"_g, {attr(self, method)}));
    set(callback, "_dialog"_n, py::none());
    set(callback, "_icon"_n, weak_ref(self, closure<&icon_gone>("icon_gone", {"ref"}, {callback})));
    return callback;
}

void close_with_icon(handle callback, handle dialog) { set(callback, "_dialog"_n, dialog); }

DRUV_ONCE void make_callback_class(Namespace &ns) {
    icon_callback = ns.build_class("IconCallback", py::tuple(),
                                   {
                                       def<&call_icon>("__call__", {"self", "*args"}),
                                       def<&same_method>("__eq__", {"self", "other"}),
                                       def<&hash_of>("__hash__", {"self"}),
                                   },
                                   "An icon's method, called while the icon lives, for a dialog the icon made.")
                        .release();
}

}  // namespace druv::animation::icon
