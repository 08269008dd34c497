// make_request: the category file request of the cloud dialog's workers.
// The loading overlay's worker sends its requests through the same client
// call.
#include "mix/cloud/cloud.hpp"

namespace druv::mix {

// The client's own limits bound the request: the media stand-in's bound its
// whole time and its reply's size (DRUV_SERVER_TIMEOUT,
// DRUV_REPLY_MAX_BYTES); a host's own client keeps those it has.
object cast_request(handle postfix, handle data) {
    object client = call("union_cast_handler"_g, {});
    return call_method(client, "cast_movie"_n, {}, {{"postfix"_n, postfix}, {"data"_n, data}});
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
