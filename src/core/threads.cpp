// Threads running our code when the interpreter finalises.
//
// Python 3.10 to 3.13 end a daemon thread that asks for the GIL after
// finalisation has begun with pthread_exit, which unwinds the thread's stack
// without the GIL (its thread state is already gone). Unwinding C++ frames
// would run destructors that release Python objects, racing the finalising
// thread. The first frame of ours that the unwind reaches stops the thread
// instead; the process ends around it, as it does around a thread Python 3.14
// leaves waiting at exit.
#include "core/internal.hpp"
#include "core/interpreter.hpp"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace druv {

namespace {

// Python 3.11 can end the main thread itself, with pthread_exit, while it
// finalises: when a sub-interpreter still alive at exit is ended there and
// hands the GIL over on the way (flushing its buffered standard output is
// enough), the main thread is taken for a daemon thread and stopped. A
// process whose main thread ends that way lives on as long as any other
// thread does, and threads that Python does not own never end: the pool of
// OpenBLAS, which numpy starts when our import brings it in, waits for
// work for ever. The process would never exit. The main thread's ending is
// seen here (a thread-specific value's destructor runs only when a thread
// ends by pthread_exit, never when the process exits), and the process ends
// with it, as it would had no other thread been left.
pthread_key_t main_thread_key;

void main_thread_ended(void *) {
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

bool on_main_thread() {
#if defined(__linux__)
    return syscall(SYS_gettid) == getpid();
#elif defined(__APPLE__)
    return pthread_main_np() != 0;
#else
    return false;
#endif
}

namespace internal {
void watch_main_thread() {
    static bool watching = false;
    if (watching || !on_main_thread()) return;
    if (pthread_key_create(&main_thread_key, main_thread_ended) != 0) return;
    watching = pthread_setspecific(main_thread_key, reinterpret_cast<void *>(1)) == 0;
}
}  // namespace internal

namespace detail {
void hang_thread() {
    // the main thread stopped here would leave the process running for ever
    if (on_main_thread()) main_thread_ended(nullptr);
    for (;;) pause();
}
}  // namespace detail

void without_gil(const std::function<void()> &work) {
    PyThreadState *state = PyEval_SaveThread();
    try {
        work();
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        detail::guarded([&] {
            PyEval_RestoreThread(state);
            return 0;
        });
        throw;
    }
    detail::guarded([&] {
        PyEval_RestoreThread(state);
        return 0;
    });
}

}  // namespace druv

// Letting go of the last reference to an object runs its owner's code: a
// __del__, a file or socket being closed, a warning being printed. That code
// may let go of the GIL, and a daemon thread asking for it back after the
// interpreter began to end is stopped there by pthread_exit. Our references
// are mostly let go in destructors, which an unwind may not leave (it ends
// the process in std::terminate). Every release our libraries make reaches
// the interpreter through here (interpreter.hpp), so such a thread stops
// inside the frame that let go, as it does inside any other call of ours.
extern "C" DRUV_API void __wrap__Py_Dealloc(PyObject *op) {
    druv::detail::guarded([&] { __real__Py_Dealloc(op); });
}
