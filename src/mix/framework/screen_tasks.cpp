// 游戏屏幕's background task queue: the host hands a function to 启动任务, a
// daemon worker runs it, and the host polls the result with 查询结果 during a
// frame. Workers touch only the two queues and the count of idle workers.
//
// Workers are kept: a finished one waits for the next entry, and a new one
// starts only when the queue holds more entries than workers wait for it.
// So there are as many threads as tasks ever ran at once, not one per task
// for good. The count lives on the screen and changes only with the GIL
// held; the queue's own lock is not ours, so each side checks after it
// changes anything (see start_worker_if_needed).
#include "mix/framework/screen.hpp"

namespace druv::mix::screen {
namespace {

constexpr const char *FAILED = "任务执行失败：";

// Runs one task entry; true when it was the stop entry.
bool run_entry(handle self, handle entry) {
    if (entry.is_none()) return true;
    auto [task_type, func, args, kwargs, extra] = unpack<5>(entry);
    print(message("正在执行: {}", {task_type}));
    // func(*args, **kwargs): a string of arguments gives one per character
    object result = apply(func, args, kwargs);
    print("任务完成！");
    call_method(attr(self, "result_queue"_n), "put"_n, {tuple_of({task_type, result, extra})});
    return false;
}

void count_idle(handle self, long change) { set(self, "idle_workers"_n, attr(self, "idle_workers"_n) + change); }

// A worker more when entries wait that no idle worker will take. Both the
// host (after a put) and a worker (after taking an entry) ask: a worker
// can take an entry before it counts itself busy, and a put in between
// would then find it still counted idle. The one that comes second starts
// the worker.
void start_worker_if_needed(handle self) {
    if (to_int(call_method(attr(self, "task_queue"_n), "qsize"_n)) <= to_int(attr(self, "idle_workers"_n))) return;
    object worker = call_method("threading"_g, "Thread"_n, {}, {{"target"_n, attr(self, "execute_tasks"_n)}});
    set(worker, "daemon"_n, py::bool_(true));
    call_method(worker, "start"_n);
}

}  // namespace

// The worker loop. A task that raises is reported (one line, then the stack
// trace) instead of ending the worker, and every entry taken is marked done,
// so the queue's join() returns and the worker goes on serving.
object execute_tasks(handle self) {
    for (;;) {
        object tasks = attr(self, "task_queue"_n);
        count_idle(self, 1);
        object entry = call_method(tasks, "get"_n);
        count_idle(self, -1);
        start_worker_if_needed(self);
        bool stop = false;
        try {
            stop = run_entry(self, entry);
        } catch (py::error_already_set &e) {
            if (!is_exception(e)) {
                call_method(tasks, "task_done"_n);
                throw;
            }
            try {
                report(FAILED, e.value());
                print_trace(e);
            } catch (py::error_already_set &) {
                // a console that cannot be written to must not stop the worker
            }
        }
        call_method(tasks, "task_done"_n);
        if (stop) return py::none();
    }
}

// The oldest result entry, or None at once when there is none. Only the UI
// thread takes results, so an entry seen here is still there to take.
object poll_result(handle self) {
    object results = attr(self, "result_queue"_n);
    if (truthy(call_method(results, "empty"_n))) return py::none();
    return call_method(results, "get_nowait"_n);
}

// Queues the entry, then starts a daemon worker unless one waits for it;
// never waits.
void start_task(handle self, handle task_type, handle func, handle args, handle extra) {
    call_method(attr(self, "task_queue"_n), "put"_n, {tuple_of({task_type, func, args, py::dict(), extra})});
    start_worker_if_needed(self);
}

}  // namespace druv::mix::screen
