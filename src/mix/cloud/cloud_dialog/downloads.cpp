// CloudDialog's workers and their hand-over. A category pick loads the
// category's files on a daemon thread; each reply starts a download batch on
// another, which fetches the assets not yet on disk and unpacks material
// archives. Workers never touch a widget: every result is a record on
// `event_queue`, applied on the UI thread by _process_event_queue.
//
// Download folder: <id>.png is a material's preview and marks it as
// downloaded; other assets are stored as <id><extension>, archives as
// _/<id>.zip, and their layer caches go to pkl/<id>.pkl. Ids and extensions
// come from the server, so both are checked before they name a file.
#include <cxxabi.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "mix/cloud/cloud_dialog/members.hpp"

namespace druv::mix::cloud_dialog {
namespace {

// The whole download of one asset has DRUV_DOWNLOAD_TIMEOUT (120 s unless
// set), and may hold DRUV_DOWNLOAD_MAX_BYTES (2 GiB unless set).
constexpr double DOWNLOAD_TIMEOUT = 120;
constexpr double DOWNLOAD_MAX_BYTES = 2.0 * 1024 * 1024 * 1024;

object os_path() { return attr("os"_g, "path"_n); }
object join(handle folder, handle name) { return call_method(os_path(), "join"_n, {folder, name}); }

void put(handle self, handle record) { call_method(attr(self, "event_queue"_n), "put"_n, {record}); }

// A queue record: a dict whose first key "type" holds one of the module's
// four event ids.
py::dict record_of(handle type) {
    py::dict r;
    set_item(r, "type"_n, type);
    return r;
}

// Targets being fetched or unpacked right now, by any dialog of the process
// (the libraries of one host share their download folder): a batch that meets
// one of them leaves it to the batch already at work. Only touched with the
// GIL held and no Python code between the test and the claim.
py::set &in_flight() {
    static py::set *targets = new py::set();
    return *targets;
}

bool claim(handle target) {
    if (contains(in_flight(), target)) return false;
    call_method(in_flight(), "add"_n, {target});
    return true;
}

void release(handle target) { call_method(in_flight(), "discard"_n, {target}); }

// An extension as the server gives it: empty, or a dot and ASCII letters and
// digits only.
bool plain_suffix(handle ext) {
    std::string s = to_string(op::str(ext));
    if (s.empty()) return true;
    if (s.size() < 2 || s[0] != '.') return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

bool web_address(handle parts) {
    object scheme = call_method(attr(parts, "scheme"_n), "lower"_n);
    return scheme == "http" || scheme == "https";
}

void print_failure(handle file_id, handle error) { print(message("下载失败 {}: {}", {file_id, error})); }

// A record for the UI thread: one material's file failed at `stage`
// ("download" or "unpack"); the next batch that meets it tries again.
void put_file_failure(handle self, handle file_id, handle error, const char *stage) {
    py::dict r = record_of("NETWORK_REQUEST_ERROR"_g);
    set_item(r, "category_id"_n, py::none());
    set_item(r, "file_id"_n, file_id);
    set_item(r, "error"_n, op::str(error));
    set_item(r, "stage"_n, py::str(stage));
    put(self, r);
}

// A download that failed or was refused is printed, and told to the user
// when the UI thread drains the queue: the row shows without its picture.
object download_failed(handle self, handle file_id, handle error) {
    print_failure(file_id, error);
    put_file_failure(self, file_id, error, "download");
    return py::none();
}

// Streams the asset into a temporary file beside the target and renames it
// into place when the transfer is complete, so a broken transfer leaves
// nothing at the target. An error status, or a declared size past the
// limit, ends it before the body is read; a body that grows past the limit,
// or is still coming in at the deadline, ends it with the file removed.
void fetch(handle url, handle target) {
    py::str what("the download"), noun("the asset"), time_setting("DRUV_DOWNLOAD_TIMEOUT"),
        size_setting("DRUV_DOWNLOAD_MAX_BYTES");
    ExchangeLimits limits{number_setting("DRUV_DOWNLOAD_TIMEOUT", DOWNLOAD_TIMEOUT, SettingUnit::seconds),
                          number_setting("DRUV_DOWNLOAD_MAX_BYTES", DOWNLOAD_MAX_BYTES, SettingUnit::bytes),
                          what,
                          noun,
                          time_setting,
                          size_setting};
    write_atomically(target, [&](handle temporary) {
        with(call("open"_g, {temporary, py::str("wb")}), [&](handle file) {
            bounded_exchange(
                handle(), py::str("GET"), url, py::none(), limits,
                [](handle reply) { call_method(reply, "raise_for_status"_n); },
                [&](handle piece) { call_method(file, "write"_n, {piece}); });
        });
    });
}

// An archive that gave no preview is moved out of the way, so the next batch
// fetches it again instead of taking it for complete, and the user is told.
void set_aside(handle self, handle target, handle file_id) {
    try {
        call_method("os"_g, "replace"_n, {target, target + ".failed"});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        report("素材解包失败：", e.value());
    }
    put_file_failure(self, file_id, py::str("archive gave no preview"), "unpack");
}

// Unpacks an archive whose preview is missing; false when no preview came of
// it. Failures that process_zip reports itself (a damaged archive, a wrong
// password) are printed there; an error it lets out is printed here.
bool unpack_archive(handle self, handle target, handle stem, handle file_id) {
    object png = join(attr(self, "current_directory"_n), stem + ".png");
    if (exists(png)) return true;
    try {
        call_method(attr(self, "handler"_n), "process_zip"_n, {png, target, stem});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        print_failure(file_id, e.value());  // told with the archive set aside
    }
    return exists(png);
}

object download(handle self, handle url, handle file_id) {
    object stem = file_stem(file_id);
    if (!stem) return download_failed(self, file_id, py::str("the id is not a plain file name"));
    object parts = call("urlparse"_g, {url});
    if (!web_address(parts)) return download_failed(self, file_id, py::str("the address is not http(s)"));
    object base = call_method(os_path(), "basename"_n, {attr(parts, "path"_n)});
    object ext = unpack<2>(call_method(os_path(), "splitext"_n, {base}))[1];
    if (!plain_suffix(ext))
        return download_failed(self, file_id, py::str("the extension is not plain letters and digits"));

    const bool archive = call_method(ext, "lower"_n) == ".zip";
    object folder = attr(self, "current_directory"_n);
    if (archive) {
        folder = join(folder, py::str("_"));
        call_method("os"_g, "makedirs"_n, {folder}, {{"exist_ok"_n, py::bool_(true)}});
    }
    object filename = stem + ext;
    object target = join(folder, filename);
    if (!claim(target)) return py::none();
    object result = target;
    try {
        if (!exists(target)) {
            print(message("开始下载: {}", {filename}));
            fetch(url, target);
        }
        if (archive && !unpack_archive(self, target, stem, file_id)) {
            set_aside(self, target, file_id);
            result = py::none();
        }
    } catch (abi::__forced_unwind &) {
        throw;  // the interpreter is ending this thread: touch nothing
    } catch (...) {
        release(target);
        throw;
    }
    release(target);
    return result;
}

}  // namespace

void start_daemon(handle target, handle args) {
    object worker = call(attr("threading"_g, "Thread"_n), {}, {{"target"_n, target}, {"args"_n, args}});
    set(worker, "daemon"_n, py::bool_(true));
    call_method(worker, "start"_n);
}

void tell_user(handle self, handle message) {
    object board = attr(self, "画板"_n);
    if (board.is_none()) print(message);
    else call_method(board, "上报日志"_n, {message});
}

// The reply as the category line shows it: a few hundred characters at
// most. A reply may run to the request's byte cap (32 MiB), and its whole
// text would bury the terminal and take as long again to make; reprlib
// abbreviates it level by level (the first items of each list and mapping,
// the ends of each long text) without making the whole text first.
constexpr long REPLY_SHOWN = 300;

object shown_reply(handle reply) {
    object abbreviation = call(attr(import_module("reprlib"), "Repr"_n));
    set(abbreviation, "maxlevel"_n, py::int_(4));
    for (handle kind : {"maxdict"_n, "maxlist"_n, "maxtuple"_n, "maxset"_n, "maxfrozenset"_n})
        set(abbreviation, kind, py::int_(6));
    for (handle kind : {"maxstring"_n, "maxother"_n}) set(abbreviation, kind, py::int_(60));
    object shown = call_method(abbreviation, "repr"_n, {reply});
    if (py::len(shown) <= REPLY_SHOWN) return shown;
    object cut = get_item(shown, call("slice"_g, {py::int_(REPLY_SHOWN - 1)}));
    return message("{}…", {cut});
}

namespace {

// Every category pick gets a number of its own, and the records of its load
// carry it: a load answers only while no later pick has been made, whatever
// category or url that pick asked for. Loads run at the same time and
// answer in any order, and a pick of the category picked before asks again
// (perhaps from another url): the category alone cannot tell the answers
// apart.
std::atomic<long long> picks = 0;

// The pick whose load runs on this thread; 0 outside one. A host may put
// its own callable in place of _load_category_in_thread, or wrap ours: the
// number reaches our load through the thread, past any wrapper.
thread_local long long running_pick = 0;

class PickScope {
public:
    explicit PickScope(long long pick) : saved_(running_pick) { running_pick = pick; }
    ~PickScope() { running_pick = saved_; }
    PickScope(const PickScope &) = delete;
    PickScope &operator=(const PickScope &) = delete;

private:
    long long saved_;
};

void run_pick(handle load, handle category_id, handle url, handle type, handle pick) {
    PickScope scope(to_int(pick));
    call(load, {category_id, url, type});
}

// The record of a load started by a pick names the pick; a load started
// any other way names none.
void put_category_record(handle self, py::dict record, long long pick) {
    if (pick) set_item(record, "pick"_n, py::int_(pick));
    put(self, record);
}

}  // namespace

// The load is the one the dialog names when the pick is made.
void start_category_load(handle self, handle id) {
    py::int_ pick(++picks);
    set(self, "_category_pick"_n, pick);
    object target = closure<&run_pick>(
        "_load_category_in_thread", {},
        {attr(self, "_load_category_in_thread"_n), id, attr(self, "url"_n), attr(self, "type"_n), pick});
    start_daemon(target, py::tuple());
}

void load_category_in_thread(handle self, handle category_id, handle url, handle type) {
    const long long pick = running_pick;
    try {
        py::dict data;
        set_item(data, "movie_id"_n, attr(self, "movie_id"_n));
        set_item(data, "category_id"_n, category_id);
        set_item(data, "type"_n, type);
        object endpoint = borrow(url);
        if (!truthy(call_method(endpoint, "endswith"_n, {py::str("/")}))) endpoint = endpoint + "/";
        take_request_failure();  // an earlier request's on this thread is not this one's
        object reply = call("make_request"_g, {endpoint, data});
        call("print"_g, {py::str("_load_category_in_thread"), endpoint, data, shown_reply(reply)});
        object records = listed_records(reply, endpoint);
        if (!records) records = py::none();
        // The batch is started first: the rows it will fetch are marked by
        // the time the UI thread applies the reply, so they read as
        // downloading from their first frame. A reply that a later pick
        // supersedes still fetches its assets: they land in the folder the
        // dialog's lists share, ready when the category is shown again.
        call_method(self, "download_files_async"_n, {records});
        py::dict done = record_of("CATEGORY_LOAD_COMPLETE"_g);
        set_item(done, "category_id"_n, category_id);
        set_item(done, "file_list"_n, records);
        if (records.is_none()) set_item(done, "error"_n, take_request_failure());
        put_category_record(self, done, pick);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        py::dict failed = record_of("NETWORK_REQUEST_ERROR"_g);
        set_item(failed, "category_id"_n, category_id);
        set_item(failed, "error"_n, op::str(e.value()));
        put_category_record(self, failed, pick);
    }
}

namespace {

// A batch's records that have an asset, with their ids: those it marks as
// downloading and unmarks one by one.
std::vector<std::pair<object, object>> assets_of(handle self, handle file_list) {
    std::vector<std::pair<object, object>> out;
    if (file_list.is_none()) return out;
    for (handle record : iterate(file_list)) {
        if (!is_instance(record, "dict"_g)) continue;
        object file = call_method(record, "get"_n, {py::str("file")});
        object id = call_method(record, "get"_n, {py::str("id")});
        if (!truthy(file) || id.is_none()) continue;
        out.emplace_back(borrow(record), id);
    }
    return out;
}

// Marks count batches, not rows: two batches may hold one asset. Only
// touched with the GIL held and no Python code between reading a count and
// writing it (the keys are texts).
void mark(handle self, handle id, long step) {
    object stem = file_stem(id);
    if (!stem) return;
    object marks = attr(self, "_downloads"_n, py::none());
    if (!is_instance(marks, "dict"_g)) return;
    long count = static_cast<long>(to_int(call_method(marks, "get"_n, {stem, py::int_(0)}))) + step;
    if (count > 0) set_item(marks, stem, py::int_(count));
    else if (contains(marks, stem)) del_item(marks, stem);
}

}  // namespace

bool downloading(handle self, handle id) {
    object marks = attr(self, "_downloads"_n, py::none());
    if (!is_instance(marks, "dict"_g) || !truthy(marks)) return false;
    object stem = file_stem(id);
    return stem && contains(marks, stem);
}

// The records whose preview is missing are marked before the batch starts,
// and a batch that cannot start leaves no mark behind.
void download_files_async(handle self, handle file_list) {
    std::vector<object> marked;
    for (auto &[record, id] : assets_of(self, file_list)) {
        object preview = preview_path(self, id);
        if (preview && exists(preview)) continue;
        mark(self, id, 1);
        marked.push_back(id);
    }
    try {
        start_daemon(attr(self, "download_all_file"_n), tuple_of({file_list}));
    } catch (py::error_already_set &) {
        for (auto &id : marked) mark(self, id, -1);
        throw;
    }
}

// One asset at a time, in the reply's order. Records that are not records,
// or lack an id or an asset, are skipped like records without an asset.
// Each asset's mark goes once its download has ended, whatever the end; its
// row reads so at the refresh that THUMB_LOAD_COMPLETE brings.
void download_all_file(handle self, handle file_list) {
    auto assets = assets_of(self, file_list);
    std::size_t next = 0;
    try {
        for (; next < assets.size(); ++next) {
            auto &[record, id] = assets[next];
            object preview = preview_path(self, id);
            if (!(preview && exists(preview)))
                call_method(self, "download_file"_n, {call_method(record, "get"_n, {py::str("file")}), id});
            mark(self, id, -1);
        }
    } catch (abi::__forced_unwind &) {
        throw;  // the interpreter is ending this thread: touch nothing
    } catch (...) {
        for (; next < assets.size(); ++next) mark(self, assets[next].second, -1);
        throw;
    }
    if (file_list.is_none()) return;
    put(self, record_of("THUMB_LOAD_COMPLETE"_g));
}

object download_file(handle self, handle url, handle file_id) {
    try {
        return download(self, url, file_id);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        return download_failed(self, file_id, e.value());
    }
}

namespace {

// What the user is told of a category whose files did not load: which one
// (a click on it tries again) and why, where the request said.
object category_failure(handle self, handle category, handle why) {
    object name = category_name(self, category);
    object which = name.is_none() ? borrow(category) : name;
    if (why.is_none()) return message("素材列表加载失败，请稍后重试：分类「{}」", {which});
    return message("素材列表加载失败，请稍后重试：分类「{}」：{}", {which, why});
}

// A record of a load whose pick a later one superseded: dropped unsaid,
// rows, failure and all. A record that names no pick is judged by its
// category alone.
bool superseded(handle self, handle record) {
    object pick = call_method(record, "get"_n, {py::str("pick")});
    return !pick.is_none() && !(pick == attr(self, "_category_pick"_n, py::none()));
}

// A category reply is applied only while its category is still the current
// one; an empty category shows an empty list. A failed request is reported,
// and the columns keep the files of the category they showed, which is
// highlighted again in place of the one that failed.
void apply_category(handle self, handle record) {
    object category = get_item(record, "category_id"_n);
    if (superseded(self, record) || !(category == attr(self, "current_category_id"_n))) return;
    object files = get_item(record, "file_list"_n);
    if (!is_instance(files, "list"_g)) {
        tell_user(self, category_failure(self, category, call_method(record, "get"_n, {py::str("error")})));
        back_to_shown_category(self);
        end_category_load(self);
        return;
    }
    set(self, "file_list"_n, files);
    end_category_load(self);
    set(self, "_shown_category_id"_n, category);
    highlight_category(self, category);
}

// The material a file failure names, by its name where the list shown
// holds it.
object material_name(handle self, handle file_id) {
    object files = attr(self, "file_list"_n);
    if (is_instance(files, "list"_g))
        for (handle record : iterate(files))
            if (is_instance(record, "dict"_g) && call_method(record, "get"_n, {py::str("id")}) == file_id) {
                object name = call_method(record, "get"_n, {py::str("name")});
                if (!name.is_none()) return name;
            }
    return borrow(file_id);
}

void apply_error(handle self, handle record) {
    object file_id = call_method(record, "get"_n, {py::str("file_id")});
    if (call_method(record, "get"_n, {py::str("stage")}) == "download") {
        tell_user(self, message("素材下载失败：{}：{}", {material_name(self, file_id), get_item(record, "error"_n)}));
        return;
    }
    if (!file_id.is_none()) {
        tell_user(self, message("素材解包失败，下次打开时重新下载：{}", {material_name(self, file_id)}));
        return;
    }
    if (superseded(self, record)) return;
    tell_user(self, category_failure(self, get_item(record, "category_id"_n), get_item(record, "error"_n)));
    if (get_item(record, "category_id"_n) == attr(self, "current_category_id"_n)) {
        back_to_shown_category(self);
        end_category_load(self);
    }
}

// The host's receiver runs on the UI thread; one that raises is reported and
// the drain goes on. change_pose is the one of the save's start.
void apply_saved(handle self, handle record) {
    object error = call_method(record, "get"_n, {py::str("error")});
    if (!error.is_none()) {
        tell_user(self, message("图片保存失败：{}", {error}));
        return;
    }
    object callback = attr(self, "result_callback"_n);
    if (callback.is_none()) return;
    object change_pose = call_method(record, "get"_n, {py::str("change_pose"), attr(self, "change_pose"_n)});
    try {
        call(callback, {get_item(record, "file_path"_n), get_item(record, "file_id"_n),
                        get_item(record, "layer_visibility"_n), get_item(record, "name"_n), change_pose});
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        report("处理结果回调出错：", e.value());
        print_trace(e);
    }
}

}  // namespace

// Never waits: it takes what the workers have put and stops at the first
// empty moment.
void process_event_queue(handle self) {
    object queue = attr(self, "event_queue"_n);
    object empty = attr("queue"_g, "Empty"_n);
    for (;;) {
        if (truthy(call_method(queue, "empty"_n))) return;
        object record;
        try {
            record = call_method(queue, "get_nowait"_n);
        } catch (py::error_already_set &e) {
            if (e.matches(empty)) return;
            throw;
        }
        object type = get_item(record, "type"_n);
        if (type == "CATEGORY_LOAD_COMPLETE"_g) apply_category(self, record);
        else if (type == "THUMB_LOAD_COMPLETE"_g) call_method(self, "set_file_list"_n);
        else if (type == "SAVE_IMAGE_COMPLETE"_g) apply_saved(self, record);
        else if (type == "NETWORK_REQUEST_ERROR"_g) apply_error(self, record);
    }
}

}  // namespace druv::mix::cloud_dialog
