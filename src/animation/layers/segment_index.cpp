// The frame's question "which segments are active now?" answered without
// reading every segment's record each frame: the sprite keeps, beside its
// timeline, what a frame reads of each segment, read once, and the start
// times and ends sorted by start with the furthest end reached so far. A
// frame finds the segments that have started by binary search and walks
// back only while an earlier one can still reach the time.
//
// The index is kept under `_时间索引` as (a row per segment: its values and
// the segment itself, the numbers as bytes). The numbers name each segment
// by identity, which stays unique while its row holds it. The index is made
// again when the timeline no longer holds those same segments in that
// order, reading only the segments added since. Segments are records the
// sprite makes and never edits, so what was read stays what they hold.
#include "animation/layers/layer_sprite.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace druv::animation::sprite {

namespace {

handle key(SegmentValue v) {
    static handle const keys[SEGMENT_VALUES] = {
        "开始时间"_n,         "时长"_n,             "开始角度"_n,         "结束角度"_n,         "开始旋转中心"_n,
        "结束旋转中心"_n,     "开始位置"_n,         "结束位置"_n,         "开始比例"_n,         "结束比例"_n,
        "图标字典"_n,         "文件"_n,             "开始宽度"_n,         "结束宽度"_n,         "开始高度"_n,
        "结束高度"_n,         "开始大盘矩形"_n,     "结束大盘矩形"_n,     "开始大盘旋转角度"_n, "结束大盘旋转角度"_n,
        "开始大盘缩放比例"_n, "结束大盘缩放比例"_n, "来自状态列表"_n,     "原始缩放比例"_n,     "结束相对坐标"_n,
        "结束origin_pos"_n,   "开始相对坐标"_n,     "开始origin_pos"_n,
    };
    return keys[v];
}

struct Entry {  // one segment, in timeline order
    std::uintptr_t id;
    double start, end;
};
struct Sorted {  // one segment, in start order
    double start, end, reach;  // reach: the furthest end up to here
    std::int64_t index;
};
struct Header {
    std::int64_t count;
    std::int64_t unordered;  // a NaN somewhere: no order to search in
};

// An index's numbers, wherever they are held.
struct View {
    Header header;
    const Entry *entries;
    const Sorted *sorted;
};

std::size_t bytes_for(std::size_t n) { return sizeof(Header) + n * (sizeof(Entry) + sizeof(Sorted)); }

// A kept index: its rows and the numbers in its bytes, when the bytes hold
// a whole index of the size their header says, suitably aligned, and there
// is a row for each segment. Whatever else the attribute holds (a host's
// value, a copy from another process) is passed over and the index made
// again.
struct Kept {
    object rows;
    View view;
};
std::optional<Kept> kept_index(handle kept, std::optional<Buffer> &buffer) {
    if (!is_instance(kept, "tuple"_g) || py::len(kept) != 2) return std::nullopt;
    object rows = get_item(kept, py::int_(0)), bytes = get_item(kept, py::int_(1));
    if (!is_instance(rows, "tuple"_g) || !is_instance(bytes, "bytes"_g)) return std::nullopt;
    const Py_buffer &view = *buffer.emplace(bytes);
    const auto *data = static_cast<const unsigned char *>(view.buf);
    std::size_t length = static_cast<std::size_t>(view.len);
    if (length < sizeof(Header) || reinterpret_cast<std::uintptr_t>(data) % alignof(Sorted) != 0) return std::nullopt;
    Header header;
    std::memcpy(&header, data, sizeof(Header));
    std::size_t per_segment = sizeof(Entry) + sizeof(Sorted);
    if (header.count < 0 || static_cast<std::uint64_t>(header.count) > (length - sizeof(Header)) / per_segment ||
        bytes_for(static_cast<std::size_t>(header.count)) != length ||
        py::len(rows) != static_cast<std::size_t>(header.count))
        return std::nullopt;
    const unsigned char *entries = data + sizeof(Header);
    return Kept{rows, View{header, reinterpret_cast<const Entry *>(entries),
                           reinterpret_cast<const Sorted *>(entries + header.count * sizeof(Entry))}};
}

// A row: the segment's values, then the segment.
constexpr std::size_t ROW_SIZE = SEGMENT_VALUES + 1;

// A row's values; nothing unless the row is a tuple of them all and its
// segment.
std::optional<SegmentValues> values_of(handle row) {
    std::optional<ItemView> items = borrowed_items(row);
    if (!items || !is_instance(row, "tuple"_g) || items->size() != ROW_SIZE) return std::nullopt;
    SegmentValues values;
    for (std::size_t k = 0; k < SEGMENT_VALUES; ++k) values[k] = py::reinterpret_borrow<object>((*items)[k]);
    return values;
}

std::uintptr_t id_of(handle segment) { return reinterpret_cast<std::uintptr_t>(segment.ptr()); }

// Python's own test, NaN included: a segment is skipped only when the time
// is before its start or after its end.
bool active(double t, double start, double end) { return !(t < start) && !(t > end); }

// The active segments' positions in the timeline, in timeline order.
std::vector<std::size_t> search(const View &index, double t) {
    std::size_t n = static_cast<std::size_t>(index.header.count);
    std::vector<std::size_t> found;
    if (index.header.unordered || std::isnan(t)) {
        for (std::size_t i = 0; i < n; ++i)
            if (active(t, index.entries[i].start, index.entries[i].end)) found.push_back(i);
        return found;
    }
    const Sorted *first = index.sorted, *last = index.sorted + n;
    const Sorted *started = std::upper_bound(first, last, t, [](double v, const Sorted &s) { return v < s.start; });
    for (const Sorted *s = started; s != first;) {
        --s;
        if (s->reach < t) break;  // nothing earlier ends this late
        if (active(t, s->start, s->end) && s->index >= 0 && static_cast<std::size_t>(s->index) < n)
            found.push_back(static_cast<std::size_t>(s->index));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A new index for the timeline's segments; the leading ones take their
// numbers and rows from `old`, the others are read from their records.
struct Built {
    std::vector<Entry> entries;
    std::vector<Sorted> sorted;
    std::vector<object> rows;
    Header header;
    View view() const { return View{header, entries.data(), sorted.data()}; }
};

Built build(const std::vector<object> &segments, std::vector<Entry> old, handle old_rows) {
    Built index;
    std::size_t n = segments.size();
    index.entries = std::move(old);
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        object row = get_item(old_rows, py::int_(i));
        if (!values_of(row) || !get_item(row, py::int_(int{SEGMENT_VALUES})).is(segments[i])) {
            // not a row of ours: read from here on
            index.entries.resize(i);
            break;
        }
        index.rows.push_back(row);
    }
    for (std::size_t i = index.entries.size(); i < n; ++i) {
        SegmentValues values;
        for (std::size_t k = 0; k < SEGMENT_VALUES; ++k)
            values[k] = call_method(segments[i], "获取"_n, {key(SegmentValue(k))});
        double start = to_double(values[START_TIME]);
        double length = to_double(values[LENGTH]);
        index.entries.push_back({id_of(segments[i]), start, start + length});
        py::tuple row(ROW_SIZE);
        for (std::size_t k = 0; k < SEGMENT_VALUES; ++k) row[k] = values[k];
        row[SEGMENT_VALUES] = segments[i];
        index.rows.push_back(std::move(row));
    }
    bool unordered = std::any_of(index.entries.begin(), index.entries.end(),
                                 [](const Entry &e) { return std::isnan(e.start) || std::isnan(e.end); });
    index.header = {static_cast<std::int64_t>(n), unordered};
    std::vector<std::int64_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::int64_t>(i);
    if (!unordered)
        std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
            return index.entries[a].start < index.entries[b].start;
        });
    double reach = -INFINITY;
    for (std::int64_t i : order) {
        const Entry &e = index.entries[i];
        reach = std::max(reach, e.end);
        index.sorted.push_back({e.start, e.end, reach, i});
    }
    return index;
}

// (the rows, the numbers as bytes), as the sprite keeps an index
object kept_form(const Built &index) {
    std::size_t n = index.rows.size();
    unsigned char *data = nullptr;
    object bytes = new_bytes(bytes_for(n), data);
    std::memcpy(data, &index.header, sizeof(Header));
    std::memcpy(data + sizeof(Header), index.entries.data(), n * sizeof(Entry));
    std::memcpy(data + sizeof(Header) + n * sizeof(Entry), index.sorted.data(), n * sizeof(Sorted));
    py::tuple rows(n);
    for (std::size_t i = 0; i < n; ++i) rows[i] = index.rows[i];
    return tuple_of({rows, bytes});
}

}  // namespace

std::vector<SegmentValues> active_segments(handle self, handle timeline, double t) {
    std::vector<Entry> reusable;
    object old_rows;
    {
        std::optional<Buffer> buffer;
        std::optional<Kept> kept = kept_index(attr(self, "_时间索引"_n, py::none()), buffer);
        std::optional<ItemView> items = borrowed_items(timeline);
        if (kept && items) {
            // the same segments in the same order, compared without touching them
            const View &index = kept->view;
            std::size_t n = std::min<std::size_t>(index.header.count, items->size()), same = 0;
            while (same < n && index.entries[same].id == id_of((*items)[same])) ++same;
            if (same == items->size() && same == static_cast<std::size_t>(index.header.count)) {
                std::vector<SegmentValues> found;
                bool rows_fit = true;
                for (std::size_t i : search(index, t)) {
                    std::optional<SegmentValues> values = values_of(get_item(kept->rows, py::int_(i)));
                    if (!values) {  // a row that is no row: read everything again
                        rows_fit = false;
                        same = 0;
                        break;
                    }
                    found.push_back(std::move(*values));
                }
                if (rows_fit) return found;
            }
            reusable.assign(index.entries, index.entries + same);
            old_rows = kept->rows;
        }
    }
    std::vector<object> segments;
    for (handle segment : timeline) segments.push_back(py::reinterpret_borrow<object>(segment));
    if (reusable.size() > segments.size()) reusable.clear();
    Built index = build(segments, std::move(reusable), old_rows);
    set(self, "_时间索引"_n, kept_form(index));
    std::vector<SegmentValues> found;
    for (std::size_t i : search(index.view(), t)) found.push_back(*values_of(index.rows[i]));
    return found;
}

}  // namespace druv::animation::sprite
