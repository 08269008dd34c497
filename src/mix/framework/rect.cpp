// 游戏矩形: a rectangle by its four edges, with design copies of them and a
// one-shot conversion into canvas pixels.
#include "mix/framework/framework.hpp"
#include "core/instances.hpp"

namespace druv::mix {
namespace {

// The edges in the order a reader of vars() finds them.
constexpr std::size_t EDGES = 9;
const handle *edge_names() {
    static const std::array<handle, EDGES> names = {"标准左"_n, "左"_n,     "标准右"_n, "右"_n,   "标准上"_n,
                                                    "上"_n,     "标准下"_n, "下"_n,     "ratio"_n};
    return names.data();
}

void init(handle self, handle left, handle right, handle top, handle bottom) {
    const handle *names = edge_names();
    object none = py::none();
    const handle values[EDGES] = {left, left, right, right, top, top, bottom, bottom, none};
    set_each(self, names, values, EDGES);
}

// The right and bottom edges follow from the new left and top edges plus the
// scaled size, so a rectangle keeps its size to within one pixel.
void set_scale_ratio(handle self, handle ratio) {
    if (truthy(attr(self, "ratio"_n))) return;
    set(self, "ratio"_n, ratio);
    object old_w = attr(self, "宽"_n);
    object old_h = attr(self, "高"_n);
    object left = op::trunc(attr(self, "左"_n) * ratio);
    set(self, "左"_n, left);
    set(self, "右"_n, op::trunc(left + old_w * ratio));
    object top = op::trunc(attr(self, "上"_n) * ratio);
    set(self, "上"_n, top);
    set(self, "下"_n, op::trunc(top + old_h * ratio));
}

object to_str(handle self) {
    return call_method(py::str("{},{},{},{}"), "format"_n,
                       {attr(self, "左"_n), attr(self, "上"_n), attr(self, "宽"_n), attr(self, "高"_n)});
}

object to_rect(handle self) {
    return call_method("pygame"_g, "Rect"_n,
                       {attr(self, "左"_n), attr(self, "上"_n), attr(self, "宽"_n), attr(self, "高"_n)});
}

object to_rect_by_ratio(handle self, handle ratio) {
    return call_method("pygame"_g, "Rect"_n,
                       {attr(self, "左"_n) * ratio, attr(self, "上"_n) * ratio, attr(self, "宽"_n) * ratio,
                        attr(self, "高"_n) * ratio});
}

object width(handle self) { return attr(self, "右"_n) - attr(self, "左"_n); }
object height(handle self) { return attr(self, "下"_n) - attr(self, "上"_n); }
object design_width(handle self) { return attr(self, "标准右"_n) - attr(self, "标准左"_n); }
object design_height(handle self) { return attr(self, "标准下"_n) - attr(self, "标准上"_n); }
object area(handle self) { return attr(self, "宽"_n) * attr(self, "高"_n); }
object size(handle self) { return tuple_of({attr(self, "宽"_n), attr(self, "高"_n)}); }

// Strictly within `tolerance` of `edge`; as in a chained comparison, the
// upper bound is tested only when the lower one holds.
bool within(handle edge, handle value, handle tolerance) {
    return edge - tolerance < value && value < edge + tolerance;
}

// Whether `other` lies near this rectangle edge by edge; the tolerances
// scale with `other` and both bounds are strict.
bool similar(handle self, handle other, handle ratio) {
    object dx = op::trunc(ratio * attr(other, "宽"_n));
    object dy = op::trunc(ratio * attr(other, "高"_n));
    bool l = within(attr(self, "左"_n), attr(other, "左"_n), dx);
    bool r = within(attr(self, "右"_n), attr(other, "右"_n), dx);
    bool t = within(attr(self, "上"_n), attr(other, "上"_n), dy);
    bool b = within(attr(self, "下"_n), attr(other, "下"_n), dy);
    return l && r && t && b;
}

// Touching edges count as intersecting.
bool intersects(handle self, handle other) {
    return !(attr(self, "右"_n) < attr(other, "左"_n) || attr(other, "右"_n) < attr(self, "左"_n) ||
             attr(self, "下"_n) < attr(other, "上"_n) || attr(other, "下"_n) < attr(self, "上"_n));
}

}  // namespace

// Where the name is this module's class as it was made (its own __init__,
// object's __new__, made by type itself), the four edges are handed on in
// its parameters' order, without the keyword dict a call by keyword makes.
object new_rect(handle left, handle right, handle top, handle bottom) {
    object cls = "游戏矩形"_g;
    if (attr(cls, "__class__"_n).is("type"_g) && runs<&init>(class_lookup(cls, "__init__"_n)) &&
        class_lookup(cls, "__new__"_n).is(class_lookup("object"_g, "__new__"_n)))
        return call(cls, {left, right, top, bottom});
    return call(cls, {}, {{"左"_n, left}, {"右"_n, right}, {"上"_n, top}, {"下"_n, bottom}});
}

DRUV_ONCE void register_rect(Namespace &ns) {
    ns.make_class("游戏矩形", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "左", "右", "上", "下"}),
                      def<&set_scale_ratio>("set_scale_ratio", {"self", "ratio"}),
                      def<&to_str>("__str__", {"self"}),
                      def<&to_rect>("to_rect", {"self"}),
                      def<&to_rect_by_ratio>("to_rect_by_ratio", {"self", "ratio"}),
                      prop<&width>("宽"),
                      prop<&height>("高"),
                      prop<&design_width>("标准宽"),
                      prop<&design_height>("标准高"),
                      prop<&area>("面积"),
                      prop<&size>("尺寸"),
                      def<&similar>("是否相似", {"self", "新矩形", "误差比例"_p = 0.1}),
                      def<&intersects>("是否相交", {"self", "新矩形"}),
                  });
}

}  // namespace druv::mix
