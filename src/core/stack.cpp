// How much native stack the calling thread has left.
//
// The interpreter's recursion limit counts calls, not bytes: a host that
// raises it far past what the C stack holds (sys.setrecursionlimit(100000))
// lets a recursion through our functions run off the end of the stack and
// kill the process. Each thread's stack bounds are known to the platform,
// so a call of ours refuses to go deeper once less than a safe margin is
// left, with the RecursionError the interpreter raises at its own limit.
#include "core/internal.hpp"

#include <algorithm>
#include <cstdint>
#include <pthread.h>

namespace druv::internal {
namespace {

// Room kept for what a body does below the last check: calls into pygame,
// Pillow or pygame_gui, the report of an error, and unwinding it.
constexpr std::size_t MARGIN = 256 << 10;

struct StackLimit {
    std::uintptr_t lowest_safe;  // 0: bounds unknown, never refuse
    bool known;
};
DRUV_TLS StackLimit limit = {0, false};

std::uintptr_t find_lowest_safe() {
    std::uintptr_t low = 0;
    std::size_t size = 0;
#if defined(__APPLE__)
    pthread_t self = pthread_self();
    size = pthread_get_stacksize_np(self);
    low = reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(self)) - size;
#elif defined(__linux__)
    // For the main thread glibc derives the bounds from the stack mapping
    // and RLIMIT_STACK; for other threads they are the ones it allocated.
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void *addr = nullptr;
    int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0) return 0;
    low = reinterpret_cast<std::uintptr_t>(addr);
#endif
    if (!low || !size) return 0;
    // A thread made with a small stack keeps a quarter of it.
    return low + std::min(MARGIN, size / 4);
}

}  // namespace

bool stack_nearly_full() {
    if (!limit.known) {
        limit.lowest_safe = find_lowest_safe();
        limit.known = true;
    }
    // The stack grows downwards on every platform we build for.
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < limit.lowest_safe;
}

}  // namespace druv::internal
