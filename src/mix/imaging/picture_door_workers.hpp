// The picture door's workers: processes running druv/_picture_worker.py, at
// most a few at a time (a frame and the lists' worker threads open pictures
// at once), each started once and kept, and replaced when it dies or
// overruns. They start off the frame where they can: the first as the host
// starts pygame, a spare as a worker thread takes the last free one; a
// lease waits only for what is left of such a start. A worker is leased to
// one caller at a time; the caller talks to it in messages (dicts, as
// marshal writes them) over a SOCK_SEQPACKET socket, the open file and the
// shared memory of its pixels (its arena) travelling beside them as
// descriptors. Nothing here holds the GIL while it waits for a worker.
#pragma once

#include "core/druv.hpp"

#include <chrono>

namespace druv::mix::door {

// The bounds of one message, read at each call: the pixel limit of the
// moment, and what a picture may cost the worker in address space and time.
struct Bounds {
    object limit;    // Image.MAX_IMAGE_PIXELS: an int, or None
    object room;     // bytes of address space past the worker's own, or None
    long long cpu;   // the most seconds of processor time a picture may take (_PICTURE_SECONDS)
    long long rate;  // pixels a picture may take a second for, besides a second of its own
    long long wall;  // seconds on the clock, the worker's own alarm; the lease waits a little longer
    bool truncated;  // ImageFile.LOAD_TRUNCATED_IMAGES
};
Bounds bounds_now();

// A worker begun now, ahead of the pictures that will want it (a host
// starting, whose first picture follows), where none is free or starting
// and fewer than a few run: it starts off the caller's frame, and the first
// lease waits for what is left of its start. Nothing is said where it
// cannot start: the picture that needs it says why.
void start_ahead();

// Whether a lease made now would find a worker ready and free (or the pool
// has none yet: the first is started where it is asked for). Where none
// is, one is begun, and a caller on a frame may leave the picture for
// later rather than wait.
bool worker_free();

struct Worker;

// A worker leased for one conversation (opening a picture, then decoding it),
// given back when the lease goes; one that died or overran on the way is
// replaced.
class Lease {
public:
    // A worker of its own (`preferred`, the id of a worker, where that one is
    // free): started when none is free and fewer than a few run; else the
    // first one freed. ValueError where no worker could be started.
    explicit Lease(unsigned long long preferred = 0);
    ~Lease();
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    unsigned long long worker_id() const;
    // Sends `request` (a dict) with the descriptor `fd` (-1 for
    // none) and returns the answer (a dict): ValueError, saying why, for a
    // picture the worker turned down, for a worker that ended on it or did
    // not answer within `bounds` (it is ended and replaced); `overran` then
    // says whether it was for the time it took. A worker lost to something
    // else than the picture (killed from outside, stopped) is replaced and
    // the request with the file (`fd`) asked again of the new one, once.
    object ask(handle request, int fd, const Bounds &bounds, bool *overran = nullptr);
    // Sends `request` with nothing to answer (a worker that has died is
    // replaced at its next lease).
    void tell(handle request);
    // A memoryview of the first `bytes` bytes of the worker's pixels, or
    // ValueError where the worker wrote fewer. Released (view.release()) by
    // the caller before the lease goes.
    object pixels(long long bytes);

private:
    // A worker begun at `since` or later: one that was idle when another
    // was lost may have been lost with it (a machine suspended, every
    // worker stopped).
    Lease(unsigned long long preferred, std::chrono::steady_clock::time_point since);
    object ask(handle request, int fd, const Bounds &bounds, bool *overran, int retries);

    Worker *worker_ = nullptr;
};

}  // namespace druv::mix::door
