// Plane geometry of playback: a box's centre moving between two boxes, and
// a box turned about its centre, scaled and moved to a new centre. The
// methods keep the host's conventions (points as NumPy arrays, turns through
// media's rotate_vector); the frame loop uses the same steps in doubles.
//
// Built without contracting a*b+c into one rounding (see CMakeLists.txt), so
// the doubles here agree bit for bit with NumPy's for the same steps.
#include "animation/layers/layer_sprite.hpp"

#include <cmath>
#include <numbers>

namespace druv::animation::sprite {

namespace {

Box box_of(handle x, handle w, handle y, handle h) {
    return Box{to_double(x), to_double(w), to_double(y), to_double(h)};
}

object array(Point p) { return call(attr("numpy"_g, "array"_n), {tuple_of({py::float_(p.x), py::float_(p.y)})}); }

// calc_position's steps with the turn given: corners from the start box's
// centre, each turned by media, scaled by 当前比例 / 开始比例 and moved to
// the new centre.
object place(handle x, handle w, handle y, handle h, handle angle, handle scale, handle start_scale, handle centre) {
    Box box = box_of(x, w, y, h);
    auto to = unpack<2>(centre);
    Point moved_to{to_double(to[0]), to_double(to[1])};
    std::array<Point, 4> vectors = corner_vectors(box, centre_of(box));
    for (Point &v : vectors) v = turn_through_media(v, angle);
    double k = to_double(scale / start_scale);
    for (Point &v : vectors) v = {v.x * k, v.y * k};
    Point least = smallest_corner(moved_to, vectors);
    object corners = call("list"_g);
    for (Point v : vectors) call_method(corners, "append"_n, {array({v.x + moved_to.x, v.y + moved_to.y})});
    return tuple_of({truncated(least.x), truncated(least.y), corners});
}

}  // namespace

double lerp(double from, double to, double progress) { return from + (to - from) * progress; }

double divided(double a, double b) {
    if (b == 0.0) raise("ZeroDivisionError"_g, py::str("float division by zero"));
    return a / b;
}

object pair(Point p) { return tuple_of({py::float_(p.x), py::float_(p.y)}); }

Point centre_of(const Box &b) { return {b.x + b.w / 2, b.y + b.h / 2}; }

Point centre_between(double progress, const Box &from, const Box &to) {
    Point a = centre_of(from), b = centre_of(to);
    return {lerp(a.x, b.x, progress), lerp(a.y, b.y, progress)};
}

Point turn(Point v, double degrees) {
    double rad = degrees * (std::numbers::pi / 180.0);
    double c = std::cos(rad), s = std::sin(rad);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

Point turn_through_media(Point v, handle angle) {
    object turned = call("rotate_vector"_g, {array(v), angle});
    return {to_double(get_item(turned, py::int_(0))), to_double(get_item(turned, py::int_(1)))};
}

std::array<Point, 4> corner_vectors(const Box &b, Point c) {
    double right = b.x + b.w, bottom = b.y + b.h;
    return {{{b.x - c.x, b.y - c.y}, {right - c.x, b.y - c.y}, {right - c.x, bottom - c.y}, {b.x - c.x, bottom - c.y}}};
}

Point smallest_corner(Point centre, const std::array<Point, 4> &vectors) {
    Point least{vectors[0].x + centre.x, vectors[0].y + centre.y};
    for (std::size_t i = 1; i < vectors.size(); ++i) {
        double x = vectors[i].x + centre.x, y = vectors[i].y + centre.y;
        if (x < least.x) least.x = x;
        if (y < least.y) least.y = y;
    }
    return least;
}

object truncated(double v) { return op::trunc(py::float_(v)); }

std::pair<object, object> placed_top_left(const Box &box, Point from, double degrees, double k, Point to) {
    std::array<Point, 4> vectors = corner_vectors(box, from);
    for (Point &v : vectors) {
        v = turn(v, degrees);
        v = {v.x * k, v.y * k};
    }
    Point least = smallest_corner(to, vectors);
    return {truncated(least.x), truncated(least.y)};
}

object calc_center(handle self, handle progress, handle x0, handle w0, handle y0, handle h0, handle x1, handle w1,
                   handle y1, handle h1) {
    Box from = box_of(x0, w0, y0, h0), to = box_of(x1, w1, y1, h1);
    return pair(centre_between(to_double(progress), from, to));
}

// Turned by the change of angle since the start.
object calc_position(handle self, handle x, handle w, handle y, handle h, handle angle, handle start_angle,
                     handle scale, handle start_scale, handle centre) {
    return place(x, w, y, h, start_angle - angle, scale, start_scale, centre);
}

// Turned by the angle itself, for a member placed from its group.
object calc_mother_and_son_position(handle self, handle x, handle w, handle y, handle h, handle angle, handle scale,
                                    handle start_scale, handle centre) {
    return place(x, w, y, h, angle, scale, start_scale, centre);
}

}  // namespace druv::animation::sprite
