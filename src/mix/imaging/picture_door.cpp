// The picture door (see picture_door.hpp): a picture's file opened once,
// handed to a worker that judges and decodes it, its pixels made into what
// the caller takes (a pygame surface, a Pillow image, a thumbnail's bytes).
#include "mix/imaging/picture_door.hpp"
#include "mix/imaging/picture_door_workers.hpp"
#include "mix/imaging/pixels.hpp"

#include "core/outside_files.hpp"

#include <array>
#include <atomic>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace druv::mix {

namespace {

using door::Bounds;
using door::Lease;

std::atomic<unsigned long long> next_picture{1};

// -- the open file ---------------------------------------------------------------
//
// A name is opened once, by the toolkit's opener of outside files
// (core/outside_files.hpp): only a regular file, judged as it was opened,
// which is what the worker reads, whatever the name names by then. A
// caller's file object is read where it
// is a regular file, through a description of its own (the caller's offset
// is the caller's: a buffered reader's place depends on it), else copied
// into memory the worker can read; it is left where it was.

// Bytes of a file object without a file under it (BytesIO) that are copied
// for the worker: a picture's file, not a stream without end.
constexpr long long MOST_COPIED_BYTES = 1ll << 30;

bool is_name(handle path) {
    return is_instance(path, "str"_g) || is_instance(path, "bytes"_g) || is_instance(path, attr("os"_g, "PathLike"_n));
}

bool names_a_picture(handle path) { return has_attr(path, "read"_n) || is_name(path); }

using Identity = std::array<long long, 5>;  // device, inode, size, modification and change times (ns)

Identity identity_of(const struct stat &st) {
    return {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// A descriptor closed when it goes: the memory a caller's bytes are copied into.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// A caller's file object, put back where it was when this goes.
struct KeptPlace {
    object file, at;
    KeptPlace() = default;
    KeptPlace(const KeptPlace &) = delete;
    KeptPlace &operator=(const KeptPlace &) = delete;
    ~KeptPlace() {
        if (!file) return;
        try {
            call_method(file, "seek"_n, {at});
        } catch (py::error_already_set &) {
            // the door's own error is the one to report
        }
    }
};

struct Opened {
    KeptPlace place;
    OutsideFile file;    // a regular file the door opened: a name, or a caller's open file again
    Descriptor copied;   // a caller's bytes copied into memory
    int fd = -1;         // what the worker reads
    bool known = false;  // `identity` is the file's (a copy in memory has none)
    Identity identity{};

    explicit Opened(handle path);

private:
    void copy(handle file);
    bool reopen(int descriptor, const struct stat &st);
};

Opened::Opened(handle path) {
    if (is_name(path)) {
        // the file system's error for a name that opens no file
        if (Refusal why = open_outside(path, file)) raise("ValueError"_g, why.text());
    } else {
        place.at = call_method(path, "tell"_n);
        place.file = borrow(path);
        int descriptor = -1;
        try {
            descriptor = static_cast<int>(to_int(call_method(path, "fileno"_n)));
        } catch (py::error_already_set &e) {
            if (!is_exception(e)) throw;  // no file under it (io.UnsupportedOperation, AttributeError)
        }
        struct stat st;
        if (!(descriptor >= 0 && ::fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode) && reopen(descriptor, st))) {
            copy(path);
            return;  // a copy in memory is no file to know again
        }
    }
    // what the worker reads, whatever the name names by now
    fd = file.fd();
    known = true;
    identity = identity_of(file.st());
}

// The caller's open file opened again (/proc/self/fd), where that is the
// same file: an offset of its own for the worker to read at.
bool Opened::reopen(int descriptor, const struct stat &st) {
    try {
        if (open_outside(py::str("/proc/self/fd/" + std::to_string(descriptor)), file)) return false;
    } catch (py::error_already_set &e) {
        if (!is_exception(e) || !is_instance(e.value(), "OSError"_g)) throw;
        return false;
    }
    return file.st().st_dev == st.st_dev && file.st().st_ino == st.st_ino;
}

// The file object's bytes, from its start (where Pillow reads one from), into
// a memfd.
void Opened::copy(handle file) {
    object os = "os"_g;
    copied.fd = fd = static_cast<int>(
        to_int(call_method(os, "memfd_create"_n, {py::str("druv-picture"), attr(os, "MFD_CLOEXEC"_n)})));
    call_method(file, "seek"_n, {py::int_(0)});
    long long copied = 0;
    while (true) {
        object piece = call_method(file, "read"_n, {py::int_(1 << 20)});
        if (!truthy(piece)) break;
        copied += static_cast<long long>(py::len(piece));
        if (copied > MOST_COPIED_BYTES)
            raise("ValueError"_g, message("a file object of more than {} bytes", {py::int_(MOST_COPIED_BYTES)}));
        object view = call("memoryview"_g, {piece});
        while (py::len(view) > 0)
            view = get_item(view, call("slice"_g, {call_method(os, "write"_n, {py::int_(fd), view}), py::none()}));
    }
}

// -- pictures that took too long -------------------------------------------------
//
// A picture whose decoding overran is refused at once while its file is the
// one that overran (the same device, inode, size and times): an entry point
// that asks for it again at every frame costs a deadline once, not a
// deadline a frame. Touched with the GIL held.
constexpr std::size_t OVERRUNS_KEPT = 256;

std::map<Identity, std::string> &overruns() {
    static auto *kept = new std::map<Identity, std::string>();  // never destroyed: read to the last frame
    return *kept;
}
std::deque<Identity> &overrun_order() {
    static auto *order = new std::deque<Identity>();
    return *order;
}

void refuse_if_overran(const Opened &f) {
    if (!f.known) return;
    auto found = overruns().find(f.identity);
    if (found != overruns().end()) raise("ValueError"_g, to_python(found->second));
}

void remember_overrun(const Opened &f, handle why) {
    if (!f.known) return;
    auto &kept = overruns();
    auto &order = overrun_order();
    if (!kept.count(f.identity)) order.push_back(f.identity);
    kept[f.identity] = to_string(op::str(why));
    while (order.size() > OVERRUNS_KEPT) {
        kept.erase(order.front());
        order.pop_front();
    }
}

// -- talking to a worker -----------------------------------------------------------

// The answer to `r` about the open file `f`; an overrun is remembered.
object ask(Lease &lease, handle r, const Opened &f, int fd, const Bounds &b) {
    bool overran = false;
    try {
        return lease.ask(r, fd, b, &overran);
    } catch (py::error_already_set &e) {
        if (overran) remember_overrun(f, e.value());
        throw;
    }
}

// (width, height) as the picture is shown, from the facts the worker found.
std::pair<object, bool> shown_of(handle facts) {
    auto [w, h] = unpack<2>(get_item(facts, "size"_n));
    std::optional<long long> turn = int_value(get_item(facts, "turn"_n));
    bool sideways = turn && *turn >= 5;
    return {sideways ? tuple_of({h, w}) : tuple_of({w, h}), sideways};
}

// The sides of the worker's pixels, each within what pygame and Pillow take;
// their bytes are checked against the arena when it is read.
std::pair<long long, long long> sides_of(handle w, handle h) {
    long long width = to_int(w), height = to_int(h);
    if (width < 0 || height < 0 || width > (1ll << 31) || height > (1ll << 31))
        raise("ValueError"_g, message("the picture decoder made a picture of {} × {}", {w, h}));
    return {width, height};
}

// The worker's pixels as a pygame surface: the arena seen as a surface of
// its layout (its rows `pitch` bytes apart, its palette and colour key, as
// pygame's loader made it where it did), then convert_alpha() of it
// (`alpha`) or a copy, so nothing made holds the arena.
object surface_of(Lease &lease, handle pixels, bool alpha) {
    auto [w, h] = unpack<2>(get_item(pixels, "size"_n));
    object mode = get_item(pixels, "mode"_n);
    auto [width, height] = sides_of(w, h);
    long long bytes_a_pixel = mode == "P" ? 1 : mode == "RGB" ? 3 : 4;
    object stated = call_method(pixels, "get"_n, {"pitch"_n, py::int_(width * 4)});
    long long pitch = to_int(stated);
    if (pitch < width * bytes_a_pixel || pitch > width * 4 + 64)
        raise("ValueError"_g, message("the picture decoder wrote rows of {} bytes for {} pixels", {stated, w}));
    // the view is released as this ends, however it ends: nothing made holds it
    return with(lease.pixels(pitch * height), [&](handle view) -> object {
        object shown =
            call(attr(attr("pygame"_g, "image"_n), "frombuffer"_n), {view, tuple_of({w, h}), mode, py::int_(pitch)});
        object palette = call_method(pixels, "get"_n, {"palette"_n, py::none()});
        if (!palette.is_none()) {
            py::list colours;
            for (std::size_t i = 0; i + 2 < py::len(palette); i += 3)
                call_method(colours, "append"_n,
                            {tuple_of({get_item(palette, py::int_(i)), get_item(palette, py::int_(i + 1)),
                                       get_item(palette, py::int_(i + 2))})});
            call_method(shown, "set_palette"_n, {colours});
        }
        object key = call_method(pixels, "get"_n, {"key"_n, py::none()});
        if (!key.is_none()) call_method(shown, "set_colorkey"_n, {key});
        if (!alpha) return call_method(shown, "copy"_n);
        if (mode == "RGBA" && palette.is_none() && key.is_none())
            if (object made = converted_with_alpha(shown)) return made;
        return call_method(shown, "convert_alpha"_n);
    });
}

// The same as a Pillow image of its own (RGB or RGBA).
object pillow_of(Lease &lease, handle pixels) {
    auto [w, h] = unpack<2>(get_item(pixels, "size"_n));
    object mode = get_item(pixels, "mode"_n);
    auto [width, height] = sides_of(w, h);
    return with(lease.pixels(width * 4 * height), [&](handle view) -> object {
        py::str made(mode == "RGBA" ? "RGBA" : "RGB");
        return call(attr("Image"_g, "frombytes"_n), {made, tuple_of({w, h}), view, py::str("raw"), mode});
    });
}

// What the door refuses and what the worker cannot read are the loader's
// error, pygame.error naming the file and why; an error of the file
// system's (it carries an errno: missing, not readable) is raised as it is,
// and so are errors that are not the picture's (memory, recursion).
[[noreturn]] void not_loaded(handle path, py::error_already_set &e) {
    if (!is_exception(e) || is_recursion(e) || is_out_of_memory(e)) throw;
    if (is_instance(e.value(), "OSError"_g) && !attr(e.value(), "errno"_n).is_none()) throw;
    raise(attr("pygame"_g, "error"_n), message("picture {!r} not loaded: {}", {path, e.value()}));
}

// One conversation: the file opened, judged and (for `then` "pixels")
// decoded at once -> (answer, lease) to `use`.
template <class F>
object with_answer(handle path, const char *then, bool surface, F &&use) {
    Opened f(path);
    refuse_if_overran(f);
    Bounds b = door::bounds_now();
    Lease lease;
    object r = worker_request("open", next_picture++, b);
    set_item(r, "then"_n, py::str(then));
    if (surface) set_item(r, "surface"_n, py::bool_(true));
    object reply = ask(lease, r, f, f.fd, b);
    return use(lease, reply);
}

}  // namespace

// A message to a worker about the picture or video `id`, with the bounds `b`.
object worker_request(const char *op, unsigned long long id, const door::Bounds &b) {
    py::dict r;
    set_item(r, "op"_n, py::str(op));
    set_item(r, "id"_n, py::int_(id));
    set_item(r, "limit"_n, b.limit);
    set_item(r, "room"_n, b.room);
    set_item(r, "cpu"_n, py::int_(b.cpu));
    set_item(r, "rate"_n, py::int_(b.rate));
    set_item(r, "wall"_n, py::int_(b.wall));
    set_item(r, "truncated"_n, py::bool_(b.truncated));
    return r;
}

object picture_suffixes(bool thumbnailed) {
    object suffixes = py::set();
    for (const PictureKind &k : PICTURE_KINDS)
        for (std::string_view s : k.suffixes)
            if ((k.thumbnailed || !thumbnailed) && !s.empty()) call_method(suffixes, "add"_n, {to_python(s)});
    return suffixes;
}

object picture_size(handle path) {
    return with_answer(path, "facts", false,
                       [](Lease &, handle reply) { return shown_of(get_item(reply, "facts"_n)).first; });
}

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

object load_picture(handle path, bool alpha) {
    if (!names_a_picture(path)) raise("TypeError"_g, message("picture {!r} not loaded: not a path or a file", {path}));
    try {
        return with_answer(path, "pixels", true, [&](Lease &lease, handle reply) {
            return surface_of(lease, get_item(reply, "pixels"_n), alpha);
        });
    } catch (py::error_already_set &e) {
        not_loaded(path, e);
    }
}

// -- a picture decoded as its caller decides ----------------------------------------

struct OpenPicture::State {
    Opened file;
    Bounds bounds;
    Lease lease;
    unsigned long long id = next_picture++;
    bool open = false;  // the worker keeps it open
    explicit State(handle path) : file(path), bounds(door::bounds_now()) {}
};

OpenPicture::OpenPicture(handle path) {
    auto state = std::make_unique<State>(path);
    refuse_if_overran(state->file);
    object r = worker_request("open", state->id, state->bounds);
    set_item(r, "then"_n, py::str("wait"));
    object reply = ask(state->lease, r, state->file, state->file.fd, state->bounds);
    state->open = true;
    auto [shown, sideways] = shown_of(get_item(reply, "facts"_n));
    shown_ = shown;
    sideways_ = sideways;
    state_ = state.release();
}

OpenPicture::~OpenPicture() {
    try {
        if (state_->open) state_->lease.tell(worker_request("drop", state_->id, state_->bounds));
    } catch (py::error_already_set &) {
        // a worker that cannot be told has gone, and the picture with it
    }
    delete state_;
}

object OpenPicture::surface(bool alpha) {
    state_->open = false;  // decoding ends its session, whatever it answers
    object r = worker_request("pixels", state_->id, state_->bounds);
    set_item(r, "surface"_n, py::bool_(true));
    object reply = ask(state_->lease, r, state_->file, -1, state_->bounds);
    return surface_of(state_->lease, get_item(reply, "pixels"_n), alpha);
}

object OpenPicture::scaled_rgba(handle box) {
    state_->open = false;
    object r = worker_request("scaled", state_->id, state_->bounds);
    set_item(r, "box"_n, box);
    object reply = ask(state_->lease, r, state_->file, -1, state_->bounds);
    object pixels = get_item(reply, "pixels"_n);
    auto [w, h] = unpack<2>(get_item(pixels, "size"_n));
    auto [box_w, box_h] = unpack<2>(box);
    object upright = sideways_ ? tuple_of({box_h, box_w}) : tuple_of({box_w, box_h});
    if (!(tuple_of({w, h}) == upright)) raise("ValueError"_g, py::str("the picture decoder scaled it to another size"));
    auto [width, height] = sides_of(w, h);
    return with(state_->lease.pixels(width * height * 4), [](handle view) { return call("bytes"_g, {view}); });
}

// -- an animated picture's frames ---------------------------------------------------
//
// A GIF plays frame by frame: its frames are decoded by a worker as they are
// asked for, never in the host, each judged before it is decoded (a later
// frame may reach past the picture and grow it past the limit). What the
// host holds is a Pillow image, `_PictureFrames`, of the frame it is at:
// seek() goes to a frame, load() (which every Pillow operation calls first)
// has the worker decode it, RGBA. It keeps its own descriptor of the file the
// door opened, and the worker keeps the picture open (`_door_picture`) to go
// on from the frame it is at; a worker that no longer has it opens it again.

namespace {

object image_class() { return attr("Image"_g, "Image"_n); }

object picture_frames(handle path) {
    if (!names_a_picture(path)) raise("TypeError"_g, message("picture {!r} not loaded: not a path or a file", {path}));
    try {
        Opened f(path);
        refuse_if_overran(f);
        Bounds b = door::bounds_now();
        Lease lease;
        unsigned long long id = next_picture++;
        object r = worker_request("open", id, b);
        set_item(r, "then"_n, py::str("facts"));
        set_item(r, "keep"_n, py::bool_(true));
        object facts = get_item(ask(lease, r, f, f.fd, b), "facts"_n);
        object picture = call("_PictureFrames"_g);
        // a descriptor of its own, of the file judged: the name may name another by the next frame
        object os = "os"_g;
        object own = call_method(os, "dup"_n, {py::int_(f.fd)});
        set(picture, "_door_file"_n, call("open"_g, {own, py::str("rb")}, {{"buffering"_n, py::int_(0)}}));
        set(picture, "_door_picture"_n, py::int_(id));
        set(picture, "_door_worker"_n, py::int_(lease.worker_id()));
        set(picture, "_door_frame"_n, py::int_(0));
        set(picture, "_size"_n, shown_of(facts).first);
        set(picture, "_mode"_n, py::str("RGBA"));
        set(picture, "format"_n, get_item(facts, "format"_n));
        // a GIF's frames are counted when n_frames is first read: the count reads it to its end
        bool gif = get_item(facts, "format"_n) == py::str("GIF");
        set(picture, "_door_frames"_n, gif ? object(py::none()) : object(py::int_(1)));
        set(picture, "is_animated"_n, py::bool_(truthy(call_method(facts, "get"_n, {"animated"_n, py::bool_(false)}))));
        return picture;
    } catch (py::error_already_set &e) {
        not_loaded(path, e);
    }
}

// The picture's frames from the worker that has it open (where it is
// free): its reply, once the lease has gone.
object ask_open(handle self, const char *then, std::initializer_list<std::pair<handle, object>> more,
                const std::function<object(Lease &, handle)> &use) {
    object file = attr(self, "_door_file"_n);
    int fd = static_cast<int>(to_int(call_method(file, "fileno"_n)));
    Bounds b = door::bounds_now();
    Lease lease(static_cast<unsigned long long>(to_int(attr(self, "_door_worker"_n))));
    object r = worker_request("open", static_cast<unsigned long long>(to_int(attr(self, "_door_picture"_n))), b);
    set_item(r, "then"_n, py::str(then));
    set_item(r, "keep"_n, py::bool_(true));
    set_item(r, "reuse"_n, py::bool_(true));
    for (auto &[key, value] : more) set_item(r, key, value);
    object reply = lease.ask(r, fd, b);
    set(self, "_door_worker"_n, py::int_(lease.worker_id()));
    return use(lease, reply);
}

// How many frames it has, counted by the worker at the first asking.
object frames_count(handle self) {
    object known = attr(self, "_door_frames"_n);
    if (!known.is_none()) return known;
    object frames = ask_open(self, "frames", {}, [](Lease &, handle reply) {
        return call_method(get_item(reply, "facts"_n), "get"_n, {"frames"_n, py::int_(1)});
    });
    set(self, "_door_frames"_n, frames);
    return frames;
}

object frames_seek(handle self, handle frame) {
    if (frame < py::int_(0) || !(frame < attr(self, "n_frames"_n)))
        raise("EOFError"_g, py::str("attempt to seek outside sequence"));
    if (frame == attr(self, "_door_frame"_n)) return py::none();
    set(self, "_door_frame"_n, frame);
    set(self, "_im"_n, py::none());  // decoded when it is loaded
    return py::none();
}

object frames_tell(handle self) { return attr(self, "_door_frame"_n); }

// The frame it is at, decoded by a worker (the one that has the picture
// open, where it is free).
object frames_load(handle self) {
    if (attr(self, "_im"_n).is_none()) {
        object frame =
            ask_open(self, "pixels", {{"frame"_n, attr(self, "_door_frame"_n)}, {"rgba"_n, py::bool_(true)}},
                     [](Lease &lease, handle reply) { return pillow_of(lease, get_item(reply, "pixels"_n)); });
        set(self, "im"_n, attr(frame, "im"_n));
        set(self, "_size"_n, attr(frame, "size"_n));
        set(self, "_mode"_n, attr(frame, "mode"_n));
    }
    return call(attr(image_class(), "load"_n), {self});
}

void frames_close(handle self) {
    call(attr(image_class(), "close"_n), {self});
    object file = attr(self, "_door_file"_n, py::none());
    if (!file.is_none()) call_method(file, "close"_n);
}

object load_for_python(handle path) { return load_picture(path); }

// For pictures the icons reduce with Pillow: what load_picture shows, as a
// Pillow image.
object upright_picture(handle path) {
    if (!names_a_picture(path)) raise("TypeError"_g, message("picture {!r} not loaded: not a path or a file", {path}));
    try {
        return with_answer(path, "pixels", false,
                           [](Lease &lease, handle reply) { return pillow_of(lease, get_item(reply, "pixels"_n)); });
    } catch (py::error_already_set &e) {
        not_loaded(path, e);
    }
}

}  // namespace

// For animation's icons, which load their own pictures and reduce them with
// Pillow, and for the media stand-in's picture sizes: the one door.
DRUV_ONCE void register_picture_door(Namespace &ns) {
    ns.def(def<&load_for_python>("_load_picture", {"图片路径"}));
    ns.def(def<&loadable_size>("_loadable_size", {"图片路径"}));
    ns.def(def<&upright_picture>("_upright_picture", {"图片路径"}));
    ns.make_class("_PictureFrames", tuple_of({attr(ns.get("Image"), "Image"_n)}),
                  {
                      prop<&frames_count>("n_frames"),
                      def<&frames_seek>("seek", {"self", "frame"}),
                      def<&frames_tell>("tell", {"self"}),
                      def<&frames_load>("load", {"self"}),
                      def<&frames_close>("close", {"self"}),
                  },
                  "A picture's frames as the door's worker decodes them, one at a time: a Pillow image of "
                  "the frame it is at.");
    ns.def(def<&picture_frames>("_picture_frames", {"图片路径"}));
    // processor seconds a picture's decoding may take (its wall-clock deadline a few seconds more)
    ns.set("_PICTURE_SECONDS", py::int_(5));
}

}  // namespace druv::mix
