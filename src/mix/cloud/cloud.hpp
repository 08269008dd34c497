// What the cloud library's classes share, and their registration, one per
// source file, each called by the module body at its step.
#pragma once

#include <functional>
#include <optional>

#include "core/druv.hpp"
#include "mix/settings.hpp"
#include "mix/framework/widgets.hpp"

namespace druv::mix {

// One request to the material service through the media module's client:
// a fresh client for this call only, its decoded reply returned unchanged.
object cast_request(handle postfix, handle data);

// How a failed request is reported: the message line with the reason (the
// error's type and text: a label ending at its colon says nothing where the
// trace goes to another stream), then the stack trace. The reason is also
// kept for the thread that failed (take_request_failure) and returned.
object report_request_failure(const py::error_already_set &e);
// The reason of the last request that failed on this thread since the last
// call, or None; the next call finds None.
object take_request_failure();

// What bounds one HTTP exchange, and the names its errors give.
struct ExchangeLimits {
    double seconds;    // the whole exchange, name lookup to the body's last byte
    double max_bytes;  // the body, counted as it is decoded (inflated)
    handle what;       // "the download": what took too long
    handle noun;       // "the asset": what was too large
    handle time_setting, size_setting;
};

// One HTTP exchange (exchange.cpp) through `session` (requests', made by
// this file's session maker; a null handle: a fresh one, closed after) with
// `options` as requests' keywords: `on_reply` gets the reply once its status
// line and headers are in, then `on_piece` each piece of its body, decoded.
// Past the deadline it raises TimeoutError, past the size cap (declared, or
// counted) ValueError, each naming its setting; the connection is closed.
// Returns the reply, its body consumed.
object bounded_exchange(handle session, handle method, handle url, handle options, const ExchangeLimits &limits,
                        const std::function<void(handle)> &on_reply, const std::function<void(handle)> &on_piece);

// The records of a listing reply that the lists can show: the dicts with a
// "name" and an "id" that is not None, in order (the reply itself when it
// holds nothing else), the others counted in one line naming `where` (the
// endpoint). A reply that is no list is a failed
// request, reported as one, and gives a null object, as None does.
object listed_records(handle reply, handle where);

// Ids from the service may be numbers or texts with points and spaces,
// which pygame_gui refuses as object ids: the id as text, each "." and
// white space (and a lone surrogate) turned into "_". An id longer than 64
// characters keeps its first 48 and ends in "_" and a digest of the whole:
// pygame_gui's cost for an object id grows with its length.
object object_id_text(handle id);

// The id as text for a file name inside a folder the caller chose, or a
// null object when it is no plain name: empty, "." or "..", or holding a
// path separator, a drive colon, a NUL or a lone surrogate.
object file_stem(handle id);

// Whether `event` is the USEREVENT form of the pygame_gui event `kind`
// (UI_BUTTON_PRESSED, say).
bool is_ui_user_event(handle event, handle kind);

// The rows of a StateButtonList whose owner set `button_state_of` read the
// state it gives each row's id now (an owner's field changed, say).
void follow_states(handle list);

void register_loading_overlay(Namespace &ns);    // 异步加载器
void register_library_manager(Namespace &ns);    // 云库管理器
void register_make_request(Namespace &ns);       // make_request
void register_exchange(Namespace &ns);           // _request_session, _read_reply (the media stand-in's client)
void register_cloud_dialog(Namespace &ns);       // CloudDialog
void register_state_button_list(Namespace &ns);  // StateButtonList
void register_layer_manager(Namespace &ns);      // LayerManagerPanel

}  // namespace druv::mix
