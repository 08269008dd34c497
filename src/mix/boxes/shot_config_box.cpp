// 分镜配置框: the modal box "素材配置" that sets one shot's items and
// backgrounds. It lists every item and background name the storyboard's
// shots use (or used while the box lived) in two state-button lists; a row's
// "写入" appends the name to the matching input unless it holds it already,
// and "确定" hands both inputs to the host. A row reads "已写入" while its
// input holds its name, however the name got there or went.
#include "mix/boxes/boxes.hpp"
#include "mix/cloud/cloud.hpp"

namespace druv::mix {
namespace {

using boxes::part, forms::n;

// The names in the shots' `key` texts: each text split into pieces, pieces
// stripped, empty ones dropped; a text that is exactly "无" names nothing.
// The names are the keys of a dict, in the order the shots first name them:
// a set's order would change from run to run with the string hashing.
void gather(handle text, py::dict &names) {
    if (text == py::str("无")) return;
    for (handle piece : iterate(call("自动断句"_g, {text}))) {
        if (!truthy(piece)) continue;
        object name = call_method(piece, "strip"_n);
        if (truthy(name)) call_method(names, "setdefault"_n, {name});
    }
}

// One (name, name) row per distinct name: the name is the row's text and
// the id its list hands back.
py::list rows(const py::dict &names) {
    py::list out;
    for (handle name : iterate(handle(names))) call_method(out, "append"_n, {tuple_of({name, name})});
    return out;
}

// The names of a list's rows (name, name) before it is gathered again.
void keep_listed(handle rows, py::dict &names) {
    for (handle row : iterate(rows)) call_method(names, "setdefault"_n, {get_item(row, py::int_(0))});
}

// The lists keep every name they listed while the box lives: a name no shot
// uses any more (taken out of its only shot and confirmed) is still offered,
// so it can be written back.
object gather_names(handle self) {
    py::dict items, backgrounds;
    keep_listed(attr(self, "物品按钮列表"_n), items);
    keep_listed(attr(self, "背景按钮列表"_n), backgrounds);
    py::str empty("");
    for (handle shot : iterate(attr(attr(self, "画板"_n), "所有分镜"_n))) {
        object item = call_method(shot, "获取"_n, {py::str("物品"), empty});
        object background = call_method(shot, "获取"_n, {py::str("背景"), empty});
        gather(item, items);
        gather(background, backgrounds);
    }
    set(self, "背景按钮列表"_n, rows(backgrounds));
    set(self, "物品按钮列表"_n, rows(items));
    return tuple_of({attr(self, "背景按钮列表"_n), attr(self, "物品按钮列表"_n)});
}

void build_buttons(handle self) {
    object screen = attr(self, "屏幕"_n);
    object panel = attr(self, "面板"_n);
    object w = attr(self, "面板宽度"_n), h = attr(self, "面板高度"_n);
    // two buttons of a fifth of the width, centred with a gap between them
    object bw = part(w, 0.2), gap = part(w, 0.05), bh = part(h, 0.08), row = part(h, 0.85);
    object x0 = floordiv(w - 2 * bw - gap, 2);
    set(self, "取消按钮"_n, forms::button(screen, attr(self, "隐藏"_n), "取消", panel, x0, row, bw, bh));
    set(self, "完成按钮"_n, forms::button(screen, attr(self, "获得配置"_n), "确定", panel, x0 + bw + gap, row, bw, bh));

    object line = part(h, 0.06), top = part(h, 0.08), half = part(w, 0.48);
    boxes::whole_label(screen, "所有背景列表:", panel, part(w, 0.5), top, half, line);
    boxes::whole_label(screen, "所有物品列表:", panel, n(0), top, half, line);

    // each input starts where its label ends: 100 units, or what its text
    // needs at this fit ratio
    object inputs = part(h, 0.75), input_h = part(h, 0.08);
    object item_x = part(w, 0.1), background_x = part(w, 0.6);
    object label_w = boxes::whole_label(screen, "当前分镜物品:", panel, item_x, inputs, n(100), line).second;
    object input_w = half - label_w - part(w, 0.1);
    set(self, "物品输入框"_n,
        forms::entry(screen, py::str("输入物品"), panel, item_x + label_w, inputs, input_w, input_h));
    boxes::whole_label(screen, "当前分镜背景:", panel, background_x, inputs, label_w, line);
    set(self, "背景输入框"_n,
        forms::entry(screen, py::str("输入背景"), panel, background_x + label_w, inputs, input_w, input_h));
}

void init(handle self, handle board, handle callback, handle items, handle backgrounds, handle x, handle y,
          handle centre, handle info) {
    forms::attach_host(self, board, callback, info);
    set(self, "默认物品"_n, items);
    set(self, "默认背景"_n, backgrounds);
    set(self, "visible"_n, py::bool_(false));
    set(self, "物品列表组件"_n, py::none());
    set(self, "背景列表组件"_n, py::none());
    boxes::frame(self, board, x, y, centre, "素材配置", [&](handle, handle, handle, handle) {
        set(self, "物品按钮列表"_n, py::list());
        set(self, "背景按钮列表"_n, py::list());
    });
}

// The names an input holds now: its text's pieces, stripped.
py::dict names_in(handle self, handle input_attribute) {
    py::dict names;
    object input = attr(self, input_attribute, py::none());
    if (!truthy(input)) return names;
    gather(call_method(input, "获取文本"_n), names);
    return names;
}

// What the row of `name` reads while `input` holds what it holds.
object row_state(handle input, handle name) {
    py::dict names;
    gather(call_method(input, "获取文本"_n), names);
    return py::str(contains(names, name) ? "已写入" : "写入");
}

// One list: made at the first call inside the panel (a pixel rectangle, the
// fit ratio applied before truncating), then given the rows, each starting
// as "写入", or as "已写入" when its input holds the name already; its rows
// follow the input from then on.
void load_list(handle self, const char *attribute, double x, const char *object_id, const char *rows_attribute,
               const char *handler, handle input_attribute) {
    object screen = attr(self, "屏幕"_n);
    object r = attr(screen, "_fit_ratio"_n);
    object w = attr(self, "面板宽度"_n), h = attr(self, "面板高度"_n);
    auto scaled = [&](handle extent, double f) { return op::trunc(extent * py::float_(f) * r); };
    py::str name(attribute);
    object list = attr(self, name);
    if (list.is_none()) {
        list = call("StateButtonList"_g, {},
                    {{"relative_rect"_n, forms::rect(scaled(w, x), scaled(h, 0.15), scaled(w, 0.3), scaled(h, 0.6))},
                     {"manager"_n, attr(screen, "ui_manager"_n)},
                     {"container"_n, attr(attr(self, "面板"_n), "clip"_n)},
                     {"object_id"_n, py::str(object_id)},
                     {"scale"_n, py::float_(0.8)}});
        set(self, name, list);
    }
    object rows = attr(self, py::str(rows_attribute));
    py::dict written = names_in(self, input_attribute);
    py::list states;
    for (handle row : iterate(rows))
        call_method(states, "append"_n,
                    {py::str(py::len(written) && contains(written, get_item(row, py::int_(0))) ? "已写入" : "写入")});
    call_method(list, "set_state_item_list"_n, {rows, states}, {{"button_name"_n, py::str("写入")}});
    set(list, "button_action"_n, attr(self, py::str(handler)));
    object input = attr(self, input_attribute, py::none());
    if (truthy(input)) set(list, "button_state_of"_n, closure<&row_state>("row_state", {"name"}, {input}));
}

void refresh_lists(handle self) {
    load_list(self, "物品列表组件", 0.1, "#item_list_panel", "物品按钮列表", "处理物品按钮点击", "物品输入框"_n);
    load_list(self, "背景列表组件", 0.6, "#background_list_panel", "背景按钮列表", "处理背景按钮点击", "背景输入框"_n);
}

// A row's button puts its name into the input unless the input holds it
// (the row may read "已写入" still while a host's 设置文本 took the name
// out); the row then reads "已写入". A state of the host's own stays.
object on_row(handle self, handle name, handle state, handle fill) {
    if (!(state == py::str("写入")) && !(state == py::str("已写入"))) return borrow(state);
    call_method(self, fill, {name});
    return py::str("已写入");
}

object on_item_row(handle self, handle name, handle state) { return on_row(self, name, state, "自动填入物品"_n); }
object on_background_row(handle self, handle name, handle state) { return on_row(self, name, state, "自动填入背景"_n); }

// Appends with "，", as the documents set names apart; a name the input
// holds already (typed, or written before) is not written again.
void append_to(handle self, handle input_attribute, handle name) {
    object input = attr(self, input_attribute, py::none());
    if (!truthy(input) || !truthy(name)) return;
    if (contains(names_in(self, input_attribute), name)) return;
    object text = call_method(input, "获取文本"_n);
    object joined = truthy(text) ? text + py::str("，") + name : borrow(name);
    call_method(input, "设置文本"_n, {joined});
}

// The rows of both lists as the inputs now hold their names.
void follow_inputs(handle self) {
    for (const char *list : {"物品列表组件", "背景列表组件"}) {
        object found = attr(self, py::str(list), py::none());
        if (!found.is_none()) follow_states(found);
    }
}

void fill_item(handle self, handle name) {
    append_to(self, "物品输入框"_n, name);
    follow_inputs(self);
}

void fill_background(handle self, handle name) {
    append_to(self, "背景输入框"_n, name);
    follow_inputs(self);
}

void show(handle self, handle items, handle backgrounds) {
    set(self, "默认物品"_n, items);
    set(self, "默认背景"_n, backgrounds);
    // the inputs first: a row whose name they hold starts as "已写入"
    py::str empty("");
    call_method(attr(self, "物品输入框"_n), "设置文本"_n, {truthy(items) ? handle(items) : handle(empty)});
    call_method(attr(self, "背景输入框"_n), "设置文本"_n, {truthy(backgrounds) ? handle(backgrounds) : handle(empty)});
    call_method(self, "汇总物品背景列表"_n);
    call_method(self, "刷新素材列表"_n);
    forms::show(self);
}

// The inputs' texts as they stand go to the callback, after the box is
// hidden and its inputs cleared.
void confirm(handle self) {
    object item_input = attr(self, "物品输入框"_n, py::none());
    object background_input = attr(self, "背景输入框"_n, py::none());
    object items = truthy(item_input) ? call_method(item_input, "获取文本"_n) : object(py::str(""));
    object backgrounds = truthy(background_input) ? call_method(background_input, "获取文本"_n) : object(py::str(""));
    call_method(self, "隐藏"_n);
    if (truthy(item_input)) call_method(item_input, "清理"_n);
    if (truthy(background_input)) call_method(background_input, "清理"_n);
    boxes::deliver(self, items, backgrounds);
}

}  // namespace

DRUV_ONCE void register_shot_config_box(Namespace &ns) {
    ns.make_class("分镜配置框", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "画板", "回调", "默认物品"_p = py::str(""),
                                              "默认背景"_p = py::str(""), "横坐标"_p = py::none(),
                                              "纵坐标"_p = py::none(), "居中"_p = false, "信息"_p = py::none()}),
                      def<&show>("展现", {"self", "默认物品"_p = py::none(), "默认背景"_p = py::none()}),
                      def<&forms::hide>("隐藏", {"self"}),
                      prop<&field<"面板", "可见">>("可见"),
                      def<&confirm>("获得配置", {"self"}),
                      def<&gather_names>("汇总物品背景列表", {"self"}),
                      def<&refresh_lists>("刷新素材列表", {"self"}),
                      def<&on_item_row>("处理物品按钮点击", {"self", "物品名称", "按钮状态"}),
                      def<&on_background_row>("处理背景按钮点击", {"self", "背景名称", "按钮状态"}),
                      def<&fill_item>("自动填入物品", {"self", "物品文字"}),
                      def<&fill_background>("自动填入背景", {"self", "背景文字"}),
                      def<&build_buttons>("初始化按钮区域", {"self"}),
                  });
}

}  // namespace druv::mix
