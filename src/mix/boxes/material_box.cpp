// 素材生成框: the modal box "素材生成" in which the user collects the
// movie's cloud elements into a list of generation tasks for the host. The
// elements load through a loading overlay over the box; the box itself has
// no thread, file or network code.
//
// Element ids and names come from the service and may be numbers or texts
// with points and spaces, which pygame_gui refuses as object ids: the lists
// show made-valid rows, and a selected row is mapped back by its position to
// the (text, id) pair it was made from.
#include "mix/boxes/boxes.hpp"
#include "mix/cloud/cloud.hpp"

namespace druv::mix {
namespace {

using boxes::part, forms::n;

constexpr const char *LOAD_FAILED = "素材列表加载失败";
constexpr const char *ROW_FAILED = "处理数据时出错: ";

// pygame_gui rows for (text, id) pairs: texts made fit to draw (None as
// ""), ids made valid.
py::list widget_rows(handle pairs) {
    py::list rows;
    for (handle pair : iterate(pairs)) {
        auto [shown, id] = unpack<2>(pair);
        object text = shown.is_none() ? object(py::str("")) : widget_text(shown);
        call_method(rows, "append"_n, {tuple_of({text, object_id_text(id)})});
    }
    return rows;
}

// Shows `pairs` in the list widget kept under `widget` and remembers them
// under `shown`, so a selection maps back to its pair.
void show_rows(handle self, handle widget, handle shown, handle pairs) {
    object copy = call("list"_g, {pairs});
    set(self, shown, copy);
    call_method(attr(self, widget), "set_item_list"_n, {widget_rows(copy)});
}

// [the selected (text, id) pair] of a list widget, or [].
object selection(handle self, handle widget, handle shown) {
    py::list out;
    object list = attr(self, widget);
    if (list.is_none()) return out;
    object pairs = attr(self, shown, py::list());
    long index = 0;
    for (handle row : iterate(attr(list, "item_list"_n))) {
        if (truthy(get_item(row, "selected"_n))) {
            if (index < static_cast<long>(py::len(pairs)))
                call_method(out, "append"_n, {get_item(pairs, py::int_(index))});
            break;
        }
        ++index;
    }
    return out;
}

void build_buttons(handle self) {
    object screen = attr(self, "屏幕"_n);
    object panel = attr(self, "面板"_n);
    object w = attr(self, "面板宽度"_n), h = attr(self, "面板高度"_n);
    object bw = part(w, 0.2), bh = part(h, 0.08), gap = part(w, 0.05), row = part(h, 0.8);
    object x0 = floordiv(w - 3 * bw - 2 * gap, 2);
    object step = bw + gap;
    set(self, "清空按钮"_n, forms::button(screen, attr(self, "清空任务列表"_n), "清空任务", panel, x0, row, bw, bh));
    set(self, "取消按钮"_n, forms::button(screen, attr(self, "隐藏"_n), "取消", panel, x0 + step, row, bw, bh));
    set(self, "完成按钮"_n,
        forms::button(screen, attr(self, "开始生成任务"_n), "开始生成", panel, x0 + 2 * step, row, bw, bh));
    object left = part(w, 0.05), width = part(w, 0.35), top = part(h, 0.08), line = part(h, 0.06);
    forms::label(screen, "素材列表:", panel, left, top, width, line);
    forms::label(screen, "生成任务列表:", panel, left + width + part(w, 0.2), top, width, line);
}

void build_middle_buttons(handle self) {
    object screen = attr(self, "屏幕"_n);
    object panel = attr(self, "面板"_n);
    object w = attr(self, "面板宽度"_n), h = attr(self, "面板高度"_n);
    object x = floordiv(w - 200, 2);
    object y = floordiv(h, 3);
    set(self, "加入任务按钮"_n,
        forms::button(screen, attr(self, "添加选中素材到任务"_n), "加入任务 →", panel, x, y, n(200), n(50)));
    set(self, "移除任务按钮"_n,
        forms::button(screen, attr(self, "移除选中任务"_n), "← 移除任务", panel, x, y + 100, n(200), n(50)));
}

void init(handle self, handle board, handle callback, handle x, handle y, handle centre, handle info) {
    forms::attach_host(self, board, callback, info);
    set(self, "visible"_n, py::bool_(false));
    set(self, "素材列表组件"_n, py::none());
    set(self, "任务列表组件"_n, py::none());
    set(self, "任务列表"_n, py::list());
    set(self, "数据列表"_n, py::list());
    boxes::frame(self, board, x, y, centre, "素材生成", [&](handle w, handle h, handle left, handle top) {
        set(self, "宽度"_n, w);
        set(self, "高度"_n, h);
        set(self, "横坐标"_n, left);
        set(self, "纵坐标"_n, top);
        set(self, "素材按钮列表"_n, py::list());
        set(self, "loading"_n, py::none());  // 隐藏 reads it
    });
}

// Each opening starts from an empty task list and a new request; the start
// button follows the host's generation thread as it is at this moment.
void show(handle self) {
    call_method(self, "汇总素材列表"_n);
    call_method(self, "刷新素材列表"_n);
    set(self, "任务列表"_n, py::list());
    call_method(self, "更新任务列表显示"_n);
    forms::show(self);
    object worker = attr(attr(self, "画板"_n), "生成任务线程"_n);
    bool busy = truthy(worker) && truthy(call_method(worker, "is_alive"_n));
    call_method(attr(self, "完成按钮"_n), busy ? "失效"_n : "生效"_n);
}

// The overlay's panel is not inside the box's, so it hides separately; a
// request still running is thereby abandoned.
void hide(handle self) {
    forms::hide(self);
    object loading = attr(self, "loading"_n);
    if (truthy(loading)) call_method(loading, "隐藏"_n);
}

void update(handle self) {
    object loading = attr(self, "loading"_n);
    if (truthy(attr(self, "visible"_n)) && truthy(loading)) call_method(loading, "更新"_n);
}

// One overlay, made at the first opening and laid over the box, serves every
// later one.
void request_elements(handle self) {
    py::dict data;
    set_item(data, "movie_id"_n, attr(attr(attr(self, "画板"_n), "全局配置"_n), "id"_n));
    object loading = attr(self, "loading"_n);
    if (loading.is_none()) {
        loading = call("异步加载器"_g, {attr(self, "画板"_n)}, {{"父容器"_n, self}});
        set(self, "loading"_n, loading);
    }
    call_method(loading, "开始加载"_n, {py::str("list-element/"), data, attr(self, "成功刷新数据"_n)});
}

// A list reply, empty or not, becomes the material rows. A failed request
// (None) or a reply that is no list keeps the previous rows and is reported
// to the user. The lists are refreshed in every case.
void on_reply(handle self, handle reply) {
    if (is_instance(reply, "list"_g)) {
        try {
            call_method(self, "处理网络数据"_n, {reply});
        } catch (py::error_already_set &e) {
            if (!is_exception(e)) throw;
            report(ROW_FAILED, e.value());
        }
    } else {
        call_method(attr(self, "画板"_n), "上报日志"_n, {py::str(LOAD_FAILED)});
    }
    call_method(self, "刷新素材列表"_n);
}

// Rows (display name, id); a background element (use == 1, so True and 1.0
// too) shows as "[背景]" and its name. An element without "use" ends the
// rows there; the caller reports it.
void take_elements(handle self, handle elements) {
    py::list rows;
    set(self, "素材按钮列表"_n, rows);
    set(self, "数据列表"_n, elements);
    py::str empty("");
    for (handle element : iterate(elements)) {
        object id = call_method(element, "get"_n, {py::str("id"), empty});
        object name = call_method(element, "get"_n, {py::str("name"), empty});
        object use = get_item(element, "use"_n);
        if (use == 1) name = message("[背景]{}", {name});
        call_method(rows, "append"_n, {tuple_of({name, id})});
    }
}

void refresh_lists(handle self) {
    object screen = attr(self, "屏幕"_n);
    object r = attr(screen, "_fit_ratio"_n);
    object w = attr(self, "面板宽度"_n), h = attr(self, "面板高度"_n);
    auto scaled = [&](handle extent, double f) { return op::trunc(f * extent * r); };
    object left = scaled(w, 0.05), top = scaled(h, 0.15), width = scaled(w, 0.35), height = scaled(h, 0.6);
    object container = attr(attr(self, "面板"_n), "clip"_n);
    auto make_list = [&](handle x, const char *object_id) {
        return call("UISelectionList"_g, {},
                    {{"item_list"_n, py::list()},
                     {"relative_rect"_n, forms::rect(x, top, width, height)},
                     {"manager"_n, attr(screen, "ui_manager"_n)},
                     {"container"_n, container},
                     {"object_id"_n, py::str(object_id)}});
    };
    if (attr(self, "素材列表组件"_n).is_none()) set(self, "素材列表组件"_n, make_list(left, "#material_list_panel"));
    show_rows(self, "素材列表组件"_n, "_素材行"_n, attr(self, "素材按钮列表"_n));
    if (attr(self, "任务列表组件"_n).is_none())
        set(self, "任务列表组件"_n, make_list(left + width + scaled(w, 0.2), "#task_list_panel"));
    call_method(self, "更新任务列表显示"_n);
    if (attr(self, "加入任务按钮"_n, py::none()).is_none()) call_method(self, "初始化中间按钮区域"_n);
}

object selected_material(handle self) { return selection(self, "素材列表组件"_n, "_素材行"_n); }
object selected_task(handle self) { return selection(self, "任务列表组件"_n, "_任务行"_n); }

void add_selected(handle self) {
    for (handle pair : iterate(selected_material(self))) {
        auto [text, id] = unpack<2>(pair);
        call_method(self, "添加到任务列表"_n, {text, id});
    }
}

// A task for `id`, with the name and use of the last element carrying it
// (None when none does); a second task of the same name is refused.
void add_task(handle self, handle text, handle id) {
    object use = py::none(), name = py::none();
    for (handle element : iterate(attr(self, "数据列表"_n))) {
        if (!is_instance(element, "dict"_g)) continue;  // a reply that failed to become rows
        if (!(call_method(element, "get"_n, {py::str("id")}) == id)) continue;
        use = call_method(element, "get"_n, {py::str("use")});
        name = call_method(element, "get"_n, {py::str("name")});
    }
    object tasks = attr(self, "任务列表"_n);
    for (handle task : iterate(tasks))
        if (get_item(task, "name"_n) == name) return;
    py::dict task;
    set_item(task, "id"_n, id);
    set_item(task, "name"_n, name);
    set_item(task, "use"_n, use);
    set_item(task, "state"_n, py::str("等待中"));
    call_method(tasks, "append"_n, {task});
    call_method(self, "更新任务列表显示"_n);
}

void remove_selected(handle self) {
    for (handle pair : iterate(selected_task(self))) call_method(self, "从任务列表移除"_n, {pair});
}

void remove_task(handle self, handle target) {
    object id = unpack<2>(target)[1];
    object tasks = attr(self, "任务列表"_n);
    long index = 0;
    for (handle task : iterate(tasks)) {
        if (get_item(task, "id"_n) == id) {
            call_method(tasks, "pop"_n, {py::int_(index)});
            call_method(self, "更新任务列表显示"_n);
            return;
        }
        ++index;
    }
}

// A new list object: the list already handed to the host stays intact.
void clear_tasks(handle self) {
    set(self, "任务列表"_n, py::list());
    call_method(self, "更新任务列表显示"_n);
}

void show_tasks(handle self) {
    if (attr(self, "任务列表组件"_n).is_none()) return;
    py::list pairs;
    for (handle task : iterate(attr(self, "任务列表"_n))) {
        call_method(pairs, "append"_n, {tuple_of({get_item(task, "name"_n), get_item(task, "id"_n)})});
    }
    show_rows(self, "任务列表组件"_n, "_任务行"_n, pairs);
}

// Hands the box's own task list to the host; an empty list does nothing.
void start_generation(handle self) {
    object tasks = attr(self, "任务列表"_n);
    if (!truthy(tasks)) return;
    call_method(self, "隐藏"_n);
    boxes::deliver(self, tasks);
}

}  // namespace

DRUV_ONCE void register_material_box(Namespace &ns) {
    ns.make_class("素材生成框", py::tuple(),
                  {
                      def<&init>("__init__", {"self", "画板", "回调", "横坐标"_p = py::none(), "纵坐标"_p = py::none(),
                                              "居中"_p = false, "信息"_p = py::none()}),
                      def<&show>("展现", {"self"}),
                      def<&hide>("隐藏", {"self"}),
                      prop<&field<"面板", "可见">>("可见"),
                      def<&update>("更新", {"self"}),
                      def<&request_elements>("汇总素材列表", {"self"}),
                      def<&on_reply>("成功刷新数据", {"self", "响应数据"}),
                      def<&take_elements>("处理网络数据", {"self", "数据列表"}),
                      def<&refresh_lists>("刷新素材列表", {"self"}),
                      def<&build_middle_buttons>("初始化中间按钮区域", {"self"}),
                      def<&build_buttons>("初始化按钮区域", {"self"}),
                      def<&selected_material>("获取选中素材", {"self"}),
                      def<&selected_task>("获取选中任务", {"self"}),
                      def<&add_selected>("添加选中素材到任务", {"self"}),
                      def<&add_task>("添加到任务列表", {"self", "素材名称", "id"}),
                      def<&remove_selected>("移除选中任务", {"self"}),
                      def<&remove_task>("从任务列表移除", {"self", "目标任务"}),
                      def<&clear_tasks>("清空任务列表", {"self"}),
                      def<&show_tasks>("更新任务列表显示", {"self"}),
                      def<&start_generation>("开始生成任务", {"self"}),
                  });
}

}  // namespace druv::mix
