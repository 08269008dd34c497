// What the lists take of a listing reply. The service's reply is outside
// data: a reply of another shape ({"detail": "rate limited"} with status
// 200, say) is a failed request, and a row the lists cannot show is left
// out, so that neither raises out of the host's frame.
#include <string>
#include <string_view>

#include "mix/cloud/cloud.hpp"

namespace druv::mix {

object listed_records(handle reply, handle where) {
    if (reply.is_none()) return object();  // a failed request, reported where it failed
    if (!is_instance(reply, "list"_g)) {
        object kind = attr(call("type"_g, {reply}), "__name__"_n);
        const std::string name = to_string(kind);
        const bool vowel = !name.empty() && std::string_view("aeiouAEIOU").find(name[0]) != std::string_view::npos;
        try {
            raise("ValueError"_g,
                  message("the reply to {!r} is {} {}, not a list of records", {where, vowel ? "an" : "a", kind}));
        } catch (py::error_already_set &e) {
            report_request_failure(e);
        }
        return object();
    }
    py::list kept;
    long long skipped = 0;
    for (handle row : iterate(reply)) {
        const bool usable = is_instance(row, "dict"_g) && contains(row, "name"_n) &&
                            !call_method(row, "get"_n, {py::str("id")}).is_none();
        if (usable) call_method(kept, "append"_n, {row});
        else ++skipped;
    }
    if (!skipped) return borrow(reply);  // the caller's own list, as it was
    print(message("已跳过不完整的记录：{} 条（{}）", {skipped, where}));
    return kept;
}

}  // namespace druv::mix
