// Clause speech: a shot's narration text split into clauses and pauses
// ("<s>" marks a pause), and one clause turned into a treated audio object,
// synthesised once per voice setting and kept as a cache file.
#include "animation/narration/narration.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace druv::animation {

object file_name_piece(handle text, std::size_t max_bytes) {
    // surrogatepass both ways: a text read with surrogate escapes (bytes
    // that were not UTF-8) names its file as Python's own path calls do
    object codec = py::str("utf-8"), errors = py::str("surrogatepass");
    std::string s = to_string(call_method(op::str(text), "encode"_n, {codec, errors}));
    std::string safe;
    safe.reserve(s.size());
    for (char c : s) safe += (c == '/' || c == '\\' || c == ':' || c == '\0') ? '_' : c;
    for (std::size_t at; (at = safe.find("..")) != std::string::npos;) safe.replace(at, 2, 1, '_');
    if (safe.size() > max_bytes) {
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the whole piece
        for (unsigned char c : safe) hash = (hash ^ c) * 1099511628211ull;
        std::size_t cut = max_bytes - 9;
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;  // a whole character
        char tail[10];
        std::snprintf(tail, sizeof tail, "~%08x", static_cast<unsigned>(hash ^ (hash >> 32)));
        safe = safe.substr(0, cut) + tail;
    }
    return call_method(py::bytes(safe), "decode"_n, {codec, errors});
}

namespace {

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

}  // namespace

object spoken_stem(handle stem, handle spoken, std::string_view more) {
    object text = op::str(spoken);
    constexpr std::size_t TAG = 17;  // "~" and 16 hex digits
    if (text == op::str(stem)) return file_name_piece(stem, STEM_BYTES);
    object codec = py::str("utf-8"), errors = py::str("surrogatepass");
    std::uint64_t hash = fnv1a(text_view(call_method(text, "encode"_n, {codec, errors})));
    if (!more.empty()) hash = fnv1a(more, fnv1a(std::string_view("\0", 1), hash));
    char tag[TAG + 1];
    std::snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(hash));
    return join_text({file_name_piece(stem, STEM_BYTES - TAG), py::str(tag)});
}

object setting_or(handle config, handle name, object fallback) { return attr(config, name, fallback); }

object number_tag(handle value) {
    return file_name_piece(call_method(op::str(value), "replace"_n, {py::str("."), py::str("-")}), TAG_BYTES);
}

namespace {

// -- pauses and clauses ----------------------------------------------------------

struct Token {
    std::size_t begin, end;
    bool pause;
};

// What re.findall("(<s>+|[^<>]+)", text) finds: "<s" with one or more ">",
// and runs without "<" or ">"; other angle brackets are dropped. Only a
// token that is exactly "<s>" is a pause mark.
std::vector<Token> tokens(const std::string &text) {
    std::vector<Token> found;
    std::size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '<') {
            if (i + 2 < n && text[i + 1] == 's' && text[i + 2] == '>') {
                std::size_t j = i + 3;
                while (j < n && text[j] == '>') ++j;
                found.push_back({i, j, j == i + 3});
                i = j;
            } else {
                ++i;
            }
        } else if (c == '>') {
            ++i;
        } else {
            std::size_t j = i;
            while (j < n && text[j] != '<' && text[j] != '>') ++j;
            found.push_back({i, j, false});
            i = j;
        }
    }
    return found;
}

object part(const char *type, const char *key, handle value) {
    py::dict record;
    set_item(record, "type"_n, py::str(type));
    set_item(record, py::str(key), value);
    return record;
}

// Marks written together add up to one pause; a blank between marks ends
// the run and is dropped itself. Clauses lose their outer whitespace
// (str.strip, so any Unicode blank).
object detect_pauses_and_subclauses(handle sentence) {
    if (!is_instance(sentence, "str"_g))
        raise("TypeError"_g, message("expected a str, got {}", {attr(attr(sentence, "__class__"_n), "__name__"_n)}));
    object codec = py::str("utf-8"), errors = py::str("surrogatepass");
    std::string text = to_string(call_method(sentence, "encode"_n, {codec, errors}));
    std::vector<Token> found = tokens(text);
    py::list parts;
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (found[k].pause) {
            long count = 1;
            while (k + 1 < found.size() && found[k + 1].pause) ++count, ++k;
            call_method(parts, "append"_n, {part("pause", "count", py::int_(count))});
            continue;
        }
        py::bytes raw(text.data() + found[k].begin, found[k].end - found[k].begin);
        object clause = call_method(call_method(raw, "decode"_n, {codec, errors}), "strip"_n);
        if (truthy(clause)) call_method(parts, "append"_n, {part("subclause", "text", clause)});
    }
    return parts;
}

// -- one clause ----------------------------------------------------------------------

// The text handed to speech: each surrogate escape (a byte that was not
// UTF-8, as os.fsdecode and surrogateescape reading give it), which no
// speech engine can encode, becomes U+FFFD; any other text or object goes
// as it is. The clause's files keep the text's own name.
object speakable(handle text) {
    if (!is_instance(text, "str"_g)) return borrow(text);
    object codec = py::str("utf-8");
    std::string s = to_string(call_method(text, "encode"_n, {codec, py::str("surrogatepass")}));
    // a surrogate's three bytes: ED A0..BF 80..BF (no character of UTF-8 has them)
    std::string out;
    bool replaced = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) == 0xED && i + 2 < s.size() &&
            static_cast<unsigned char>(s[i + 1]) >= 0xA0) {
            out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
            i += 2;
            replaced = true;
        } else {
            out += s[i];
        }
    }
    if (!replaced) return borrow(text);
    return call_method(py::bytes(out), "decode"_n, {codec});
}

void say(const char *message) { call("输出"_g, {py::str(message)}); }

// A treatment stage: its errors become the failure message and the clause
// goes on; what the audio object did before the error stays done.
template <class F>
void stage(F &&work, const char *succeeded, const char *failed) {
    try {
        work();
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        say(failed);
        return;
    }
    say(succeeded);
}

struct Clause {
    handle config;
    object audio, name, place;

    // A waveform picture under `step` (relative to the working directory),
    // when the host asks for them; the switch is read for each picture.
    void picture(const char *step) const {
        if (!truthy(attr(config, "波形图"_n))) return;
        object path = join_text({py::str(step), name, py::str("_"), place, py::str(".png")});
        call_method(audio, "波形图"_n, {}, {{"尺寸"_n, tuple_of({py::int_(15), py::int_(10)})}, {"路径"_n, path}});
    }
};

// The cache file is used when it loads with a positive duration; one that
// does not load is deleted and spoken again, one of no length is spoken
// again over it. The two treatment switches are written False and read back,
// so the stages run only for a settings object that keeps them on.
object read_clause(handle config, handle line, handle index, handle stem, handle voice, handle speed, handle pitch,
                   handle emotion) {
    object folder = op::str(attr(config, "声音文件夹"_n));
    object volume = attr(config, "朗读音量"_n);
    // the clause's own text is in the name where the stem does not say it:
    // at one index, two lines of one stem speak different clauses
    object name = file_name_piece(stem, STEM_BYTES), place = file_name_piece(index, TAG_BYTES);
    object sep = py::str("_");
    object cache = join_text({folder, py::str("/原始/"), spoken_stem(stem, line), sep, place, sep,
                              file_name_piece(voice, WORD_BYTES), sep, number_tag(volume), sep, number_tag(speed), sep,
                              number_tag(pitch), sep, file_name_piece(emotion, WORD_BYTES), py::str(".wav")});

    bool usable = false;
    try {
        usable = 0 < attr(call("抓取音频"_g, {cache}), "时长"_n);
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
        if (truthy(call("是否存在"_g, {cache}))) call("删除"_g, {cache});
    }
    if (!usable)
        call("朗读"_g, {speakable(line)},
             {{"保存位置"_n, cache},
              {"音色"_n, voice},
              {"音量"_n, volume},
              {"语速"_n, speed},
              {"音调"_n, pitch},
              {"情感"_n, emotion},
              {"情感程度"_n, py::int_(200)}});

    Clause clause{config, call("抓取音频"_g, {cache}), name, place};
    handle audio = clause.audio;
    set(config, "是否静音缩短"_n, py::bool_(false));
    set(config, "是否压缩限幅"_n, py::bool_(false));

    if (truthy(attr(config, "是否静音缩短"_n))) {
        object floor = setting_or(config, "降噪阈值"_n, py::int_(-35));
        stage(
            [&] {
                call_method(audio, "静音缩短"_n, {},
                            {{"静音阈值"_n, attr(config, "静音缩短静音阈值"_n)},
                             {"最短静音时长"_n, py::int_(100)},
                             {"降噪阈值"_n, floor}});
                clause.picture("调音/静音缩短/");
            },
            "音频静音缩短成功！", "音频静音缩短失败！");
    }
    if (truthy(attr(config, "是否压缩限幅"_n))) {
        object gain = setting_or(config, "压缩增益"_n, py::int_(6));
        object threshold = setting_or(config, "压缩阈值"_n, py::int_(-40));
        stage(
            [&] {
                clause.picture("调音/压缩前/");
                call_method(audio, "压缩"_n, {},
                            {{"阈值"_n, threshold},
                             {"比例"_n, py::int_(6)},
                             {"启动时间"_n, py::int_(10)},
                             {"释放时间"_n, py::int_(100)}});
                clause.picture("调音/压缩后/");
            },
            "音频压缩限幅成功！", "音频压缩限幅失败！");
        // make-up gain: same switch and messages, whether compression worked or not
        stage(
            [&] {
                clause.picture("调音/增强前/");
                call_method(audio, "信号增强"_n, {}, {{"增益"_n, gain}});
                clause.picture("调音/增强后/");
            },
            "音频压缩限幅成功！", "音频压缩限幅失败！");
    }

    object fade_out = setting_or(config, "句内静音淡出时间"_n, py::float_(0.1));
    object fade_in = setting_or(config, "句内静音淡入时间"_n, py::float_(0.1));
    if (0 < index) call_method(audio, "淡入"_n, {fade_in});  // not the shot's first part
    call_method(audio, "淡出"_n, {fade_out});
    return clause.audio;
}

}  // namespace

FnDef pause_detection() { return def<&detect_pauses_and_subclauses>("detect_pauses_and_subclauses", {"sentence"}); }

FnDef clause_speech() {
    return def<&read_clause>("朗读文本", {"全局配置", "台词", "句内序号", "纯文件名", "音色", "语速", "音调", "情感"});
}

}  // namespace druv::animation
