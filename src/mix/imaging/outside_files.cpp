// The openers Python code takes files from outside through (the icons'
// pictures and GIFs, the media stand-in's documents), and the key of what
// is made of one: the toolkit's one opener (core/outside_files.hpp) behind
// each.
#include "mix/imaging/derived_key.hpp"
#include "mix/imaging/media_tools.hpp"

#include "core/outside_files.hpp"

namespace druv::mix {

namespace {

// The key of what is made of a file: `file` an open binary file (its
// descriptor is read, its position left), or a name, opened once here.
object key_for_python(handle file) {
    if (has_attr(file, "fileno"_n)) return file_key(static_cast<int>(to_int(call_method(file, "fileno"_n))));
    OutsideFile opened;
    if (Refusal why = open_outside_or_say(file, opened))
        raise("ValueError"_g, message("{!r} not read: {}", {file, why.text()}));
    return file_key(opened.fd());
}

// The regular file at `path` opened once, as a binary file object, for a
// reader that reads its size, its key and its picture from it; pygame.error
// (the picture loaders' error) naming it and why for what is no regular
// file or cannot be opened.
object open_regular_for_python(handle path) {
    OutsideFile opened;
    if (Refusal why = open_outside_or_say(path, opened))
        raise(attr("pygame"_g, "error"_n), message("picture {!r} not loaded: {}", {path, why.text()}));
    return opened.file_object();
}

// The regular file at `path` opened once, as a binary file object, for a
// reader of any other kind (a document); ValueError naming it and why for
// what is no regular file, the file system's error for a name that opens
// no file.
object open_outside_for_python(handle path) {
    OutsideFile opened;
    if (Refusal why = open_outside(path, opened))
        raise("ValueError"_g, message("{!r} not read: {}", {path, why.text()}));
    return opened.file_object();
}

}  // namespace

DRUV_ONCE void register_outside_files(Namespace &ns) {
    ns.def(def<&key_for_python>("_file_key", {"file"}));
    ns.def(def<&open_regular_for_python>("_open_regular", {"path"}));
    ns.def(def<&open_outside_for_python>("_open_outside", {"path"}));
}

}  // namespace druv::mix
