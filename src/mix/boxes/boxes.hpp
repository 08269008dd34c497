// What the storyboard boxes share beyond every modal form's steps
// (shared/forms.hpp): layout fractions and the callback
// convention.
#pragma once

#include "shared/forms.hpp"

namespace druv::mix::boxes {

// int(v × f)
inline object part(handle v, double f) { return op::trunc(op::mul(v, py::float_(f))); }

// 回调(result...), with the box's 信息 appended whenever it is not None (a
// falsy 信息 such as 0 is passed too).
inline void deliver(handle self, handle result) {
    object info = attr(self, "信息"_n);
    if (info.is_none()) call(attr(self, "回调"_n), {result});
    else call(attr(self, "回调"_n), {result, info});
}

inline void deliver(handle self, handle first, handle second) {
    object info = attr(self, "信息"_n);
    if (info.is_none()) call(attr(self, "回调"_n), {first, second});
    else call(attr(self, "回调"_n), {first, second, info});
}

}  // namespace druv::mix::boxes

namespace druv::mix {
void register_shot_config_box(Namespace &ns);  // 分镜配置框
void register_material_box(Namespace &ns);     // 素材生成框
}  // namespace druv::mix
