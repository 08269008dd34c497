// 阅读结构化文档: the one reader of shot documents and of the role file. It
// filters by suffix, reads the text and reports an empty file; the media
// module owns the text syntax and turns the text into records.
#include "mix/imaging/media_tools.hpp"

namespace druv::mix {
namespace {

// Any file that is not a ".txt" gives no records, silently and without
// being opened, so the shot folder may hold other files. Read errors reach
// the caller.
object read_structured_document(handle document) {
    if (!truthy(call_method(call("文本"_g, {document}), "是否结尾"_n, {py::str(".txt")}))) return py::list();
    object text = call_method(call("抓取TXT"_g, {document}), "读"_n);
    if (!truthy(text)) {
        call("输出"_g, {message("【{}】没有内容！", {document})});
        return py::list();
    }
    return call("段落转列表"_g, {text});
}

}  // namespace

DRUV_ONCE void register_document_reader(Namespace &ns) {
    ns.def(def<&read_structured_document>("阅读结构化文档", {"分镜文档"}));
}

}  // namespace druv::mix
