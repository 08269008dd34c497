// The one door for pictures from outside. A picture's file may say anything:
// a few kilobytes can declare gigabytes of pixels, hold a tile or a chunk far
// larger than its picture, name itself for one format and hold another, or
// make a decoder repeat its work for minutes. So the door
//  - admits, by content, only the kinds of picture the program opens (the
//    PICTURE_KINDS table, which the lists' thumbnails take their suffixes
//    from too); anything else is refused with a line naming its kind;
//  - opens a name once: only a regular file (a FIFO or a device would block
//    or never end), and everything after, its judging and its decoding,
//    reads that one open file;
//  - judges and decodes it in a worker process (druv/_picture_worker.py)
//    whose address space is capped for a picture at Pillow's
//    Image.MAX_IMAGE_PIXELS of the moment, whose processor time is capped at
//    _PICTURE_SECONDS and which has a deadline besides: a worker that dies
//    or overruns is a refusal with a line, and is replaced. Its pixels come
//    back through shared memory.
// The size it reads is bounded against Image.MAX_IMAGE_PIXELS (read at each
// call, so a host that changes it for Pillow changes it here too; None means
// no limit), and so is every later frame of an animated GIF before it is
// decoded. A picture is shown upright by its EXIF orientation; a 16-bit grey
// keeps its upper byte.
#pragma once

#include "core/druv.hpp"

#include <array>
#include <string_view>

namespace druv::mix {

// The kinds of picture the program opens, as Pillow names them, with the file
// suffixes that name them (lower-case), and whether the lists ask a
// thumbnail of those suffixes (SUPPORTED_IMAGE_EXTS, a set hosts know by its
// six members: TIFF and WebP are opened, never thumbnailed). The door admits
// a file by what it holds, whatever its name says.
struct PictureKind {
    std::string_view format;
    std::array<std::string_view, 2> suffixes;  // empty where there is one
    bool thumbnailed;
};
inline constexpr PictureKind PICTURE_KINDS[] = {
    {"PNG", {".png", ""}, true}, {"JPEG", {".jpg", ".jpeg"}, true},  {"BMP", {".bmp", ""}, true},
    {"GIF", {".gif", ""}, true}, {"TIFF", {".tif", ".tiff"}, false}, {"WEBP", {".webp", ""}, false},
    {"TGA", {".tga", ""}, true},
};

namespace door {
struct Bounds;
}
// A message to the door's workers (a dict) about the picture or video `id`:
// the operation `op` and the bounds it is done within.
object worker_request(const char *op, unsigned long long id, const door::Bounds &b);

// The set of the suffixes of PICTURE_KINDS: with `thumbnailed`, those the
// lists thumbnail (SUPPORTED_IMAGE_EXTS); else every one the door opens.
object picture_suffixes(bool thumbnailed);

// The picture's (width, height) as it is shown (turned upright); ValueError
// where the door refuses it, the file system's error for a name that opens
// no file. A file object is left where it was.
object picture_size(handle path);

// -- pictures pygame shows ---------------------------------------------------------
//
// A picture reaches pygame only as pixels the worker decoded: one the door
// refuses raises pygame.error (the loader's own error) naming the file and
// why. A name that opens no file (missing, not readable) raises the file
// system's error; a value that is neither a path nor a file object,
// TypeError.

// The picture's (width, height) as picture_size reads it, None for what is
// left to the loader; pygame.error for a picture that may not be decoded.
object loadable_size(handle path);

// The picture as a pygame surface, and convert_alpha() of it with `alpha`.
object load_picture(handle path, bool alpha = true);

// A picture opened at the door and judged, decoded as its caller decides
// from what the judging found: the worker that judged it keeps it open until
// this goes. ValueError for a picture the door refuses (a null object is
// never made).
class OpenPicture {
public:
    explicit OpenPicture(handle path);
    ~OpenPicture();
    OpenPicture(const OpenPicture &) = delete;
    OpenPicture &operator=(const OpenPicture &) = delete;

    // (width, height) as it is shown
    object shown_size() const { return shown_; }
    // turned a quarter by its orientation: stored (height, width)
    bool sideways() const { return sideways_; }
    // The picture as a pygame surface (convert_alpha() of it with `alpha`).
    object surface(bool alpha = true);
    // The picture scaled to `box` (width, height as it is stored), then
    // turned upright: RGBA bytes, as a thumbnail takes them.
    object scaled_rgba(handle box);

private:
    struct State;
    State *state_;
    object shown_;
    bool sideways_ = false;
};

}  // namespace druv::mix
