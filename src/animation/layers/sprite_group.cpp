// Group-bound placement: a member of a group that moves, turns and grows
// between two keys keeps its place in the group. Its offset from the
// group's centre is carried along, scaled and turned with the group; its
// box is built about the centre that gives; then the icon is driven
// directly, in one of three ways: turning about its own pivot, turning with
// the group about the end pivot, or only scaled and moved.
#include "animation/layers/layer_sprite.hpp"

#include <optional>

namespace druv::animation::sprite {

namespace {

Box group_box(handle edges) {
    auto [left, top, bottom, right] = unpack<4>(edges);
    double l = to_double(left), t = to_double(top);
    return Box{l, to_double(right) - l, t, to_double(bottom) - t};
}

// media's turn, which a turn by 0 degrees leaves as it is
Point turned(Point v, double degrees) {
    if (degrees == 0.0) return v;
    return turn_through_media(v, py::float_(degrees));
}

// The size of the media the member shows, for the box about its centre. A
// sprite made with a file knows it; one made from a record alone measures
// the segment's file once and keeps (stamp, size) per path, measuring again
// when the file under that name is no longer the one measured. Nothing for
// a file whose size cannot be read (said in one line).
std::optional<Point> member_size(handle self, handle file) {
    object size = attr(self, "origin_size"_n);
    if (size.is_none()) {
        object known = attr(self, "_媒体尺寸"_n, py::none());
        if (!is_instance(known, "dict"_g)) {
            known = py::dict();
            set(self, "_媒体尺寸"_n, known);
        }
        object kept = contains(known, file) ? get_item(known, file) : object();
        if (kept && same_file(file, get_item(kept, py::int_(0)))) {
            size = get_item(kept, py::int_(1));
        } else {
            object stamp = file_stamp(file);  // before the file is read: a change meanwhile shows next time
            try {
                size = media_size(file);
            } catch (py::error_already_set &e) {
                if (!is_exception(e)) throw;
                cannot_show(self, file, e);
                return std::nullopt;
            }
            set_item(known, file, tuple_of({stamp ? stamp : object(py::none()), size}));
        }
    }
    auto [w, h] = unpack<2>(size);
    return Point{to_double(w), to_double(h)};
}

// The group at this point of the segment, and how the member moves in it.
struct Group {
    double start_angle, angle, scale;
    Point centre;
    object pivot;    // the pivot in use: the start one, else the end one, else None
    bool own_turn;   // the member turns about its own pivot, at an angle other than the group's, unscaled
    bool own_scale;  // the member's scale differs from the group's at either key
};

Group group_now(const Shown &s) {
    const SegmentValues &v = s.v;
    Group g;
    g.start_angle = to_double(v[START_GROUP_ANGLE]);
    g.angle = lerp(g.start_angle, to_double(v[END_GROUP_ANGLE]), s.progress);
    double g0 = to_double(v[START_GROUP_SCALE]);
    g.scale = lerp(g0, to_double(v[END_GROUP_SCALE]), s.progress);
    g.centre = centre_between(s.progress, group_box(v[START_GROUP_BOX]), group_box(v[END_GROUP_BOX]));
    g.pivot = truthy(v[START_PIVOT]) ? v[START_PIVOT] : truthy(v[END_PIVOT]) ? v[END_PIVOT] : object(py::none());
    g.own_turn = truthy(v[START_PIVOT]) && s.angle != g.angle && s.scale == to_double(v[START_SCALE]);
    g.own_scale = v[START_SCALE] != v[START_GROUP_SCALE] || v[END_SCALE] != v[END_GROUP_SCALE];
    return g;
}

// The member's centre and the origin that goes with its offset.
struct Member {
    Point centre;
    object origin_x, origin_y;
};

// The member's offset from the group's centre, carried with the group:
// scaled, then turned by the group's turn since the start key. A member at
// an angle of its own that it does not turn to about its own pivot keeps
// the end key's offset and origin, scaled by the group against its end
// scale; any other keeps the start key's, scaled by its own scale where
// that differs from the group's, else by the group's, against the scale at
// which the offset was marked.
Member member_now(const Shown &s, const Group &g) {
    const SegmentValues &v = s.v;
    bool from_end = !g.own_turn && s.angle != g.angle;
    auto [a, b] = unpack<2>(v[from_end ? END_OFFSET : START_OFFSET]);
    auto [origin_x, origin_y] = unpack<2>(v[from_end ? END_ORIGIN : START_ORIGIN]);
    handle marked_scale = v[MARKED_SCALE];
    double k = from_end      ? divided(g.scale, to_double(v[END_SCALE]))
               : g.own_scale ? divided(s.scale, to_double(marked_scale))
                             : divided(g.scale, to_double(marked_scale));
    Point offset{to_double(a) * k, to_double(b) * k};
    offset = turned(offset, g.start_angle - g.angle);
    return Member{{g.centre.x + offset.x, g.centre.y + offset.y}, origin_x, origin_y};
}

// The top-left of the member's box: the media's size at the current scale
// about the member's centre, turned with the group.
std::pair<object, object> top_left(const Shown &s, const Group &g, Point centre, Point size) {
    double w = size.x * s.scale, h = size.y * s.scale;
    Box member{centre.x - w / 2, w, centre.y - h / 2, h};
    return placed_top_left(member, centre, g.angle, 1.0, centre);
}

// The icon record: the file shown, the place, and the start scale, the
// pivot in use and the start angle.
void write_record(const Shown &s, handle x, handle y, handle pivot) {
    const SegmentValues &v = s.v;
    handle record = v[RECORD];
    auto put = [&](handle key, handle value) { call_method(record, "填写"_n, {key, value}); };
    put("文件"_n, v[SHOWN_FILE]);
    put("横坐标"_n, x);
    put("纵坐标"_n, y);
    put("缩放比例"_n, v[START_SCALE]);
    put("旋转中心"_n, pivot);
    put("旋转角度"_n, v[START_ANGLE]);
}

// The start pivot rides with the member's centre and the origin follows
// it; the icon is scaled and turned about it, with no move. Gives the pivot.
object turn_about_own_pivot(Frame &frame, const Shown &s, const Group &g, const Member &m, handle icon) {
    const SegmentValues &v = s.v;
    py::bool_ yes(true);
    auto [pi, pj] = unpack<2>(g.pivot);
    auto start = unpack<2>(v[START_POSITION]);
    Point start_centre =
        centre_of(Box{to_double(start[0]), to_double(v[START_WIDTH]), to_double(start[1]), to_double(v[START_HEIGHT])});
    Point arm = turned({to_double(pi) - start_centre.x, to_double(pj) - start_centre.y}, g.start_angle - g.angle);
    Point moved{m.centre.x + arm.x, m.centre.y + arm.y};
    object about = pair(moved);
    double ox = to_double(m.origin_x) + (moved.x - to_double(pi));
    double oy = to_double(m.origin_y) + (moved.y - to_double(pj));
    object fit = attr(attr(frame.board, "屏幕"_n), "适配比例"_n);
    set(icon, "origin_x"_n, py::float_(ox) * fit);
    set(icon, "origin_y"_n, py::float_(oy) * fit);
    call_method(icon, "缩放"_n, {py::float_(s.scale)}, {{"缩放中心"_n, about}, {"初始"_n, yes}, {"系统"_n, yes}});
    call_method(icon, "旋转"_n, {py::float_(s.angle)}, {{"旋转轴位置"_n, about}, {"初始"_n, yes}, {"系统"_n, yes}});
    return about;
}

// Scaled, turned with the group about the end pivot, then placed. Gives the
// pivot.
object turn_with_group(const Shown &s, const Group &g, const Member &m, handle icon, handle x, handle y) {
    const SegmentValues &v = s.v;
    py::bool_ yes(true);
    set(icon, "origin_x"_n, m.origin_x);
    set(icon, "origin_y"_n, m.origin_y);
    call_method(icon, "缩放"_n, {py::float_(s.scale)}, {{"初始"_n, yes}, {"系统"_n, yes}});
    call_method(icon, "旋转"_n, {py::float_(g.angle)}, {{"旋转轴位置"_n, v[END_PIVOT]}, {"系统"_n, yes}});
    call_method(icon, "移动"_n, {x, y}, {{"初始"_n, yes}, {"系统"_n, yes}});
    return borrow(v[END_PIVOT]);
}

void scale_and_move(const Shown &s, handle icon, handle x, handle y) {
    py::bool_ yes(true);
    call_method(icon, "缩放"_n, {py::float_(s.scale)}, {{"初始"_n, yes}, {"系统"_n, yes}});
    call_method(icon, "移动"_n, {x, y}, {{"初始"_n, yes}, {"系统"_n, yes}});
}

// Developer mode: a green ring at the member's centre and a red one at the
// pivot the icon turned about, if it turned about one.
void draw_rings(Frame &frame, Point centre, handle pivot) {
    object radius = py::int_(10), width = py::int_(5);
    auto ring = [&](int r, int g, handle at) {
        call_method(frame.screen, "圆形"_n, {tuple_of({py::int_(r), py::int_(g), py::int_(0)}), at},
                    {{"半径"_n, radius}, {"线条宽度"_n, width}});
    };
    ring(0, 255, pair(centre));
    if (pivot) ring(255, 0, pivot);
}

}  // namespace

void place_in_group(Frame &frame, const Shown &s) {
    const SegmentValues &v = s.v;
    Group g = group_now(s);
    Member m = member_now(s, g);
    std::optional<Point> size = member_size(frame.self, v[SHOWN_FILE]);
    if (!size) return;
    auto [x, y] = top_left(s, g, m.centre, *size);
    write_record(s, x, y, g.pivot);

    object icon = icon_for(frame, s, x, y);
    if (!icon) return;
    call_method(frame.board, "快照图标"_n, {v[RECORD], icon}, {{"系统"_n, py::bool_(true)}});
    if (s.overdrawn || !content_updated(frame, s, icon)) return;

    object pivot;
    if (g.own_turn) pivot = turn_about_own_pivot(frame, s, g, m, icon);
    else if (truthy(v[END_PIVOT])) pivot = turn_with_group(s, g, m, icon, x, y);
    else scale_and_move(s, icon, x, y);
    call_method(icon, "系统绘制"_n, {frame.screen});
    if (truthy(attr(frame.board, "开发者模式"_n))) draw_rings(frame, m.centre, pivot);
}

}  // namespace druv::animation::sprite
