// Child processes that end with the process that started them.
//
// Why not subprocess: a child must die with its starter however the
// starter ends (a SIGKILL runs no clean-up of ours), and only the child can
// ask the system for that (PR_SET_PDEATHSIG), between its start and the
// program it runs. subprocess runs such a step only as Python code
// (preexec_fn), which is unsafe in a process with threads: the child of a
// fork holds copies of locks other threads held at that moment. Here the
// child runs a few system calls and nothing else, on a stack of its own in
// the parent's memory until it execs (clone with CLONE_VM | CLONE_VFORK, as
// posix_spawn starts a child), so a large host is not copied for it and no
// fork handler of any library runs.
#include "core/children.hpp"

#include "core/internal.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

#ifndef SYS_close_range
#define SYS_close_range 436
#endif
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace druv {
namespace {

// Everything the child needs, made before it starts: it only reads this.
struct Start {
    std::vector<std::string> words;
    std::vector<char *> argv;             // words' pointers, then null
    std::vector<std::string> candidates;  // the program's paths to try, in order
    int fds[3] = {-1, -1, -1};            // what becomes 0, 1 and 2; -1: inherited
    std::vector<int> passed;              // kept open across the exec
    int report = -1;                      // write end of the pipe the child reports a failed start on
    pid_t parent = 0;
    bool capped = false;
    rlimit cap{};
    int open_max = 1024;
};

[[noreturn]] void failed(const Start &s, int error) {
    ssize_t n;
    do n = ::write(s.report, &error, sizeof error);
    while (n < 0 && errno == EINTR);
    _exit(127);
}

// The child, between its start and its program: system calls only (it
// shares the parent's memory and may not take a lock or allocate).
int child(void *arg) {
    const Start &s = *static_cast<const Start *>(arg);
    // Handlers of ours mean nothing in the program to come; the two
    // signals an interpreter ignores (SIGPIPE, SIGXFSZ) are a fresh
    // program's defaults again.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0) continue;
        bool handled = (now.sa_flags & SA_SIGINFO) || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
        if (handled || sig == SIGPIPE || sig == SIGXFSZ) {
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            ::sigaction(sig, &plain, nullptr);
        }
    }
    // Killed when the starting thread ends; a parent already gone by now
    // has missed the signal, so the child ends itself.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failed(s, errno);
    if (::getppid() != s.parent) _exit(127);
    if (s.capped && ::setrlimit(RLIMIT_AS, &s.cap) != 0) failed(s, errno);
    int from[3] = {s.fds[0], s.fds[1], s.fds[2]};
    for (int i = 0; i < 3; ++i)  // a source among 0..2 is moved out of the way of the others first
        if (from[i] >= 0 && from[i] < 3 && from[i] != i && (from[i] = ::fcntl(from[i], F_DUPFD_CLOEXEC, 3)) < 0)
            failed(s, errno);
    for (int i = 0; i < 3; ++i) {
        if (from[i] < 0) continue;
        if (from[i] == i) {
            int flags = ::fcntl(i, F_GETFD);
            if (flags < 0 || ::fcntl(i, F_SETFD, flags & ~FD_CLOEXEC) < 0) failed(s, errno);
        } else if (::dup2(from[i], i) < 0) {
            failed(s, errno);
        }
    }
    // every other descriptor (a lock file's, a display's socket) closes at exec
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < s.open_max; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    for (int fd : s.passed)
        if (fd > 2 && ::fcntl(fd, F_SETFD, 0) != 0) failed(s, errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = ENOENT;  // as execvp: a program found but refused says why, else "not found"
    for (const std::string &path : s.candidates) {
        ::execve(path.c_str(), s.argv.data(), environ);
        if (errno != ENOENT && errno != ENOTDIR && error == ENOENT) error = errno;
    }
    failed(s, error);
}

// The paths execvp would try for `name`, from the PATH as it is now.
std::vector<std::string> candidates(const std::string &name) {
    if (name.find('/') != std::string::npos) return {name};
    const char *path = ::getenv("PATH");
    std::string dirs = path ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        std::size_t end = dirs.find(':', at);
        std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
        out.push_back((dir.empty() ? std::string(".") : dir) + "/" + name);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// A descriptor this file opened, closed once.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

[[noreturn]] void raise_errno(int error, handle filename) {
    PyObject *number = PyLong_FromLong(error);
    PyObject *text = PyUnicode_DecodeLocale(std::strerror(error), "surrogateescape");
    if (number && text) {
        // OSError(errno, strerror, filename) is the errno's own subclass
        PyObject *exc =
            PyObject_CallFunctionObjArgs(PyExc_OSError, number, text, filename ? filename.ptr() : Py_None, nullptr);
        if (exc) {
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc)), exc);
            Py_DECREF(exc);
        }
    }
    Py_XDECREF(number);
    Py_XDECREF(text);
    detail::raise();
}

void check_os(bool ok, handle filename = handle()) {
    if (!ok) raise_errno(errno, filename);
}

// The child's status as subprocess reports it: its exit status, or minus
// the signal that ended it.
int returncode(int status) {
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 0;
}

// The running child: killed and reaped if it is left before its end.
class Running {
public:
    explicit Running(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    ~Running() {
        if (!reaped_) kill();
    }

    int pidfd() const { return pidfd_.fd; }
    bool reaped() const { return reaped_; }
    int status() const { return status_; }

    // Reaps the child if it has ended; true once it is reaped.
    bool poll() {
        if (reaped_) return true;
        int status = 0;
        pid_t r;
        do r = ::waitpid(pid_, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {  // ECHILD: the host reaped it
            reaped_ = true;
            status_ = r == pid_ ? status : 0;
        }
        return reaped_;
    }

    void kill() {
        if (reaped_) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        pid_t r;
        do r = ::waitpid(pid_, &status, 0);
        while (r < 0 && errno == EINTR);
        reaped_ = true;
        status_ = r == pid_ ? status : 0;
    }

private:
    pid_t pid_;
    Fd pidfd_;  // readable once the child ends; -1 where the system has none
    bool reaped_ = false;
    int status_ = 0;
};

// Starts the child; throws OSError when it could not start its program.
pid_t spawn(Start &start, handle program) {
    int report[2];
    check_os(::pipe2(report, O_CLOEXEC) == 0);
    Fd read_end(report[0]), write_end(report[1]);
    start.report = write_end.fd;
    start.parent = ::getpid();
    constexpr std::size_t STACK = 256 * 1024;
    std::unique_ptr<char[]> stack(new char[STACK]);
    void *top = stack.get() + STACK;
    top = reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(top) & ~std::uintptr_t(15));
    // no signal handler may run on the child's borrowed stack before it resets them
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::clone(child, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) raise_errno(error, program);
    write_end.close();
    int child_error = 0;
    ssize_t n;
    do n = ::read(read_end.fd, &child_error, sizeof child_error);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_error)) {  // its program did not start
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        raise_errno(child_error, program);
    }
    return pid;
}

}  // namespace

ChildResult run_child(handle argv, const ChildOptions &options) {
    Start start;
    object os = import_module("os");
    object program;
    for (handle word : iterate(argv)) {
        object bytes = call_method(os, "fsencode"_n, {word});
        if (!program) program = borrow(word);
        std::string_view text = text_view(bytes);
        if (text.find('\0') != std::string_view::npos) raise("ValueError"_g, py::str("embedded null byte"));
        start.words.emplace_back(text);
    }
    if (start.words.empty()) raise("ValueError"_g, py::str("no program to run"));
    for (std::string &w : start.words) start.argv.push_back(w.data());
    start.argv.push_back(nullptr);
    start.candidates = candidates(start.words[0]);
    if (options.address_space) {
        start.capped = true;
        start.cap.rlim_cur = start.cap.rlim_max = static_cast<rlim_t>(*options.address_space);
    }
    start.passed = options.pass_fds;
    long open_max = ::sysconf(_SC_OPEN_MAX);
    start.open_max = open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;

    // the parent's ends of the pipes, and what the child's ends are made of
    Fd null_fd, ours[3], theirs[3];
    const ChildStream *streams[3] = {&options.in, &options.out, &options.err};
    for (int i = 0; i < 3; ++i) {
        switch (streams[i]->kind) {
            case ChildStream::inherited: break;
            case ChildStream::descriptor: start.fds[i] = streams[i]->fd; break;
            case ChildStream::null:
                if (null_fd.fd < 0) {
                    null_fd.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
                    check_os(null_fd.fd >= 0, py::str("/dev/null"));
                }
                start.fds[i] = null_fd.fd;
                break;
            case ChildStream::pipe: {
                int p[2];
                check_os(::pipe2(p, O_CLOEXEC) == 0);
                ours[i].fd = i == 0 ? p[1] : p[0];
                theirs[i].fd = i == 0 ? p[0] : p[1];
                start.fds[i] = theirs[i].fd;
                break;
            }
        }
    }
    Running running(spawn(start, program));
    for (Fd &fd : theirs) fd.close();
    null_fd.close();
    for (Fd &fd : ours)
        if (fd.fd >= 0) ::fcntl(fd.fd, F_SETFL, ::fcntl(fd.fd, F_GETFL) | O_NONBLOCK);
    if (ours[0].fd >= 0 && options.input.empty()) ours[0].close();

    using clock = std::chrono::steady_clock;
    std::optional<clock::time_point> deadline;
    if (options.timeout)
        deadline =
            clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(*options.timeout));
    ChildResult result;
    std::size_t written = 0;
    std::string pieces[3];
    while (!(running.reaped() && ours[1].fd < 0 && ours[2].fd < 0)) {
        int slice = 100;  // ms: how soon a signal for the interpreter (Ctrl-C) is heard
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock::now()).count();
            if (left <= 0) {
                running.kill();
                result.timed_out = true;
                break;
            }
            slice = static_cast<int>(std::min<long long>(slice, left));
        }
        without_gil([&] {
            pollfd fds[4];
            int n = 0;
            if (ours[0].fd >= 0) fds[n++] = {ours[0].fd, POLLOUT, 0};
            for (int i = 1; i < 3; ++i)
                if (ours[i].fd >= 0) fds[n++] = {ours[i].fd, POLLIN, 0};
            if (!running.reaped() && running.pidfd() >= 0) fds[n++] = {running.pidfd(), POLLIN, 0};
            // with no pidfd, the child's end is looked for at each slice
            int wait = running.reaped() || running.pidfd() >= 0 ? slice : std::min(slice, 10);
            if (::poll(fds, n, wait) <= 0) {  // with nothing to watch, a sleep of `wait`
                running.poll();
                return;
            }
            if (ours[0].fd >= 0) {
                ssize_t w = ::write(ours[0].fd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) ours[0].close();
            }
            for (int i = 1; i < 3; ++i) {
                if (ours[i].fd < 0) continue;
                char buffer[65536];
                for (int reads = 0; reads < 16; ++reads) {
                    ssize_t r = ::read(ours[i].fd, buffer, sizeof buffer);
                    if (r > 0) {
                        pieces[i].append(buffer, static_cast<std::size_t>(r));
                        continue;
                    }
                    if (r == 0 || (errno != EAGAIN && errno != EINTR)) ours[i].close();
                    break;
                }
            }
            running.poll();
        });
        for (int i = 1; i < 3; ++i) {
            if (pieces[i].empty()) continue;
            std::string piece;
            piece.swap(pieces[i]);
            if (options.on_output) options.on_output(i, piece);
            else (i == 1 ? result.out : result.err) += piece;
        }
        if (PyErr_CheckSignals() < 0) detail::raise();  // Ctrl-C: the child is killed as this unwinds
    }
    result.status = py::int_(returncode(running.status()));
    return result;
}

}  // namespace druv
