// 游戏屏幕's members live in three files: the window and frame (screen.cpp),
// the background task queue (screen_tasks.cpp) and drawing and pasting
// (screen_drawing.cpp). screen.cpp registers them all, in class order.
#pragma once

#include "core/druv.hpp"

namespace druv::mix::screen {

// -- background task queue --
py::object execute_tasks(py::handle self);
py::object poll_result(py::handle self);
void start_task(py::handle self, py::handle task_type, py::handle func, py::handle args, py::handle extra);

// -- drawing and pasting --
void fill(py::handle self, py::handle colour);
void rectangle(py::handle self, py::handle colour, py::handle rect, py::handle width);
void circle(py::handle self, py::handle colour, py::handle center, py::handle radius, py::handle width);
void line(py::handle self, py::handle colour, py::handle start, py::handle end, py::handle width);
py::object capture_to_pillow(py::handle self, py::handle rect);
py::object image_to_pillow(py::handle self, py::handle image, py::handle origin_w, py::handle origin_h,
                           py::handle start_x, py::handle start_y, py::handle end_x, py::handle end_y);
py::object pillow_to_image(py::handle self, py::handle picture);
py::object clip_to_screen(py::handle self, py::handle rect);
void paste(py::handle self, py::handle component, py::handle rect, py::handle mode);
void paste_image(py::handle self, py::handle image, py::handle rect, py::handle mode);

}  // namespace druv::mix::screen
