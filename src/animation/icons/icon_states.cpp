// The icon's animation states and their loop count.
#include "animation/icons/icon.hpp"

namespace druv::animation::icon {

using op::truthy;

constexpr const char *LOOP_PROMPT = "请输入要动画循环次数\n所有动画状态将会按顺序循环多次\n（仅支持输入正整数）";

// One loop-count dialog per icon, opened empty each time.
void ask_loops(handle self) {
    object dialog = attr(self, "循环次数输入框"_n);
    if (!truthy(dialog)) {
        dialog = call("通用输入框"_g, {},
                      {{"画板"_n, board(self)},
                       {"回调"_n, attr(self, "植入循环次数"_n)},
                       {"居中"_n, py::bool_(true)},
                       {"提示"_n, py::str(LOOP_PROMPT)}});
        set(self, "循环次数输入框"_n, dialog);
    }
    call_method(dialog, "展现"_n);
}

void loops_entered(handle self, handle count) {
    object v = call_method(board(self), "确保正整数"_n, {count});
    if (truthy(v)) set(self, "循环次数"_n, v);
}

// Adding and deleting states need the state panel, which comes next.
void add_state(handle self) {}
void delete_state(handle self) {}

}  // namespace druv::animation::icon
