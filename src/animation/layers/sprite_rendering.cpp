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
#include "core/instances.hpp"
#include "core/outside_files.hpp"

namespace druv::animation::sprite {

namespace {

object get(handle record, handle key) { return call_method(record, "获取"_n, {key}); }

// -- a file's existence, asked once a frame -----------------------------------------
//
// A layer passes over a segment whose file is gone, and the layers of a
// frame ask the file system about the same few files over and over. So the
// first layer that asks in a frame gets the frame's answer for the file,
// and the frame's other layers take it: a file removed within a frame shows
// from the next. A frame is the calls with one host time in which no layer
// draws twice: a host holding playback draws each layer again, at the same
// time, in each of its frames. The module keeps the frame's answers under
// `_本帧文件`, as (time, 是否存在, token, {file: answer}); a layer notes
// the token of the frame it drew in under `_本帧`.
enum FrameFiles { TIME, ASKER, TOKEN, ANSWERS, FRAME_FILES };

// The answers of the frame this call of the layer's belongs to, a new
// frame's where it begins one.
object frame_answers(handle self, handle time) {
    object kept = "_本帧文件"_g;
    object asker = "是否存在"_g;
    std::optional<ItemView> k = borrowed_items(kept);
    object token = own_value(self, "_本帧"_n);
    bool same = k && k->size() == FRAME_FILES && (*k)[ASKER].is(asker) && !(token && token.is((*k)[TOKEN])) &&
                attr((*k)[ANSWERS], "__class__"_n).is("dict"_g) && (*k)[TIME] == time;
    if (!same) {
        kept = tuple_of({time, asker, py::list(), py::dict()});
        set_global("_本帧文件"_n, kept);
    }
    std::optional<ItemView> now = borrowed_items(kept);
    set(self, "_本帧"_n, (*now)[TOKEN]);
    return borrow((*now)[ANSWERS]);
}

bool file_exists(Frame &frame, handle file) {
    // only a text is a key whose equality no class of the host's decides
    bool keyed = attr(file, "__class__"_n).is("str"_g);
    if (keyed)
        if (object known = call_method(frame.answers, "get"_n, {file})) {
            if (!known.is_none()) return truthy(known);
        }
    bool answer = truthy(call("是否存在"_g, {file}));
    if (keyed) set_item(frame.answers, file, py::bool_(answer));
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

namespace {

// -- the icon search, remembered --------------------------------------------------
//
// Each active segment looks its icon up in the host's list: the first icon
// whose 编号 equals the record's and whose 文件 equals the segment's file.
// Over a list of many icons that is most of a layer's own work, and frame
// after frame it finds the same icon. So a sprite keeps, per list, file and
// number, the icon found and what decided it, under `_图标查找`:
//   (list, file, number, the icons up to the one found, their 编号, the
//    _文件 of those numbered alike (None for the others), 转相对路径 and
//    what it reads)
// and a search takes the kept icon only while all of it is as it was: the
// same list, the same icons at its front up to the one found (whatever the
// host did to the list: an insert, removal, sort or slice before the icon
// changes them; what comes after the first match cannot change it), each
// one's 编号 the same object as its __dict__ holds now (however the host
// set it), the same _文件 for those numbered alike, and 文件 computed by
// the same function from the same start directory. Only numbers and files
// that are ints and strs are kept (another class decides its equality
// itself), and only icons whose class leaves 编号, _文件 and 文件 as the
// icon's own: any other search is made in full, every time.

enum Kept { LIST, FILE, NUMBER, ICONS, NUMBERS, FILES, INPUTS, KEPT_VALUES };

bool is_key_value(handle v) { return int_value(v) || attr(v, "__class__"_n).is("str"_g); }

// `a` and `b` compare as the search compares them, without running a
// class's own code: the same object, or equal ints or strs.
bool same_key(handle a, handle b) { return a.is(b) || (is_key_value(a) && is_key_value(b) && a == b); }

// The icon's 文件 follows from its _文件 as it did: the class reads both as
// the icon does.
bool files_as_icons(handle icon) {
    return dict_decides(icon, "_文件"_n) && class_attribute(icon, "文件"_n).is(class_lookup("图标"_g, "文件"_n));
}

// Whether the kept icons are still the list's front, item for item.
bool front_unchanged(handle icons, handle kept) {
    std::optional<ItemView> items = borrowed_items(icons), front = borrowed_items(kept);
    if (!items || !front || items->size() < front->size()) return false;
    for (std::size_t i = 0; i < front->size(); ++i)
        if (!(*items)[i].is((*front)[i])) return false;
    return true;
}

// The icon a search kept for (icons, file, number), while nothing that
// decided it has changed; a null object otherwise.
object kept_icon(handle self, handle file, handle number, handle icons) {
    object kept = own_value(self, "_图标查找"_n);
    std::optional<ItemView> entries = kept ? borrowed_items(kept) : std::nullopt;
    if (!entries) return object();
    for (std::size_t k = 0; k < entries->size(); ++k) {
        object entry = borrow((*entries)[k]);
        std::optional<ItemView> e = borrowed_items(entry);
        if (!e || e->size() != KEPT_VALUES || !(*e)[LIST].is(icons)) continue;
        if (!same_key((*e)[FILE], file) || !same_key((*e)[NUMBER], number)) return object();
        std::optional<ItemView> front = borrowed_items((*e)[ICONS]), numbers = borrowed_items((*e)[NUMBERS]),
                                files = borrowed_items((*e)[FILES]), was = borrowed_items((*e)[INPUTS]);
        if (!front || !numbers || !files || !was || files->size() != front->size() || was->size() != 4 ||
            !front_unchanged(icons, (*e)[ICONS]) || !own_values_are(*front, *numbers, "编号"_n))
            return object();
        for (std::size_t i = 0; i < files->size(); ++i) {
            if ((*files)[i].is_none()) continue;
            handle icon = (*front)[i];
            if (!files_as_icons(icon) || !own_value(icon, "_文件"_n).is((*files)[i])) return object();
        }
        object os_path = attr("os"_g, "path"_n);
        object now[] = {"转相对路径"_g, "druv_current_directory"_g, attr(os_path, "relpath"_n),
                        attr(os_path, "join"_n)};
        for (std::size_t i = 0; i < 4; ++i)
            if (!(*was)[i].is(now[i])) return object();
        // a dict's lookup may run a key's own code: the list once more
        if (!front_unchanged(icons, (*e)[ICONS])) return object();
        return borrow((*front)[front->size() - 1]);
    }
    return object();
}

// Keeps what decided that `found`, the `at`-th of `icons`, is the icon for
// (file, number), where all of it can be kept.
void keep_search(handle self, handle file, handle number, handle icons, handle found, std::size_t at) {
    std::optional<ItemView> items = borrowed_items(icons);
    if (!items || items->size() <= at || !(*items)[at].is(found) || !is_key_value(file) || !is_key_value(number))
        return;
    object inputs = relative_path_inputs();
    if (!inputs) return;
    items = borrowed_items(icons);  // the inputs ran Python code
    if (!items || items->size() <= at || !(*items)[at].is(found)) return;
    py::list numbers, files;
    // the kept icons, held from here on: the reads below may run a dict's code
    object front = call("tuple"_g, {call("list"_g, {icons})});
    std::optional<ItemView> held = borrowed_items(front);
    if (!held || held->size() <= at || !(*held)[at].is(found)) return;
    for (std::size_t i = 0; i <= at; ++i) {
        handle icon = (*held)[i];
        if (!dict_decides(icon, "编号"_n)) return;
        object n = own_value(icon, "编号"_n);
        if (!n || !is_key_value(n)) return;
        call_method(numbers, "append"_n, {n});
        object f = py::none();
        if (n == number) {
            f = own_value(icon, "_文件"_n);
            if (!files_as_icons(icon) || !f || !attr(f, "__class__"_n).is("str"_g)) return;
        }
        call_method(files, "append"_n, {f});
    }
    front = get_item(front, call("slice"_g, {py::int_(0), py::int_(static_cast<long long>(at) + 1)}));
    if (!front_unchanged(icons, front)) return;
    object entry = tuple_of({icons, file, number, front, call("tuple"_g, {numbers}), call("tuple"_g, {files}), inputs});
    object kept = own_value(self, "_图标查找"_n);
    py::list entries;
    if (kept && attr(kept, "__class__"_n).is("list"_g))
        for (handle e : iterate(borrow<py::list>(kept))) {
            std::optional<ItemView> old = borrowed_items(e);
            // one per list, file and number; an entry of a list no longer drawn goes
            if (old && old->size() == KEPT_VALUES && (*old)[LIST].is(icons) &&
                !(same_key((*old)[FILE], file) && same_key((*old)[NUMBER], number)))
                call_method(entries, "append"_n, {e});
        }
    call_method(entries, "append"_n, {entry});
    set(self, "_图标查找"_n, entries);
}

}  // namespace

// An icon names its file relative to the start directory; a record may
// name it otherwise (an absolute path), and is then compared in that form
// too, so its icon is found rather than made again every frame. Only a text
// has that form: anything else is compared as it is.
object find_icon(handle self, handle file, handle number, handle icons) {
    if (object kept = kept_icon(self, file, number, icons)) return kept;
    object relative;
    bool is_path = is_instance(file, "str"_g);
    std::size_t at = 0;
    for (handle icon : iterate(icons)) {
        std::size_t here = at++;
        if (!(attr(icon, "编号"_n) == number)) continue;
        object theirs = attr(icon, "文件"_n);
        bool same = theirs == file;
        if (!same && is_path) {
            if (!relative) relative = call("转相对路径"_g, {file});
            same = theirs == relative;
        }
        if (!same) continue;
        keep_search(self, file, number, icons, icon, here);
        return borrow(icon);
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
    frame.answers = frame_answers(self, current_time);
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
