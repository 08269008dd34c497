// Reading one member of a material archive into an in-memory stream, in
// bounded pieces: the stream grows with the bytes that really arrive, and it
// is the only copy of them. Sizes the archive declares are checked against
// DRUV_MATERIAL_MAX_BYTES and the archive's own length, and never allocate.
// Members encrypted with the traditional ZIP cipher (what `zip -P` and most
// tools write) are decrypted here, without the GIL: zipfile's own decrypter
// runs in Python at about a megabyte a second, which would dominate the
// import of an artist's PSD. Deciphering and inflating run side by side.
// Everything else goes through zipfile. The errors are zipfile's own.
#include "mix/imaging/image_handler/members.hpp"
#include "mix/settings.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include <unistd.h>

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

// Reads the member's data in pieces on a thread of its own and deciphers
// them there (plain bytes: no Python object, no GIL) while the caller
// inflates the piece before. The cipher is serial and about as slow as
// inflating, so the two together take the time of one. Two pieces are in
// flight at most: what a member declares of itself allocates nothing.
class PieceReader {
public:
    static constexpr std::size_t PIECE = 1 << 20;

    // `slots` are two writable buffers of PIECE bytes each, owned by the
    // caller and left alone by it until the reader is gone.
    PieceReader(int fd, long long offset, long long length, ZipCipher cipher, std::array<unsigned char *, 2> slots)
        : slots_(slots), worker_([this, fd, offset, length, cipher]() mutable { run(fd, offset, length, cipher); }) {}
    ~PieceReader() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();  // at most one piece away
    }
    PieceReader(const PieceReader &) = delete;
    PieceReader &operator=(const PieceReader &) = delete;

    // The next deciphered piece: its slot (0 or 1) and length; length 0 once
    // the declared data is all read. The slot stays the caller's until
    // release().
    std::pair<std::size_t, std::size_t> next() {
        std::size_t n = 0;
        without_gil([&] {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return filled_[next_ % 2] > 0 || done_; });
            n = filled_[next_ % 2];
        });
        return {next_ % 2, n};
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            filled_[next_++ % 2] = 0;
        }
        changed_.notify_all();
    }
    // Why the data ended early: the file was shorter than declared, or a
    // read failed (its errno).
    bool truncated() const { return truncated_; }
    int error() const { return error_; }

private:
    void run(int fd, long long offset, long long left, ZipCipher cipher) {
        for (std::size_t slot = 0; left > 0; ++slot) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return filled_[slot % 2] == 0 || stop_; });
                if (stop_) break;
            }
            unsigned char *p = slots_[slot % 2];
            const std::size_t want = static_cast<std::size_t>(std::min<long long>(PIECE, left));
            std::size_t got = 0;
            while (got < want) {
                ssize_t r = ::pread(fd, p + got, want - got, static_cast<off_t>(offset + static_cast<long long>(got)));
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) error_ = errno;
                if (r <= 0) break;
                got += static_cast<std::size_t>(r);
            }
            cipher.decrypt(p, got);
            offset += static_cast<long long>(got);
            left -= static_cast<long long>(got);
            std::lock_guard lock(mutex_);
            if (got < want) truncated_ = error_ == 0;
            filled_[slot % 2] = got;
            changed_.notify_all();
            if (got < want) break;
        }
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }

    std::array<unsigned char *, 2> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<std::size_t, 2> filled_{0, 0};
    std::size_t next_ = 0;  // the caller's slot count; only the caller touches it
    bool done_ = false, stop_ = false, truncated_ = false;
    int error_ = 0;
    std::thread worker_;  // last: it starts once the rest exists
};

[[noreturn]] void bad_zip(MessageTemplate<1> text, handle name) {
    raise(attr("zipfile"_g, "BadZipFile"_n), message(text, {name}));
}

// DRUV_MATERIAL_MAX_BYTES, 2 GiB unless set, as a Python int.
object size_limit() {
    return call("int"_g, {py::float_(number_setting("DRUV_MATERIAL_MAX_BYTES", DEFAULT_LIMIT, SettingUnit::bytes))});
}

long long number(handle info, handle field) { return to_int(attr(info, field)); }

unsigned le16(std::string_view b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// The byte the cipher's header ends with when the password is right: from
// the CRC, or from the modification time when sizes and CRC follow the data.
unsigned check_byte(handle info) {
    if (number(info, "flag_bits"_n) & DATA_DESCRIPTOR) {
        auto t = unpack<6>(attr(info, "date_time"_n));
        long long raw = to_int(t[3]) << 11 | to_int(t[4]) << 5 | to_int(t[5]) / 2;
        return static_cast<unsigned>(raw >> 8) & 0xff;
    }
    return static_cast<unsigned>(number(info, "CRC"_n) >> 24) & 0xff;
}

// Made by make_member_stream_class; lives as long as the process.
py::handle member_stream;

// Where a member's bytes go: one in-memory stream that grows with what
// really arrives (never from a declared size), and the CRC of its content.
// Until the judge has decided, it sees what has arrived after every piece.
class Sink {
public:
    using Judge = std::function<Verdict(std::string_view, long long)>;
    Sink(const Judge &judge, long long declared)
        : stream_(call(member_stream)),
          crc32_(attr(import_module("zlib"), "crc32"_n)),
          judge_(judge),
          declared_(declared) {}
    void put(handle chunk) {
        call_method(stream_, "write"_n, {chunk});
        crc_ = call(crc32_, {chunk, crc_});
        size_ += static_cast<long long>(py::len(chunk));
        if (verdict_ != Verdict::more || py::len(chunk) == 0) return;
        // a view of the stream's own bytes, let go before the next write
        object view = call_method(stream_, "getbuffer"_n);
        {
            Buffer bytes(view);
            verdict_ = judge_(
                std::string_view(static_cast<const char *>((*bytes).buf), static_cast<std::size_t>((*bytes).len)),
                declared_);
        }
        call_method(view, "release"_n);
    }
    bool refused() const { return verdict_ == Verdict::refused; }
    long long size() const { return size_; }
    long long crc() const { return to_int(crc_); }
    object rewound() {
        call_method(stream_, "seek"_n, {py::int_(0)});
        return stream_;
    }

private:
    object stream_, crc32_, crc_ = py::int_(0);
    long long size_ = 0;
    const Judge &judge_;
    const long long declared_;
    Verdict verdict_ = Verdict::more;
};

object decrypted_member(handle archive, handle name, handle info, handle password, const Sink::Judge &judge) {
    const long long offset = number(info, "header_offset"_n), packed = number(info, "compress_size"_n);
    const long long size = number(info, "file_size"_n);
    if (packed < HEADER) bad_zip("Truncated file data for {!r}", name);
    // the archive's own open file, never its name again (it may name another file by now)
    object own = call_method("os"_g, "dup"_n, {call_method(attr(archive, "fp"_n), "fileno"_n)});
    return with(call("open"_g, {own, py::str("rb")}), [&](handle file) -> object {
        call_method(file, "seek"_n, {py::int_(offset)});
        object local = call_method(file, "read"_n, {py::int_(30)});
        std::string_view h = text_view(local);
        if (h.size() != 30 || h.substr(0, 4) != std::string_view("PK\x03\x04", 4))
            bad_zip("Bad magic number for file header of {!r}", name);
        const long long data_at = offset + 30 + le16(h, 26) + le16(h, 28);
        call_method(file, "seek"_n, {py::int_(data_at)});
        object head_bytes = call_method(file, "read"_n, {py::int_(HEADER)});
        std::string_view head_view = text_view(head_bytes);
        if (head_view.size() != HEADER) bad_zip("Truncated file data for {!r}", name);
        std::array<unsigned char, HEADER> head;
        std::copy(head_view.begin(), head_view.end(), head.begin());
        ZipCipher cipher(text_view(password));
        cipher.decrypt(head.data(), HEADER);
        if (head[HEADER - 1] != check_byte(info))
            raise("RuntimeError"_g, message("Bad password for file {!r}", {name}));

        const bool deflated = number(info, "compress_type"_n) != STORED;
        object zlib = import_module("zlib");
        object inflater = deflated ? call(attr(zlib, "decompressobj"_n), {py::int_(-15)}) : object();
        // The reader's two pieces live in bytearrays, so zlib reads them in
        // place through memoryviews.
        std::array<object, 2> pieces = {call("bytearray"_g, {py::int_(PieceReader::PIECE)}),
                                        call("bytearray"_g, {py::int_(PieceReader::PIECE)})};
        Buffer first(pieces[0], true), second(pieces[1], true);
        std::array<object, 2> views = {call("memoryview"_g, {pieces[0]}), call("memoryview"_g, {pieces[1]})};
        Sink sink(judge, size);
        bool ended = !deflated;  // a stored member ends with its data
        int error = 0;
        {
            PieceReader reader(
                static_cast<int>(to_int(call_method(file, "fileno"_n))), data_at + HEADER, packed - HEADER, cipher,
                {static_cast<unsigned char *>((*first).buf), static_cast<unsigned char *>((*second).buf)});
            for (bool inflating = true; inflating;) {
                auto [slot, n] = reader.next();
                if (n == 0) break;
                object data = get_item(views[slot], call("slice"_g, {py::int_(0), py::int_(n)}));
                if (!deflated) {
                    sink.put(data);
                    inflating = !sink.refused();
                } else {
                    // The output stops one byte past the declared size: enough
                    // to tell that a member holds more than it declares.
                    for (object input = data; inflating && py::len(input) > 0;) {
                        long long room = std::min<long long>(PieceReader::PIECE, size - sink.size() + 1);
                        sink.put(call_method(inflater, "decompress"_n, {input, py::int_(std::max(room, 1LL))}));
                        if (sink.size() > size) bad_zip("Bad CRC-32 for file {!r}", name);
                        ended = truthy(attr(inflater, "eof"_n));
                        inflating = !ended && !sink.refused();
                        input = attr(inflater, "unconsumed_tail"_n);
                    }
                }
                call_method(data, "release"_n);
                reader.release();
            }
            // Past the end of a deflated stream nothing more is read.
            const bool complete = deflated && ended;
            if (!complete && reader.truncated()) bad_zip("Truncated file data for {!r}", name);
            error = complete ? 0 : reader.error();
        }
        for (auto &view : views) call_method(view, "release"_n);
        if (sink.refused()) return object();
        if (error) raise(call("OSError"_g, {py::int_(error), py::str(std::strerror(error))}));
        if (!ended || sink.size() != size || sink.crc() != number(info, "CRC"_n))
            bad_zip("Bad CRC-32 for file {!r}", name);
        return sink.rewound();
    });
}

// Members zipfile reads itself, piece by piece into the stream; zipfile
// checks the CRC.
object zipfile_member(handle archive, handle name, handle info, const Sink::Judge &judge) {
    return with(call_method(archive, "open"_n, {name}), [&](handle member) -> object {
        Sink sink(judge, number(info, "file_size"_n));
        py::int_ piece(PieceReader::PIECE);
        for (object chunk = call_method(member, "read"_n, {piece}); py::len(chunk) > 0;
             chunk = call_method(member, "read"_n, {piece})) {
            sink.put(chunk);
            if (sink.refused()) return object();
        }
        return sink.rewound();
    });
}

// The methods zipfile inflates: stored, deflate, bzip2 and LZMA.
constexpr int BZIP2 = 12, LZMA = 14, AES = 99;
constexpr int STRONG_ENCRYPTION = 0x40, PATCHED = 0x20;

// What the archivers that write the other methods call them.
const char *method_name(long long method) {
    switch (method) {
        case 1: return "shrink";
        case 6: return "implode";
        case 9: return "deflate64";
        case 10: return "PKWARE DCL implode";
        case 93: return "Zstandard";
        case 95: return "xz";
        case 96: return "JPEG";
        case 97: return "WavPack";
        case 98: return "PPMd";
        default: return nullptr;
    }
}

}  // namespace

object unreadable_member(handle info) {
    const long long flags = number(info, "flag_bits"_n), method = number(info, "compress_type"_n);
    object name = attr(info, "filename"_n);
    const char *readable = "能读的是存储、deflate、bzip2、LZMA 和传统 ZIP 密码";
    if (method == AES) return message("{}：AES 加密（压缩方式 99）；{}", {name, py::str(readable)});
    if (flags & STRONG_ENCRYPTION) return message("{}：强加密（标志位 6）；{}", {name, py::str(readable)});
    if (flags & PATCHED) return message("{}：补丁数据（标志位 5）；{}", {name, py::str(readable)});
    if (method == STORED || method == DEFLATED || method == BZIP2 || method == LZMA) return object();
    const char *known = method_name(method);
    object what = known ? message("{}（压缩方式 {}）", {py::str(known), py::int_(method)})
                        : message("压缩方式 {}", {py::int_(method)});
    return message("{}：{}；{}", {name, what, py::str(readable)});
}

DRUV_ONCE void make_member_stream_class(Namespace &ns) {
    object bases = tuple_of({attr(ns.get("io"), "BytesIO"_n)});
    member_stream = ns.build_class("MemberStream", bases, {},
                                   "A PSD read out of a material archive; the import lets it go once the "
                                   "document is parsed.")
                        .release();
}

bool release_member(handle stream) {
    if (!is_instance(stream, member_stream)) return false;
    call_method(stream, "close"_n);
    return true;
}

object read_member(handle archive, handle name, handle password, const Sink::Judge &judge) {
    object info = call_method(archive, "getinfo"_n, {name});
    object limit = size_limit();
    object size = attr(info, "file_size"_n);
    if (limit < size || limit < attr(info, "compress_size"_n))
        raise("ValueError"_g, message("{!r} declares {} bytes, more than the limit of {} (DRUV_MATERIAL_MAX_BYTES)",
                                      {name, size, limit}));
    object filename = attr(archive, "filename"_n);
    // A member cannot reach past the end of its archive: a declared size
    // that says so is refused before anything is read.
    if (!filename.is_none()) {
        object end = attr(info, "header_offset"_n) + attr(info, "compress_size"_n);
        if (call(attr(attr("os"_g, "path"_n), "getsize"_n), {filename}) < end)
            bad_zip("Truncated file data for {!r}", name);
    }
    long long flags = number(info, "flag_bits"_n), method = number(info, "compress_type"_n);
    bool ours = (flags & ENCRYPTED) && !(flags & UNSUPPORTED) && (method == STORED || method == DEFLATED) &&
                py::len(password) > 0 && !filename.is_none();
    if (ours) return decrypted_member(archive, name, info, password, judge);
    return zipfile_member(archive, name, info, judge);
}

}  // namespace druv::mix::image_handler
