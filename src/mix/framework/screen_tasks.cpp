// 游戏屏幕's background task queue: the host hands a function to 启动任务, a
// daemon worker runs it, and the host polls the result with 查询结果 during a
// frame. Workers touch only the two queues.
#include "mix/framework/screen.hpp"

namespace druv::mix::screen {


namespace {

constexpr const char *FAILED = "任务执行失败：";

// func(*args, **kwargs) with Python's rules: any iterable of positional
// arguments (a string gives one per character), any mapping of keywords.
object call_task(handle func, handle args, handle kwargs) {
    object positional = op::checked(PySequence_Tuple(args.ptr()));
    object keywords;
    if (PyDict_CheckExact(kwargs.ptr())) {
        keywords = py::reinterpret_borrow<object>(kwargs);
    } else {
        keywords = py::dict();
        if (PyDict_Merge(keywords.ptr(), kwargs.ptr(), 1) < 0) throw py::error_already_set();
    }
    return op::checked(PyObject_Call(func.ptr(), positional.ptr(), keywords.ptr()));
}

// Runs one task entry; true when it was the stop entry.
bool run_entry(handle self, handle entry) {
    if (entry.is_none()) return true;
    auto item = unpack(entry, 5);
    const object &task_type = item[0], &func = item[1], &args = item[2], &kwargs = item[3], &extra = item[4];
    print(py::str("正在执行: ") + py::str(task_type));
    object result = call_task(func, args, kwargs);
    print("任务完成！");
    attr(self, "result_queue"_n).attr("put"_n)(py::make_tuple(task_type, result, extra));
    return false;
}

}  // namespace

// The worker loop. A task that raises is reported (one line, then the stack
// trace) instead of ending the worker, and every entry taken is marked done,
// so the queue's join() returns and the worker goes on serving.
object execute_tasks(handle self) {
    for (;;) {
        object tasks = attr(self, "task_queue"_n);
        object entry = tasks.attr("get"_n)();
        bool stop = false;
        try {
            stop = run_entry(self, entry);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_Exception)) {
                tasks.attr("task_done"_n)();
                throw;
            }
            try {
                report(FAILED, e.value());
                print_trace(e);
            } catch (py::error_already_set &) {
                // a console that cannot be written to must not stop the worker
            }
        }
        tasks.attr("task_done"_n)();
        if (stop) return py::none();
    }
}

// The oldest result entry, or None at once when there is none. Only the UI
// thread takes results, so an entry seen here is still there to take.
object poll_result(handle self) {
    object results = attr(self, "result_queue"_n);
    if (op::truthy(results.attr("empty"_n)())) return py::none();
    return results.attr("get_nowait"_n)();
}

// Queues the entry, then starts one more daemon worker; never waits.
void start_task(handle self, handle task_type, handle func, handle args, handle extra) {
    attr(self, "task_queue"_n).attr("put"_n)(py::make_tuple(task_type, func, args, py::dict(), extra));
    object worker = call("threading"_g.attr("Thread"_n), {}, {{"target"_n, attr(self, "execute_tasks"_n)}});
    op::set(worker, "daemon"_n, Py_True);
    worker.attr("start"_n)();
}

}  // namespace druv::mix::screen
