// Child processes that end with the process that started them.
#pragma once

#include "core/base.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace druv {

// Where a child's standard stream comes from or goes to.
struct ChildStream {
    enum Kind { inherited, null, pipe, descriptor } kind = inherited;
    int fd = -1;  // for `descriptor`: a file descriptor of this process, left open
};

struct ChildOptions {
    ChildStream in, out, err;
    std::string input;  // what a piped standard input is given, then closed
    // Descriptors of this process the child gets as they are (an open file
    // it reads as /dev/fd/N); it gets no other beyond the three streams.
    std::vector<int> pass_fds;
    // The child's address space (RLIMIT_AS), in bytes: an allocation past it
    // fails in the child, whatever the file it reads declares.
    std::optional<unsigned long long> address_space;
    std::optional<double> timeout;  // seconds for the whole run; then the child is killed
    // Piped output as it comes (1: standard output, 2: standard error),
    // called with the GIL held; without it, piped output is kept whole in
    // the result.
    std::function<void(int, std::string_view)> on_output;
};

struct ChildResult {
    object status;         // the exit status, or minus the signal that ended it (as subprocess says it)
    std::string out, err;  // piped output, when no on_output took it
    bool timed_out = false;
};

// Runs the program `argv` (a sequence of str or bytes; a name without a
// slash is looked for on the PATH) to its end and returns how it ended.
// The child ends with its starter: the system kills it (SIGKILL) when the
// thread that started it ends, the whole process killed included, so a
// killed host never leaves an encoder or a decoder running on its own. The
// thread waits here for the child, so the child never outlives the call
// either: an exception raised meanwhile (a signal's, on_output's, or the
// thread's exit) kills and reaps it first. It gets no descriptor of ours
// but the three it is given and `pass_fds`, and the signal handling a
// fresh program has.
// OSError (FileNotFoundError, PermissionError) when it cannot be started.
DRUV_API ChildResult run_child(handle argv, const ChildOptions &options);

}  // namespace druv
