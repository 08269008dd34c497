// The frame's question "which segments are active now?" answered without
// reading every segment's record each frame. Beside its timeline the sprite
// keeps each segment's start and end, read once when the segment joins the
// timeline, and the same sorted by start with the furthest end reached so
// far: a frame finds the segments that have started by binary search and
// walks back only while an earlier one can still reach the time. What a
// frame reads of a segment is read the first time the segment is active.
//
// The index is kept under `_时间索引` as
//   (timeline, segments, rows, spans, order)
// - timeline: the list the index follows, so shaping can add to it;
// - segments: the segments in timeline order. Holding them keeps each one's
//   identity unique, and identity is how a frame tells that the timeline
//   still holds the same segments in the same order;
// - rows: per segment None until a frame reads its values, then their tuple;
// - spans: bytes of (start, end) per segment, in timeline order;
// - order: bytes of (start, end, reach, position) per segment, sorted by
//   start; empty when it must be sorted again.
// spans and order are bytearrays so that a segment joins in constant time.
// Whatever else the attribute holds (a host's value, an index another
// timeline left) is passed over and the index made again from the segments
// that no longer match on, reading only those. Segments are records the
// sprite makes and never edits, so what was read stays what they hold.
#include "animation/layers/layer_sprite.hpp"
#include "core/instances.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace druv::animation::sprite {

namespace {

handle key(SegmentValue v) {
    static handle const keys[SEGMENT_VALUES] = {
        "开始时间"_n,         "时长"_n,
        "开始角度"_n,         "结束角度"_n,
        "开始旋转中心"_n,     "结束旋转中心"_n,
        "开始位置"_n,         "结束位置"_n,
        "开始比例"_n,         "结束比例"_n,
        "图标字典"_n,         "文件"_n,
        "开始宽度"_n,         "结束宽度"_n,
        "开始高度"_n,         "结束高度"_n,
        "开始大盘矩形"_n,     "结束大盘矩形"_n,
        "开始大盘旋转角度"_n, "结束大盘旋转角度"_n,
        "开始大盘缩放比例"_n, "结束大盘缩放比例"_n,
        "来自状态列表"_n,     "原始缩放比例"_n,
        "结束相对坐标"_n,     "结束origin_pos"_n,
        "开始相对坐标"_n,     "开始origin_pos"_n,
    };
    return keys[v];
}

struct Span {  // one segment, in timeline order
    double start, end;
};
struct Sorted {                // one segment, in start order
    double start, end, reach;  // reach: the furthest end up to here
    std::int64_t position;
};

// Records read from bytes whatever their alignment.
template <class T>
T record_at(const unsigned char *data, std::size_t i) {
    T r;
    std::memcpy(&r, data + i * sizeof(T), sizeof(T));
    return r;
}

template <class T>
object bytes_of(const T *records, std::size_t n) {
    unsigned char *data = nullptr;
    object out = new_bytes(n * sizeof(T), data);
    if (n) std::memcpy(data, records, n * sizeof(T));
    return out;
}

object bytearray_of(handle bytes) { return call("bytearray"_g, {bytes}); }

std::size_t byte_length(handle o) { return py::len(o); }

bool exactly(handle o, handle type) { return attr(o, "__class__"_n).is(type); }

// A kept index whose parts have the shape the comment above gives, or
// nothing. The byte sizes are checked again wherever the bytes are read.
struct Index {
    object timeline, segments, rows, spans, order;
    std::size_t count;
};

std::optional<Index> kept_index(handle self) {
    object kept = attr(self, "_时间索引"_n, py::none());
    if (!exactly(kept, "tuple"_g) || py::len(kept) != 5) return std::nullopt;
    auto part = [&](int i) { return get_item(kept, py::int_(i)); };
    Index index{part(0), part(1), part(2), part(3), part(4), 0};
    object list = "list"_g, bytearray = "bytearray"_g;
    if (!exactly(index.segments, list) || !exactly(index.rows, list) || !exactly(index.spans, bytearray) ||
        !exactly(index.order, bytearray))
        return std::nullopt;
    index.count = py::len(index.segments);
    std::size_t order_bytes = byte_length(index.order);
    if (py::len(index.rows) != index.count || byte_length(index.spans) != index.count * sizeof(Span) ||
        (order_bytes != 0 && order_bytes != index.count * sizeof(Sorted)))
        return std::nullopt;
    return index;
}

void store_index(handle self, const Index &index) {
    set(self, "_时间索引"_n, tuple_of({index.timeline, index.segments, index.rows, index.spans, index.order}));
}

// Where a segment's start and end lie, read through the record's 获取.
Span span_of(handle segment) {
    double start = to_double(call_method(segment, "获取"_n, {key(START_TIME)}));
    double length = to_double(call_method(segment, "获取"_n, {key(LENGTH)}));
    return {start, start + length};
}

// The last sorted entry of an index whose order is in place, if any.
std::optional<Sorted> last_sorted(handle order) {
    Buffer buffer(order);
    const Py_buffer &view = *buffer;
    std::size_t n = static_cast<std::size_t>(view.len) / sizeof(Sorted);
    if (n == 0) return std::nullopt;
    return record_at<Sorted>(static_cast<const unsigned char *>(view.buf), n - 1);
}

// Appends one segment at `position`. The sorted order grows with it while
// the starts come in order (as shaping makes them); a segment that starts
// earlier than one before it leaves the order to be sorted again.
void append(Index &index, handle segment, Span span) {
    std::size_t position = index.count;
    call_method(index.segments, "append"_n, {segment});
    call_method(index.rows, "append"_n, {py::none()});
    call_method(index.spans, "extend"_n, {bytes_of(&span, 1)});
    ++index.count;
    if (position == 0) {
        Sorted first{span.start, span.end, span.end, 0};
        if (!std::isnan(span.start) && !std::isnan(span.end))
            call_method(index.order, "extend"_n, {bytes_of(&first, 1)});
        return;
    }
    std::optional<Sorted> last = last_sorted(index.order);
    if (last && !std::isnan(span.start) && !std::isnan(span.end) && !(span.start < last->start)) {
        Sorted next{span.start, span.end, std::max(last->reach, span.end), static_cast<std::int64_t>(position)};
        call_method(index.order, "extend"_n, {bytes_of(&next, 1)});
    } else if (byte_length(index.order) != 0) {
        call_method(index.order, "clear"_n);
    }
}

// Sorts the order again when it was left empty. A NaN start or end leaves it
// empty for good: the frame then goes through every segment.
bool sort_order(Index &index) {
    if (index.count == 0 || byte_length(index.order) != 0) return false;
    std::vector<Sorted> sorted;
    {
        Buffer buffer(index.spans);
        const Py_buffer &view = *buffer;
        if (static_cast<std::size_t>(view.len) != index.count * sizeof(Span)) return false;
        const auto *data = static_cast<const unsigned char *>(view.buf);
        sorted.reserve(index.count);
        for (std::size_t i = 0; i < index.count; ++i) {
            Span s = record_at<Span>(data, i);
            if (std::isnan(s.start) || std::isnan(s.end)) return false;
            sorted.push_back({s.start, s.end, 0, static_cast<std::int64_t>(i)});
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted &a, const Sorted &b) { return a.start < b.start; });
    double reach = -INFINITY;
    for (Sorted &s : sorted) s.reach = reach = std::max(reach, s.end);
    index.order = bytearray_of(bytes_of(sorted.data(), sorted.size()));
    return true;
}

// Python's own test, NaN included: a segment is skipped only when the time
// is before its start or after its end.
bool active(double t, double start, double end) { return !(t < start) && !(t > end); }

// The active segments' positions in the timeline, in timeline order.
std::vector<std::size_t> search(const Index &index, double t) {
    std::vector<std::size_t> found;
    std::size_t n = index.count;
    Buffer order_buffer(index.order);
    const Py_buffer &order = *order_buffer;
    if (static_cast<std::size_t>(order.len) != n * sizeof(Sorted) || std::isnan(t)) {
        Buffer spans_buffer(index.spans);
        const Py_buffer &spans = *spans_buffer;
        if (static_cast<std::size_t>(spans.len) != n * sizeof(Span)) return found;
        const auto *data = static_cast<const unsigned char *>(spans.buf);
        for (std::size_t i = 0; i < n; ++i) {
            Span s = record_at<Span>(data, i);
            if (active(t, s.start, s.end)) found.push_back(i);
        }
        return found;
    }
    const auto *data = static_cast<const unsigned char *>(order.buf);
    // the first entry that starts after t
    std::size_t low = 0, high = n;
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        if (t < record_at<Sorted>(data, mid).start) high = mid;
        else low = mid + 1;
    }
    for (std::size_t i = low; i > 0;) {
        Sorted s = record_at<Sorted>(data, --i);
        if (s.reach < t) break;  // nothing earlier ends this late
        if (active(t, s.start, s.end) && s.position >= 0 && static_cast<std::size_t>(s.position) < n)
            found.push_back(static_cast<std::size_t>(s.position));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The kept index made to follow `timeline`: the leading segments that are
// still the same keep what was read of them, the others are read now.
Index follow(handle self, handle timeline) {
    std::optional<Index> kept = kept_index(self);
    std::size_t same = 0;
    if (kept) {
        std::optional<ItemView> ours = borrowed_items(kept->segments), theirs = borrowed_items(timeline);
        if (ours && theirs) {
            std::size_t n = std::min(ours->size(), theirs->size());
            while (same < n && (*ours)[same].is((*theirs)[same])) ++same;
            if (same == ours->size() && same == theirs->size()) {
                if (!kept->timeline.is(timeline)) {
                    kept->timeline = borrow(timeline);
                    store_index(self, *kept);
                }
                return *kept;
            }
        }
    }
    std::vector<object> segments;
    for (handle segment : iterate(timeline)) segments.push_back(borrow(segment));
    same = std::min(same, segments.size());

    Index index{borrow(timeline), py::list(), py::list(), object(), object(), 0};
    if (kept && same > 0) {
        index.segments = get_item(kept->segments, py::slice(0, static_cast<Py_ssize_t>(same), 1));
        index.rows = get_item(kept->rows, py::slice(0, static_cast<Py_ssize_t>(same), 1));
        index.spans =
            bytearray_of(get_item(kept->spans, py::slice(0, static_cast<Py_ssize_t>(same * sizeof(Span)), 1)));
        index.count = same;
    } else {
        index.spans = bytearray_of(py::bytes());
    }
    index.order = bytearray_of(py::bytes());
    std::vector<Span> spans;
    for (std::size_t i = index.count; i < segments.size(); ++i) spans.push_back(span_of(segments[i]));
    for (std::size_t i = index.count; i < segments.size(); ++i) {
        call_method(index.segments, "append"_n, {segments[i]});
        call_method(index.rows, "append"_n, {py::none()});
    }
    call_method(index.spans, "extend"_n, {bytes_of(spans.data(), spans.size())});
    index.count = segments.size();
    store_index(self, index);
    return index;
}

// A row: the segment's values, read through 获取 in the order a frame
// reads them.
template <std::size_t... K>
object row_of(const SegmentValues &values, std::index_sequence<K...>) {
    return tuple_of({values[K]...});
}

object read_row(handle segment) {
    SegmentValues values;
    for (std::size_t k = 0; k < SEGMENT_VALUES; ++k) values[k] = call_method(segment, "获取"_n, {key(SegmentValue(k))});
    return row_of(values, std::make_index_sequence<SEGMENT_VALUES>{});
}

std::optional<SegmentValues> values_of(handle row) {
    std::optional<ItemView> items = borrowed_items(row);
    if (!items || !exactly(row, "tuple"_g) || items->size() != SEGMENT_VALUES) return std::nullopt;
    SegmentValues values;
    for (std::size_t k = 0; k < SEGMENT_VALUES; ++k) values[k] = borrow((*items)[k]);
    return values;
}

}  // namespace

void start_index(handle self, handle timeline) {
    std::optional<ItemView> items = borrowed_items(timeline);
    if (!items || items->size() != 0 || kept_index(self)) return;
    store_index(
        self, Index{borrow(timeline), py::list(), py::list(), bytearray_of(py::bytes()), bytearray_of(py::bytes()), 0});
}

void note_appended(handle self, handle timeline) {
    std::optional<Index> index = kept_index(self);
    if (!index || !index->timeline.is(timeline)) return;  // none yet, or following another list
    std::optional<ItemView> items = borrowed_items(timeline);
    if (!items || items->size() != index->count + 1) return;
    object segment = borrow((*items)[index->count]);
    Span span = span_of(segment);  // runs Python code: everything is looked at again after it
    index = kept_index(self);
    items = borrowed_items(timeline);
    if (!index || !index->timeline.is(timeline) || !items || items->size() != index->count + 1 ||
        !(*items)[index->count].is(segment))
        return;
    if (index->count > 0) {
        std::optional<ItemView> ours = borrowed_items(index->segments);
        if (!ours || !(*ours)[index->count - 1].is((*items)[index->count - 1])) return;
    }
    append(*index, segment, span);
}

std::vector<SegmentValues> active_segments(handle self, handle timeline, double t) {
    Index index = follow(self, timeline);
    if (sort_order(index)) store_index(self, index);
    std::vector<SegmentValues> found;
    for (std::size_t i : search(index, t)) {
        py::int_ at(i);
        object row = get_item(index.rows, at);
        std::optional<SegmentValues> values = values_of(row);
        if (!values) {
            row = read_row(get_item(index.segments, at));
            set_item(index.rows, at, row);
            values = values_of(row);
        }
        found.push_back(std::move(*values));
    }
    return found;
}

}  // namespace druv::animation::sprite
