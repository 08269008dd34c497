// 游戏列表: a single-choice UISelectionList that the host shows and puts
// away by moving it between two rectangles of its own; only 清理 kills it.
#include "animation/timeline/timeline.hpp"

namespace druv::animation {
namespace {

// The host's rectangles are in design units; each is scaled in place once.
void move_to(handle self, handle rect) {
    object ratio = attr(attr(self, "屏幕"_n), "适配比例"_n);
    if (!(ratio == 1)) call_method(rect, "set_scale_ratio"_n, {ratio});
    call_method(attr(self, "clip"_n), "set_position"_n, {call_method(rect, "to_rect"_n)});
}

// The element is made where it is shown, with that rectangle's size, and
// starts put away. The colours are accepted for the host's sake; the look
// comes from the UI theme.
void init(handle self, handle screen, handle list, handle /*background*/, handle /*foreground*/, handle default_index,
          handle hidden, handle shown) {
    object items = truthy(list) ? attr(list, "main_list"_n) : object(py::list());
    set(self, "屏幕"_n, screen);
    call_method(shown, "set_scale_ratio"_n, {attr(screen, "适配比例"_n)});
    object selection = py::none();
    if (truthy(items)) selection = get_item(items, default_index);
    set(self, "item_list"_n, items);
    set(self, "clip"_n,
        call("UISelectionList"_g, {},
             {{"relative_rect"_n, call_method(shown, "to_rect"_n)},
              {"item_list"_n, items},
              {"manager"_n, attr(screen, "ui_manager"_n)},
              {"allow_multi_select"_n, py::bool_(false)},
              {"default_selection"_n, selection}}));
    set(self, "隐藏矩形"_n, hidden);
    set(self, "显示矩形"_n, shown);
    call_method(self, "关闭"_n);
}

void set_items(handle self, handle list) {
    object items = attr(list, "main_list"_n);
    set(self, "item_list"_n, items);
    call_method(attr(self, "clip"_n), "set_item_list"_n, {items});
}

// The item is looked up before the items are put in again, so an index out
// of range raises and leaves the list and its selection as they were.
void select(handle self, handle index) {
    object items = attr(self, "item_list"_n);
    object selection = get_item(items, index);
    object clip = attr(self, "clip"_n);
    call_method(clip, "set_item_list"_n, {items});
    set(clip, "_default_selection"_n, selection);
    call_method(clip, "_set_default_selection"_n);
}

// (text, object id), or (None, None) when nothing is selected.
object current(handle self) {
    object result =
        call_method(attr(self, "clip"_n), "get_single_selection"_n, {}, {{"include_object_id"_n, py::bool_(true)}});
    if (is_instance(result, "tuple"_g)) return result;
    return tuple_of({py::none(), py::none()});
}

void clear(handle self) { call_method(attr(self, "clip"_n), "kill"_n); }

template <fixed_string Rect>
void move_to_rect(handle self) {
    call_method(self, "设置位置"_n, {attr(self, name<Rect>())});
}

}  // namespace

DRUV_ONCE void register_selection_list(Namespace &ns) {
    object none = py::none();
    ns.make_class("游戏列表", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "屏幕", "列表", "背景颜色"_p = none, "前景颜色"_p = none,
                                              "默认序号"_p = 0, "隐藏矩形"_p = none, "显示矩形"_p = none}),
                      def<&move_to>("设置位置", {"self", "矩形"}),
                      def<&set_items>("设置列表", {"self", "列表"}),
                      def<&select>("设置选项", {"self", "序号"}),
                      def<&current>("获取当前选项", {"self"}),
                      def<&clear>("清理", {"self"}),
                      def<&move_to_rect<"隐藏矩形">>("关闭", {"self"}),
                      def<&move_to_rect<"显示矩形">>("展现", {"self"}),
                  });
}

}  // namespace druv::animation
