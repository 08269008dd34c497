// 文件管理器: the host's way to open files. It shows a DoubleClickFileDialog
// and hands every file double-clicked in it to 回调(path), until 关闭.
#include "mix/dialogs/dialogs.hpp"
#include "mix/dialogs/file_facades.hpp"

namespace druv::mix {
namespace {

namespace ff = file_facade;

void init(handle self, handle board, handle start, handle suffixes, handle callback, handle x, handle y, handle width,
          handle height) {
    object rect = ff::dialog_rect(board, x, y, width, height);
    // The dialog lists only existing files, never directories, and hands the suffix filter (None
    // by default) to the dialog unchanged.
    object dialog = call("DoubleClickFileDialog"_g, {},
                         {{"rect"_n, rect},
                          {"manager"_n, attr(attr(board, "屏幕"_n), "ui_manager"_n)},
                          {"window_title"_n, py::str("请选择合适的文件")},
                          {"initial_file_path"_n, start},
                          {"allow_picking_directories"_n, py::bool_(false)},
                          {"allow_existing_files_only"_n, py::bool_(true)},
                          {"allowed_suffixes"_n, suffixes}});
    ff::attach_dialog(self, dialog, callback, board);
}

// The picked path; an event without one gets a fresh resource name.
object picked_path(handle, handle event) {
    object text = attr(event, "文本"_n);
    // Any text that is not a non-empty string counts as missing, a None included; either name then
    // goes through create_resource_path.
    object name = is_instance(text, "str"_g) && py::len(text) > 0 ? text : call("random_str"_g);
    return call("create_resource_path"_g, {name});
}

void file_picked(handle self, handle event) {
    // An event that ff::takes rejects ends here, before any path is asked for or any callback
    // runs.
    if (!ff::takes(self, event)) return;
    // Called through the instance, so a subclass that overrides 获得选中路径 supplies the path.
    object path = call_method(self, "获得选中路径"_n, {event});
    object callback = attr(self, "回调"_n);
    // A None or falsy 回调 is skipped. Nothing here clears the facade's state, so each later
    // double-click calls 回调 again.
    if (truthy(callback)) call(callback, {path});
}

}  // namespace

DRUV_ONCE void register_file_manager(Namespace &ns) {
    // Position defaults to 0 and size to None; ff::dialog_rect resolves both against the board.
    ns.make_class("文件管理器", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "画板", "初始目录"_p = py::str(""), "文件后缀"_p = py::none(),
                                              "回调"_p = py::none(), "横坐标"_p = 0, "纵坐标"_p = 0,
                                              "宽度"_p = py::none(), "高度"_p = py::none()}),
                      def<&picked_path>("获得选中路径", {"self", "事件"}),
                      def<&file_picked>("文件选中", {"self", "事件"}),
                      def<&ff::close>("关闭", {"self"}),
                  });
}

}  // namespace druv::mix
