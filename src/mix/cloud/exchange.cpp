// HTTP exchanges whose whole time is bounded: downloads, and the media
// stand-in's requests. The time limits of requests apply to each read, so a
// service that sends a byte every few seconds (in the body, or already in
// the status line and headers) holds a thread for as long as it likes. Here
// every step of an exchange gets the time left of its deadline as its own
// limit: the name lookup, the connect, each send, and each read, from the
// status line to the body's last byte. When the time is up the read fails
// and the connection is closed. This holds on a fresh connection and on one
// a session kept from an earlier exchange alike, and touches nothing outside
// the sessions made here: no hook, no patched library, no watcher thread.
//
// The sessions are requests' own, with an adapter whose connection pools
// make connections of a class of ours (urllib3's, with the lookup and the
// connect, send and getresponse taking the deadline of the exchange that
// runs on their thread), and responses whose reader asks for the time left
// before each read. The system's resolver takes no time limit (a name server
// that never answers holds it for its own retries, 10 s and more): a name is
// looked up on a thread of its own, waited for only as long as the deadline
// leaves; a lookup left behind ends at the resolver's own time and its
// answer is dropped.
#include <chrono>
#include <cmath>

#include "mix/cloud/cloud.hpp"

namespace druv::mix {
namespace {

constexpr long PIECE = 65536;  // bytes handed on at a time, after decoding

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The deadline of the exchange running on this thread, in now()'s seconds;
// NaN when none runs. A connection kept by a session and used outside an
// exchange keeps the limits it is given.
thread_local double current_deadline = NAN;

class DeadlineScope {
public:
    explicit DeadlineScope(double deadline) : saved_(current_deadline) { current_deadline = deadline; }
    ~DeadlineScope() { current_deadline = saved_; }
    DeadlineScope(const DeadlineScope &) = delete;
    DeadlineScope &operator=(const DeadlineScope &) = delete;

private:
    double saved_;
};

// Made at registration; they live as long as the process.
py::handle time_left_reader, deadline_adapter, deadline_pools;

// The seconds left, or socket.timeout once there are none: what a read
// that ran out of time raises, so every library above it reports it as one.
double time_left(double deadline) {
    const double left = deadline - now();
    if (!(left > 0)) raise(attr(import_module("socket"), "timeout"_n), py::str("timed out"));
    return left;
}

// -- the reader: each read's limit is the time left

// `raw` is the socket's own file (socket.SocketIO): while it is open, the
// socket stays open too, as http.client expects of its response's file when
// the connection is closed under it.
void reader_init(handle self, handle raw, handle sock, handle deadline) {
    set(self, "_raw"_n, raw);
    set(self, "_sock"_n, sock);
    set(self, "_deadline"_n, deadline);
}

bool reader_readable(handle) { return true; }

object reader_readinto(handle self, handle buffer) {
    call_method(attr(self, "_sock"_n), "settimeout"_n, {py::float_(time_left(to_double(attr(self, "_deadline"_n))))});
    return call_method(attr(self, "_raw"_n), "readinto"_n, {buffer});
}

void reader_close(handle self) {
    call_method(attr(self, "_raw"_n), "close"_n);
    call_method(druv::super(self), "close"_n);
}

// http.client's response, reading through the time-left reader from its
// status line on. The buffered file it opened on the socket has read
// nothing yet; its raw file passes to the reader.
object make_response(handle deadline, handle sock, handle args, handle kwargs) {
    object response = apply(attr(import_module("http.client"), "HTTPResponse"_n), tuple_of({sock}) + args, kwargs);
    object raw = call_method(attr(response, "fp"_n), "detach"_n);
    set(response, "fp"_n,
        call(attr(import_module("io"), "BufferedReader"_n), {call(time_left_reader, {raw, sock, deadline})}));
    return response;
}

// -- the name lookup, on a thread of its own

// The answer for `answer` (a queue): (True, addresses) or (False, the error).
void look_up(handle answer, handle host, handle port, handle family) {
    object socket = import_module("socket");
    object result;
    try {
        object found = call(attr(socket, "getaddrinfo"_n), {host, port, family, attr(socket, "SOCK_STREAM"_n)});
        result = tuple_of({py::bool_(true), found});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        result = tuple_of({py::bool_(false), e.value()});
    }
    call_method(answer, "put"_n, {result});
}

bool numeric_address(handle host) {
    try {
        call(attr(import_module("ipaddress"), "ip_address"_n), {host});
        return true;
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        return false;
    }
}

// The addresses of `host` as getaddrinfo gives them, in the time left; past
// the deadline, socket.timeout.
object addresses(handle connection, handle host, double deadline) {
    object answer = call(attr(import_module("queue"), "SimpleQueue"_n));
    object family = call(attr(import_module("urllib3.util.connection"), "allowed_gai_family"_n));
    object target = closure<&look_up>("look_up", {}, {answer, host, attr(connection, "port"_n), family});
    object worker =
        call(attr(import_module("threading"), "Thread"_n), {},
             {{"target"_n, target}, {"name"_n, py::str("druv name lookup")}, {"daemon"_n, py::bool_(true)}});
    call_method(worker, "start"_n);
    object result, empty = attr(import_module("queue"), "Empty"_n);
    while (!result) {  // until the answer, or time_left() says the time is up
        try {
            result = call_method(answer, "get"_n, {}, {{"timeout"_n, py::float_(time_left(deadline))}});
        } catch (py::error_already_set &e) {
            if (!e.matches(empty)) throw;
        }
    }
    auto [found, value] = unpack<2>(result);
    if (truthy(found)) return value;
    object exceptions = import_module("urllib3.exceptions");
    if (is_instance(value, attr(import_module("socket"), "gaierror"_n)))  // said as urllib3 says it
        raise(call(attr(exceptions, "NameResolutionError"_n), {attr(connection, "host"_n), connection, value}));
    raise(value);
}

// -- the connection: lookup, connect, send and getresponse under the thread's deadline

// A name is looked up under the deadline, and its addresses are tried in
// turn, each connect with the time left: urllib3 then connects to an
// address, and has no lookup of its own to wait for.
object connection_new_conn(handle self) {
    object base = druv::super(self);
    object host = attr(self, "_dns_host"_n);
    if (std::isnan(current_deadline) || numeric_address(host)) return call_method(base, "_new_conn"_n);
    object found = addresses(self, host, current_deadline);
    object last;
    for (handle address : iterate(found)) {
        object ip = get_item(get_item(address, py::int_(4)), py::int_(0));
        set(self, "timeout"_n, py::float_(time_left(current_deadline)));
        set(self, "_dns_host"_n, ip);
        try {
            object sock = call_method(base, "_new_conn"_n);
            set(self, "_dns_host"_n, host);
            return sock;
        } catch (py::error_already_set &e) {
            set(self, "_dns_host"_n, host);
            if (!is_exception(e)) throw;
            last = e.value();
        }
    }
    if (!last) raise("OSError"_g, py::str("getaddrinfo returns an empty list"));
    raise(last);
}

void connection_connect(handle self) {
    if (!std::isnan(current_deadline)) set(self, "timeout"_n, py::float_(time_left(current_deadline)));
    call_method(druv::super(self), "connect"_n);
}

object connection_send(handle self, handle data) {
    if (!std::isnan(current_deadline)) {
        object sock = attr(self, "sock"_n);
        if (!sock.is_none()) call_method(sock, "settimeout"_n, {py::float_(time_left(current_deadline))});
    }
    return call_method(druv::super(self), "send"_n, {data});
}

object connection_getresponse(handle self) {
    if (std::isnan(current_deadline))
        set(self, "response_class"_n, attr(import_module("http.client"), "HTTPResponse"_n));
    else
        set(self, "response_class"_n,
            closure<&make_response>("response", {"sock", "*args", "**kwargs"}, {py::float_(current_deadline)}));
    return call_method(druv::super(self), "getresponse"_n);
}

// -- the adapter: its pools, and those of its proxies, make our connections

void adapter_init_poolmanager(handle self, handle args, handle kwargs) {
    apply(attr(druv::super(self), "init_poolmanager"_n), args, kwargs);
    set(attr(self, "poolmanager"_n), "pool_classes_by_scheme"_n, call("dict"_g, {deadline_pools}));
}

// A SOCKS proxy's manager has connections of its own kind; it keeps them.
object adapter_proxy_manager_for(handle self, handle args, handle kwargs) {
    object manager = apply(attr(druv::super(self), "proxy_manager_for"_n), args, kwargs);
    if (is_instance(manager, attr(import_module("urllib3.poolmanager"), "ProxyManager"_n)))
        set(manager, "pool_classes_by_scheme"_n, call("dict"_g, {deadline_pools}));
    return manager;
}

// A redirect's body is never wanted, and requests would read all of it to
// free the connection, outside the exchange's count of what a reply may
// hold: closing it costs the connection instead of the bytes.
object adapter_build_response(handle self, handle request, handle raw) {
    object response = call(attr(druv::super(self), "build_response"_n), {request, raw});
    if (truthy(attr(response, "is_redirect"_n))) {
        call_method(raw, "close"_n);
        set(response, "_content"_n, py::bytes(""));
        set(response, "_content_consumed"_n, py::bool_(true));
    }
    return response;
}

// requests as mix's namespace has it, which a test may replace.
object new_session() {
    object session = call(attr("requests"_g, "Session"_n));
    for (const char *prefix : {"http://", "https://"})
        call_method(session, "mount"_n, {py::str(prefix), call(deadline_adapter)});
    return session;
}

[[noreturn]] void too_large(const ExchangeLimits &limits, std::optional<double> declared) {
    object bytes = call("int"_g, {py::float_(limits.max_bytes)});
    if (declared)
        raise("ValueError"_g,
              message("{} declares {} bytes, more than the limit of {} ({})",
                      {limits.noun, call("int"_g, {py::float_(*declared)}), bytes, limits.size_setting}));
    raise("ValueError"_g,
          message("{} is larger than the limit of {} bytes ({})", {limits.noun, bytes, limits.size_setting}));
}

// The size the reply declares for its body as sent, when it is sent as it
// is (no Content-Encoding) and the header is a number.
std::optional<double> declared_size(handle reply) {
    object headers = attr(reply, "headers"_n);
    object encoding = call_method(headers, "get"_n, {py::str("Content-Encoding"), py::str("identity")});
    if (!(call_method(call_method(encoding, "strip"_n), "lower"_n) == "identity")) return std::nullopt;
    object text = call_method(headers, "get"_n, {py::str("Content-Length")});
    if (text.is_none()) return std::nullopt;
    try {
        return to_double(call("int"_g, {text}));
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        return std::nullopt;
    }
}

void close_session(handle session) {
    try {
        call_method(session, "close"_n);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;  // the exchange's own outcome is the one to report
    }
}

// The media stand-in's request: (the reply, its body as a bytearray).
object read_reply(handle session, handle method, handle url, handle options, double seconds, double max_bytes,
                  handle what, handle time_setting, handle size_setting) {
    py::str noun("the reply");
    ExchangeLimits limits{seconds, max_bytes, what, noun, time_setting, size_setting};
    object body = call("bytearray"_g, {});
    object reply = bounded_exchange(
        session.is_none() ? handle() : session, method, url, options, limits, [](handle) {},
        [&](handle piece) { call_method(body, "extend"_n, {piece}); });
    return tuple_of({reply, body});
}

object request_session() { return new_session(); }

// The exception at the end of an error's chain (what it was caused by, or
// raised while handling).
object root_of(handle error) {
    object at = borrow(error);
    for (int depth = 0; depth < 32; ++depth) {
        object next = attr(at, "__cause__"_n);
        if (next.is_none()) next = attr(at, "__context__"_n);
        if (next.is_none()) break;
        at = next;
    }
    return at;
}

// An exception of its own, not the tail of a chain: the host is told of a
// failed request in one line, and requests' errors come through urllib3's
// retries, each re-raised from the one before (a refused connection is
// four tracebacks, its cause in each). A transport error is raised again as
// the same kind of error, saying what failed and why.
[[noreturn]] void raise_alone(const py::error_already_set &e, const ExchangeLimits &limits) {
    object error = e.value();
    const bool chained = !attr(error, "__cause__"_n).is_none() || !attr(error, "__context__"_n).is_none();
    if (chained && is_instance(error, attr(import_module("requests.exceptions"), "RequestException"_n))) {
        object root = root_of(error);
        object why = op::str(root);
        if (!truthy(why)) why = attr(call("type"_g, {root}), "__name__"_n);
        object line = message("{} failed: {}", {limits.what, why});
        try {
            error = call(call("type"_g, {error}), {line},
                         {{"request"_n, attr(error, "request"_n, py::none())},
                          {"response"_n, attr(error, "response"_n, py::none())}});
        } catch (py::error_already_set &made) {
            if (!is_exception(made)) throw;  // a kind that takes other arguments stays as it was
        }
    }
    set(error, "__cause__"_n, py::none());  // and no context either
    raise(error);
}

}  // namespace

object bounded_exchange(handle session, handle method, handle url, handle options, const ExchangeLimits &limits,
                        const std::function<void(handle)> &on_reply, const std::function<void(handle)> &on_piece) {
    // A setting of 1e300 s is "never", not an overflow of the clock.
    const double deadline = now() + std::min(limits.seconds, 1e9);
    object own = session ? object() : new_session();
    handle use = session ? session : handle(own);
    object reply;
    bool out_of_time = false;
    {
        DeadlineScope scope(deadline);
        try {
            object kwargs = options && !options.is_none() ? call("dict"_g, {options}) : call("dict"_g, {});
            const double left = time_left(deadline);
            set_item(kwargs, "stream"_n, py::bool_(true));
            set_item(kwargs, "timeout"_n, tuple_of({py::float_(left), py::float_(left)}));
            reply = apply(attr(use, "request"_n), tuple_of({method, url}), kwargs);
            // Closing a reply that is not read to its end closes its connection.
            with(reply, [&](handle) {
                on_reply(reply);
                std::optional<double> declared = declared_size(reply);
                if (declared && *declared > limits.max_bytes) too_large(limits, declared);
                double received = 0;
                object pieces = call_method(reply, "iter_content"_n, {}, {{"chunk_size"_n, py::int_(PIECE)}});
                for (handle piece : iterate(pieces)) {
                    received += static_cast<double>(py::len(piece));
                    if (received > limits.max_bytes) too_large(limits, std::nullopt);
                    on_piece(piece);
                }
            });
        } catch (py::error_already_set &e) {
            // whatever running out of time did to the exchange, it is said as that
            out_of_time = is_exception(e) && now() >= deadline;
            if (!out_of_time) {
                if (own) close_session(own);
                if (!is_exception(e)) throw;
                raise_alone(e, limits);
            }
        }
    }
    if (own) close_session(own);
    if (!out_of_time) return reply;
    object error = call("TimeoutError"_g, {message("{} took longer than {} s ({})",
                                                   {limits.what, py::float_(limits.seconds), limits.time_setting})});
    set(error, "__cause__"_n, py::none());  // one error, not the libraries' chain
    raise(error);
}

DRUV_ONCE void register_exchange(Namespace &ns) {
    object io = import_module("io");
    time_left_reader =
        ns.build_class("TimeLeftReader", tuple_of({attr(io, "RawIOBase"_n)}),
                       {def<&reader_init>("__init__", {"self", "raw", "sock", "deadline"}),
                        def<&reader_readable>("readable", {"self"}),
                        def<&reader_readinto>("readinto", {"self", "buffer"}), def<&reader_close>("close", {"self"})},
                       "A socket's bytes, each read limited to the time left before a deadline.")
            .release();
    object connection = import_module("urllib3.connection");
    object pool = import_module("urllib3.connectionpool");
    object mixin = ns.build_class(
        "DeadlineConnection", py::tuple(),
        {def<&connection_new_conn>("_new_conn", {"self"}), def<&connection_connect>("connect", {"self"}),
         def<&connection_send>("send", {"self", "data"}), def<&connection_getresponse>("getresponse", {"self"})},
        "Look up, connect, send and read under the deadline of the exchange on this thread.");
    py::dict pools;
    const char *kinds[][3] = {{"http", "HTTPConnection", "HTTPConnectionPool"},
                              {"https", "HTTPSConnection", "HTTPSConnectionPool"}};
    for (auto &kind : kinds) {
        object cls = ns.build_class(kind[1], tuple_of({mixin, attr(connection, py::str(kind[1]))}), {});
        object pool_cls = ns.build_class(kind[2], tuple_of({attr(pool, py::str(kind[2]))}), {});
        set(pool_cls, "ConnectionCls"_n, cls);
        set_item(pools, py::str(kind[0]), pool_cls);
    }
    deadline_pools = pools.release();
    object adapters = import_module("requests.adapters");
    deadline_adapter =
        ns.build_class("DeadlineAdapter", tuple_of({attr(adapters, "HTTPAdapter"_n)}),
                       {def<&adapter_init_poolmanager>("init_poolmanager", {"self", "*args", "**kwargs"}),
                        def<&adapter_proxy_manager_for>("proxy_manager_for", {"self", "*args", "**kwargs"}),
                        def<&adapter_build_response>("build_response", {"self", "req", "resp"})})
            .release();
    ns.def(def<&request_session>("_request_session", {}));
    ns.def(def<&read_reply>("_read_reply", {"session", "method", "url", "options", "seconds", "max_bytes", "what",
                                            "time_setting", "size_setting"}));
}

}  // namespace druv::mix
