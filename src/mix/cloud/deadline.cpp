// Whole-request deadlines. The time limits of requests (and of most
// clients) apply to each read, so a service that sends a byte every few
// seconds holds the thread for as long as it likes. A RequestDeadline
// covers everything from connect to last byte: every socket its thread
// connects while it lives is shut down once the deadline passes, which ends
// a connect or read blocked on it, whichever library made the socket.
//
// Sockets are met through the interpreter's audit event "socket.connect",
// raised on the connecting thread; the hook returns at once on a thread
// without a deadline. Each socket is duplicated, so the watcher shuts down
// only what it owns: a socket the client has closed meanwhile cannot have
// its number reused under the watcher. The watcher is one native thread
// that never touches Python.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "mix/cloud/cloud.hpp"

namespace druv::mix {

using Clock = std::chrono::steady_clock;

struct DeadlineWatcher {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<RequestDeadline::Watch *> watches;
    pid_t pid = 0;
};

struct RequestDeadline::Watch {
    DeadlineWatcher *watcher;
    Clock::time_point deadline;
    Watch *outer = nullptr;    // the thread's deadline around this one
    std::vector<int> sockets;  // duplicates, owned
    bool expired = false;
};

namespace {

using Watcher = DeadlineWatcher;

// The innermost deadline of the calling thread.
thread_local RequestDeadline::Watch *innermost = nullptr;

void shut(int socket) { ::shutdown(socket, SHUT_RDWR); }

[[noreturn]] void watch(Watcher *w) {
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (RequestDeadline::Watch *watch : w->watches) {
            if (watch->expired) continue;
            if (watch->deadline <= now) {
                watch->expired = true;
                std::for_each(watch->sockets.begin(), watch->sockets.end(), shut);
            } else {
                next = std::min(next, watch->deadline);
            }
        }
        if (next == Clock::time_point::max())
            w->wake.wait(hold);
        else
            w->wake.wait_until(hold, next);
    }
}

// The process's watcher, started on first use. A forked child has none of
// its parent's threads: it starts its own (the parent's state, whose lock
// may have been held at the fork, is left alone).
Watcher *watcher() {
    static Watcher *w = nullptr;  // only touched with the GIL held
    if (w && w->pid == ::getpid()) return w;
    auto *fresh = new Watcher;
    fresh->pid = ::getpid();
    // Signals go to Python's threads, not to this one.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    try {
        std::thread(watch, fresh).detach();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        delete fresh;
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    w = fresh;
    return w;
}

// sys.addaudithook's hook. It must never raise: an error here would fail
// the audited operation itself.
object on_audit(handle event, handle args) {
    if (!innermost) return object();
    try {
        if (!op::eq(event, "socket.connect"_n)) return object();
        const long long number = to_int(call_method(get_item(args, py::int_(0)), "fileno"_n));
        if (number < 0) return object();
        std::lock_guard<std::mutex> hold(innermost->watcher->lock);
        for (RequestDeadline::Watch *watch = innermost; watch; watch = watch->outer) {
            const int copy = ::fcntl(static_cast<int>(number), F_DUPFD_CLOEXEC, 0);
            if (copy < 0) continue;
            watch->sockets.push_back(copy);
            if (watch->expired) shut(copy);
        }
    } catch (py::error_already_set &) {
        // a socket that cannot be looked at keeps the per-read limits only
    }
    return object();
}

// Adds the hook once for the process; audit hooks cannot be removed.
void install_hook() {
    static bool installed = false;  // only touched with the GIL held
    if (installed) return;
    call(attr(import_module("sys"), "addaudithook"_n), {closure<&on_audit>("_request_deadline_hook", {"event", "args"})});
    installed = true;
}

}  // namespace

RequestDeadline::RequestDeadline(double seconds) {
    install_hook();
    Watcher *w = watcher();
    watch_ = new Watch{w, {}};
    // A setting of 1e300 s is "never", not an overflow of the clock.
    const double bounded = std::min(seconds, 1e9);
    watch_->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
    watch_->outer = innermost;
    {
        std::lock_guard<std::mutex> hold(w->lock);
        w->watches.push_back(watch_);
    }
    w->wake.notify_one();
    innermost = watch_;
}

// Touches no Python object, so it may also run while the interpreter
// unwinds the thread.
RequestDeadline::~RequestDeadline() {
    innermost = watch_->outer;
    Watcher *w = watch_->watcher;
    {
        std::lock_guard<std::mutex> hold(w->lock);
        w->watches.erase(std::remove(w->watches.begin(), w->watches.end(), watch_), w->watches.end());
        for (int socket : watch_->sockets) ::close(socket);
    }
    delete watch_;
}

bool RequestDeadline::expired() const {
    std::lock_guard<std::mutex> hold(watch_->watcher->lock);
    return watch_->expired;
}

}  // namespace druv::mix
