#include "mix/imaging/pixel_limit.hpp"
#include "mix/imaging/media_tools.hpp"
#include "mix/imaging/picture_bounds.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace druv::mix {

Refusal too_many_pixels(handle width, handle height) {
    object limit = attr("Image"_g, "MAX_IMAGE_PIXELS"_n);
    if (limit.is_none()) return {};
    object pixels = width * height;
    if (!(limit < pixels)) return {};
    return message("{} × {} = {} pixels, more than Image.MAX_IMAGE_PIXELS ({})", {width, height, pixels, limit});
}

namespace {

// -- sizes a container declares beyond its first picture ---------------------------
//
// Pillow sizes a picture from its header and decodes nothing more to open it,
// except where a container holds pictures of their own sizes: an ICO's
// entry is decoded inside Image.open (and may be a PNG of any size, whatever
// the directory says), and a GIF's later frames are sized only when playback
// seeks to them (a frame larger than the screen grows the picture). Both are
// read here from their headers, before Pillow opens the file.

// A file read forward in pieces, through its Python file object.
class Bytes {
public:
    explicit Bytes(handle file) : file_(file) {}

    // The next byte, or -1 at the end.
    int next() {
        if (at_ == piece_.size() && !fill()) return -1;
        return static_cast<unsigned char>(piece_[at_++]);
    }
    // `n` bytes, or fewer at the end.
    std::string take(std::size_t n) {
        std::string out;
        while (out.size() < n) {
            if (at_ == piece_.size() && !fill()) break;
            std::size_t k = std::min(n - out.size(), piece_.size() - at_);
            out.append(piece_, at_, k);
            at_ += k;
        }
        return out;
    }
    // false at the end
    bool skip(std::size_t n) {
        while (n > 0) {
            if (at_ == piece_.size() && !fill()) return false;
            std::size_t k = std::min(n, piece_.size() - at_);
            at_ += k;
            n -= k;
        }
        return true;
    }
    void seek(long long offset) {
        call_method(file_, "seek"_n, {py::int_(offset)});
        piece_.clear();
        at_ = 0;
    }

private:
    bool fill() {
        object data = call_method(file_, "read"_n, {py::int_(1 << 16)});
        if (!is_instance(data, "bytes"_g)) return false;
        piece_.assign(text_view(data));
        at_ = 0;
        return !piece_.empty();
    }
    handle file_;
    std::string piece_;
    std::size_t at_ = 0;
};

unsigned little(const std::string &b, std::size_t at, int n) {
    unsigned v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

unsigned big(const std::string &b, std::size_t at) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

Refusal refused_size(const char *what, long long width, long long height) {
    Refusal why = too_many_pixels(py::int_(width), py::int_(height));
    if (!why) why = too_large_to_make(static_cast<double>(width), static_cast<double>(height));
    if (!why) return why;
    return message("{}: {}", {py::str(what), why.text()});
}

// Every entry's own header: a PNG's IHDR or a bitmap's info header, whose
// height counts the mask too.
Refusal ico_refused(Bytes &file, const std::string &head) {
    unsigned count = little(head, 4, 2);
    std::vector<unsigned> offsets;
    for (unsigned i = 0; i < count; ++i) {
        std::string entry = file.take(16);
        if (entry.size() < 16) return {};  // Pillow refuses it
        offsets.push_back(little(entry, 12, 4));
    }
    for (unsigned offset : offsets) {
        file.seek(offset);
        std::string header = file.take(24);
        long long w = 0, h = 0;
        if (header.size() == 24 && header.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
            w = big(header, 16);
            h = big(header, 20);
        } else if (header.size() >= 12 && little(header, 0, 4) == 12) {
            w = little(header, 4, 2);
            h = little(header, 6, 2) / 2;
        } else if (header.size() >= 12) {
            w = std::llabs(static_cast<int>(little(header, 4, 4)));
            h = std::llabs(static_cast<int>(little(header, 8, 4))) / 2;
        }
        if (Refusal why = refused_size("an icon entry", w, h)) return why;
    }
    return {};
}

bool skip_blocks(Bytes &file) {
    for (int n = file.next(); n > 0; n = file.next())
        if (!file.skip(static_cast<std::size_t>(n))) return false;
    return true;
}

// The picture Pillow shows grows with every frame that reaches past it.
Refusal gif_refused(Bytes &file, const std::string &head) {
    long long width = little(head, 6, 2), height = little(head, 8, 2);
    int flags = static_cast<unsigned char>(head[10]);
    if (flags & 0x80) file.skip(3u << ((flags & 7) + 1));
    for (int frame = 0;;) {
        int block = file.next();
        if (block == 0x21) {
            if (file.next() < 0 || !skip_blocks(file)) return {};
        } else if (block == 0x2c) {
            std::string d = file.take(9);
            if (d.size() < 9) return {};
            width = std::max<long long>(width, little(d, 0, 2) + little(d, 4, 2));
            height = std::max<long long>(height, little(d, 2, 2) + little(d, 6, 2));
            if (Refusal why = refused_size(frame == 0 ? "its first frame" : "a later frame", width, height)) return why;
            int local = static_cast<unsigned char>(d[8]);
            if (local & 0x80) file.skip(3u << ((local & 7) + 1));
            if (file.next() < 0 || !skip_blocks(file)) return {};
            ++frame;
        } else {
            return {};  // the trailer, the end, or what Pillow stops at too
        }
    }
}

// Why a picture its container holds may not be decoded, or no refusal.
Refusal declared_sizes_refused(handle image_path) {
    // only a name is opened here (open() takes an int for a descriptor, and
    // would close it); a file object is read where it is
    bool own = is_instance(image_path, "str"_g) || is_instance(image_path, "bytes"_g) ||
               is_instance(image_path, attr("os"_g, "PathLike"_n));
    if (!own && !has_attr(image_path, "read"_n)) return {};  // Pillow's error says what it takes
    object file =
        own ? call(attr(import_module("builtins"), "open"_n), {image_path, py::str("rb")}) : borrow(image_path);
    object at = own ? object() : call_method(file, "tell"_n);
    Refusal why;
    try {
        Bytes bytes(file);
        bytes.seek(0);  // where Pillow reads a file object from too
        std::string head = bytes.take(13);
        if (head.size() >= 6 && head.compare(0, 4, std::string("\0\0\1\0", 4)) == 0) {
            bytes.seek(6);
            why = ico_refused(bytes, head);
        } else if (head.size() == 13 && (head.compare(0, 6, "GIF87a") == 0 || head.compare(0, 6, "GIF89a") == 0)) {
            why = gif_refused(bytes, head);
        }
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        if (own) call_method(file, "close"_n);
        else call_method(file, "seek"_n, {at});
        throw;
    }
    if (own) call_method(file, "close"_n);
    else call_method(file, "seek"_n, {at});
    return why;
}

// -- the picture as it is shown ---------------------------------------------------------

// EXIF orientation: how the stored picture is turned to be seen upright. A
// PNG keeps it (if at all) in a chunk Pillow reads only by decoding the
// picture, so only what the header gave counts, for sizing and decoding alike.
int orientation(handle image) {
    if (attr(image, "format"_n) == py::str("PNG") && !contains(attr(image, "info"_n), py::str("exif"))) return 1;
    object value = call_method(call_method(image, "getexif"_n), "get"_n, {py::int_(0x0112), py::int_(1)});
    std::optional<long long> v = int_value(value);
    return v && *v >= 1 && *v <= 8 ? static_cast<int>(*v) : 1;
}

bool turns_sideways(int orientation) { return orientation >= 5; }

}  // namespace

object with_picture(handle image_path, const std::function<object(handle image, int orientation)> &body) {
    if (object why = not_regular_file(image_path)) raise("ValueError"_g, why);
    if (Refusal why = declared_sizes_refused(image_path)) raise("ValueError"_g, why.text());
    object at = has_attr(image_path, "read"_n) ? call_method(image_path, "tell"_n) : object();
    // Every reader Pillow has, in its one order: with only the reader its
    // name suggests loaded, Pillow reads a file by its name (a cursor named
    // *.tga as a TGA), and by its content once others are.
    call(attr("Image"_g, "init"_n));
    object result = with(call(attr("Image"_g, "open"_n), {image_path}), [&](handle image) {
        auto [width, height] = unpack<2>(attr(image, "size"_n));
        if (Refusal why = too_many_pixels(width, height)) raise("ValueError"_g, why.text());
        return body(image, orientation(image));
    });
    if (at) call_method(image_path, "seek"_n, {at});
    return result;
}

object upright(handle image, int orientation) {
    static const char *const turns[] = {nullptr,     nullptr,      "FLIP_LEFT_RIGHT", "ROTATE_180", "FLIP_TOP_BOTTOM",
                                        "TRANSPOSE", "ROTATE_270", "TRANSVERSE",      "ROTATE_90"};
    if (orientation < 2 || orientation > 8) return borrow(image);
    object method = attr(attr("Image"_g, "Transpose"_n), py::str(turns[orientation]));
    return call_method(image, "transpose"_n, {method});
}

// Pillow reads no pixel to give the size. More pixels than
// Image.MAX_IMAGE_PIXELS raise ValueError (Pillow itself refuses twice that
// many). A file object is left where it was.
object picture_size(handle image_path) {
    return with_picture(image_path, [](handle image, int turn) -> object {
        auto [width, height] = unpack<2>(attr(image, "size"_n));
        return turns_sideways(turn) ? tuple_of({height, width}) : tuple_of({width, height});
    });
}

namespace {

bool names_a_picture(handle path) {
    return has_attr(path, "read"_n) || is_instance(path, "str"_g) || is_instance(path, "bytes"_g) ||
           is_instance(path, attr("os"_g, "PathLike"_n));
}

// What the door refuses and what Pillow cannot read are the loader's error,
// pygame.error naming the file and why; an error of the file system's (it
// carries an errno: missing, not readable) is raised as it is, and so are
// errors that are not the picture's (memory, recursion).
[[noreturn]] void not_loaded(handle path, py::error_already_set &e) {
    if (!is_exception(e) || is_recursion(e) || is_out_of_memory(e)) throw;
    if (is_instance(e.value(), "OSError"_g) && !attr(e.value(), "errno"_n).is_none()) throw;
    raise(attr("pygame"_g, "error"_n), message("picture {!r} not loaded: {}", {path, e.value()}));
}

}  // namespace

object loadable_size(handle path) {
    if (!names_a_picture(path)) return py::none();  // no picture at all: the loader's error says what it takes
    try {
        return picture_size(path);
    } catch (py::error_already_set &e) {
        if (is_exception(e) && is_instance(e.value(), "OSError"_g) && !attr(e.value(), "errno"_n).is_none())
            return py::none();
        not_loaded(path, e);
    }
}

namespace {

// The decoded picture, upright, in the mode pygame takes it: RGBA where it
// has any transparency, else RGB. A 16-bit grey keeps its upper byte, as a
// viewer shows it (Pillow's own conversion would clip it white).
object shown_picture(handle image, int turn) {
    object picture = upright(image, turn);
    std::string mode = to_string(attr(picture, "mode"_n));
    if (mode.rfind("I;16", 0) == 0) {
        object numpy = "numpy"_g;
        object samples = call(attr(numpy, "asarray"_n), {picture}, {{"dtype"_n, attr(numpy, "uint16"_n)}});
        object upper = call_method(floordiv(samples, py::int_(256)), "astype"_n, {attr(numpy, "uint8"_n)});
        picture = call(attr("Image"_g, "fromarray"_n), {upper});
        mode = "L";
    }
    bool alpha = mode == "RGBA" || mode == "LA" || mode == "PA" || mode == "RGBa" || mode == "La" ||
                 contains(attr(picture, "info"_n), py::str("transparency"));
    py::str target(alpha ? "RGBA" : "RGB");
    if (!(attr(picture, "mode"_n) == target)) picture = call_method(picture, "convert"_n, {target});
    call_method(picture, "load"_n);
    return picture;
}

object surface_of(handle image, int turn) {
    object picture = shown_picture(image, turn);
    return call(attr(attr("pygame"_g, "image"_n), "frombuffer"_n),
                {call_method(picture, "tobytes"_n), attr(picture, "size"_n), attr(picture, "mode"_n)});
}

}  // namespace

// Pillow decodes what it sized: another decoder reads other bytes of the
// same file (SDL_image takes any *.tga as a TGA by its name, and reads the
// other size line of an XV thumbnail, the other entry of an ICO), and it
// shows a CMYK JPEG's colours and an EXIF orientation as other programs do.
object load_picture(handle path, bool alpha) {
    if (!names_a_picture(path)) raise("TypeError"_g, message("picture {!r} not loaded: not a path or a file", {path}));
    object picture;
    try {
        picture = with_picture(path, surface_of);
    } catch (py::error_already_set &e) {
        not_loaded(path, e);
    }
    return alpha ? call_method(picture, "convert_alpha"_n) : picture;
}

namespace {

object load_for_python(handle path) { return load_picture(path); }

// For pictures the icons reduce with Pillow: what load_picture shows, as a
// Pillow image.
object upright_picture(handle path) {
    try {
        return with_picture(path, shown_picture);
    } catch (py::error_already_set &e) {
        not_loaded(path, e);
    }
}

}  // namespace

// For animation's icons, which load their own pictures and reduce them with
// Pillow: the same sizing before any decodes.
DRUV_ONCE void register_picture_loading(Namespace &ns) {
    ns.def(def<&load_for_python>("_load_picture", {"图片路径"}));
    ns.def(def<&loadable_size>("_loadable_size", {"图片路径"}));
    ns.def(def<&upright_picture>("_upright_picture", {"图片路径"}));
}

}  // namespace druv::mix
