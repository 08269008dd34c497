// _run_child: a program run to its end as subprocess.run runs it, as a
// child that ends with this process (the toolkit's run_child). The media
// module's programs (speech, audio decoding) start through it, so a killed
// host leaves none of them running.
#include "mix/imaging/media_tools.hpp"

#include "core/children.hpp"

namespace druv::mix {
namespace {

// subprocess's names for a stream: None (inherited), PIPE, DEVNULL, a
// descriptor or an object with fileno().
ChildStream stream(handle subprocess, handle given, const char *which) {
    ChildStream s;
    if (given.is_none()) return s;
    if (given == attr(subprocess, "PIPE"_n)) {
        s.kind = ChildStream::pipe;
    } else if (given == attr(subprocess, "DEVNULL"_n)) {
        s.kind = ChildStream::null;
    } else {
        object fd = is_instance(given, "int"_g) ? borrow(given) : call_method(given, "fileno"_n);
        if (fd < py::int_(0)) raise("ValueError"_g, message("_run_child: {} cannot be {!r}", {py::str(which), given}));
        s.kind = ChildStream::descriptor;
        s.fd = static_cast<int>(to_int(fd));
    }
    return s;
}

object output(const ChildStream &s, const std::string &bytes) {
    return s.kind == ChildStream::pipe ? object(py::bytes(bytes)) : object(py::none());
}

// `max_memory`: the child's address space in bytes; `pass_fds`: descriptors
// the child keeps. TimeoutExpired (the child killed) past `timeout`
// seconds, as subprocess.run raises it.
object run(handle argv, handle input, handle stdin, handle stdout, handle stderr, handle timeout, handle max_memory,
           handle pass_fds) {
    object subprocess = import_module("subprocess");
    ChildOptions options;
    options.in = stream(subprocess, input.is_none() ? stdin : attr(subprocess, "PIPE"_n), "stdin");
    if (!input.is_none()) options.input = std::string(text_view(call("bytes"_g, {input})));
    options.out = stream(subprocess, stdout, "stdout");
    options.err = stream(subprocess, stderr, "stderr");
    if (!timeout.is_none()) options.timeout = to_double(timeout);
    if (!max_memory.is_none()) options.address_space = static_cast<unsigned long long>(to_int(max_memory));
    for (handle fd : iterate(pass_fds)) options.pass_fds.push_back(static_cast<int>(to_int(fd)));
    object args = call("list"_g, {argv});
    ChildResult done = run_child(args, options);
    object out = output(options.out, done.out), err = output(options.err, done.err);
    if (done.timed_out)
        raise(call(attr(subprocess, "TimeoutExpired"_n), {args, timeout}, {{"output"_n, out}, {"stderr"_n, err}}));
    return call(attr(subprocess, "CompletedProcess"_n), {args, done.status, out, err});
}

}  // namespace

DRUV_ONCE void register_child_run(Namespace &ns) {
    ns.def(def<&run>("_run_child", {"argv", "input"_p = py::none(), "stdin"_p = py::none(), "stdout"_p = py::none(),
                                    "stderr"_p = py::none(), "timeout"_p = py::none(), "max_memory"_p = py::none(),
                                    "pass_fds"_p = py::tuple()}));
}

}  // namespace druv::mix
