// The picture door's workers (see picture_door_workers.hpp and
// druv/_picture_worker.py).
//
// The pool is the process's own: a child the host forks inherits the
// workers' sockets, not the workers, and starts its own. Its state is
// guarded by `lock` (a caller may wait for a free worker without the GIL);
// a worker's Python objects (its Popen, the map of its arena) are touched
// only with the GIL held, by the caller that leases it.
#include "mix/imaging/picture_door_workers.hpp"
#include "mix/imaging/picture_door.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace druv::mix::door {

using Clock = std::chrono::steady_clock;

struct Worker {
    unsigned long long id = 0;
    int sock = -1;
    long long pid = 0;
    object popen;    // its subprocess.Popen
    object arena;    // our map of its arena (an mmap), None until it sends one
    double cpu = 0;  // the processor seconds it had taken at its last answer
    bool busy = true;
    bool ready = false;       // it has said so; until then its first lease waits for it
    Clock::time_point begun;  // when it was started: its start is waited for until START_SECONDS after
};

namespace {

// A frame and the lists' worker threads may each wait for a picture; more
// workers than that only hold memory.
constexpr std::size_t MOST_WORKERS = 3;
// A worker's start (an interpreter, Pillow and its readers) takes a tenth of
// a second; this bounds a start that hangs on a machine under load.
constexpr double START_SECONDS = 30;
// The lease waits this long past the worker's own alarm, which ends it first.
constexpr double PAST_ALARM_SECONDS = 2;
constexpr std::size_t MESSAGE_BYTES = 1 << 16;
// A small picture's answer comes within a millisecond or two, and a thread
// that sleeps for it takes tens of microseconds to wake (more in a virtual
// machine), a good part of what opening a small picture costs: the lease
// looks for the answer this long without sleeping, giving way to whatever
// else would run on its processor.
constexpr double WAKEFUL_SECONDS = 0.002;
// A giving way that took this long ran something else: the processors are
// shared, and for SHARED_SECONDS after, a lease sleeps at once. A task that
// gives way waits behind the others for its next turn (a few milliseconds
// here), which a task woken does not (on a busy machine, looking without
// sleeping made a small picture take twice as long), and a busy processor
// wakes a sleeper at once.
constexpr double GIVEN_WAY_SECONDS = 0.0005;
constexpr double SHARED_SECONDS = 1;
// What a worker may take for a picture at the pixel limit: the decoded
// picture and the copies on its way to the arena (turned upright,
// converted), four bytes a pixel each, and the arena itself; and what the
// decoders and Python keep beside them.
constexpr long long ROOM_PER_PIXEL = 16;
constexpr long long ROOM_FIXED = 64ll << 20;
// What a picture's decoding may take of processor time besides a second: a
// second for each this many pixels (a photo of 89 megapixels, Pillow's
// default limit, decodes in two seconds, turned upright), at most
// _PICTURE_SECONDS. A JPEG that repeats its scans for minutes is ended at
// its share.
constexpr long long PIXELS_A_SECOND = 25'000'000;
// Our map of an arena larger than this goes once its pixels are read (the
// worker lets go of its own when it idles): a large picture's pages are
// held in the host no longer than it takes to make what the caller takes.
constexpr long long ARENA_KEPT = 16ll << 20;

struct Pool {
    std::mutex lock;
    std::condition_variable freed;
    std::vector<Worker *> workers;
    std::size_t starting = 0;
    std::size_t beginning = 0;  // of `starting`, those begun ahead: in the pool, idle, within a moment
    unsigned long long next_id = 1;
};

Pool *the_pool = nullptr;
pid_t pool_owner = 0;

// The pool of this process. Called with the GIL held, which also guards
// the pool's replacement after a fork; an inherited pool is left as it was
// (its lock may have been held by a thread the fork did not copy), its
// sockets closed, so that the parent's workers end with the parent.
Pool &pool() {
    pid_t now = ::getpid();
    if (the_pool && pool_owner == now) return *the_pool;
    if (the_pool)
        for (Worker *w : the_pool->workers) ::close(w->sock);
    the_pool = new Pool();  // never destroyed: a thread may wait on it to the last
    pool_owner = now;
    return *the_pool;
}

bool free_or_room(Pool &p) {
    for (Worker *w : p.workers)
        if (!w->busy) return true;
    return p.beginning == 0 && p.workers.size() + p.starting < MOST_WORKERS;
}

// -- messages -------------------------------------------------------------------------

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Sends one message with `fd` beside it (none for -1); false where the
// worker's end is gone.
bool say(int sock, const std::string &data, int fd) {
    iovec io{const_cast<char *>(data.data()), data.size()};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (fd >= 0) {
        std::memset(control, 0, sizeof control);
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    }
    while (true) {
        ssize_t n = ::sendmsg(sock, &m, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<std::size_t>(n) == data.size();
        if (errno != EINTR) return false;
    }
}

// An answer; the worker's end closed; no answer by the deadline; or one
// byte, the number of a bound's signal the worker caught (SIGXCPU,
// SIGALRM), which it sends as the signal comes.
enum class Heard { answer, ended, late, signalled };

// When a giving way last ran another task (on any thread of the process),
// as a count of the clock's ticks; 0 for never.
std::atomic<Clock::rep> given_way{0};

bool shared_lately(Clock::time_point now) {
    Clock::rep at = given_way.load(std::memory_order_relaxed);
    return at != 0 && now - Clock::time_point(Clock::duration(at)) < std::chrono::duration<double>(SHARED_SECONDS);
}

// One message, and the descriptor beside it (-1 for none), by `deadline`;
// looked for without sleeping until `wakeful`, unless the processors have
// been found shared lately.
Heard hear(int sock, std::string &data, int &fd, Clock::time_point deadline,
           Clock::time_point wakeful = Clock::time_point::min()) {
    fd = -1;
    if (shared_lately(Clock::now())) wakeful = Clock::time_point::min();
    thread_local std::unique_ptr<char[]> buffer(new char[MESSAGE_BYTES]);
    while (true) {
        auto now = Clock::now();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (left <= 0) return Heard::late;
        bool awake = now < wakeful;
        pollfd p{sock, POLLIN, 0};
        int ready = ::poll(&p, 1, awake ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (ready == 0 && awake) {
            ::sched_yield();
            if (Clock::now() - now > std::chrono::duration<double>(GIVEN_WAY_SECONDS)) {
                wakeful = now;
                given_way.store(now.time_since_epoch().count(), std::memory_order_relaxed);
            }
            continue;
        }
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Heard::ended;
        if (ready == 0) return Heard::late;
        iovec io{buffer.get(), MESSAGE_BYTES};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(sock, &m, MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Heard::ended;  // its end closed: the worker has gone
        for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int got;
                std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                if (fd < 0) fd = got;
                else ::close(got);
            }
        }
        if (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
            if (fd >= 0) ::close(fd);
            return Heard::ended;  // no answer of ours: the worker is not to be trusted
        }
        data.assign(buffer.get(), static_cast<std::size_t>(n));
        if (n == 1) {
            if (fd >= 0) ::close(fd);
            fd = -1;
            return Heard::signalled;
        }
        return Heard::answer;
    }
}

// -- workers -----------------------------------------------------------------------

object folder_of(handle file) {
    object path = attr("os"_g, "path"_n);
    return call_method(path, "dirname"_n, {call_method(path, "abspath"_n, {file})});
}

// The worker's command: this interpreter, isolated (no PYTHON* settings, no
// user or site packages, nothing from the working folder), the worker's
// file, its socket, the folder Pillow was imported from and the kinds.
object worker_command(int sock) {
    object sys = import_module("sys");
    object executable = attr(sys, "executable"_n, py::none());
    if (!truthy(executable))
        raise("ValueError"_g, py::str("no picture decoder could be started: sys.executable names no interpreter"));
    object os_path = attr("os"_g, "path"_n);
    object script = call_method(os_path, "join"_n, {folder_of("__file__"_g), py::str("_picture_worker.py")});
    auto package_folder = [&](const char *name) {
        return call_method(os_path, "dirname"_n, {folder_of(attr(import_module(name), "__file__"_n))});
    };
    py::list kinds;
    for (const PictureKind &k : PICTURE_KINDS) call_method(kinds, "append"_n, {to_python(k.format)});
    object joined = call_method(py::str(","), "join"_n, {kinds});
    // the host's pid: a worker whose host ended before it began to watch it ends
    py::str host(std::to_string(::getpid()));
    return call("list"_g, {tuple_of({executable, py::str("-I"), py::str("-S"), script, op::str(py::int_(sock)), host,
                                     package_folder("PIL"), joined, package_folder("pygame")})});
}

void reap(Worker *w) {
    if (w->sock >= 0) ::close(w->sock);
    w->sock = -1;
    if (!w->popen) return;
    try {
        call_method(w->popen, "kill"_n);
        call_method(w->popen, "wait"_n);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
    }
}

// A worker started (GIL held), not yet ready: its interpreter and Pillow
// load while the caller goes on.
Worker *spawn() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        raise("ValueError"_g, message("no picture decoder could be started: {}", {std::strerror(errno)}));
    auto *w = new Worker();
    w->sock = pair[0];
    w->arena = py::none();
    try {
        object subprocess = import_module("subprocess");
        object devnull = attr(subprocess, "DEVNULL"_n);
        try {
            w->popen = call(attr(subprocess, "Popen"_n), {worker_command(pair[1])},
                            {{"pass_fds"_n, tuple_of({py::int_(pair[1])})},
                             {"stdin"_n, devnull},
                             {"stdout"_n, devnull},
                             {"stderr"_n, devnull},
                             // a terminal's signals are the host's: the host decides whether its decoder ends
                             {"start_new_session"_n, py::bool_(true)}});
        } catch (py::error_already_set &e) {
            if (!is_exception(e) || !e.matches("OSError"_g)) throw;
            raise("ValueError"_g, message("no picture decoder could be started: {}", {e.value()}));
        }
        ::close(pair[1]);
        pair[1] = -1;
        w->pid = to_int(attr(w->popen, "pid"_n));
        w->begun = Clock::now();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        if (pair[1] >= 0) ::close(pair[1]);
        reap(w);
        delete w;
        throw;
    }
    return w;
}

// Waits (without the GIL) for the worker `w`, leased, to say it is ready:
// ValueError, saying why, where it ended or hung as it started (it is
// ended; the caller discards it).
void await_ready(Worker *w) {
    std::string data;
    int fd = -1;
    Heard heard;
    auto deadline =
        w->begun + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(START_SECONDS));
    without_gil([&] { heard = hear(w->sock, data, fd, deadline); });
    if (heard == Heard::signalled) heard = Heard::ended;
    if (fd >= 0) ::close(fd);
    if (heard == Heard::answer && data.find("ready") != std::string::npos) {
        w->ready = true;
        return;
    }
    reap(w);
    object status = attr(w->popen, "returncode"_n);
    if (heard == Heard::late)
        raise("ValueError"_g, message("the picture decoder did not start within {} s",
                                      {py::int_(static_cast<long long>(START_SECONDS))}));
    raise("ValueError"_g, message("the picture decoder ended as it started (exit status {})", {status}));
}

// A worker started and waited for, leased to the caller.
Worker *start_worker(Pool &p) {
    Worker *w = spawn();
    try {
        await_ready(w);
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        delete w;
        throw;
    }
    std::lock_guard<std::mutex> g(p.lock);
    w->id = p.next_id++;
    return w;
}

// A worker begun for the pool, idle until a lease takes it, where none is
// idle and there is room (GIL held). A worker that cannot start is not
// this caller's concern: the lease that needs one says why.
void begin_spare(Pool &p) {
    {
        std::lock_guard<std::mutex> g(p.lock);
        for (Worker *w : p.workers)
            if (!w->busy) return;
        if (p.workers.size() + p.starting >= MOST_WORKERS) return;
        ++p.starting;
        ++p.beginning;
    }
    auto done = [&](Worker *w) {
        {
            std::lock_guard<std::mutex> g(p.lock);
            --p.starting;
            --p.beginning;
            if (w) {
                w->id = p.next_id++;
                w->busy = false;
                p.workers.push_back(w);
            }
        }
        p.freed.notify_all();
    };
    Worker *w = nullptr;
    try {
        w = spawn();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (py::error_already_set &e) {
        done(nullptr);
        if (!is_exception(e)) throw;
        return;
    } catch (...) {
        done(nullptr);
        throw;
    }
    done(w);
}

// The idle worker a lease takes: `preferred` where it is free, else one
// that is ready, else one still starting; only one begun at `since` or
// later while there is room to start one.
Worker *idle_worker(Pool &p, unsigned long long preferred, Clock::time_point since) {
    bool room = p.workers.size() + p.starting < MOST_WORKERS;
    Worker *idle = nullptr;
    for (Worker *w : p.workers) {
        if (w->busy || (room && w->begun < since)) continue;
        if (w->id == preferred && w->ready) return w;
        if (!idle || (w->ready && !idle->ready)) idle = w;
    }
    return idle;
}

// Whether an idle worker has ended: its end of the socket is closed, or it
// has said something nobody asked for.
bool gone(Worker *w) {
    pollfd p{w->sock, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

// Takes the worker out of the pool and ends it (GIL held).
void discard(Worker *w) {
    Pool &p = pool();
    {
        std::lock_guard<std::mutex> g(p.lock);
        std::erase(p.workers, w);
    }
    p.freed.notify_all();
    reap(w);
    delete w;
}

// The processor seconds the worker has taken, from /proc; -1 where it has
// gone.
double cpu_of(long long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t at = text.rfind(')');  // the command's name may hold spaces
    if (at == std::string::npos) return -1;
    unsigned long long user = 0, system = 0;
    // after the name: state, then 10 fields, then utime and stime
    if (std::sscanf(text.c_str() + at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) !=
        2)
        return -1;
    long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : -1;
}

// Whether a worker that did not answer in time (or whose alarm rang) was
// held up rather than working: stopped, or given less than half of the
// time it waited (a suspended or swapping machine). Not the picture's
// fault: it goes to a fresh worker.
bool held_up(Worker *w, Clock::time_point asked) {
    double now = cpu_of(w->pid);
    if (now < 0) return false;
    double waited = std::chrono::duration<double>(Clock::now() - asked).count();
    return now - w->cpu < waited / 2;
}

// How a worker's asking ended without an answer: the picture's bound
// (remembered for its file), or the worker lost otherwise (ended from
// outside or by its decoder's crash, held up): a fresh worker is asked
// once more, and a second loss is the picture's refusal.
enum class Fault { overran, lost };

// Why the worker ended without answering, having been ended (`late`), or
// told of a bound's signal, or not; `fault` says whose the fault was.
py::str ended_why(Worker *w, Heard heard, const std::string &said, const Bounds &b, Clock::time_point asked,
                  Fault &fault) {
    fault = Fault::lost;
    if (heard == Heard::late || heard == Heard::signalled) {
        int signalled = heard == Heard::signalled ? static_cast<unsigned char>(said[0]) : 0;
        // a signal of no bound's (SIGINT) came from outside
        bool lost = signalled != SIGXCPU && (signalled == SIGALRM || heard == Heard::late ? held_up(w, asked) : true);
        reap(w);
        if (lost)
            return message("the picture decoder was held up (stopped, or given too little processor time) for {} s",
                           {py::int_(b.wall)});
        fault = Fault::overran;
        if (signalled == SIGXCPU)
            return message(
                "decoding it took more processor time than its size allows (a second, and a second for "
                "every {} pixels, at most {} s)",
                {py::int_(b.rate), py::int_(b.cpu)});
        return message("decoding it took longer than {} s", {py::int_(b.wall)});
    }
    if (w->sock >= 0) ::close(w->sock);
    w->sock = -1;
    object status;
    try {
        status = call_method(w->popen, "wait"_n, {}, {{"timeout"_n, py::int_(5)}});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        reap(w);
        status = attr(w->popen, "returncode"_n);
    }
    std::optional<long long> code = int_value(status);
    if (code && (*code == -SIGXCPU || *code == -SIGALRM)) {
        fault = Fault::overran;
        if (*code == -SIGXCPU)
            return message(
                "decoding it took more processor time than its size allows (a second, and a second for "
                "every {} pixels, at most {} s)",
                {py::int_(b.rate), py::int_(b.cpu)});
        return message("decoding it took longer than {} s", {py::int_(b.wall)});
    }
    // ended from outside (killed, as it idled or not), crashed, or gone
    // where the host cannot learn how (SIGCHLD ignored)
    if (code && *code < 0) {
        object name = attr(call(attr(import_module("signal"), "Signals"_n), {py::int_(-*code)}), "name"_n);
        return message("the picture decoder ended by {} while decoding it", {name});
    }
    return message("the picture decoder ended with exit status {} while decoding it", {status});
}

}  // namespace

Bounds bounds_now() {
    Bounds b;
    b.limit = attr("Image"_g, "MAX_IMAGE_PIXELS"_n);
    // an infinite limit is no limit, as Pillow takes it
    if (is_instance(b.limit, "float"_g) && !std::isfinite(to_double(b.limit))) b.limit = py::none();
    if (b.limit.is_none()) {
        // no limit for pictures: the machine's memory still bounds a decoder
        long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
        b.room = pages > 0 && size > 0 ? object(py::int_(static_cast<long long>(pages) * size)) : object(py::none());
    } else {
        b.room = op::trunc(b.limit * py::int_(ROOM_PER_PIXEL) + py::int_(ROOM_FIXED));  // a limit may be a float
    }
    double seconds = to_double("_PICTURE_SECONDS"_g);
    b.cpu = std::isfinite(seconds) ? std::max(1ll, static_cast<long long>(std::ceil(seconds))) : 1;
    b.rate = PIXELS_A_SECOND;
    b.wall = b.cpu + 3;
    b.truncated = truthy(attr(import_module("PIL.ImageFile"), "LOAD_TRUNCATED_IMAGES"_n));
    return b;
}

void start_ahead() { begin_spare(pool()); }

bool worker_free() {
    Pool &p = pool();
    {
        std::lock_guard<std::mutex> g(p.lock);
        if (p.workers.empty() && p.starting == 0) return true;
        for (Worker *w : p.workers) {
            if (w->busy) continue;
            pollfd ready{w->sock, POLLIN, 0};  // one begun ahead whose word has come is ready
            if (w->ready || ::poll(&ready, 1, 0) > 0) return true;
        }
    }
    begin_spare(p);
    return false;
}

Lease::Lease(unsigned long long preferred) : Lease(preferred, Clock::time_point::min()) {}

Lease::Lease(unsigned long long preferred, Clock::time_point since) {
    Pool &p = pool();
    while (true) {
        Worker *idle = nullptr;
        {
            std::lock_guard<std::mutex> g(p.lock);
            idle = idle_worker(p, preferred, since);
            if (idle) {
                idle->busy = true;
            } else if (p.beginning == 0 && p.workers.size() + p.starting < MOST_WORKERS) {
                ++p.starting;
                break;
            }
        }
        if (idle && !idle->ready) {
            try {
                await_ready(idle);
            } catch (py::error_already_set &e) {
                // begun ahead and failed: a worker started for this picture says why, if it fails too
                discard(idle);
                if (!is_exception(e)) throw;
                continue;
            }
            worker_ = idle;
            break;
        }
        if (idle && !gone(idle)) {
            worker_ = idle;
            break;
        }
        if (idle) {  // ended since it last answered (killed, say): not this picture's worker
            discard(idle);
            continue;
        }
        without_gil([&] {
            std::unique_lock<std::mutex> l(p.lock);
            p.freed.wait(l, [&] { return free_or_room(p); });
        });
    }
    if (!worker_) {
        Worker *w = nullptr;
        try {
            w = start_worker(p);
        } catch (abi::__forced_unwind &) {
            throw;
        } catch (...) {
            {
                std::lock_guard<std::mutex> g(p.lock);
                --p.starting;
            }
            p.freed.notify_all();
            throw;
        }
        std::lock_guard<std::mutex> g(p.lock);
        --p.starting;
        p.workers.push_back(w);
        worker_ = w;
    }
    // A caller off the main thread (a list's worker thread) holds a worker
    // while the frame may want one: a spare is begun now, off the frame,
    // where none is left free.
    if (on_main_thread()) return;
    try {
        begin_spare(p);
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        {
            std::lock_guard<std::mutex> g(p.lock);
            worker_->busy = false;  // no lease was made: the worker is free again
        }
        p.freed.notify_all();
        throw;
    }
}

Lease::~Lease() {
    if (!worker_) return;
    // a large arena's pages go with the picture read from it: the worker
    // sends it again with the next picture's pixels
    if (!worker_->arena.is_none() && static_cast<long long>(py::len(worker_->arena)) > ARENA_KEPT) {
        try {
            call_method(worker_->arena, "close"_n);
            worker_->arena = py::none();
        } catch (py::error_already_set &) {
            // a view still on it: unmapped once that goes
        }
    }
    Pool &p = pool();
    {
        std::lock_guard<std::mutex> g(p.lock);
        worker_->busy = false;
    }
    p.freed.notify_all();
}

unsigned long long Lease::worker_id() const { return worker_ ? worker_->id : 0; }

object Lease::ask(handle request, int fd, const Bounds &b, bool *overran) { return ask(request, fd, b, overran, 1); }

object Lease::ask(handle request, int fd, const Bounds &b, bool *overran, int retries) {
    if (overran) *overran = false;
    if (!worker_) raise("ValueError"_g, py::str("the picture decoder has ended"));
    // without a map of its arena (let go after a large picture), the worker
    // sends it again with the next pixels
    if (worker_->arena.is_none()) set_item(request, "mapped"_n, py::bool_(false));
    object marshal = import_module("marshal");
    std::string out = to_string(call(attr(marshal, "dumps"_n), {request}));
    std::string data;
    int got = -1;
    Heard heard = Heard::ended;
    int sock = worker_->sock;
    bool said = false;
    auto asked = Clock::now();
    without_gil([&] {
        said = say(sock, out, fd);
        if (said)
            heard =
                hear(sock, data, got, after(static_cast<double>(b.wall) + PAST_ALARM_SECONDS), after(WAKEFUL_SECONDS));
    });
    if (!said && contains(request, "then"_n) && get_item(request, "op"_n) == "open") {
        // it ended before the picture reached it: the picture goes to another
        discard(worker_);
        worker_ = nullptr;
        Lease other;
        std::swap(worker_, other.worker_);
        return ask(request, fd, b, overran, retries);
    }
    if (heard != Heard::answer) {
        Fault fault = Fault::lost;
        py::str why = ended_why(worker_, heard, data, b, asked, fault);
        discard(worker_);
        worker_ = nullptr;
        if (fault == Fault::lost && retries > 0 && fd >= 0) {
            // not the picture's doing: a fresh worker, once, with the same file
            Lease other(0, asked);
            std::swap(worker_, other.worker_);
            return ask(request, fd, b, overran, retries - 1);
        }
        if (overran) *overran = fault == Fault::overran;
        raise("ValueError"_g, why);
    }
    object reply;
    try {
        reply = call(attr(marshal, "loads"_n), {py::bytes(data.data(), data.size())});
        if (!is_instance(reply, "dict"_g)) raise("ValueError"_g, py::str("the picture decoder answered no dict"));
        if (contains(reply, "arena"_n)) {
            if (got < 0) raise("ValueError"_g, py::str("the picture decoder sent no pixels"));
            object mmap = import_module("mmap");
            object view = call(attr(mmap, "mmap"_n), {py::int_(got), get_item(reply, "arena"_n)},
                               {{"flags"_n, attr(mmap, "MAP_SHARED"_n) + attr(mmap, "MAP_POPULATE"_n)},
                                {"prot"_n, attr(mmap, "PROT_READ"_n)}});
            worker_->arena = view;  // the last map goes once nothing shows its pixels
        }
    } catch (abi::__forced_unwind &) {
        if (got >= 0) ::close(got);
        throw;
    } catch (...) {
        if (got >= 0) ::close(got);
        throw;
    }
    if (got >= 0) ::close(got);
    if (std::optional<double> cpu = float_value(call_method(reply, "get"_n, {"cpu"_n}))) worker_->cpu = *cpu;
    if (!truthy(get_item(reply, "ok"_n))) raise("ValueError"_g, get_item(reply, "why"_n));
    return reply;
}

void Lease::tell(handle request) {
    if (!worker_) return;
    std::string out = to_string(call(attr(import_module("marshal"), "dumps"_n), {request}));
    int sock = worker_->sock;
    without_gil([&] { say(sock, out, -1); });
}

object Lease::pixels(long long bytes) {
    object arena = worker_ ? worker_->arena : object(py::none());
    if (arena.is_none() || bytes < 0 || py::int_(py::len(arena)) < py::int_(bytes))
        raise("ValueError"_g, py::str("the picture decoder wrote fewer pixels than it said"));
    object view = call("memoryview"_g, {arena});
    return get_item(view, call("slice"_g, {py::int_(0), py::int_(bytes)}));
}

}  // namespace druv::mix::door
