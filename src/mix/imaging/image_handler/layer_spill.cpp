// The layer images of one import, kept on disk until the cache is written.
// Each image goes to a temporary file in the cache folder as soon as it is
// composited, and comes back only while the pickler writes it into the
// cache, so an import holds one full-size layer at a time instead of all of
// them (for a designer's document, gigabytes).
#include "mix/imaging/image_handler/members.hpp"

namespace druv::mix::image_handler {
namespace {

// Made by make_spilled_image_class; lives as long as the process.
py::handle spilled_image;

// A spilled image pickles as the Pillow image it stands for: Image() rebuilt
// from the same state, which every layer cache reader already accepts.
object reduce_spilled(handle self, handle /*protocol*/) {
    object file = attr(self, "_file"_n);
    call_method(file, "seek"_n, {attr(self, "_at"_n)});
    object data = call_method(file, "read"_n, {attr(self, "_length"_n)});
    if (!(py::int_(py::len(data)) == attr(self, "_length"_n)))
        raise("OSError"_g, py::str("a layer image came back short from its temporary file"));
    object state = call("list"_g, {attr(self, "_state"_n)});
    call_method(state, "append"_n, {data});
    return tuple_of({attr("Image"_g, "Image"_n), py::tuple(), state});
}

}  // namespace

DRUV_ONCE void make_spilled_image_class(Namespace &ns) {
    spilled_image =
        ns.build_class("SpilledImage", py::tuple(), {def<&reduce_spilled>("__reduce_ex__", {"self", "protocol"})},
                       "A layer image waiting in a temporary file; it pickles as the image.")
            .release();
}

LayerSpill::LayerSpill(handle folder) {
    try {
        file_ = call(attr(import_module("tempfile"), "TemporaryFile"_n), {}, {{"dir"_n, folder}});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        file_ = object();  // the images stay in memory; the cache's own write reports a bad folder
    }
}

object LayerSpill::put(handle image) {
    if (!file_ || image.is_none()) return borrow(image);
    object state = call_method(image, "__getstate__"_n);
    object data = call_method(state, "pop"_n);
    object entry = call(spilled_image);
    set(entry, "_file"_n, file_);
    set(entry, "_at"_n, py::int_(written_));
    set(entry, "_length"_n, py::int_(py::len(data)));
    set(entry, "_state"_n, call("tuple"_g, {state}));
    call_method(file_, "seek"_n, {py::int_(written_)});
    call_method(file_, "write"_n, {data});
    written_ += static_cast<long long>(py::len(data));
    return entry;
}

}  // namespace druv::mix::image_handler
