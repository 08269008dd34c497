// 异步加载器: a modal overlay that runs one job on a daemon worker -- a
// request to the material service or a function of the owner's -- while a
// progress bar sweeps back and forth over the owner's area, and hands the
// result to the job's callback on the UI thread, in the owner's 更新.
//
// Hand-over is the fields 请求结果 (with 请求错误, the reason of a failed
// job) and 请求完成, written by the worker in that order and read by 更新 in
// the other. Each accepted job gets the
// next number in _任务序号 and its worker carries its own copy of the job,
// so a job abandoned by 隐藏 and still running can neither read a newer
// job's request nor write its result into the newer job's fields.
#include <cxxabi.h>

#include "mix/cloud/cloud.hpp"
#include "shared/forms.hpp"

namespace druv::mix {
namespace {

using forms::centred;

constexpr const char *DEFAULT_PROMPT = "AI思考中...";
// The sweep's speed: a full pass from 0 to 1 takes 10 seconds.
constexpr double SWEEP_PER_MS = 0.0001;

// A pixel rectangle from design values on the panel: each value multiplied
// by the fit ratio, unrounded.
object scaled_rect(handle ratio, handle x, handle y, long width, long height) {
    return forms::rect(x * ratio, y * ratio, width * ratio, height * ratio);
}

void init(handle self, handle board, handle prompt, handle parent) {
    object screen = attr(board, "屏幕"_n);
    set(self, "屏幕"_n, screen);
    set(self, "回调函数"_n, py::none());
    set(self, "data"_n, py::none());
    set(self, "url"_n, py::none());
    set(self, "visible"_n, py::bool_(false));
    set(self, "请求完成"_n, py::bool_(false));
    set(self, "请求结果"_n, py::none());
    set(self, "请求错误"_n, py::none());
    set(self, "请求线程"_n, py::none());
    set(self, "处理函数"_n, py::none());
    set(self, "处理参数"_n, py::none());
    set(self, "_任务序号"_n, py::int_(0));

    object width, height, x, y;
    if (truthy(parent)) {
        width = attr(parent, "宽度"_n);
        height = attr(parent, "高度"_n);
        x = attr(parent, "横坐标"_n);
        y = attr(parent, "纵坐标"_n);
    } else {
        width = attr(board, "窗口宽度"_n);
        height = attr(board, "窗口高度"_n);
        x = centred(attr(board, "窗口宽度"_n), width);
        y = centred(attr(board, "窗口高度"_n), height);
    }
    set(self, "面板宽度"_n, width);
    set(self, "面板高度"_n, height);
    set(self, "横坐标"_n, x);
    set(self, "纵坐标"_n, y);

    // Layer 200 lies above the owner's own widgets.
    object panel = forms::panel(screen, x, y, width, height, 200);
    set(self, "面板"_n, panel);
    object ratio = attr(screen, "_fit_ratio"_n);
    object manager = attr(screen, "ui_manager"_n);
    object container = attr(panel, "clip"_n);
    object elements = attr("pygame_gui"_g, "elements"_n);

    object bar_rect = scaled_rect(ratio, centred(width, py::int_(400)), centred(height, py::int_(80)), 400, 80);
    set(self, "进度条"_n,
        call(attr(elements, "UIProgressBar"_n), {},
             {{"relative_rect"_n, bar_rect},
              {"manager"_n, manager},
              {"container"_n, container},
              {"visible"_n, py::bool_(false)}}));
    set(self, "进度条进度"_n, py::int_(0));
    set(self, "进度条方向"_n, py::int_(1));
    set(self, "最后动画时间"_n, py::int_(0));

    // The prompt sits 120 units below a vertically centred 100-unit box.
    object label_y = centred(height, py::int_(100)) + 120;
    object label_rect = scaled_rect(ratio, centred(width, py::int_(200)), label_y, 200, 100);
    set(self, "加载文本"_n,
        call(attr(elements, "UILabel"_n), {},
             {{"text"_n, prompt},
              {"relative_rect"_n, label_rect},
              {"manager"_n, manager},
              {"container"_n, container},
              {"visible"_n, py::bool_(false)}}));
    call_method(self, "隐藏"_n);
}

// Accepted only while the overlay is hidden; a call while it is shown is
// dropped without a trace.
void start(handle self, handle url, handle data, handle callback, handle function, handle argument) {
    if (truthy(attr(self, "visible"_n))) return;
    object postfix = borrow(url);
    if (truthy(postfix) && !truthy(call_method(postfix, "endswith"_n, {py::str("/")}))) postfix = postfix + "/";
    set(self, "url"_n, postfix);
    set(self, "data"_n, data);
    set(self, "回调函数"_n, callback);
    set(self, "处理函数"_n, function);
    set(self, "处理参数"_n, argument);
    set(self, "visible"_n, py::bool_(true));
    set(self, "请求完成"_n, py::bool_(false));
    set(self, "请求结果"_n, py::none());
    set(self, "请求错误"_n, py::none());
    set(self, "进度条进度"_n, py::int_(0));
    set(self, "进度条方向"_n, py::int_(1));
    object number = attr(self, "_任务序号"_n) + 1;
    set(self, "_任务序号"_n, number);
    call_method(attr(self, "面板"_n), "展现"_n);

    object job = tuple_of({number, postfix, data, function, argument});
    object target = attr(self, function.is_none() ? "_执行网络请求"_n : "_执行处理函数"_n);
    object worker = call(attr("threading"_g, "Thread"_n), {}, {{"target"_n, target}, {"args"_n, tuple_of({job})}});
    set(worker, "daemon"_n, py::bool_(true));
    set(self, "请求线程"_n, worker);
    call_method(worker, "start"_n);
}

// The worker's last step. Only the job the overlay still waits for hands its
// result over, with the reason of a failure (请求错误: the callback gets None
// either way, and a host says why from it). The test and the writes run with
// no Python code in between, so the UI thread cannot start another job
// halfway through them.
void finish(handle self, handle number, handle result, handle why = py::none()) {
    if (!(attr(self, "_任务序号"_n) == number)) return;
    set(self, "请求结果"_n, result);
    set(self, "请求错误"_n, why);
    set(self, "请求完成"_n, py::bool_(true));
}

// A worker body. `job` is (number, url, data, function, argument); a call
// without one runs the overlay's current job.
void work(handle self, handle job, bool network) {
    auto [number, url, data, function, argument] =
        job.is_none() ? std::array<object, 5>{attr(self, "_任务序号"_n), attr(self, "url"_n), attr(self, "data"_n),
                                              attr(self, "处理函数"_n), attr(self, "处理参数"_n)}
                      : unpack<5>(job);
    object result = py::none(), why = py::none();
    try {
        if (network) result = cast_request(url, data);
        else if (argument.is_none()) result = call(function, {});
        else  // a falsy argument such as 0 or "" is an argument too
            result = call(function, {argument});
    } catch (abi::__forced_unwind &) {
        throw;  // the interpreter is ending this thread: touch nothing
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) {
            finish(self, number, py::none());
            throw;
        }
        try {
            why = report_request_failure(e);
        } catch (py::error_already_set &) {
            // a console that cannot be written to must not keep the job from ending
        }
    } catch (...) {
        finish(self, number, py::none());
        throw;
    }
    finish(self, number, result, why);
}

void network_worker(handle self, handle job) { work(self, job, true); }
void function_worker(handle self, handle job) { work(self, job, false); }

// One sweep step by the time elapsed since the last animated frame, clamped
// at both ends, where the sweep turns.
void sweep(handle self) {
    object now = call(attr(attr("pygame"_g, "time"_n), "get_ticks"_n), {});
    double elapsed = to_double(now - attr(self, "最后动画时间"_n));
    double direction = to_double(attr(self, "进度条方向"_n));
    double progress = to_double(attr(self, "进度条进度"_n)) + direction * elapsed * SWEEP_PER_MS;
    set(self, "最后动画时间"_n, now);
    if (progress >= 1.0) {
        progress = 1.0;
        set(self, "进度条方向"_n, py::int_(-1));
    } else if (progress <= 0.0) {
        progress = 0.0;
        set(self, "进度条方向"_n, py::int_(1));
    }
    set(self, "进度条进度"_n, py::float_(progress));
    call_method(attr(self, "进度条"_n), "set_current_progress"_n, {py::float_(progress * 100)});
}

// The overlay is hidden before the callback runs, so the callback may start
// the next job at once.
void update(handle self) {
    if (!truthy(attr(self, "visible"_n))) return;
    if (!truthy(attr(self, "请求完成"_n))) sweep(self);
    if (!truthy(attr(self, "请求完成"_n))) return;
    call_method(self, "隐藏"_n);
    call(attr(self, "回调函数"_n), {attr(self, "请求结果"_n)});
}

void hide(handle self) {
    set(self, "visible"_n, py::bool_(false));
    call_method(attr(self, "面板"_n), "隐藏"_n);
}

object visible(handle self) { return attr(self, "visible"_n); }

}  // namespace

DRUV_ONCE void register_loading_overlay(Namespace &ns) {
    ns.make_class(
        "异步加载器", py::tuple(),
        {
            def<&init>("__init__", {"self", "画板", "提示文本"_p = py::str(DEFAULT_PROMPT), "父容器"_p = py::none()}),
            def<&start>("开始加载", {"self", "url"_p = py::none(), "data"_p = py::none(), "回调函数"_p = py::none(),
                                     "处理函数"_p = py::none(), "处理参数"_p = py::none()}),
            def<&update>("更新", {"self"}),
            def<&hide>("隐藏", {"self"}),
            prop<&visible>("可见"),
            def<&network_worker>("_执行网络请求", {"self", "任务"_p = py::none()}),
            def<&function_worker>("_执行处理函数", {"self", "任务"_p = py::none()}),
        });
}

}  // namespace druv::mix
