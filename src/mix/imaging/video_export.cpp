// render_video: a folder of frame_%04d.png pictures encoded into H.264 by
// the ffmpeg program, run with an argument list (never a shell).
//
// The encode goes to a temporary name beside the output and is renamed into
// place only when it is known whole: a failed or interrupted encode leaves
// no partial file, and an older video under that name stays as it was.
// ffmpeg's exit status 0 is not enough for that (on a full disk it exits 0
// after failing to write the index), so its console text is searched for
// its own report of an unfinished output and the video is read back, its
// frames counted. The temporary name is an absolute path that keeps the
// output's suffix, so ffmpeg still picks the container from it and never
// reads an output name that starts with "-" as an option. The frames'
// folder is handed on as a name and nothing else: a relative one starts
// with "./" (ffmpeg would read "file:" or "http:" in front as a protocol)
// and its "%" is doubled (the sequence pattern would read "%d" in it).
// ffmpeg's standard input is closed
// (-nostdin), so it never waits for or eats the host's keyboard input; its
// progress report is read from a pipe and shown in steps of 10 %, and its
// console text passes through to the process's standard error.
#include "mix/imaging/media_tools.hpp"

#include "core/children.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
                print(message("视频渲染进度: {}/{} 帧 ({}%)", {frame_, total_, frame_ * 100 / total_}));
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

// How ffmpeg's console text is treated: the encode's is watched for an
// unfinished output, the read-back's is kept for the failure line. Neither
// is copied to the terminal: its banner and encode log (some fifty lines
// for each video) say nothing a person acts on; what went wrong is said in
// the failure's line, with ffmpeg's last word.
enum class Console { watched, kept };

struct Run {
    object status;          // the exit status
    long long frames = -1;  // the frame count of its final progress report, -1 without one
    std::string trouble;    // the console line that tells the output is unfinished
    std::string last;       // its last console line that is not empty: why it failed, where it did
};

// The encode's console lines that tell of an output left unfinished. ffmpeg
// exits with status 0 after them: a full disk fails the trailer (the index
// of an MP4), and a failed close loses what the system still held back.
bool unfinished(const std::string &line) {
    return line.find("Error writing trailer") != std::string::npos ||
           line.find("Error closing file") != std::string::npos;
}

// ffmpeg's console text with the paths it was given taken out, so that what
// a name says (a folder named "Error closing file", a newline and more in
// a name) is never read as ffmpeg's own words. ffmpeg echoes a path as it
// is, but for the control bytes its log shows as '?'; each echo becomes a
// byte its log never shows (below 8), one per path, and `restore` puts the
// path back into a line that is shown to the user.
class Unechoed {
public:
    explicit Unechoed(std::vector<std::string> paths) : paths_(std::move(paths)) {
        for (std::string &path : paths_) {
            for (char &c : path) {
                auto b = static_cast<unsigned char>(c);
                if (b < 0x08 || (b > 0x0D && b < 0x20)) c = '?';
            }
            longest_ = std::max(longest_, path.size());
        }
    }

    // Gives `each` the text whose echoes are all found: all of it but the
    // last bytes, which may begin an echo that the next piece completes.
    template <class Each>
    void feed(std::string_view bytes, Each &&each) {
        pending_.append(bytes);
        take_out();
        std::size_t keep = longest_ > 0 ? longest_ - 1 : 0;
        if (pending_.size() > keep) {
            each(std::string_view(pending_).substr(0, pending_.size() - keep));
            pending_.erase(0, pending_.size() - keep);
        }
    }
    template <class Each>
    void finish(Each &&each) {
        take_out();
        if (!pending_.empty()) each(std::string_view(pending_));
        pending_.clear();
    }

    std::string restore(const std::string &line) const {
        std::string out;
        for (char c : line) {
            auto k = static_cast<std::size_t>(static_cast<unsigned char>(c)) - 1;
            if (k < paths_.size()) out += paths_[k];
            else out += c;
        }
        return out;
    }

private:
    void take_out() {
        std::size_t at = 0;
        for (;;) {
            std::size_t first = std::string::npos, which = 0;
            for (std::size_t k = 0; k < paths_.size(); ++k) {
                if (paths_[k].empty()) continue;
                std::size_t found = pending_.find(paths_[k], at);
                if (found < first ||
                    (found == first && found != std::string::npos && paths_[k].size() > paths_[which].size())) {
                    first = found;
                    which = k;
                }
            }
            if (first == std::string::npos) return;
            pending_.replace(first, paths_[which].size(), 1, static_cast<char>(which + 1));
            at = first + 1;
        }
    }

    std::vector<std::string> paths_;  // at most 7: one mark byte each
    std::size_t longest_ = 0;
    std::string pending_;
};

// Runs ffmpeg to its end, reading its progress (standard output) and its
// console text (standard error) as they come, both at once, so that neither
// pipe fills and stops it. `paths`: the paths the encode was given. ffmpeg
// is a child that ends with this process: a host killed while it encodes
// leaves no ffmpeg writing on.
Run run_ffmpeg(handle argv, long long total, Console console, std::vector<std::string> paths = {}) {
    Run run;
    Progress progress(total);
    Lines out_lines, err_lines;
    Unechoed unechoed(std::move(paths));
    auto on_progress = [&](const std::string &line) { progress.line(line); };
    auto on_console = [&](const std::string &line) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) run.last = unechoed.restore(line);
        if (!run.trouble.empty()) return;
        if (console == Console::kept || unfinished(line)) run.trouble = unechoed.restore(line);
    };
    auto on_text = [&](std::string_view text) { err_lines.feed(text, on_console); };
    ChildOptions options;
    options.in.kind = ChildStream::null;  // it never waits for or eats the host's keyboard input
    options.out.kind = options.err.kind = ChildStream::pipe;
    options.on_output = [&](int which, std::string_view bytes) {
        if (which == 1) {
            out_lines.feed(bytes, on_progress);
        } else {
            unechoed.feed(bytes, on_text);
        }
    };
    ChildResult done = run_child(argv, options);
    out_lines.finish(on_progress);
    unechoed.finish(on_text);
    err_lines.finish(on_console);
    run.status = done.status;
    run.frames = progress.final();
    return run;
}

object arguments(std::initializer_list<const char *> texts) {
    py::list argv;
    for (const char *a : texts) call_method(argv, "append"_n, {py::str(a)});
    return argv;
}

// ffmpeg's console line as text: a name in it is its bytes, which need not
// be UTF-8, and reads as the file's name does everywhere else.
object console_text(const std::string &line) { return call(attr("os"_g, "fsdecode"_n), {py::bytes(line)}); }

// What is wrong with the video an encode that exited with status 0 left in
// `temporary`; a null object when ffmpeg reads it back whole, with as many
// frames as the encode reported. Only the packets are read, nothing is decoded.
object unfinished_video(const Run &encode, handle temporary) {
    if (!encode.trouble.empty()) return console_text(encode.trouble);
    if (encode.frames < 0) return py::str("ffmpeg gave no final progress report");
    object argv = arguments({"ffmpeg", "-nostdin", "-v", "error", "-nostats", "-progress", "pipe:1", "-i"});
    call_method(argv, "append"_n, {temporary});
    call_method(argv, "extend"_n, {arguments({"-map", "0:v:0", "-c", "copy", "-f", "null", "-"})});
    Run back = run_ffmpeg(argv, 0, Console::kept);
    if (truthy(back.status) || !back.trouble.empty() || back.frames < 0)
        return message("the video cannot be read back (exit status {}): {}", {back.status, console_text(back.trouble)});
    if (back.frames != encode.frames)
        return message("the video holds {} of the {} frames encoded", {back.frames, encode.frames});
    return object();
}

struct Abandoned {};  // ends the temporary file's life without an error

// The frames' folder as ffmpeg is to read it, a name whatever it holds:
// (the folder itself, as in each frame's name; the folder in the pattern).
std::pair<object, object> sequence_folder(handle folder) {
    object path = attr("os"_g, "path"_n);
    object named = truthy(call_method(path, "isabs"_n, {folder})) ? borrow(folder)
                                                                  : call_method(path, "join"_n, {py::str("."), folder});
    return {named, call_method(named, "replace"_n, {py::str("%"), py::str("%%")})};
}

bool render_video(handle frames_dir, handle output_file, handle fps) {
    object rate = op::str(fps);
    object ospath = attr("os"_g, "path"_n);
    object folder = call_method(ospath, "join"_n, {frames_dir, py::str("")});  // with its separator
    object frames = folder + py::str(FRAME_NAME);
    std::pair<object, object> given = sequence_folder(folder);
    object named = given.first, in_pattern = given.second;
    object input = in_pattern + py::str(FRAME_NAME);
    print("正在渲染视频...");
    // A folder is no place for the video: said now, not after the encode.
    if (truthy(call_method(ospath, "isdir"_n, {output_file}))) {
        object eisdir = attr(import_module("errno"), "EISDIR"_n);
        object why = call(attr("os"_g, "strerror"_n), {eisdir});
        report("视频渲染失败: ", call("IsADirectoryError"_g, {eisdir, why, output_file}));
        return false;
    }
    object subprocess = import_module("subprocess");
    std::string pattern = to_string(native_path(frames));
    long long total;
    without_gil([&] { total = count_frames(pattern.substr(0, pattern.size() - std::string(FRAME_NAME).size())); });
    enum { done, failed, missing } outcome = done;
    object error;
    std::string last_word;  // ffmpeg's last console line of a failed encode
    try {
        write_atomically(output_file, [&](handle temporary) {
            object argv = arguments({"ffmpeg", "-nostdin", "-y", "-nostats", "-progress", "pipe:1", "-framerate"});
            auto add = [&](handle item) { call_method(argv, "append"_n, {item}); };
            // what ffmpeg echoes: the output, the pattern and each frame's name
            std::vector<std::string> paths = {to_string(native_path(temporary)), to_string(native_path(in_pattern)),
                                              to_string(native_path(named))};
            add(rate);
            add(py::str("-i"));
            add(input);
            call_method(
                argv, "extend"_n,
                {arguments({"-c:v", "libx264", "-pix_fmt", "yuv420p", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-r"})});
            add(rate);
            add(temporary);
            object fault;
            try {
                Run encode = run_ffmpeg(argv, total, Console::watched, paths);
                if (truthy(encode.status)) {
                    error = call(attr(subprocess, "CalledProcessError"_n), {encode.status, argv});
                    last_word = encode.last;
                    outcome = failed;
                    throw Abandoned{};
                }
                // Status 0 is no proof: the video replaces an older one only
                // when ffmpeg reported no unfinished output and can read it back.
                fault = unfinished_video(encode, temporary);
            } catch (py::error_already_set &e) {
                if (!e.matches("FileNotFoundError"_g)) throw;
                outcome = missing;
                throw Abandoned{};
            }
            if (fault) {
                error = message("ffmpeg exited with status 0 but did not finish {!r}: {}", {output_file, fault});
                outcome = failed;
                throw Abandoned{};
            }
        });
    } catch (Abandoned &) {}
    if (outcome == missing) {
        print("未找到FFmpeg。请确保FFmpeg已安装并添加到系统路径。");
        return false;
    }
    if (outcome == failed) {
        report("视频渲染失败: ", error);
        if (!last_word.empty()) report("FFmpeg: ", console_text(last_word));
        return false;
    }
    // a name given in bytes is said as the name it is, not as b'…'
    object saved = call(attr(attr("os"_g, "path"_n), "abspath"_n), {output_file});
    print(message("视频已保存为: {}", {call(attr("os"_g, "fsdecode"_n), {saved})}));
    return true;
}

}  // namespace

DRUV_ONCE void register_video_export(Namespace &ns) {
    ns.def(def<&render_video>("render_video", {"frames_dir", "output_file", "fps"}, "使用FFmpeg将帧图像渲染为视频"));
}

}  // namespace druv::mix
