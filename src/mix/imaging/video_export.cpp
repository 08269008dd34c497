// render_video: a folder of frame_%04d.png pictures encoded into H.264 by
// the ffmpeg program, run with an argument list (never a shell).
//
// The encode goes to a temporary name beside the output and is renamed into
// place only when ffmpeg succeeds: a failed or interrupted encode leaves no
// partial file, and an older video under that name stays as it was. The
// temporary name is an absolute path that keeps the output's suffix, so
// ffmpeg still picks the container from it and never reads an output name
// that starts with "-" as an option. ffmpeg's standard input is closed
// (-nostdin), so it never waits for or eats the host's keyboard input, and
// its progress report is read from a pipe and shown in steps of 10 %.
#include "mix/imaging/media_tools.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace druv::mix {
namespace {

constexpr const char *FRAME_NAME = "frame_%04d.png";

// How many frames ffmpeg's image sequence reader will find: the first of
// indices 0 to 4 that exists, then every index after it up to the first gap.
long long count_frames(const std::string &folder_prefix) {
    namespace fs = std::filesystem;
    auto exists = [&](long long index) {
        char name[48];
        std::snprintf(name, sizeof name, "frame_%04lld.png", index);
        std::error_code ec;
        return fs::is_regular_file(fs::path(folder_prefix + name), ec);
    };
    long long first = 0;
    while (first < 5 && !exists(first)) ++first;
    if (first == 5) return 0;
    long long n = 1;
    while (exists(first + n)) ++n;
    return n;
}

// A progress line whenever another tenth of the frames is done. Only while
// ffmpeg is still encoding: a short encode shows nothing but the result.
class Progress {
public:
    explicit Progress(long long total) : total_(total) {}

    void line(const std::string &text) {
        if (text.rfind("frame=", 0) == 0) {
            frame_ = std::atoll(text.c_str() + 6);
        } else if (text == "progress=continue" && total_ > 0) {
            long long tenth = frame_ * 10 / total_;
            if (tenth > shown_ && tenth < 10) {
                shown_ = tenth;
                print("视频渲染进度: " + std::to_string(frame_) + "/" + std::to_string(total_) + " 帧 (" +
                      std::to_string(frame_ * 100 / total_) + "%)");
            }
        }
    }

private:
    long long total_, frame_ = 0, shown_ = 0;
};

// Runs ffmpeg to its end, showing its progress; the exit status.
object run_ffmpeg(handle subprocess, handle argv, long long total) {
    object devnull = attr(subprocess, "DEVNULL"_n);
    object process = call(attr(subprocess, "Popen"_n), {argv},
                          {{"stdin"_n, devnull}, {"stdout"_n, attr(subprocess, "PIPE"_n)}});
    try {
        Progress progress(total);
        object out = attr(process, "stdout"_n);
        for (;;) {
            object raw = call_method(out, "readline"_n);
            if (!op::truthy(raw)) break;
            std::string text = to_string(raw);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            progress.line(text);
        }
        call_method(out, "close"_n);
        return call_method(process, "wait"_n);
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        // interrupted (KeyboardInterrupt, say): ffmpeg must not go on writing
        call_method(process, "kill"_n);
        call_method(process, "wait"_n);
        throw;
    }
}

struct Abandoned {};  // ends the temporary file's life without an error

bool render_video(handle frames_dir, handle output_file, handle fps) {
    object rate = op::str(fps);
    object frames = call(attr(attr("os"_g, "path"_n), "join"_n), {frames_dir, py::str(FRAME_NAME)});
    print("正在渲染视频...");
    object subprocess = import_module("subprocess");
    std::string pattern = to_string(call(attr("os"_g, "fsencode"_n), {frames}));
    long long total;
    without_gil([&] { total = count_frames(pattern.substr(0, pattern.size() - std::string(FRAME_NAME).size())); });
    enum { done, failed, missing } outcome = done;
    object error;
    try {
        write_atomically(output_file, [&](handle temporary) {
            py::list argv;
            auto add = [&](handle item) { call_method(argv, "append"_n, {item}); };
            for (const char *a : {"ffmpeg", "-nostdin", "-y", "-nostats", "-progress", "pipe:1", "-framerate"})
                add(py::str(a));
            add(rate);
            add(py::str("-i"));
            add(frames);
            for (const char *a : {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-r"})
                add(py::str(a));
            add(rate);
            add(temporary);
            object status;
            try {
                status = run_ffmpeg(subprocess, argv, total);
            } catch (py::error_already_set &e) {
                if (!e.matches("FileNotFoundError"_g)) throw;
                outcome = missing;
                throw Abandoned{};
            }
            if (op::truthy(status)) {
                error = call(attr(subprocess, "CalledProcessError"_n), {status, argv});
                outcome = failed;
                throw Abandoned{};
            }
        });
    } catch (Abandoned &) {
    }
    if (outcome == missing) {
        print("未找到FFmpeg。请确保FFmpeg已安装并添加到系统路径。");
        return false;
    }
    if (outcome == failed) {
        report("视频渲染失败: ", error);
        return false;
    }
    print(op::add(py::str("视频已保存为: "), call(attr(attr("os"_g, "path"_n), "abspath"_n), {output_file})));
    return true;
}

}  // namespace

DRUV_ONCE void register_video_export(Namespace &ns) {
    ns.def(def<&render_video>("render_video", {"frames_dir", "output_file", "fps"}, "使用FFmpeg将帧图像渲染为视频"));
}

}  // namespace druv::mix
