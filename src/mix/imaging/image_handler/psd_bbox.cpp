// ImageHandler.PsdBBox: a layer's box (left, top, right, bottom) in document
// pixels. The layer cache pickles it by its qualified name and its four
// attributes, so those stay as they are.
#include "mix/imaging/image_handler/members.hpp"

namespace druv::mix::image_handler {
namespace {

void init_box(handle self, handle x1, handle y1, handle x2, handle y2) {
    set(self, "x1"_n, x1);
    set(self, "y1"_n, y1);
    set(self, "x2"_n, x2);
    set(self, "y2"_n, y2);
}

object width(handle self) { return attr(self, "x2"_n) - attr(self, "x1"_n); }
object height(handle self) { return attr(self, "y2"_n) - attr(self, "y1"_n); }

}  // namespace

NestedClass psd_bbox_class() {
    return {"PsdBBox",
            {
                def<&init_box>("__init__", {"self", "x1", "y1", "x2", "y2"}),
                prop<&width>("width"),
                prop<&height>("height"),
            }};
}

}  // namespace druv::mix::image_handler
