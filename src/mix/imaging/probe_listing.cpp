// What ffprobe lists of a video, read and judged (see video_probe.hpp).
#include "mix/imaging/video_probe.hpp"
#include "mix/imaging/picture_bounds.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace druv::mix::video {

namespace {

constexpr long long LISTING_PIECE = 1 << 16;  // bytes of a listing read at a time

// Reads the whole text as a decimal number; empty text, trailing characters, a failed parse, zero
// or a negative give 0, so 0 stands for "unknown" everywhere below (e.g. "1920" gives 1920, "N/A"
// or "12x" give 0).
long long number(std::string_view text) {
    long long v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    return error == std::errc() && end == text.data() + text.size() && v > 0 ? v : 0;
}

}  // namespace

// Splits one compact ffprobe line, "section|key=value|...", into its fields. Fields without '='
// are skipped, and a repeated key keeps its last value. The views point into `line`, so they last
// only for this call.
void take_line(std::string_view line, Listing &listing) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view section = line.substr(0, line.find('|'));
    std::map<std::string_view, std::string_view> values;
    std::size_t at = section.size();
    // `at` indexes the '|' before the next field; starting at section.size() means a line with no
    // '|' has no fields.
    while (at < line.size()) {
        std::size_t next = line.find('|', at + 1);
        std::string_view field =
            line.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        std::size_t eq = field.find('=');
        if (eq != std::string_view::npos) values[field.substr(0, eq)] = field.substr(eq + 1);
        at = next == std::string_view::npos ? line.size() : next;
    }
    auto value = [&](std::string_view key) {
        auto found = values.find(key);
        return found == values.end() ? std::string_view() : found->second;
    };
    if (section == "format") {
        listing.all_streams = number(value("nb_streams"));
    } else if (section == "stream") {
        // A stream line without a readable index lands at 0, and a repeated index overwrites that
        // stream's packet count. Size pairs are gathered over all streams, each distinct pair
        // once.
        Stream &stream = listing.streams[number(value("index"))];
        stream.packets = number(value("nb_read_packets"));
        std::pair<long long, long long> size{number(value("width")), number(value("height"))};
        if (std::find(listing.sizes.begin(), listing.sizes.end(), size) == listing.sizes.end())
            listing.sizes.push_back(size);
    }
}

// The file is read LISTING_PIECE bytes at a time. Each newline-ended line goes to `line` without
// its newline, and a partial line is carried into the next piece. A last unended line is passed at
// the end, and the views last only for that call.
void each_line(handle file, const std::function<void(std::string_view)> &line) {
    std::string carried;
    while (true) {
        object piece = call_method(file, "read"_n, {py::int_(LISTING_PIECE)});
        std::string_view text = text_view(piece);
        if (text.empty()) break;
        carried.append(text);
        std::size_t begin = 0, end;
        while ((end = carried.find('\n', begin)) != std::string::npos) {
            line(std::string_view(carried).substr(begin, end - begin));
            begin = end + 1;
        }
        carried.erase(0, begin);
    }
    if (!carried.empty()) line(std::string_view(carried));
}

Probe judge(const Listing &listing) {
    Probe probe;
    if (listing.failed) {
        probe.why = listing.failed;
        return probe;
    }
    if (listing.all_streams > MOST_STREAMS) {
        probe.why =
            message("it holds {} streams, more than {}", {py::int_(listing.all_streams), py::int_(MOST_STREAMS)});
        return probe;
    }
    bool unknown = false;
    // Pairs with a zero side are only noted here, so a known size after them can still refuse the
    // video for its size.
    for (auto [w, h] : listing.sizes) {
        if (w == 0 || h == 0) {
            unknown = true;
            continue;
        }
        if (Refusal why = too_large_to_make(static_cast<double>(w), static_cast<double>(h))) {
            probe.size = tuple_of({py::int_(w), py::int_(h)});
            probe.why = why;
            return probe;
        }
    }
    // The frame count is read only when every listed size is known, and it comes from the first
    // entry of `streams`.
    if (listing.streams.empty()) probe.why = py::str("ffprobe found no video stream in it");
    else if (unknown) probe.why = py::str("ffprobe could not tell the size of a video stream's frames");
    else probe.frames = listing.streams.begin()->second.packets;
    return probe;
}

}  // namespace druv::mix::video
