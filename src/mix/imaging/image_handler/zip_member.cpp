// Reading one member of a material archive. Members encrypted with the
// traditional ZIP cipher (what `zip -P` and most tools write) are decrypted
// here, without the GIL: zipfile's own decrypter runs in Python at about a
// megabyte a second, which would dominate the import of an artist's PSD.
// Deciphering and inflating run side by side. Everything else goes through
// zipfile. The errors are zipfile's own.
#include "mix/imaging/image_handler/members.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

namespace druv::mix::image_handler {
namespace {

constexpr long long DEFAULT_LIMIT = 2LL << 30;
constexpr int ENCRYPTED = 0x1, DATA_DESCRIPTOR = 0x8, UNSUPPORTED = 0x20 | 0x40;
constexpr int STORED = 0, DEFLATED = 8;
constexpr int HEADER = 12;  // the cipher's header in front of the data

constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr auto CRC = crc_table();

// The traditional PKWARE stream cipher: three keys stirred by every plain byte.
class ZipCipher {
public:
    explicit ZipCipher(std::string_view password) {
        for (unsigned char c : password) update(c);
    }
    // The keys live in locals: stores through `p` (a char pointer) could
    // alias members, which would keep them in memory rather than registers.
    void decrypt(unsigned char *p, std::size_t n) {
        std::uint32_t k0 = k0_, k1 = k1_, k2 = k2_;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t t = (k2 | 2) & 0xffff;
            auto c = static_cast<unsigned char>(p[i] ^ static_cast<unsigned char>((t * (t ^ 1)) >> 8));
            update(k0, k1, k2, c);
            p[i] = c;
        }
        k0_ = k0, k1_ = k1, k2_ = k2;
    }

private:
    static void update(std::uint32_t &k0, std::uint32_t &k1, std::uint32_t &k2, unsigned char c) {
        k0 = (k0 >> 8) ^ CRC[(k0 ^ c) & 0xff];
        k1 = (k1 + (k0 & 0xff)) * 134775813u + 1;
        k2 = (k2 >> 8) ^ CRC[(k2 ^ (k1 >> 24)) & 0xff];
    }
    void update(unsigned char c) { update(k0_, k1_, k2_, c); }
    std::uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

// Deciphers the data slice by slice on a thread of its own (plain bytes: no
// Python object, no GIL) while the caller inflates what is ready. The cipher
// is serial and about as slow as inflating, so the two together take the
// time of one.
class BackgroundDecryption {
public:
    static constexpr std::size_t SLICE = 1 << 20;

    BackgroundDecryption(ZipCipher cipher, unsigned char *p, std::size_t n)
        : worker_([this, cipher, p, n]() mutable { run(cipher, p, n); }) {}
    ~BackgroundDecryption() {
        stop_ = true;
        worker_.join();  // at most one slice away
    }
    BackgroundDecryption(const BackgroundDecryption &) = delete;
    BackgroundDecryption &operator=(const BackgroundDecryption &) = delete;

    // The count of deciphered bytes once it exceeds `seen` (or all are).
    std::size_t ready_beyond(std::size_t seen) {
        std::size_t ready = 0;
        without_gil([&] {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return ready_ > seen || done_; });
            ready = ready_;
        });
        return ready;
    }

private:
    void run(ZipCipher cipher, unsigned char *p, std::size_t n) {
        for (std::size_t at = 0; at < n && !stop_;) {
            std::size_t step = std::min(SLICE, n - at);
            cipher.decrypt(p + at, step);
            at += step;
            std::lock_guard lock(mutex_);
            ready_ = at;
            changed_.notify_one();
        }
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t ready_ = 0;
    bool done_ = false;
    std::atomic<bool> stop_{false};
    std::thread worker_;  // last: it starts once the rest exists
};

[[noreturn]] void bad_zip(const char *format, handle name) {
    raise(attr("zipfile"_g, "BadZipFile"_n), call_method(py::str(format), "format"_n, {name}));
}

// DRUV_MATERIAL_MAX_BYTES, or 2 GiB when it is not set to a number.
object size_limit() {
    object text = call_method(attr("os"_g, "environ"_n), "get"_n, {py::str("DRUV_MATERIAL_MAX_BYTES")});
    if (!text.is_none()) {
        try {
            return call("int"_g, {text});
        } catch (py::error_already_set &e) {
            if (!e.matches("ValueError"_g)) throw;
        }
    }
    return py::int_(DEFAULT_LIMIT);
}

long long number(handle info, handle field) { return py::cast<long long>(attr(info, field)); }

unsigned le16(std::string_view b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// The byte the cipher's header ends with when the password is right: from
// the CRC, or from the modification time when sizes and CRC follow the data.
unsigned check_byte(handle info) {
    if (number(info, "flag_bits"_n) & DATA_DESCRIPTOR) {
        auto t = unpack<6>(attr(info, "date_time"_n));
        long long raw = py::cast<long long>(t[3]) << 11 | py::cast<long long>(t[4]) << 5 | py::cast<long long>(t[5]) / 2;
        return static_cast<unsigned>(raw >> 8) & 0xff;
    }
    return static_cast<unsigned>(number(info, "CRC"_n) >> 24) & 0xff;
}

object decrypted_member(handle archive, handle name, handle info, handle password) {
    const long long offset = number(info, "header_offset"_n), packed = number(info, "compress_size"_n);
    const long long size = number(info, "file_size"_n);
    object raw = with(call("open"_g, {attr(archive, "filename"_n), py::str("rb")}), [&](handle file) -> object {
        call_method(file, "seek"_n, {py::int_(offset)});
        py::bytes header(call_method(file, "read"_n, {py::int_(30)}));
        std::string_view h = header;
        if (h.size() != 30 || h.substr(0, 4) != std::string_view("PK\x03\x04", 4))
            bad_zip("Bad magic number for file header of {!r}", name);
        call_method(file, "seek"_n, {py::int_(offset + 30 + le16(h, 26) + le16(h, 28))});
        object data = call("bytearray"_g, {py::int_(packed)});
        if (packed < HEADER || py::cast<long long>(call_method(file, "readinto"_n, {data})) != packed)
            bad_zip("Truncated file data for {!r}", name);
        return data;
    });

    py::buffer_info view = py::buffer(raw).request(true);
    auto *p = static_cast<unsigned char *>(view.ptr);
    ZipCipher cipher(std::string_view(py::reinterpret_borrow<py::bytes>(password)));
    cipher.decrypt(p, HEADER);
    if (p[HEADER - 1] != check_byte(info))
        raise("RuntimeError"_g, call_method(py::str("Bad password for file {!r}"), "format"_n, {name}));

    object zlib = import_module("zlib");
    object data = call("memoryview"_g, {raw});
    auto slice = [&](std::size_t from, std::size_t to) {
        return get_item(data, call("slice"_g, {py::int_(from), py::int_(to)}));
    };
    object content, crc = py::int_(0);
    if (number(info, "compress_type"_n) == STORED) {
        without_gil([&] { cipher.decrypt(p + HEADER, static_cast<std::size_t>(packed - HEADER)); });
        content = call("bytes"_g, {slice(HEADER, packed)});
        crc = call(attr(zlib, "crc32"_n), {content});
    } else {
        // inflate() runs without the GIL too; the output stops at the declared size
        object inflater = call(attr(zlib, "decompressobj"_n), {py::int_(-15)});
        py::list parts;
        long long produced = 0;
        std::size_t fed = HEADER;
        BackgroundDecryption decryption(cipher, p + HEADER, static_cast<std::size_t>(packed - HEADER));
        while (produced < size && !op::truthy(attr(inflater, "eof"_n))) {
            std::size_t ready = HEADER + decryption.ready_beyond(fed - HEADER);
            if (ready == fed) break;
            object out = call_method(inflater, "decompress"_n, {slice(fed, ready), py::int_(size - produced)});
            fed = ready;
            produced += static_cast<long long>(py::len(out));
            crc = call(attr(zlib, "crc32"_n), {out, crc});
            call_method(parts, "append"_n, {out});
        }
        content = call_method(py::bytes(""), "join"_n, {parts});
    }
    call_method(data, "release"_n);
    if (static_cast<long long>(py::len(content)) != size || number(info, "CRC"_n) != py::cast<long long>(crc))
        bad_zip("Bad CRC-32 for file {!r}", name);
    return content;
}

}  // namespace

object read_member(handle archive, handle name, handle password) {
    object info = call_method(archive, "getinfo"_n, {name});
    object limit = size_limit();
    object size = attr(info, "file_size"_n);
    if (op::lt(limit, size) || op::lt(limit, attr(info, "compress_size"_n)))
        raise("ValueError"_g, call_method(py::str("{!r} declares {} bytes, more than the limit of {} (DRUV_MATERIAL_MAX_BYTES)"), "format"_n, {name, size, limit}));
    long long flags = number(info, "flag_bits"_n), method = number(info, "compress_type"_n);
    bool ours = (flags & ENCRYPTED) && !(flags & UNSUPPORTED) && (method == STORED || method == DEFLATED) &&
                py::len(password) > 0 && !attr(archive, "filename"_n).is_none();
    if (ours) return decrypted_member(archive, name, info, password);
    return with(call_method(archive, "open"_n, {name}), [](handle member) { return call_method(member, "read"_n); });
}

}  // namespace druv::mix::image_handler
