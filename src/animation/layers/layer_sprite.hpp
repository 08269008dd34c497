// 图层精灵, the layer sprite: one layer of a storyboard shot during playback.
// Its methods live in the sprite_*.cpp files by area (model and report,
// timeline shaping, geometry, frame rendering, group-bound placement); the
// registration in layer_sprite.cpp lists them in the class's method order.
//
// Geometry is kept in the icon record's design units. A sprite calls the
// host's canvas, its icons and the module's media names (是否存在,
// rotate_vector, 字典 …) through their attributes and module-name lookups
// when it runs, so a host or a test can replace any of them.
#pragma once

#include "core/druv.hpp"

#include <array>
#include <vector>

namespace druv::animation {
void register_layer_sprite(Namespace &ns);  // 图层精灵
}

namespace druv::animation::sprite {

// -- model and report (layer_sprite.cpp) ------------------------------------------
void init(handle self, handle board, handle record, handle number, handle file, handle x, handle y, handle scale,
          handle share, handle length, handle pivot, handle angle, handle start_time, handle shot, handle mode,
          handle config);
bool is_own(handle self, handle record);
void measure(handle self);
object describe(handle self);
object report(handle self);
// (width, height) in pixels of a picture or video file
object media_size(handle path);

// -- timeline shaping (sprite_shaping.cpp) -------------------------------------------
object shape(handle self, handle key, handle record, handle length);
object shape_state(handle self, handle state, handle unit, handle from_states);
void add_segment(handle self, handle origin_x, handle origin_y, handle x, handle y, handle angle, handle pivot,
                 handle scale, handle length, handle start, handle width, handle height, handle group_box,
                 handle group_angle, handle group_scale, handle file, handle offset, handle from_states);
bool check_ended(handle self, handle key, handle records, handle length);

// -- geometry (sprite_geometry.cpp) ----------------------------------------------------
struct Point {
    double x, y;
};
// A box given as left x, width, top y, height.
struct Box {
    double x, w, y, h;
};
// from + (to - from) * progress
double lerp(double from, double to, double progress);
// a / b; ZeroDivisionError for b == 0, as Python's float division raises it
double divided(double a, double b);
// (x, y) as a tuple of floats
object pair(Point p);
// (x + w / 2, y + h / 2)
Point centre_of(const Box &box);
// The centre of `from` moved toward the centre of `to` by `progress`.
Point centre_between(double progress, const Box &from, const Box &to);
// `v` turned by `degrees`, the way the media stand-in's rotate_vector turns
// it (and as exactly: the same operations in the same order).
Point turn(Point v, double degrees);
// `v` turned by media's rotate_vector, looked up when it runs.
Point turn_through_media(Point v, handle angle);
// The corners of `box` less `from`, top-left first, clockwise.
std::array<Point, 4> corner_vectors(const Box &box, Point from);
// The smallest x and y of the corners `centre` + v (each corner vector v
// already turned and scaled), taken as Python's min() takes them.
Point smallest_corner(Point centre, const std::array<Point, 4> &vectors);
// Python's int() of a float: toward zero, ValueError for NaN, OverflowError
// for an infinity.
object truncated(double v);
// The top-left (truncated) of the upright rectangle around `box` turned by
// `degrees` about `from`, scaled by `k` about it and carried to `to`. For a
// box turned about its centre that rectangle is the same whichever way it
// turns, so this holds for any rotate_vector that turns by degrees.
std::pair<object, object> placed_top_left(const Box &box, Point from, double degrees, double k, Point to);

object calc_center(handle self, handle progress, handle x0, handle w0, handle y0, handle h0, handle x1, handle w1,
                   handle y1, handle h1);
object calc_position(handle self, handle x, handle w, handle y, handle h, handle angle, handle start_angle,
                     handle scale, handle start_scale, handle centre);
object calc_mother_and_son_position(handle self, handle x, handle w, handle y, handle h, handle angle, handle scale,
                                    handle start_scale, handle centre);

// -- the timeline's index (segment_index.cpp) -------------------------------------------
// What a frame reads of a segment, in the order it reads it.
// The names packed, as in the table of their keys.
// clang-format off
enum SegmentValue {
    START_TIME, LENGTH, START_ANGLE, END_ANGLE, START_PIVOT, END_PIVOT, START_POSITION, END_POSITION,
    START_SCALE, END_SCALE, RECORD, SHOWN_FILE, START_WIDTH, END_WIDTH, START_HEIGHT, END_HEIGHT,
    START_GROUP_BOX, END_GROUP_BOX, START_GROUP_ANGLE, END_GROUP_ANGLE, START_GROUP_SCALE, END_GROUP_SCALE,
    FROM_STATES, MARKED_SCALE, END_OFFSET, END_ORIGIN, START_OFFSET, START_ORIGIN, SEGMENT_VALUES
};
// clang-format on
using SegmentValues = std::array<object, SEGMENT_VALUES>;
// The values of the segments of `timeline` active at sprite time `t`
// (start ≤ t ≤ start + length), in timeline order.
std::vector<SegmentValues> active_segments(handle self, handle timeline, double t);
// An empty index for an empty timeline, where the sprite keeps none yet.
void start_index(handle self, handle timeline);
// The index takes in the segment just appended to `timeline`, when it
// follows that list and held all the segments before it; otherwise the
// next frame brings it up to date.
void note_appended(handle self, handle timeline);

// -- frame rendering (sprite_rendering.cpp, sprite_group.cpp) ----------------------------
// What one 渲染到屏幕 call shares between its segments.
struct Frame {
    handle self, screen, icons, preview;
    object board;
    object time;  // the sprite-clock time, as the icons get it
    double t;
    object answers;  // 是否存在 per file, asked once a frame (sprite_rendering.cpp)
};
// One active segment: its values and what the frame interpolated.
// `overdrawn`: a later segment of the same frame shows the same icon, whose
// placement and picture that one's leave: this one writes its record and
// draws nothing.
struct Shown {
    SegmentValues v;
    double progress, angle, scale;
    bool overdrawn = false;
};

void render(handle self, handle current_time, handle screen, handle icons, handle preview);
object find_icon(handle self, handle file, handle number, handle icons);
// The icon that shows this layer's `file` under the record's number, from the
// list or made at (x, y) and appended; a null object when its picture cannot
// be loaded (said in one line).
object icon_for(Frame &frame, const Shown &s, handle x, handle y);
// icon.更新内容 for the segment at the frame's time; false also when the
// frame's picture cannot be loaded (said in one line).
bool content_updated(Frame &frame, const Shown &s, handle icon);
// Says in one line that the layer cannot show `file` (why: `e`), unless it
// said that already.
void cannot_show(handle self, handle file, const py::error_already_set &e);
void cannot_show(handle self, handle file, handle why);
void place_in_group(Frame &frame, const Shown &s);

}  // namespace druv::animation::sprite
