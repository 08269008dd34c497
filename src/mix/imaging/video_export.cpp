// render_video: a folder of frame_%04d.png pictures encoded into H.264 by
// the ffmpeg program, run with an argument list (never a shell).
//
// The encode goes to a temporary name beside the output and is renamed into
// place only when it is known whole: a failed or interrupted encode leaves
// no partial file, and an older video under that name stays as it was.
// ffmpeg's exit status 0 is not enough for that (on a full disk it exits 0
// after failing to write the index), so its console text is searched for
// an unfinished output and the video is read back, its frames counted. The
// temporary name is an absolute path that keeps the output's suffix, so
// ffmpeg still picks the container from it and never reads an output name
// that starts with "-" as an option. ffmpeg's standard input is closed
// (-nostdin), so it never waits for or eats the host's keyboard input; its
// progress report is read from a pipe and shown in steps of 10 %, and its
// console text passes through to the process's standard error.
#include "mix/imaging/media_tools.hpp"

#include <cxxabi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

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
        } else if (text == "progress=end") {
            final_ = frame_;
        } else if (text == "progress=continue" && total_ > 0) {
            long long tenth = frame_ * 10 / total_;
            if (tenth > shown_ && tenth < 10) {
                shown_ = tenth;
                print("视频渲染进度: " + std::to_string(frame_) + "/" + std::to_string(total_) + " 帧 (" +
                      std::to_string(frame_ * 100 / total_) + "%)");
            }
        }
    }

    // The frame count of ffmpeg's last report, made as it ends; -1 without one.
    long long final() const { return final_; }

private:
    long long total_, frame_ = 0, shown_ = 0, final_ = -1;
};

constexpr std::size_t LINE_LIMIT = 4096;  // a longer console line is cut; ffmpeg's are far shorter

// The lines of a pipe as its bytes come in.
class Lines {
public:
    template <class Each>
    void feed(std::string_view bytes, Each &&each) {
        for (char c : bytes) {
            if (c == '\n' || c == '\r') {
                if (!line_.empty()) each(line_);
                line_.clear();
            } else if (line_.size() < LINE_LIMIT) {
                line_ += c;
            }
        }
    }
    template <class Each>
    void finish(Each &&each) {
        if (!line_.empty()) each(line_);
        line_.clear();
    }

private:
    std::string line_;
};

// Passes ffmpeg's console text on to the process's standard error, where
// ffmpeg would have written it itself.
void show(std::string_view bytes) {
    without_gil([&] {
        while (!bytes.empty()) {
            ssize_t n = ::write(2, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // nowhere to show it: it is still read for its errors
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    });
}

// How ffmpeg's console text is treated: the encode's is shown as it comes,
// the read-back's is kept for the failure line.
enum class Console { shown, kept };

struct Run {
    object status;          // the exit status
    long long frames = -1;  // the frame count of its final progress report, -1 without one
    std::string trouble;    // the console line that tells the output is unfinished
};

// The encode's console lines that tell of an output left unfinished. ffmpeg
// exits with status 0 after them: a full disk fails the trailer (the index
// of an MP4), and a failed close loses what the system still held back.
bool unfinished(const std::string &line) {
    return line.find("Error writing trailer") != std::string::npos ||
           line.find("Error closing file") != std::string::npos;
}

// Runs ffmpeg to its end, reading its progress (standard output) and its
// console text (standard error) as they come, both at once, so that neither
// pipe fills and stops it.
Run run_ffmpeg(handle subprocess, handle argv, long long total, Console console) {
    object pipe = attr(subprocess, "PIPE"_n);
    object process = call(attr(subprocess, "Popen"_n), {argv},
                          {{"stdin"_n, attr(subprocess, "DEVNULL"_n)}, {"stdout"_n, pipe}, {"stderr"_n, pipe}});
    try {
        Run run;
        Progress progress(total);
        Lines out_lines, err_lines;
        auto on_progress = [&](const std::string &line) { progress.line(line); };
        auto on_console = [&](const std::string &line) {
            if (!run.trouble.empty()) return;
            if (console == Console::kept || unfinished(line)) run.trouble = line;
        };
        object select = import_module("select");
        object poller = call_method(select, "poll"_n);
        object out = attr(process, "stdout"_n), err = attr(process, "stderr"_n);
        object out_fd = call_method(out, "fileno"_n), err_fd = call_method(err, "fileno"_n);
        long long out_number = to_int(out_fd);
        for (handle fd : {handle(out_fd), handle(err_fd)}) call_method(poller, "register"_n, {fd, attr(select, "POLLIN"_n)});
        object read = attr("os"_g, "read"_n);
        object chunk = py::int_(1 << 16);
        for (int open = 2; open > 0;) {
            for (handle event : iterate(call_method(poller, "poll"_n))) {
                object fd = get_item(event, py::int_(0));
                object data = call(read, {fd, chunk});
                std::string_view bytes = text_view(data);
                bool is_out = to_int(fd) == out_number;
                if (bytes.empty()) {
                    call_method(poller, "unregister"_n, {fd});
                    --open;
                    if (is_out) out_lines.finish(on_progress);
                    else err_lines.finish(on_console);
                } else if (is_out) {
                    out_lines.feed(bytes, on_progress);
                } else {
                    if (console == Console::shown) show(bytes);
                    err_lines.feed(bytes, on_console);
                }
            }
        }
        call_method(out, "close"_n);
        call_method(err, "close"_n);
        run.status = call_method(process, "wait"_n);
        run.frames = progress.final();
        return run;
    } catch (abi::__forced_unwind &) {
        throw;
    } catch (...) {
        // interrupted (KeyboardInterrupt, say): ffmpeg must not go on writing
        call_method(process, "kill"_n);
        call_method(process, "wait"_n);
        throw;
    }
}

object arguments(std::initializer_list<const char *> texts) {
    py::list argv;
    for (const char *a : texts) call_method(argv, "append"_n, {py::str(a)});
    return argv;
}

// What is wrong with the video an encode that exited with status 0 left in
// `temporary`; nothing when ffmpeg reads it back whole, with as many frames
// as the encode reported. Only the packets are read, nothing is decoded.
std::string unfinished_video(handle subprocess, const Run &encode, handle temporary) {
    if (!encode.trouble.empty()) return encode.trouble;
    if (encode.frames < 0) return "ffmpeg gave no final progress report";
    object argv = arguments({"ffmpeg", "-nostdin", "-v", "error", "-nostats", "-progress", "pipe:1", "-i"});
    call_method(argv, "append"_n, {temporary});
    call_method(argv, "extend"_n, {arguments({"-map", "0:v:0", "-c", "copy", "-f", "null", "-"})});
    Run back = run_ffmpeg(subprocess, argv, 0, Console::kept);
    if (op::truthy(back.status) || !back.trouble.empty() || back.frames < 0)
        return "the video cannot be read back (exit status " + to_string(op::str(back.status)) + "): " + back.trouble;
    if (back.frames != encode.frames)
        return "the video holds " + std::to_string(back.frames) + " of the " + std::to_string(encode.frames) +
               " frames encoded";
    return {};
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
            object argv = arguments({"ffmpeg", "-nostdin", "-y", "-nostats", "-progress", "pipe:1", "-framerate"});
            auto add = [&](handle item) { call_method(argv, "append"_n, {item}); };
            add(rate);
            add(py::str("-i"));
            add(frames);
            call_method(argv, "extend"_n,
                        {arguments({"-c:v", "libx264", "-pix_fmt", "yuv420p", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-r"})});
            add(rate);
            add(temporary);
            std::string fault;
            try {
                Run encode = run_ffmpeg(subprocess, argv, total, Console::shown);
                if (op::truthy(encode.status)) {
                    error = call(attr(subprocess, "CalledProcessError"_n), {encode.status, argv});
                    outcome = failed;
                    throw Abandoned{};
                }
                // Status 0 is no proof: the video replaces an older one only
                // when ffmpeg reported no unfinished output and can read it back.
                fault = unfinished_video(subprocess, encode, temporary);
            } catch (py::error_already_set &e) {
                if (!e.matches("FileNotFoundError"_g)) throw;
                outcome = missing;
                throw Abandoned{};
            }
            if (!fault.empty()) {
                error = op::add(op::add(py::str("ffmpeg exited with status 0 but did not finish "),
                                        call("repr"_g, {output_file})),
                                py::str(": " + fault));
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
