// 云库管理器: the host's handle on one cloud library window. It turns the
// host's arguments into a CloudDialog, moves the dialog between its shown
// and hidden positions (the dialog itself is never hidden), and sends the
// listing and element-assignment requests through its loading overlay.
#include "mix/cloud/cloud.hpp"

namespace druv::mix {
namespace {

void init(handle self, handle board, handle columns, handle layer, handle add_text, handle add_event, handle add_text2,
          handle add_event2, handle hidden_rect, handle shown_rect, handle window, handle category, handle url,
          handle type, handle item_event, handle double_click_event, handle result_callback, handle button_text,
          handle movie_id) {
    object screen = attr(board, "屏幕"_n);
    set(self, "屏幕"_n, screen);
    set(self, "url"_n, url);
    set(self, "type"_n, type);
    set(self, "movie_id"_n, movie_id);
    set(self, "visible"_n, py::bool_(false));
    set(self, "项目点击事件"_n, item_event);
    set(self, "画板"_n, board);
    set(self, "目录"_n, category);
    set(self, "隐藏矩形"_n, hidden_rect);
    set(self, "显示矩形"_n, shown_rect);
    // The overlay lays itself over the shown area, read from the geometry
    // properties, so the shown rectangle must be stored first.
    set(self, "loading"_n, call("异步加载器"_g, {board}, {{"父容器"_n, self}}));
    set(self, "按钮文案"_n, button_text);
    call_method(shown_rect, "set_scale_ratio"_n, {attr(screen, "适配比例"_n)});

    object ratio = attr(screen, "_fit_ratio"_n);
    object dialog = call("CloudDialog"_g, {},
                         {{"rect"_n, call_method(shown_rect, "to_rect"_n)},
                          {"manager"_n, attr(screen, "ui_manager"_n)},
                          {"add_text"_n, add_text},
                          {"add_event"_n, add_event},
                          {"add_text2"_n, add_text2},
                          {"add_event2"_n, add_event2},
                          {"close_event"_n, attr(self, "关闭"_n)},
                          {"column_num"_n, columns},
                          {"starting_height"_n, layer},
                          {"fit_ratio"_n, ratio},
                          {"window"_n, window},
                          {"category"_n, category},
                          {"url"_n, url},
                          {"type"_n, type},
                          {"is_player"_n, py::bool_(url == "list-player")},
                          {"current_directory"_n, attr(board, "缩略图文件夹"_n)},
                          {"result_callback"_n, result_callback},
                          {"item_event"_n, item_event},
                          {"item_double_click_event"_n, double_click_event},
                          {"scale"_n, attr(attr(board, "屏幕"_n), "_fit_ratio"_n)},
                          {"movie_id"_n, movie_id},
                          {"画板"_n, board}});
    set(self, "clip"_n, dialog);
    call_method(self, "关闭"_n);
}

void show(handle self) {
    set(self, "visible"_n, py::bool_(true));
    call_method(self, "设置位置"_n, {attr(self, "显示矩形"_n)});
    call_method(self, "刷新数据"_n);
}

void close(handle self) {
    set(self, "visible"_n, py::bool_(false));
    call_method(attr(self, "loading"_n), "隐藏"_n);
    call_method(self, "设置位置"_n, {attr(self, "隐藏矩形"_n)});
}

void update(handle self) {
    object loading = attr(self, "loading"_n);
    if (truthy(loading) && truthy(attr(loading, "visible"_n))) call_method(loading, "更新"_n);
}

// The columns are emptied before the request goes out. With a category
// column the listing asks for the categories: "-category" joins the url
// once for the manager's life (the dialog keeps the url without it for its
// per-category requests).
void refresh(handle self, handle result) {
    object loading = attr(self, "loading"_n);
    if (truthy(attr(loading, "visible"_n))) return;
    object dialog = attr(self, "clip"_n);
    set(dialog, "file_list"_n, py::list());
    call_method(dialog, "set_file_list"_n);
    py::dict data;
    set_item(data, "movie_id"_n, attr(self, "movie_id"_n));
    set_item(data, "type"_n, attr(self, "type"_n));
    object url = attr(self, "url"_n);
    if (truthy(attr(self, "目录"_n)) && !contains(url, py::str("category"))) {
        url = url + "-category";
        set(self, "url"_n, url);
    }
    call_method(loading, "开始加载"_n, {url, data, attr(self, "成功刷新数据"_n)});
}

// A failed listing arrives as None, a reply that is no list of records
// counts as one: the user hears of it and the lists keep what they had; an
// empty listing is simply empty.
void refreshed(handle self, handle result) {
    object loading = attr(self, "loading"_n);
    take_request_failure();  // the reply's own shape, judged here, is this listing's reason or none
    object records = listed_records(result, attr(loading, "url"_n));
    if (!records) {
        // why: the request's failure (the overlay kept it), or the reply's shape
        object why = attr(loading, "请求错误"_n, py::none());
        if (why.is_none()) why = take_request_failure();
        object line = why.is_none() ? object(py::str("素材库加载失败，请稍后重试"))
                                    : message("素材库加载失败，请稍后重试：{}", {why});
        call_method(attr(self, "画板"_n), "上报日志"_n, {line});
        return;
    }
    if (!truthy(records)) return;
    object dialog = attr(self, "clip"_n);
    set(dialog, "action_button_text"_n, attr(self, "按钮文案"_n));
    call_method(dialog, "refresh_data"_n, {records});
}

// The assignment's reply: a failure is reported, then the listing reloads
// whatever the reply was.
void assigned(handle self, handle result) {
    if (result.is_none()) call_method(attr(self, "画板"_n), "上报日志"_n, {py::str("形象绑定失败，请稍后重试")});
    call_method(self, "刷新数据"_n);
}

// An assignment asked for while a request runs would be dropped by the
// overlay; the user is told instead.
void assign(handle self, handle element_id) {
    object loading = attr(self, "loading"_n);
    if (truthy(attr(loading, "visible"_n))) {
        call_method(attr(self, "画板"_n), "上报日志"_n, {py::str("正在处理上一个请求，请稍后再试")});
        return;
    }
    py::dict data;
    set_item(data, "element_id"_n, element_id);
    set_item(data, "player_id"_n, attr(attr(self, "clip"_n), "current_player_id"_n));
    object done = closure<&assigned>("绑定完成", {"结果"}, {self});
    call_method(loading, "开始加载"_n, {py::str("assign-element-to-player"), data, done});
}

void update_movie(handle self, handle id) {
    set(self, "movie_id"_n, id);
    set(attr(self, "clip"_n), "movie_id"_n, id);
}

// pygame_gui takes only the position: the dialog keeps the size it was
// built with. A rectangle is scaled at most once in its life.
void place(handle self, handle rect) {
    object ratio = attr(attr(self, "屏幕"_n), "适配比例"_n);
    if (!(ratio == 1)) call_method(rect, "set_scale_ratio"_n, {ratio});
    call_method(attr(self, "clip"_n), "set_position"_n, {call_method(rect, "to_rect"_n)});
}

void open_builder(handle self, handle id, handle name, handle layer_visibility) {
    call_method(attr(self, "clip"_n), "open_photo_builder"_n, {id, name}, {{"layer_visibility"_n, layer_visibility}});
}

object current_item(handle self) {
    object lists = attr(attr(self, "clip"_n), "file_selection_lists"_n);
    if (!truthy(lists)) return py::none();
    return attr(get_item(lists, py::int_(0)), "selected_item"_n);
}

object picked_path(handle self, handle event) {
    object name = attr(event, "文本"_n);
    if (!truthy(name)) name = call("random_str"_g, {});
    return call("create_resource_path"_g, {name});
}

object left(handle self) { return attr(attr(self, "显示矩形"_n), "标准左"_n); }
object top(handle self) { return attr(attr(self, "显示矩形"_n), "标准上"_n); }
object width(handle self) { return attr(attr(self, "显示矩形"_n), "标准宽"_n); }
object height(handle self) { return attr(attr(self, "显示矩形"_n), "标准高"_n); }

}  // namespace

DRUV_ONCE void register_library_manager(Namespace &ns) {
    ns.make_class(
        "云库管理器", py::tuple(),
        {
            def<&init>("__init__",
                       {"self", "画板", "列数"_p = 1, "层级"_p = 1, "添加文案"_p = py::none(),
                        "添加事件"_p = py::none(), "添加文案2"_p = py::none(), "添加事件2"_p = py::none(),
                        "隐藏矩形"_p = py::none(), "显示矩形"_p = py::none(), "窗口模式"_p = false, "目录"_p = true,
                        "url"_p = py::none(), "type"_p = 0, "项目点击事件"_p = py::none(), "双击事件"_p = py::none(),
                        "处理结果回调"_p = py::none(), "按钮文案"_p = py::none(), "movie_id"_p = py::none()}),
            prop<&left>("横坐标"),
            prop<&top>("纵坐标"),
            prop<&width>("宽度"),
            prop<&height>("高度"),
            def<&show>("展现", {"self"}),
            def<&close>("关闭", {"self"}),
            def<&update>("更新", {"self"}),
            def<&refresh>("刷新数据", {"self", "结果"_p = py::none()}),
            def<&refreshed>("成功刷新数据", {"self", "结果"}),
            def<&assign>("绑定形象给角色", {"self", "element_id"}),
            def<&update_movie>("update_movie", {"self", "id"}),
            def<&place>("设置位置", {"self", "矩形"}),
            def<&open_builder>("启动动作定制器", {"self", "id", "name", "layer_visibility"_p = py::none()}),
            def<&current_item>("current_item", {"self"}),
            def<&picked_path>("获得选中路径", {"self", "事件"}),
        });
}

}  // namespace druv::mix
