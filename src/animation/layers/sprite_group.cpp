// Group-bound placement: a member of a group that moves, turns and grows
// between two keys keeps its place in the group. Its offset from the
// group's centre is carried along, scaled and turned with the group; its
// box is built about the centre that gives; then the icon is driven
// directly, in one of three ways: turning about its own pivot, turning with
// the group about the end pivot, or only scaled and moved.
#include "animation/layers/layer_sprite.hpp"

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
// the segment's file, once per path.
Point member_size(handle self, handle file) {
    object size = attr(self, "origin_size"_n);
    if (size.is_none()) {
        object known = attr(self, "_媒体尺寸"_n, py::none());
        if (!is_instance(known, "dict"_g)) {
            known = py::dict();
            set(self, "_媒体尺寸"_n, known);
        }
        if (contains(known, file)) {
            size = get_item(known, file);
        } else {
            size = media_size(file);
            set_item(known, file, size);
        }
    }
    auto [w, h] = unpack<2>(size);
    return {to_double(w), to_double(h)};
}

}  // namespace

void place_in_group(Frame &frame, const Shown &s) {
    handle self = frame.self;
    const SegmentValues &v = s.v;
    double progress = s.progress;
    // the group, then the pivot in use
    double a0 = to_double(v[START_GROUP_ANGLE]);
    double group_angle = lerp(a0, to_double(v[END_GROUP_ANGLE]), progress);
    double g0 = to_double(v[START_GROUP_SCALE]);
    double group_scale = lerp(g0, to_double(v[END_GROUP_SCALE]), progress);
    Point group_centre = centre_between(progress, group_box(v[START_GROUP_BOX]), group_box(v[END_GROUP_BOX]));
    object pivot = op::truthy(v[START_PIVOT]) ? v[START_PIVOT]
                   : op::truthy(v[END_PIVOT])   ? v[END_PIVOT]
                                                : object(py::none());
    handle marked_scale = v[MARKED_SCALE];
    bool own_turn = op::truthy(v[START_PIVOT]) && s.angle != group_angle && s.scale == to_double(v[START_SCALE]);
    bool own_scale = op::ne(v[START_SCALE], v[START_GROUP_SCALE]) || op::ne(v[END_SCALE], v[END_GROUP_SCALE]);

    // the member's centre: its offset carried with the group (case A uses
    // the end offset and origin, cases B and C the start ones)
    bool case_a = !own_turn && s.angle != group_angle;
    auto [a, b] = unpack<2>(v[case_a ? END_OFFSET : START_OFFSET]);
    auto [origin_x, origin_y] = unpack<2>(v[case_a ? END_ORIGIN : START_ORIGIN]);
    double k = case_a    ? divided(group_scale, to_double(v[END_SCALE]))
               : own_scale ? divided(s.scale, to_double(marked_scale))
                           : divided(group_scale, to_double(marked_scale));
    Point offset{to_double(a) * k, to_double(b) * k};
    offset = turned(offset, a0 - group_angle);
    Point centre{group_centre.x + offset.x, group_centre.y + offset.y};

    // the media's size at the current scale, turned with the group
    Point size = member_size(self, v[SHOWN_FILE]);
    double w = size.x * s.scale, h = size.y * s.scale;
    Box member{centre.x - w / 2, w, centre.y - h / 2, h};
    auto [x, y] = placed_top_left(member, centre, group_angle, 1.0, centre);

    handle record = v[RECORD];
    auto put = [&](handle key, handle value) { call_method(record, "填写"_n, {key, value}); };
    put("文件"_n, v[SHOWN_FILE]);
    put("横坐标"_n, x);
    put("纵坐标"_n, y);
    put("缩放比例"_n, v[START_SCALE]);
    put("旋转中心"_n, pivot);
    put("旋转角度"_n, v[START_ANGLE]);

    object icon = icon_for(frame, s, x, y);
    call_method(frame.board, "快照图标"_n, {record, icon}, {{"系统"_n, py::bool_(true)}});
    if (!op::truthy(call_method(icon, "更新内容"_n, {v[START_TIME], frame.time}))) return;

    py::bool_ yes(true);
    py::float_ scale(s.scale);
    object red_ring;  // where the pivot in use is shown in developer mode
    if (own_turn) {
        // the pivot rides with the member's centre; the origin follows it
        auto [pi, pj] = unpack<2>(pivot);
        auto start = unpack<2>(v[START_POSITION]);
        Point start_centre = centre_of(
            Box{to_double(start[0]), to_double(v[START_WIDTH]), to_double(start[1]), to_double(v[START_HEIGHT])});
        Point arm = turned({to_double(pi) - start_centre.x, to_double(pj) - start_centre.y}, a0 - group_angle);
        Point moved{centre.x + arm.x, centre.y + arm.y};
        object about = pair(moved);
        double ox = to_double(origin_x) + (moved.x - to_double(pi));
        double oy = to_double(origin_y) + (moved.y - to_double(pj));
        object fit = attr(attr(frame.board, "屏幕"_n), "适配比例"_n);
        set(icon, "origin_x"_n, op::mul(py::float_(ox), fit));
        set(icon, "origin_y"_n, op::mul(py::float_(oy), fit));
        call_method(icon, "缩放"_n, {scale}, {{"缩放中心"_n, about}, {"初始"_n, yes}, {"系统"_n, yes}});
        call_method(icon, "旋转"_n, {py::float_(s.angle)}, {{"旋转轴位置"_n, about}, {"初始"_n, yes}, {"系统"_n, yes}});
        red_ring = about;
    } else if (op::truthy(v[END_PIVOT])) {
        // turned with the group about the end pivot, then placed
        set(icon, "origin_x"_n, origin_x);
        set(icon, "origin_y"_n, origin_y);
        call_method(icon, "缩放"_n, {scale}, {{"初始"_n, yes}, {"系统"_n, yes}});
        call_method(icon, "旋转"_n, {py::float_(group_angle)}, {{"旋转轴位置"_n, v[END_PIVOT]}, {"系统"_n, yes}});
        call_method(icon, "移动"_n, {x, y}, {{"初始"_n, yes}, {"系统"_n, yes}});
        red_ring = v[END_PIVOT];
    } else {
        call_method(icon, "缩放"_n, {scale}, {{"初始"_n, yes}, {"系统"_n, yes}});
        call_method(icon, "移动"_n, {x, y}, {{"初始"_n, yes}, {"系统"_n, yes}});
    }
    call_method(icon, "系统绘制"_n, {frame.screen});

    if (!op::truthy(attr(frame.board, "开发者模式"_n))) return;
    object radius = py::int_(10), width = py::int_(5);
    auto ring = [&](int r, int g, handle at) {
        call_method(frame.screen, "圆形"_n, {tuple_of({py::int_(r), py::int_(g), py::int_(0)}), at},
                    {{"半径"_n, radius}, {"线条宽度"_n, width}});
    };
    ring(0, 255, pair(centre));
    if (red_ring) ring(255, 0, red_ring);
}

}  // namespace druv::animation::sprite
