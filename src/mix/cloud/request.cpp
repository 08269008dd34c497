// make_request: the category file request of the cloud dialog's workers.
// The loading overlay's worker sends its requests through the same client
// call.
#include <optional>
#include <string>

#include "mix/cloud/cloud.hpp"

namespace druv::mix {

// The client's own limits bound the request: the media stand-in's bound its
// whole time and its reply's size (DRUV_SERVER_TIMEOUT,
// DRUV_REPLY_MAX_BYTES); a host's own client keeps those it has.
object cast_request(handle postfix, handle data) {
    object client = call("union_cast_handler"_g, {});
    return call_method(client, "cast_movie"_n, {}, {{"postfix"_n, postfix}, {"data"_n, data}});
}

namespace {

// Text, not a Python object: a thread may end after the interpreter.
thread_local std::optional<std::string> last_failure;

}  // namespace

object report_request_failure(const py::error_already_set &e) {
    object text = message("{}: {}", {attr(py::type::handle_of(e.value()), "__name__"_n), e.value()});
    // a name in the error may hold a byte that was no UTF-8
    object why = call_method(call_method(text, "encode"_n, {py::str("utf-8"), py::str("backslashreplace")}), "decode"_n,
                             {py::str("utf-8")});
    last_failure = to_string(why);
    report("请求出错，请截图联系管理员：", why);
    print_trace(e);
    return why;
}

object take_request_failure() {
    if (!last_failure) return py::none();
    py::str why(*last_failure);
    last_failure.reset();
    return why;
}

namespace {

// Runs on a worker thread. A failed request is reported and comes back as
// None; exceptions outside the ordinary family (SystemExit, a keyboard
// interrupt) pass through.
object make_request(handle url, handle data) {
    try {
        return cast_request(url, data);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        report_request_failure(e);
        return py::none();
    }
}

}  // namespace

DRUV_ONCE void register_make_request(Namespace &ns) { ns.def(def<&make_request>("make_request", {"url", "data"})); }

}  // namespace druv::mix
