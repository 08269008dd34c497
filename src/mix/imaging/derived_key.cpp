// The derived-file key (see derived_key.hpp).
#include "mix/imaging/derived_key.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace druv::mix {

namespace {

// Files up to this size are keyed by their bytes; a larger one by its stamp.
constexpr long long KEY_BYTES = 64LL << 20;
// Pieces of 1 MiB (1 << 20 = 1048576 bytes), so a file at the 64 MiB limit is read in 64 passes
// and each buffer stays small.
constexpr long long KEY_PIECE = 1 << 20;

}  // namespace

std::string stamp_text(const struct stat &st) {
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
           std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

// A failed fstat gives None instead of raising. The size test uses the size at this fstat, so a
// file of exactly 64 MiB is still keyed by its bytes.
object file_key(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return py::none();
    object digest = call(attr(import_module("hashlib"), "md5"_n), {}, {{"usedforsecurity"_n, py::bool_(false)}});
    if (st.st_size > KEY_BYTES) {
        call_method(digest, "update"_n, {py::bytes("druv stamp " + stamp_text(st))});
        return call_method(digest, "hexdigest"_n);
    }
    long long at = 0;
    while (true) {
        unsigned char *data = nullptr;
        // Each pass makes a new buffer, because the slice handed to update is taken from it.
        object piece = new_bytes(KEY_PIECE, data);
        ssize_t got = 0;
        // The read runs without the GIL so other threads keep going. pread at offset `at` retries
        // on EINTR and leaves the descriptor's own position unchanged.
        without_gil([&] {
            do got = ::pread(fd, data, KEY_PIECE, at);
            while (got < 0 && errno == EINTR);
        });
        if (got < 0)
            raise("OSError"_g,
                  message("cannot read it to name what is made of it ({})", {py::str(std::strerror(errno))}));
        if (got == 0) break;
        at += got;
        // The bytes hashed so far are dropped and only the stamp is hashed.
        if (at > KEY_BYTES) {  // grown while it was read: named by what it is now
            struct stat now {};
            ::fstat(fd, &now);
            object stamped =
                call(attr(import_module("hashlib"), "md5"_n), {}, {{"usedforsecurity"_n, py::bool_(false)}});
            call_method(stamped, "update"_n, {py::bytes("druv stamp " + stamp_text(now))});
            return call_method(stamped, "hexdigest"_n);
        }
        // Only the first `got` bytes go in, since a short read leaves the rest of the buffer
        // unfilled.
        call_method(digest, "update"_n,
                    {get_item(piece, call(attr(import_module("builtins"), "slice"_n), {py::int_(0), py::int_(got)}))});
    }
    return call_method(digest, "hexdigest"_n);
}

}  // namespace druv::mix
