// 文件保存器: the host's way to choose where to save. It shows a
// SaveFileDialog and, on OK with a file name typed, calls 回调(folder, name)
// once.
#include "mix/dialogs/dialogs.hpp"
#include "mix/dialogs/file_facades.hpp"

namespace druv::mix {
namespace {

namespace ff = file_facade;

void init(handle self, handle board, handle start, handle callback, handle x, handle y, handle width, handle height) {
    object rect = ff::dialog_rect(board, x, y, width, height);
    object dialog = call("SaveFileDialog"_g, {},
                         {{"rect"_n, rect},
                          {"manager"_n, attr(attr(board, "屏幕"_n), "ui_manager"_n)},
                          {"window_title"_n, py::str("请选择要保存的目录")},
                          {"initial_file_path"_n, start},
                          {"allow_picking_directories"_n, py::bool_(false)},
                          {"allow_existing_files_only"_n, py::bool_(true)}});
    ff::attach_dialog(self, dialog, callback, board);
}

object picked_path(handle, handle event) { return attr(event, "文本"_n); }

// The dialog has closed by now; its name line still holds the last text. An
// empty name asks for one and keeps the facade waiting.
void file_picked(handle self, handle event) {
    if (!ff::takes(self, event)) return;
    object folder = call_method(self, "获得选中路径"_n, {event});
    object name = call_method(attr(attr(self, "clip"_n), "file_name"_n), "get_text"_n);
    if (!truthy(name)) {
        call_method(attr(self, "画板"_n), "设置信息看板"_n, {py::str("请输入要保存的文件名称！")});
        return;
    }
    object callback = attr(self, "回调"_n);
    if (truthy(callback)) call(callback, {folder, name});
    set(self, "active"_n, py::bool_(false));
}

void confirm(handle self) { call_method(attr(self, "clip"_n), "send_ok_event"_n); }

}  // namespace

DRUV_ONCE void register_file_saver(Namespace &ns) {
    ns.make_class(
        "文件保存器", py::tuple(),
        {
            def<&init>("__init__", {"self", "画板", "初始目录"_p = py::str(""), "回调"_p = py::none(), "横坐标"_p = 0,
                                    "纵坐标"_p = 0, "宽度"_p = py::none(), "高度"_p = py::none()}),
            def<&picked_path>("获得选中路径", {"self", "事件"}),
            def<&file_picked>("文件选中", {"self", "事件"}),
            def<&confirm>("确定", {"self"}),
            def<&ff::close>("关闭", {"self"}),
        });
}

}  // namespace druv::mix
