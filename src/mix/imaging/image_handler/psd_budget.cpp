// What an import of a PSD will hold at its peak, estimated before any pixel
// is decoded, against the memory budget DRUV_MATERIAL_MAX_MEMORY (bytes,
// 2 GiB unless set). Most of it is psd-tools' compositing of one layer at a
// time, in float32 arrays of the layer's box (the bands of
// material_import.cpp) or, for a layer without pixels, of the canvas; beside
// it the import holds the document, what the layers composited before left
// in the heap, the preview being drawn and the pictures that wait in memory,
// and at its end the layer cache being merged. The estimate is made twice.
// From the first bytes of the file (the header and the layer records, which
// come before any channel data) it takes every layer to be composited the
// cheapest way, so it never refuses what the import could do; once
// psd-tools has parsed the document (still nothing decoded) it knows how
// each layer is composited, and refuses the rest.
//
// The rates are bytes per pixel, measured as the growth of the peak resident
// memory of an import (with some room), for an RGB document. A layer's
// compressed channels are part of the document's bytes, which the estimate
// counts beside its compositing: a layer of noise costs that much more than
// a layer of one colour (which compresses to almost nothing), and its
// compositing the same.
#include "mix/imaging/image_handler/members.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "mix/settings.hpp"
#include "mix/imaging/pixel_limit.hpp"

namespace druv::mix::image_handler {
namespace {

constexpr double DEFAULT_BUDGET = 2.0 * 1024 * 1024 * 1024;
// psd-tools walks a group's members by recursion, several Python frames a
// level (a group's box, its visibility): at the default recursion limit a
// document nested about 90 deep ends in RecursionError. Documents that
// artists make nest a few levels.
constexpr long long MAX_GROUP_DEPTH = 64;

// Compositing one layer's box. In bands, the peak is psd-tools' float read
// of the whole layer, made again for each band: the decoded channels, the
// colour planes converted to float32 and scaled (two arrays of 12 bytes a
// pixel for a moment), beside the picture the bands are pasted into and
// what the heap kept of the band before (below); a band's compositing
// arrays come once that read is gone. Whole, the compositing arrays of the
// entire box (colour, coverage and alpha of the backdrop, the layer and the
// blend, and the 8-bit result). A layer with clipping layers composites
// them into its own arrays, each clipping layer adding its float read and
// blend.
constexpr double BANDED_COST = 35, WHOLE_COST = 120, CLIP_COST = 24;
// The C heap (glibc's malloc) serves arrays of up to 32 MiB from its own
// pool once it has given one that large back, and keeps the pool: a band's
// arrays of a layer of up to 8 Mpx (a float plane of 32 MiB) stay beside
// the next band's float read. Larger arrays are mapped and given back.
constexpr double HEAP_KEPT_COST = 8, HEAP_KEPT_PIXELS = 1 << 23;
// A layer's decoded channels (colour and coverage) widen with each byte a
// stored sample has past the first: 16-bit documents.
constexpr double SAMPLE_COST = 6;
// A raster mask is read over its own box, which may be far larger than the
// layer's: decoded, converted to float32 and scaled, about 9 bytes a pixel
// for a moment; beside the layer's compositing its float plane and paste.
constexpr double MASK_READ_COST = 10, MASK_COST = 4;
// A layer without pixels is composited over the canvas: an empty layer or
// an adjustment that works from a table or pixel by pixel costs the arrays
// of the backdrop and the result; hue/saturation (its colour ranges through
// HSL and HSV) and whatever else is drawn over the canvas cost more.
constexpr double EMPTY_COST = 50, ADJUSTMENT_COST = 90, DRAWN_COST = 200;
// What a layer's compositing leaves while the next composites: its picture
// (4 bytes a pixel) and its preview copy on the way, and arrays the C heap
// keeps rather than gives back. A layer composited in bands leaves less:
// its arrays were a band's, and its float read goes as a whole.
constexpr double LEFT_COST = 24, LEFT_BANDED_COST = 10;
// The preview canvas, the copy being laid on it and Pillow's two crops of
// that place, the content cut out at the end: RGBA each.
constexpr double PREVIEW_COST = 5 * 4;
// One layer picture read back from its temporary file and pickled into the
// cache.
constexpr double WRITE_COST = 8;
// What psd-tools and its compositing pull in at the first layer (NumPy
// arrays' pools, the blend tables, modules loaded on demand).
constexpr double FIXED_COST = 80.0 * 1024 * 1024;

// A document's colour planes widen every float array: CMYK takes a quarter
// more than RGB. Lab is counted as RGB. Grey composites one colour plane
// beside coverage and alpha planes that do not shrink with the colour: its
// imports measure 0.61 to 0.65 of RGB's at every sample depth. Samples of
// 16 and 32 bits are decoded as they are stored; a 1-bit sample is counted
// as a byte.
constexpr double GREY_FACTOR = 0.7;

void set_planes(ImportCosts &costs, unsigned mode, unsigned channels, unsigned depth) {
    unsigned planes = 3;
    if (mode == 4) planes = 4;                       // CMYK
    if (mode == 7) planes = std::max(channels, 3u);  // multichannel: one plane a channel
    costs.factor = mode == 1 ? GREY_FACTOR : std::max(1.0, (planes + 1) / 4.0);
    costs.sample_bytes = depth == 16 || depth == 32 ? static_cast<int>(depth / 8) : 1;
}

double pixels(long long width, long long height) { return static_cast<double>(width) * static_cast<double>(height); }

// Bytes a pixel of the box.
double rate(const ImportCosts &costs, const Composite &c) {
    double own = DRAWN_COST;
    bool read = false;  // the layer's own pixels are decoded
    switch (c.way) {
        case Way::banded: own = BANDED_COST, read = true; break;
        case Way::whole: own = WHOLE_COST, read = true; break;
        case Way::empty: own = EMPTY_COST; break;
        case Way::adjustment: own = ADJUSTMENT_COST; break;
        case Way::drawn: break;
    }
    if (read) own += SAMPLE_COST * (costs.sample_bytes - 1);
    return (own + CLIP_COST * static_cast<double>(c.clips)) * costs.factor;
}

// What a compositing holds at its peak.
double held(const ImportCosts &costs, const Composite &c) {
    const double p = pixels(c.width, c.height);
    const double kept = c.way == Way::banded ? HEAP_KEPT_COST * std::min(p, HEAP_KEPT_PIXELS) : 0;
    return std::max(rate(costs, c) * p + kept + MASK_COST * c.mask_pixels, MASK_READ_COST * c.mask_pixels);
}

// What a compositing leaves for the next.
double left_behind(const Composite &c) {
    return (c.way == Way::banded ? LEFT_BANDED_COST : LEFT_COST) * pixels(c.width, c.height);
}

double box_pixels(std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right) {
    return pixels(std::max<std::int64_t>(right - left, 0), std::max<std::int64_t>(bottom - top, 0));
}

// -- the first bytes of the file ---------------------------------------------------------

class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    bool has(std::uint64_t n) const { return at_ <= b_.size() && n <= b_.size() - at_; }
    std::uint64_t u(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b_[at_ + i]);
        at_ += bytes;
        return v;
    }
    std::int64_t s32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(u(4))); }
    std::string_view take(std::uint64_t n) {
        std::string_view v = b_.substr(at_, n);
        at_ += n;
        return v;
    }
    void skip(std::uint64_t n) { at_ += n; }
    std::uint64_t at() const { return at_; }
    void seek(std::uint64_t to) { at_ = to; }

private:
    std::string_view b_;
    std::uint64_t at_ = 0;
};

// Tagged blocks whose length is 8 bytes in a large document (PSB).
bool long_block(std::string_view key) {
    for (const char *k :
         {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"})
        if (key == k) return true;
    return false;
}

const std::string_view BACKGROUND_UTF16("\x80\xcc\x66\x6f", 4);  // "背景", UTF-16BE

struct RecordBox {
    std::int64_t width = 0, height = 0;
    bool composited = true;     // not a group's record, not the background
    std::uint64_t section = 0;  // 1 or 2: the record opens a group (above its layers); 3: closes it (below them)
    double mask_pixels = 0;     // the smaller of its mask boxes: psd-tools reads one of them
};

// The raster mask's boxes in a record's mask data of `length` bytes at the
// reader: the user mask's, and the real mask's where the layer stores that
// channel (psd-tools reads it after the flags, as here).
double read_mask_pixels(Reader &r, std::uint64_t length, bool real_channel) {
    if (length < 16) return 0;
    const std::uint64_t at = r.at();
    std::int64_t top = r.s32(), left = r.s32(), bottom = r.s32(), right = r.s32();
    double found = box_pixels(top, left, bottom, right);
    if (real_channel && length >= 36) {
        r.seek(at + 20);  // past the default colour and flags, the real mask's own two
        top = r.s32(), left = r.s32(), bottom = r.s32(), right = r.s32();
        found = std::min(found, box_pixels(top, left, bottom, right));
    }
    return found;
}

// One layer record at the reader, within `end`; false when it is not laid
// out as a record (the estimate then waits for psd-tools).
bool read_record(Reader &r, bool large, RecordBox &box) {
    if (!r.has(18)) return false;
    std::int64_t top = r.s32(), left = r.s32(), bottom = r.s32(), right = r.s32();
    box.width = std::max<std::int64_t>(right - left, 0);
    box.height = std::max<std::int64_t>(bottom - top, 0);
    std::uint64_t channels = r.u(2);
    if (!r.has(channels * (large ? 10 : 6) + 16)) return false;
    bool real_mask = false;
    for (std::uint64_t i = 0; i < channels; ++i) {
        real_mask = real_mask || static_cast<std::int16_t>(r.u(2)) == -3;
        r.skip(large ? 8 : 4);
    }
    if (r.take(4) != "8BIM") return false;
    r.skip(8);  // blend mode, opacity, clipping, flags, filler
    std::uint64_t extra = r.u(4);
    if (!r.has(extra)) return false;
    const std::uint64_t end = r.at() + extra;
    if (r.at() + 4 <= end) {  // mask data
        const std::uint64_t length = r.u(4), data = r.at();
        if (length <= end - data) box.mask_pixels = read_mask_pixels(r, length, real_mask);
        r.seek(data + length);
    }
    if (r.at() + 4 <= end) r.skip(r.u(4));  // blending ranges
    if (r.at() >= end) {
        r.seek(end);
        return true;
    }
    std::uint64_t name = r.u(1);
    r.skip((name + 1 + 3) / 4 * 4 - 1);
    while (r.at() + 12 <= end) {
        std::string_view signature = r.take(4), key = r.take(4);
        if (signature != "8BIM" && signature != "8B64") break;
        const int width = large && long_block(key) ? 8 : 4;
        if (r.at() + width > end) break;
        std::uint64_t length = r.u(width), data = r.at();
        if (length > end - data) break;
        if (key == "luni" && length >= 4) {
            std::uint64_t chars = r.u(4);
            if (chars * 2 <= length - 4 && r.take(chars * 2) == BACKGROUND_UTF16) box.composited = false;
        } else if ((key == "lsct" || key == "lsdk") && length >= 4) {
            std::uint64_t kind = r.u(4);
            if (kind >= 1 && kind <= 3) box.composited = false, box.section = kind;  // a group's opening or closing
        }
        r.seek(data + length);
    }
    r.seek(end);
    return true;
}

}  // namespace

double memory_budget() { return number_setting("DRUV_MATERIAL_MAX_MEMORY", DEFAULT_BUDGET, SettingUnit::bytes); }

Estimate estimate_import(const ImportCosts &costs) {
    // The most that two compositings leave, so that each is priced beside
    // the most any other leaves (a layer composited twice leaves its own);
    // and the largest picture composited.
    double first = 0, most = 0, next = 0, waiting = costs.waiting;
    std::size_t most_at = costs.composites.size();
    for (std::size_t i = 0; i < costs.composites.size(); ++i) {
        const Composite &c = costs.composites[i];
        first = std::max(first, pixels(c.width, c.height));
        const double left = left_behind(c);
        if (left > most) next = most, most = left, most_at = i;
        else if (left > next) next = left;
    }
    Estimate e{0, 0, 0};
    double dearest = 0;
    for (std::size_t i = 0; i < costs.composites.size(); ++i) {
        const Composite &c = costs.composites[i];
        const double cost = held(costs, c) + (i == most_at ? next : most);
        if (cost > dearest) dearest = cost, e.part_width = c.width, e.part_height = c.height;
    }
    const double bytes = costs.document_bytes;
    const double kept_bytes = costs.bytes_kept ? bytes : 0;  // the caller's stream, besides the parse
    const double preview = PREVIEW_COST * pixels(costs.preview_width, costs.preview_height);
    // psd-tools opening the document from its bytes; compositing beside the
    // parse; merging the cache once the document is gone
    const double opening = 2 * bytes;
    const double compositing = bytes + kept_bytes + dearest + preview + waiting;
    const double merging = kept_bytes + costs.cache_file + WRITE_COST * first + preview + waiting;
    e.bytes = FIXED_COST + std::max({opening, compositing, merging});
    return e;
}

bool over_memory_budget(const Estimate &estimate, handle canvas_w, handle canvas_h) {
    double budget = memory_budget();
    if (estimate.bytes <= budget) return false;
    // the bytes said rounded up: a budget of what the line says lets it through
    print(
        message("PSD图像过大: 画布 {} × {}, 图层 {} × {}: an import takes about {} bytes of memory, more than "
                "DRUV_MATERIAL_MAX_MEMORY ({})",
                {canvas_w, canvas_h, estimate.part_width, estimate.part_height,
                 call("int"_g, {py::float_(std::ceil(estimate.bytes))}), call("int"_g, {py::float_(budget)})}));
    return true;
}

Way pixelless_way(handle layer) {
    const std::string kind = to_string(op::str(attr(layer, "kind"_n)));
    if (kind == "pixel") return Way::empty;
    // hue/saturation that colourizes sets the hue and saturation outright
    if (kind == "huesaturation")
        return truthy(attr(layer, "enable_colorization"_n, py::bool_(false))) ? Way::adjustment : Way::drawn;
    for (const char *cheap : {"invert", "posterize", "threshold", "curves", "levels", "exposure", "brightnesscontrast"})
        if (kind == cheap) return Way::adjustment;
    return Way::drawn;
}

namespace {

Verdict damaged(MessageTemplate<1> text, handle value) {
    print(py::str("PSD文件损坏: ") + message(text, {value}));
    return Verdict::refused;
}

}  // namespace

// Every answer but `more` comes from the bytes that have come: a member is
// read on only while its head leaves the question open, and no further than
// its sections say, so nothing is inflated that the head already refuses.
Verdict judge_psd_head(std::string_view head, long long document_bytes) {
    Reader r(head);
    if (!r.has(4)) return Verdict::more;
    if (std::string_view signature = r.take(4); signature != "8BPS")
        return damaged("not a PSD: it begins with {!r}, not b'8BPS'", py::bytes(signature.data(), signature.size()));
    if (!r.has(26)) return Verdict::more;
    const std::uint64_t version = r.u(2);
    if (version != 1 && version != 2) return damaged("not a PSD: version {}, not 1 or 2", py::int_(version));
    const bool large = version == 2;
    r.skip(6);
    const unsigned channels = static_cast<unsigned>(r.u(2));
    const std::int64_t height = static_cast<std::int64_t>(r.u(4)), width = static_cast<std::int64_t>(r.u(4));
    const unsigned depth = static_cast<unsigned>(r.u(2));
    const unsigned mode = static_cast<unsigned>(r.u(2));
    py::int_ w(width), h(height);
    if (Refusal why = too_many_pixels(w, h)) {
        print(message("PSD图像过大: 画布 {}", {why.text()}));
        return Verdict::refused;
    }
    // Every layer taken to be composited the cheapest way; the estimate
    // holds without one until the records are in.
    ImportCosts costs;
    costs.document_bytes = static_cast<double>(document_bytes);
    set_planes(costs, mode, channels, depth);
    const PreviewFrame frame = preview_frame(width, height);
    costs.preview_width = frame.width, costs.preview_height = frame.height;
    auto judge = [&] { return over_memory_budget(estimate_import(costs), w, h) ? Verdict::refused : Verdict::fits; };
    for (int section = 0; section < 2; ++section) {  // colour mode data, image resources
        if (!r.has(4)) return Verdict::more;
        std::uint64_t length = r.u(4);
        const std::uint64_t end = static_cast<std::uint64_t>(std::max<long long>(document_bytes, 0));
        if (length > (end > r.at() ? end - r.at() : 0))
            return damaged("a section of {} bytes reaches past the end of the document", py::int_(length));
        // What the document's bytes cost alone is known: one the budget
        // cannot open is not read on to its layers.
        if (!r.has(length)) return judge() == Verdict::refused ? Verdict::refused : Verdict::more;
        r.skip(length);
    }
    const int width_of_length = large ? 8 : 4;
    if (!r.has(2 * width_of_length + 2)) return Verdict::more;
    if (r.u(width_of_length) == 0) return judge();  // no layers
    if (r.u(width_of_length) == 0) return judge();  // layers in a tagged block further on: psd-tools' turn
    const std::int64_t count = std::llabs(static_cast<std::int16_t>(r.u(2)));
    long long open_groups = 0;  // at this record, counted from the bottom up
    for (std::int64_t i = 0; i < count; ++i) {
        RecordBox box;
        const std::uint64_t at = r.at();
        if (!read_record(r, large, box)) {
            // cut short by the bytes that have come so far, or no record at all
            r.seek(at);
            return static_cast<long long>(head.size()) < document_bytes ? Verdict::more : judge();
        }
        if (box.section == 3 && ++open_groups > MAX_GROUP_DEPTH) {
            print(message("PSD图层嵌套过深: its groups nest more than {} deep", {py::int_(MAX_GROUP_DEPTH)}));
            return Verdict::refused;
        }
        if (box.section == 1 || box.section == 2) open_groups = std::max(open_groups - 1, 0LL);
        if (!box.composited) continue;
        // a layer without pixels is composited over the whole canvas
        if (box.width == 0 || box.height == 0)
            costs.composites.push_back({width, height, Way::empty, 0, box.mask_pixels});
        else costs.composites.push_back({box.width, box.height, Way::banded, 0, box.mask_pixels});
    }
    return judge();
}

void document_planes(handle psd, ImportCosts &costs) {
    set_planes(costs, static_cast<unsigned>(to_int(attr(attr(psd, "color_mode"_n), "value"_n))),
               static_cast<unsigned>(to_int(attr(psd, "channels"_n))),
               static_cast<unsigned>(to_int(attr(psd, "depth"_n))));
}

double mask_pixels(handle layer) {
    if (!truthy(call_method(layer, "has_mask"_n))) return 0;
    object mask = attr(layer, "mask"_n);
    if (mask.is_none()) return 0;
    auto e = unpack<4>(attr(mask, "bbox"_n));
    return box_pixels(to_int(e[1]), to_int(e[0]), to_int(e[3]), to_int(e[2]));
}

}  // namespace druv::mix::image_handler
