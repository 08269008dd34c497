// What an import of a PSD will hold at its peak, estimated before any pixel
// is decoded, against the memory budget DRUV_MATERIAL_MAX_MEMORY (bytes,
// 2 GiB unless set). Nearly all of it is psd-tools' compositing of one
// layer at a time, in float32 arrays of the layer's box (the bands of
// material_import.cpp): the import holds the document besides, and nothing
// else that grows with its size. The estimate is made twice. From the first
// bytes of the file (the header and the layer records, which come before
// any channel data) it takes every layer to be composited the cheap way, so
// it never refuses what the import could do; once psd-tools has parsed the
// document (still nothing decoded) it knows which layers take the dearer
// way, and refuses the rest.
#include "mix/imaging/image_handler/members.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "mix/framework/settings.hpp"
#include "mix/imaging/pixel_limit.hpp"

namespace druv::mix::image_handler {
namespace {

constexpr double DEFAULT_BUDGET = 2.0 * 1024 * 1024 * 1024;

// Bytes per pixel of a layer's box, measured for an RGB document (peak RSS
// growth over the layer's pixels, with some room): in bands, psd-tools'
// float read of the whole layer (colour and coverage, 16 bytes a pixel,
// with its decoding buffers) and one band's compositing arrays; whole, the
// compositing arrays of the entire box (colour, coverage and alpha of the
// backdrop, the layer and the blend, and the 8-bit result).
// A layer with clipping layers composites them into its own arrays, each
// clipping layer adding its float read and blend.
constexpr double BANDED_COST = 44, WHOLE_COST = 120, CLIP_COST = 24;
// What psd-tools and its compositing pull in at the first layer (NumPy
// arrays' pools, the blend tables, modules loaded on demand).
constexpr double FIXED_COST = 80.0 * 1024 * 1024;

// A document's colour planes widen every float array: CMYK takes a quarter
// more than RGB. Grey, Lab and RGB are counted as RGB (coverage and alpha
// planes do not shrink with the colour).
double colour_factor(unsigned mode, unsigned channels) {
    unsigned planes = 3;
    if (mode == 4) planes = 4;                          // CMYK
    if (mode == 7) planes = std::max(channels, 3u);     // multichannel: one plane a channel
    return std::max(1.0, (planes + 1) / 4.0);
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
    for (const char *k : {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2", "FEid",
                          "FXid", "PxSD"})
        if (key == k) return true;
    return false;
}

const std::string_view BACKGROUND_UTF16("\x80\xcc\x66\x6f", 4);  // "背景", UTF-16BE

struct RecordBox {
    std::int64_t width = 0, height = 0;
    bool composited = true;  // not a group's record, not the background
};

// One layer record at the reader, within `end`; false when it is not laid
// out as a record (the estimate then waits for psd-tools).
bool read_record(Reader &r, bool large, RecordBox &box) {
    if (!r.has(18)) return false;
    std::int64_t top = r.s32(), left = r.s32(), bottom = r.s32(), right = r.s32();
    box.width = std::max<std::int64_t>(right - left, 0);
    box.height = std::max<std::int64_t>(bottom - top, 0);
    std::uint64_t channels = r.u(2);
    if (!r.has(channels * (large ? 10 : 6) + 16)) return false;
    r.skip(channels * (large ? 10 : 6));
    if (r.take(4) != "8BIM") return false;
    r.skip(8);  // blend mode, opacity, clipping, flags, filler
    std::uint64_t extra = r.u(4);
    if (!r.has(extra)) return false;
    const std::uint64_t end = r.at() + extra;
    for (int i = 0; i < 2 && r.at() + 4 <= end; ++i) r.skip(r.u(4));  // mask data, blending ranges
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
            if (kind >= 1 && kind <= 3) box.composited = false;  // a group's opening or closing record
        }
        r.seek(data + length);
    }
    r.seek(end);
    return true;
}

}  // namespace

double memory_budget() { return number_setting("DRUV_MATERIAL_MAX_MEMORY", DEFAULT_BUDGET, SettingUnit::bytes); }

double composite_cost(long long width, long long height, bool banded, long long clips, double factor) {
    const double per_pixel = (banded ? BANDED_COST : WHOLE_COST) + CLIP_COST * static_cast<double>(clips);
    return static_cast<double>(width) * static_cast<double>(height) * per_pixel * factor;
}

double document_cost(double document_bytes, double dearest_layer) {
    // the bytes and psd-tools' parse of them while it opens the document;
    // the parse alone afterwards, beside one layer at a time
    return FIXED_COST + 2 * document_bytes + dearest_layer;
}

bool over_memory_budget(double estimate, handle canvas_w, handle canvas_h, long long part_w, long long part_h) {
    double budget = memory_budget();
    if (estimate <= budget) return false;
    object why = call_method(
        py::str("PSD图像过大: 画布 {} × {}, 图层 {} × {}: an import takes about {} bytes of memory, more than "
                "DRUV_MATERIAL_MAX_MEMORY ({})"),
        "format"_n,
        {canvas_w, canvas_h, py::int_(part_w), py::int_(part_h), py::int_(static_cast<long long>(estimate)),
         py::int_(static_cast<long long>(budget))});
    print(why);
    return true;
}

Verdict judge_psd_head(std::string_view head, long long document_bytes) {
    Reader r(head);
    if (!r.has(26)) return Verdict::more;
    if (r.take(4) != "8BPS") return Verdict::fits;  // psd-tools says what it is
    const std::uint64_t version = r.u(2);
    if (version != 1 && version != 2) return Verdict::fits;
    const bool large = version == 2;
    r.skip(6);
    const unsigned channels = static_cast<unsigned>(r.u(2));
    const std::int64_t height = static_cast<std::int64_t>(r.u(4)), width = static_cast<std::int64_t>(r.u(4));
    r.skip(2);
    const unsigned mode = static_cast<unsigned>(r.u(2));
    py::int_ w(width), h(height);
    if (object why = too_many_pixels(w, h)) {
        print(op::add(py::str("PSD图像过大: 画布 "), why));
        return Verdict::refused;
    }
    const double factor = colour_factor(mode, channels);

    // The dearest layer, every one taken to be composited in bands; the
    // estimate holds without one until the records are in.
    RecordBox dearest;
    double cost = 0;
    auto judge = [&] {
        return over_memory_budget(document_cost(static_cast<double>(document_bytes), cost), w, h, dearest.width,
                                  dearest.height)
                   ? Verdict::refused
                   : Verdict::fits;
    };
    for (int section = 0; section < 2; ++section) {  // colour mode data, image resources
        if (!r.has(4)) return Verdict::more;
        std::uint64_t length = r.u(4);
        if (!r.has(length)) return Verdict::more;
        r.skip(length);
    }
    const int width_of_length = large ? 8 : 4;
    if (!r.has(2 * width_of_length + 2)) return Verdict::more;
    if (r.u(width_of_length) == 0) return judge();  // no layers
    if (r.u(width_of_length) == 0) return judge();  // layers in a tagged block further on: psd-tools' turn
    const std::int64_t count = std::llabs(static_cast<std::int16_t>(r.u(2)));
    for (std::int64_t i = 0; i < count; ++i) {
        RecordBox box;
        const std::uint64_t at = r.at();
        if (!read_record(r, large, box)) {
            // cut short by the bytes that have come so far, or no record at all
            r.seek(at);
            return static_cast<long long>(head.size()) < document_bytes ? Verdict::more : judge();
        }
        if (!box.composited) continue;
        // a layer without pixels is composited over the whole canvas
        const bool empty = box.width == 0 || box.height == 0;
        const double c = composite_cost(empty ? width : box.width, empty ? height : box.height, true, 0, factor);
        if (c > cost) {
            cost = c;
            dearest = empty ? RecordBox{width, height} : box;
        }
    }
    return judge();
}

double layer_cost_factor(handle psd) {
    return colour_factor(static_cast<unsigned>(to_int(attr(attr(psd, "color_mode"_n), "value"_n))),
                         static_cast<unsigned>(to_int(attr(psd, "channels"_n))));
}

}  // namespace druv::mix::image_handler
