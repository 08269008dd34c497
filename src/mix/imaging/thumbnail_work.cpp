// Thumbnails for the list widgets' rows (the file dialogs' IconSelectionList
// and the cloud columns' StateButtonList alike): a frame decodes pictures
// itself while their pixels, and PICTURE_OPENING_PIXELS for each, add up to
// no more than FRAME_PICTURE_PIXELS (a few milliseconds) over all the lists
// of its UI manager; the others, and those made again because their file
// changed, are scaled on a worker thread and their rows get them at a later
// frame.
//
// `_thumb_work` is the dict a list shares with its worker: "todo" (jobs
// (key, listing), the key (path, height), in order), "done" (results: key,
// listing, scaled picture or None, error), "waiting" (this listing's keys
// queued or being made), "failed" (keys whose picture failed in this
// listing: reported once), "listing" (counts the listings, so a result knows
// whose it is), "running" and "owner" (a weak reference to the list). The
// worker stops when "todo" is empty, and empties it when the list is killed
// (its dialog closed) or gone; the test and its "running" = False run with
// the GIL held and no Python code between, so a key queued meanwhile starts
// a new one when the next frame begins.
//
// The frame's allowance is the dict `_thumb_frame` of the lists' UI manager
// (of the list itself if it has none): "left", the pixels the frame may still
// decode, and "started", a weak set of the lists that started a frame since
// it was renewed.
#include "mix/imaging/picture_door_workers.hpp"
#include "mix/imaging/thumbnails.hpp"

namespace druv::mix {
namespace {

object none_triple() { return tuple_of({py::none(), py::none(), py::none()}); }

object work_state(handle list) {
    object state = attr(list, "_thumb_work"_n, py::none());
    if (!state.is_none()) return state;
    state = py::dict();
    set_item(state, "todo"_n, py::list());
    set_item(state, "done"_n, py::list());
    set_item(state, "waiting"_n, call("set"_g));
    set_item(state, "failed"_n, call("set"_g));
    set_item(state, "running"_n, py::bool_(false));
    set_item(state, "listing"_n, py::int_(0));
    set_item(state, "owner"_n, call(attr(import_module("weakref"), "ref"_n), {list}));
    set(list, "_thumb_work"_n, state);
    return state;
}

// Whether the list that owns `state` is still shown.
bool owner_alive(handle state) {
    object owner = call(get_item(state, "owner"_n));
    return !owner.is_none() && truthy(call_method(owner, "alive"_n));
}

void make_thumbnails(handle state) {
    object todo = get_item(state, "todo"_n), done = get_item(state, "done"_n);
    try {
        while (py::len(todo) > 0) {
            if (!owner_alive(state)) {
                call_method(todo, "clear"_n);
                break;
            }
            object job;
            try {
                job = call_method(todo, "pop"_n, {py::int_(0)});
            } catch (py::error_already_set &e) {
                if (!e.matches("IndexError"_g)) throw;
                break;  // emptied by a new listing, or the list's end, in between
            }
            auto [key, listing] = unpack<2>(job);
            auto [path, height] = unpack<2>(key);
            try {
                call_method(done, "append"_n, {tuple_of({key, listing, scaled_picture(path, height), py::none()})});
            } catch (py::error_already_set &e) {
                if (!is_exception(e)) throw;
                call_method(done, "append"_n, {tuple_of({key, listing, py::none(), e.value()})});
            }
        }
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        set_item(state, "running"_n, py::bool_(false));
        throw;
    }
    set_item(state, "running"_n, py::bool_(false));
}

// The frame's allowance the list draws on, shared with the lists of its UI
// manager.
object frame_allowance(handle list) {
    object owner = attr(list, "ui_manager"_n, py::none());
    if (owner.is_none()) owner = py::reinterpret_borrow<object>(list);
    object allowance = attr(owner, "_thumb_frame"_n, py::none());
    if (!allowance.is_none()) return allowance;
    allowance = py::dict();
    set_item(allowance, "left"_n, py::int_(FRAME_PICTURE_PIXELS));
    set_item(allowance, "started"_n, call(attr(import_module("weakref"), "WeakSet"_n)));
    set(owner, "_thumb_frame"_n, allowance);
    return allowance;
}

// The list starts a frame. A UI manager runs each of its lists once a
// frame, so a list that starts a frame again since the allowance was
// renewed starts the next frame: the allowance is renewed then, once a
// frame whichever lists are shown, made or killed meanwhile, and whichever
// the host runs.
void renew_allowance(handle list) {
    object allowance = frame_allowance(list);
    object started = get_item(allowance, "started"_n);
    if (contains(started, list)) {
        call_method(started, "clear"_n);
        set_item(allowance, "left"_n, py::int_(FRAME_PICTURE_PIXELS));
    }
    call_method(started, "add"_n, {list});
}

// Starts the list's worker unless it runs or has nothing to do.
void start_worker(handle state) {
    if (py::len(get_item(state, "todo"_n)) == 0 || truthy(get_item(state, "running"_n))) return;
    set_item(state, "running"_n, py::bool_(true));
    object worker =
        call(attr("threading"_g, "Thread"_n), {},
             {{"target"_n, closure<&make_thumbnails>("_make_thumbnails", {}, {state})}, {"daemon"_n, py::bool_(true)}});
    call_method(worker, "start"_n);
}

// Queues the picture of `key` for the worker, which starts when the next
// frame begins (delivered_thumbnails), not in the middle of this one: it
// would take the interpreter from the frame that is listing the rows.
void make_later(handle list, handle key) {
    object state = work_state(list);
    object waiting = get_item(state, "waiting"_n);
    if (contains(waiting, key)) return;
    call_method(get_item(state, "todo"_n), "append"_n, {tuple_of({key, get_item(state, "listing"_n)})});
    call_method(waiting, "add"_n, {key});
}

}  // namespace

object list_picture(handle list, handle name) {
    object os_path = attr("os"_g, "path"_n);
    object path = call_method(os_path, "join"_n, {attr(list, "current_directory"_n), name});
    auto [stem, suffix] = unpack<2>(call_method(os_path, "splitext"_n, {path}));
    if (!contains("SUPPORTED_IMAGE_EXTS"_g, call_method(suffix, "lower"_n))) return object();
    return path;
}

// A picture new to the cache is decoded on this frame only while it fits the
// frame's allowance; a file Pillow cannot size goes to get_thumbnail, which
// reports it. Once the allowance is spent the others go to the worker
// unopened. One made again because its file changed goes to the worker too:
// a listing shown again after its files changed (a category's previews
// downloaded anew) would otherwise decode them all in the frame that lists
// them.
object list_thumbnail(handle list, handle path) {
    object stamp = regular_file_stamp(path);
    if (!stamp || stamp.is_none()) return none_triple();
    object height = attr(list, "list_item_height"_n);
    object key = tuple_of({path, height});
    bool changed = false;
    object cached = cached_thumbnail(key, stamp, changed);
    if (cached) return cached;
    object state = work_state(list);
    if (contains(get_item(state, "waiting"_n), key) || contains(get_item(state, "failed"_n), key)) return none_triple();
    object allowance = frame_allowance(list);
    double left = to_double(get_item(allowance, "left"_n));
    // a picture opened now waits for no worker to start or to finish
    // another's: without one free, it goes to the list's worker thread
    if (changed || left < static_cast<double>(PICTURE_OPENING_PIXELS) || !door::worker_free()) {
        make_later(list, key);
        return none_triple();
    }
    object size;
    try {
        size = picture_size(path);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
    }
    double cost = static_cast<double>(PICTURE_OPENING_PIXELS);
    if (size) {
        auto [w, h] = unpack<2>(size);
        cost += to_double(w * h);
        if (cost > left) {
            make_later(list, key);
            return none_triple();
        }
    }
    if (!door::worker_free()) {
        make_later(list, key);
        return none_triple();
    }
    set_item(allowance, "left"_n, py::float_(left - cost));
    object triple = call("get_thumbnail"_g, {path, height});
    if (get_item(triple, py::int_(0)).is_none()) return none_triple();
    return triple;
}

// A picture of a listing since replaced still fills the cache, but its
// failure is not this listing's to report or to keep. Pictures queued in
// the last frame for a worker that starts now are taken up here.
object delivered_thumbnails(handle list) {
    renew_allowance(list);
    object arrived = call("set"_g);
    object state = attr(list, "_thumb_work"_n, py::none());
    if (!state.is_none()) start_worker(state);
    if (state.is_none() || py::len(get_item(state, "done"_n)) == 0) return arrived;
    object done = get_item(state, "done"_n);
    object results = call("list"_g, {done});
    call_method(done, "clear"_n);
    object waiting = get_item(state, "waiting"_n), failed = get_item(state, "failed"_n);
    object listing = get_item(state, "listing"_n);
    for (handle result : iterate(results)) {
        auto [key, made_for, scaled, error] = unpack<4>(result);
        const bool current = made_for == listing;
        if (current) call_method(waiting, "discard"_n, {key});
        auto [path, height] = unpack<2>(key);
        if (!scaled.is_none()) {
            try {
                store_scaled(path, height, scaled);
                call_method(arrived, "add"_n, {key});
                continue;
            } catch (py::error_already_set &e) {
                if (!is_exception(e)) throw;
                error = e.value();
            }
        }
        if (current) {
            thumbnail_failed(path, error);
            call_method(failed, "add"_n, {key});
        }
    }
    return arrived;
}

// A scroll bar dragged through a folder brings a window of new rows at every
// frame: the worker makes the pictures of the rows where the drag stops, not
// of every row it passed. No Python code runs between the test and the
// removal, so the worker cannot take the job in between.
void leave_thumbnail(handle list, handle path) {
    object state = attr(list, "_thumb_work"_n, py::none());
    if (state.is_none()) return;
    object key = tuple_of({path, attr(list, "list_item_height"_n)});
    object waiting = get_item(state, "waiting"_n), todo = get_item(state, "todo"_n);
    if (!contains(waiting, key)) return;
    Py_ssize_t n = static_cast<Py_ssize_t>(py::len(todo));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!(get_item(get_item(todo, py::int_(i)), py::int_(0)) == key)) continue;
        call_method(todo, "pop"_n, {py::int_(i)});
        call_method(waiting, "discard"_n, {key});
        return;
    }
}

void new_thumbnail_listing(handle list) {
    object state = attr(list, "_thumb_work"_n, py::none());
    if (state.is_none()) return;
    for (const char *name : {"todo", "waiting", "failed"}) call_method(get_item(state, py::str(name)), "clear"_n);
    set_item(state, "listing"_n, get_item(state, "listing"_n) + py::int_(1));
}

}  // namespace druv::mix
