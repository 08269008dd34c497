// What the cloud library's classes share, and their registration, one per
// source file, each called by the module body at its step.
#pragma once

#include "core/druv.hpp"
#include "mix/framework/widgets.hpp"

namespace druv::mix {

// One request to the material service through the media module's client:
// a fresh client for this call only, its decoded reply returned unchanged.
object cast_request(handle postfix, handle data);

// How a failed request is reported: the message line alone, then the stack
// trace. Nothing reaches the user's screen.
void report_request_failure(const py::error_already_set &e);

// A deadline for everything the calling thread sends and receives while it
// lives, `seconds` from now: every socket the thread connects meanwhile is
// shut down when it passes, which ends a connect or read blocked on it.
// (Clients' own time limits apply to each read: a service that answers a
// byte at a time holds a thread past them for good.)
class RequestDeadline {
public:
    explicit RequestDeadline(double seconds);
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline &) = delete;
    RequestDeadline &operator=(const RequestDeadline &) = delete;
    // Whether the deadline has passed; whatever the thread received after
    // it may be cut short.
    bool expired() const;

    struct Watch;

private:
    Watch *watch_;
};

// A setting from the environment, read when it is used: a positive number
// (an integer where `integral`), or `fallback` when it is unset. A value
// that is neither is said once on standard error and ignored.
double number_setting(const char *name, double fallback, bool integral = false);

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

void register_loading_overlay(Namespace &ns);   // 异步加载器
void register_library_manager(Namespace &ns);   // 云库管理器
void register_make_request(Namespace &ns);      // make_request
void register_cloud_dialog(Namespace &ns);      // CloudDialog
void register_state_button_list(Namespace &ns); // StateButtonList
void register_layer_manager(Namespace &ns);     // LayerManagerPanel

}  // namespace druv::mix
