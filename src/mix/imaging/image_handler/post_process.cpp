// ImageHandler.post_process_image: of figures standing side by side,
// separated by fully transparent columns, keep the last one.
#include "mix/imaging/image_handler/members.hpp"

#include <string_view>
#include <vector>

namespace druv::mix::image_handler {
namespace {

constexpr unsigned char OPAQUE = 30;  // the least alpha that makes a column opaque

// Left edges of the runs of opaque columns, left to right. Runs without the
// GIL: it touches only the alpha bytes.
std::vector<long long> run_starts(std::string_view alpha, long long width, long long height) {
    std::vector<long long> starts;
    without_gil([&] {
        std::vector<char> opaque(static_cast<std::size_t>(width), 0);
        for (long long y = 0; y < height; ++y) {
            const auto *row = reinterpret_cast<const unsigned char *>(alpha.data()) + y * width;
            for (long long x = 0; x < width; ++x)
                if (row[x] >= OPAQUE) opaque[static_cast<std::size_t>(x)] = 1;
        }
        for (long long x = 0; x < width; ++x)
            if (opaque[static_cast<std::size_t>(x)] && (x == 0 || !opaque[static_cast<std::size_t>(x - 1)]))
                starts.push_back(x);
    });
    return starts;
}

}  // namespace

// The image from the last run's left edge to the right end; the image itself
// (RGBA) when there are fewer than two runs. Never raises: a failure is
// reported and the image is returned as far as it got.
object post_process_image(handle self, handle image) {
    object current = borrow(image);
    try {
        if (!(attr(current, "mode"_n) == py::str("RGBA")))
            current = call_method(current, "convert"_n, {py::str("RGBA")});
        object width = attr(current, "width"_n), height = attr(current, "height"_n);
        object alpha = call_method(call_method(current, "getchannel"_n, {py::str("A")}), "tobytes"_n);
        std::string_view bytes = text_view(alpha);
        const auto w = to_int(width), h = to_int(height);
        if (w < 0 || h < 0 ||
            (w > 0 && static_cast<unsigned long long>(h) != bytes.size() / static_cast<unsigned long long>(w)) ||
            (w > 0 && bytes.size() % static_cast<unsigned long long>(w) != 0))
            raise("ValueError"_g, message("alpha plane of {} bytes for a {}x{} image", {bytes.size(), w, h}));
        std::vector<long long> starts = run_starts(bytes, w, w > 0 ? h : 0);
        if (starts.size() < 2) return current;
        object left = py::int_(starts.back());
        object cropped = call_method(current, "crop"_n, {tuple_of({left, py::int_(0), width, height})});
        print(message("  - 裁切右侧透明区域: {}px", {left}));
        return cropped;
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        report("后处理失败: ", e.value());
        return current;
    }
}

}  // namespace druv::mix::image_handler
