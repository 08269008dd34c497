// make_request: the category file request of the cloud dialog's workers.
// The loading overlay's worker sends its requests through the same client
// call.
#include "mix/cloud/cloud.hpp"

namespace druv::mix {

// DRUV_SERVER_TIMEOUT is the whole request's time, whatever the client
// makes of it: a reply still coming in at the deadline is cut off and the
// request fails. The same default as the media stand-in's client.
object cast_request(handle postfix, handle data) {
    const double seconds = number_setting("DRUV_SERVER_TIMEOUT", 30.0);
    object reply, cause;
    {
        RequestDeadline deadline(seconds);
        try {
            object client = call("union_cast_handler"_g, {});
            reply = call_method(client, "cast_movie"_n, {}, {{"postfix"_n, postfix}, {"data"_n, data}});
        } catch (py::error_already_set &e) {
            if (!is_exception(e) || !deadline.expired()) throw;
            cause = e.value();  // what the cut-off did to the client
        }
        if (!deadline.expired()) return reply;
    }
    object error = call("TimeoutError"_g, {call_method(py::str("the request to {!r} took longer than {} s (DRUV_SERVER_TIMEOUT)"),
                                                       "format"_n, {postfix, py::float_(seconds)})});
    if (cause) set(error, "__cause__"_n, cause);
    raise(error);
}

void report_request_failure(const py::error_already_set &e) {
    print("请求出错，请截图联系管理员：");
    print_trace(e);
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
