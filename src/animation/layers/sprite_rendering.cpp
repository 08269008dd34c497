// Frame rendering: every segment active at the host's time is interpolated
// and drawn through the 图标 that shows its file. A plain segment writes its
// place into the icon record and lets the host apply it; a segment bound to
// a moving group drives its icon itself (sprite_group.cpp).
//
// The segments are found through the timeline's index (segment_index.cpp),
// the arithmetic is done in doubles with the same steps as the geometry
// methods, and a file's existence is asked once per call.
#include "animation/icons/icons.hpp"
#include "animation/layers/layer_sprite.hpp"

namespace druv::animation::sprite {

namespace {

object get(handle record, handle key) { return call_method(record, "获取"_n, {key}); }

bool file_exists(Frame &frame, handle file) {
    for (auto &[known, answer] : frame.exists)
        if (known.is(file) || known == file) return answer;
    bool answer = truthy(call("是否存在"_g, {file}));
    frame.exists.emplace_back(borrow(file), answer);
    return answer;
}

// A layer never shaped stands still where the sprite is, for one share or
// one key's length, whichever is longer.
void still_segment(handle self) {
    auto f = [&](handle name) { return attr(self, name); };
    object share = f("单份时长"_n), length = f("当帧时长"_n);
    object longer = share < length ? length : share;
    call_method(self, "处理视频"_n, {},
                {{"origin_x"_n, f("origin_x"_n)},
                 {"origin_y"_n, f("origin_y"_n)},
                 {"横坐标"_n, f("横坐标"_n)},
                 {"纵坐标"_n, f("纵坐标"_n)},
                 {"旋转角度"_n, f("旋转角度"_n)},
                 {"旋转中心"_n, f("旋转中心"_n)},
                 {"缩放比例"_n, f("缩放比例"_n)},
                 {"当帧时长"_n, longer},
                 {"开始时间"_n, f("当前时间"_n)},
                 {"宽度"_n, f("宽度"_n)},
                 {"高度"_n, f("高度"_n)},
                 {"大盘矩形"_n, f("大盘矩形"_n)},
                 {"大盘旋转角度"_n, f("大盘旋转角度"_n)},
                 {"大盘缩放比例"_n, f("大盘缩放比例"_n)},
                 {"文件"_n, f("文件"_n)},
                 {"相对坐标"_n, f("相对坐标"_n)},
                 {"来自状态列表"_n, py::bool_(false)}});
    set(self, "经过处理"_n, py::bool_(true));
}

// The plain way: the start box turned by the change of angle about its
// centre, scaled and carried to the interpolated centre; the host puts the
// record's values on the icon.
void place_plainly(Frame &frame, const Shown &s) {
    const SegmentValues &v = s.v;
    auto from = unpack<2>(v[START_POSITION]), to = unpack<2>(v[END_POSITION]);
    Box start{to_double(from[0]), to_double(v[START_WIDTH]), to_double(from[1]), to_double(v[START_HEIGHT])};
    Box end{to_double(to[0]), to_double(v[END_WIDTH]), to_double(to[1]), to_double(v[END_HEIGHT])};
    Point centre = centre_between(s.progress, start, end);
    double k = divided(s.scale, to_double(v[START_SCALE]));
    auto [x, y] = placed_top_left(start, centre_of(start), to_double(v[START_ANGLE]) - s.angle, k, centre);

    handle record = v[RECORD];
    auto put = [&](handle key, handle value) { call_method(record, "填写"_n, {key, value}); };
    put("文件"_n, v[SHOWN_FILE]);
    put("origin_x"_n, x);
    put("origin_y"_n, y);
    put("横坐标"_n, x);
    put("纵坐标"_n, y);
    put("缩放比例"_n, py::float_(s.scale));
    put("旋转中心"_n, pair(centre));
    put("旋转角度"_n, py::float_(s.angle));

    if (s.overdrawn) return;
    object icon = icon_for(frame, s, x, y);
    if (!icon || !content_updated(frame, s, icon)) return;
    call_method(frame.board, "调整新图标初始状态"_n, {record, icon},
                {{"文本"_n, get(record, "文本"_n)},
                 {"字体"_n, get(record, "字体"_n)},
                 {"字体大小"_n, get(record, "字体大小"_n)},
                 {"系统"_n, py::bool_(true)},
                 {"文本颜色"_n, get(record, "文本颜色"_n)}});
    call_method(icon, "系统绘制"_n, {frame.screen});
}

// What the frame takes of one active segment, in the order it takes it;
// false when the segment is passed over (no start angle, or its file gone).
bool interpolate(Frame &frame, Shown &s) {
    const SegmentValues &v = s.v;
    if (v[START_ANGLE].is_none()) return false;
    unpack<2>(v[START_POSITION]);  // a position that is no pair fails here
    unpack<2>(v[END_POSITION]);
    if (!file_exists(frame, v[SHOWN_FILE])) return false;
    s.progress = divided(frame.t - to_double(v[START_TIME]), to_double(v[LENGTH]));
    double a0 = to_double(v[START_ANGLE]), s0 = to_double(v[START_SCALE]);
    s.angle = lerp(a0, to_double(v[END_ANGLE]), s.progress);
    s.scale = lerp(s0, to_double(v[END_SCALE]), s.progress);
    return true;
}

// Where one segment ends as the next begins, both are active. When they
// show the same icon (the same file under the same number), the icon ends
// the frame as the later one places it: the earlier one drawing it first
// would cost a second transform and paste, and show a ghost where the two
// places differ, or a doubled edge where they agree.
void mark_overdrawn(std::vector<Shown> &shown) {
    if (shown.size() < 2) return;
    std::vector<object> numbers;
    for (const Shown &s : shown) numbers.push_back(get(s.v[RECORD], "编号"_n));
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size() && !shown[i].overdrawn; ++j)
            shown[i].overdrawn = numbers[i] == numbers[j] && shown[i].v[SHOWN_FILE] == shown[j].v[SHOWN_FILE];
}

// -- pictures that cannot be shown ---------------------------------------------
//
// A file the layer cannot show (a picture refused from its header or that
// does not decode, a frame that does not read) costs the layer its drawing,
// not the host its frame: one line says so, once for as long as that file
// fails the same way, and the next frame tries again. The lines said are
// kept under `_无法显示`, {file as text: set of lines}, until the file shows.

object said_lines(handle self, bool make) {
    object said = attr(self, "_无法显示"_n, py::none());
    if (is_instance(said, "dict"_g) || !make) return said;
    said = py::dict();
    set(self, "_无法显示"_n, said);
    return said;
}

// The file shows again: a later failure is said again.
void shown_again(handle self, handle file) {
    object said = said_lines(self, false);
    if (!is_instance(said, "dict"_g) || py::len(said) == 0) return;
    object key = op::str(file);
    if (contains(said, key)) del_item(said, key);
}

}  // namespace

void cannot_show(handle self, handle file, const py::error_already_set &e) { cannot_show(self, file, e.value()); }

void cannot_show(handle self, handle file, handle why) {
    object key = op::str(file);
    object line = message("图层图片无法加载：{}（{}）", {key, why});
    object said = said_lines(self, true);
    if (!contains(said, key)) set_item(said, key, py::set());
    object lines = get_item(said, key);
    if (contains(lines, line)) return;
    call_method(lines, "add"_n, {line});
    print(line);
}

bool content_updated(Frame &frame, const Shown &s, handle icon) {
    bool updated;
    try {
        updated = truthy(call_method(icon, "更新内容"_n, {s.v[START_TIME], frame.time}));
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        cannot_show(frame.self, s.v[SHOWN_FILE], e);
        return false;
    }
    shown_again(frame.self, s.v[SHOWN_FILE]);
    return updated;
}

// An icon names its file relative to the start directory; a record may
// name it otherwise (an absolute path), and is then compared in that form
// too, so its icon is found rather than made again every frame. Only a text
// has that form: anything else is compared as it is.
object find_icon(handle self, handle file, handle number, handle icons) {
    object relative;
    bool is_path = is_instance(file, "str"_g);
    for (handle icon : iterate(icons)) {
        if (!(attr(icon, "编号"_n) == number)) continue;
        object theirs = attr(icon, "文件"_n);
        if (theirs == file) return borrow(icon);
        if (!is_path) continue;
        if (!relative) relative = call("转相对路径"_g, {file});
        if (theirs == relative) return borrow(icon);
    }
    return py::none();
}

// Icons are made once per number and file and then found in the list, so a
// media file is opened once, not once a frame.
object icon_for(Frame &frame, const Shown &s, handle x, handle y) {
    handle record = s.v[RECORD];
    object number = get(record, "编号"_n);
    object icon = find_icon(frame.self, s.v[SHOWN_FILE], number, frame.icons);
    if (truthy(icon)) return icon;
    // only a file has a picture to show: an icon of anything else has none
    if (object why = not_regular_file(start_directory_path(s.v[SHOWN_FILE]))) {
        cannot_show(frame.self, s.v[SHOWN_FILE], why);
        return object();
    }
    try {
        icon = call("图标"_g, {record, frame.board},
                    {{"编号"_n, number},
                     {"横坐标"_n, x},
                     {"纵坐标"_n, y},
                     {"系统"_n, py::bool_(true)},
                     {"预览"_n, frame.preview}});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        cannot_show(frame.self, s.v[SHOWN_FILE], e);
        return object();
    }
    call_method(frame.icons, "添加"_n, {icon});
    return icon;
}

void render(handle self, handle current_time, handle screen, handle icons, handle preview) {
    if (!truthy(attr(self, "经过处理"_n))) still_segment(self);
    Frame frame{self, screen, icons, preview, attr(self, "画板"_n), current_time - attr(self, "精灵起始时间"_n)};
    frame.t = to_double(frame.time);

    std::vector<Shown> shown;
    for (SegmentValues &values : active_segments(self, attr(self, "时间序列"_n), frame.t)) {
        Shown s{std::move(values)};
        if (interpolate(frame, s)) shown.push_back(std::move(s));
    }
    mark_overdrawn(shown);
    for (const Shown &s : shown) {
        const SegmentValues &v = s.v;
        if (truthy(v[START_GROUP_BOX]) && truthy(v[END_GROUP_BOX]) && !truthy(v[FROM_STATES])) place_in_group(frame, s);
        else place_plainly(frame, s);
    }
}

}  // namespace druv::animation::sprite
