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

#include <unistd.h>

namespace druv {

namespace detail {
void hang_thread() {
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
