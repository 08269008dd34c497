// Shot narration: one WAV file per storyboard shot, spoken clause by clause
// with the voice of the shot's role (or the host's settings), and the
// batches that narrate every shot of the shot documents.
#include "animation/narration/narration.hpp"

namespace druv::animation {
namespace {

object get(handle record, const char *key) { return call_method(record, "获取"_n, {py::str(key)}); }

void add(handle list, handle item) { call_method(list, "添加"_n, {item}); }

void say(handle message) { call("输出"_g, {message}); }

// -- roles ---------------------------------------------------------------------------

// Names and aliases of the role file, each beside the record it names.
object all_roles(handle config) {
    object file = call("路径"_g, {attr(config, "角色文件夹"_n), py::str("角色.txt")});
    object names = call("列表"_g, {}), records = call("列表"_g, {});
    for (handle role : iterate(call("阅读结构化文档"_g, {file}))) {
        add(names, get(role, "角色"));
        add(records, role);
        object aliases = get(role, "别名");
        if (!truthy(aliases)) continue;
        for (handle alias : iterate(call("自动断句"_g, {aliases}))) {
            add(names, alias);
            add(records, role);
        }
    }
    return tuple_of({names, records});
}

// The role of a shot only when exactly one of its names is found: no match,
// two roles, or one role named twice leave the shot to the global settings.
// A text that is a role's name as it stands names that role: split at its
// separators first, a name holding one ("Mary Ann", "Bob/x") would name
// none, and its role would never speak.
object shot_role(handle config, handle shot) {
    py::list found;
    auto table = unpack<2>(call("获取所有角色"_g, {config}));
    object cast = get(shot, "角色");
    if (truthy(cast) && is_instance(cast, "str"_g)) {
        object at = call_method(table[0], "索引"_n, {call_method(cast, "strip"_n)});
        if (!(at < py::int_(0))) return call_method(table[1], "获取"_n, {at});
    }
    if (truthy(cast)) {
        for (handle name : iterate(call("自动断句"_g, {cast}))) {
            object at = call_method(table[0], "索引"_n, {name});
            if (!(at < py::int_(0))) call_method(found, "append"_n, {call_method(table[1], "获取"_n, {at})});
        }
    }
    return py::len(found) == 1 ? get_item(found, py::int_(0)) : object(py::none());
}

// The narration text without its separators: the name of the shot's audio.
object media_stem(handle shot) {
    object phrases = call("自动断句"_g, {call_method(shot, "获取"_n, {py::str("文案"), py::str("")})});
    return op::str(call_method(phrases, "连文"_n, {py::str("")}));
}

// -- one shot --------------------------------------------------------------------------

// True when the parts hold something to speak: a clause, in a text whose
// phrases are not all empty (punctuation, blanks and pause marks alone
// would be spoken as silence, under the name every such text shares).
bool has_words(handle line, handle parts) {
    bool clause = false;
    for (handle part : iterate(parts)) clause = clause || (get_item(part, "type"_n) == py::str("subclause"));
    return clause && truthy(call_method(call("自动断句"_g, {line}), "连文"_n, {py::str("")}));
}

// The voice pieces of a shot's file name: none when the shot is spoken as
// the settings speak (voice, speed, pitch and emotion), so that file keeps
// the name stored records point to; else "_voice_speed_pitch_emotion", so a
// role never finds a sound another voice made of the same line, and a role
// whose settings changed gets a new one.
object voice_pieces(handle config, const object how[4]) {
    object sep = py::str("_");
    object mine[4] = {file_name_piece(how[0], WORD_BYTES), number_tag(how[3]), number_tag(how[1]),
                      file_name_piece(how[2], TAG_BYTES)};
    const char *keys[] = {"音色", "语速", "音调", "情感"};
    bool same = true;
    for (int k = 0; k < 4 && same; ++k) {
        // a role may speak for a setting the host lacks
        object global = setting_or(config, py::str(keys[k]), py::none());
        object theirs = k == 0   ? file_name_piece(global, WORD_BYTES)
                        : k == 3 ? file_name_piece(global, TAG_BYTES)
                                 : number_tag(global);
        same = mine[k] == theirs;
    }
    if (same) return py::str("");
    return join_text({sep, mine[0], sep, mine[1], sep, mine[2], sep, mine[3]});
}

// A shot file an earlier run left is used when it loads with a positive
// length: one cut short (a full disk, a run killed while writing) or
// unreadable is deleted and spoken again.
bool reusable(handle wav) {
    if (!truthy(call("是否存在"_g, {wav}))) return false;
    try {
        if (py::int_(0) < attr(call("抓取音频"_g, {wav}), "时长"_n)) return true;
    } catch (py::error_already_set &e) {
        if (!is_exception(e)) throw;
    }
    call("删除"_g, {wav});
    return false;
}

// Writes <sound folder>/<global voice>-<stem>[~text][voice pieces].wav
// unless a whole one is there (~text: where the text is not its stem). The name starts with the global voice even when the
// role speaks with its own. Returns the file's path, or None when the shot
// has nothing to speak (no file is named then, even one that is there): the
// name pieces are made safe and a long stem is shortened, so a host that
// built the name itself would look for a file that is not there.
object narrate_shot(handle config, handle line, handle stem, handle shot) {
    if (!truthy(line)) return py::none();
    object global_voice = attr(config, "音色"_n);
    // the role's voice, pitch, emotion and speed; each one it lacks comes from the settings
    const char *keys[] = {"音色", "音调", "情感", "语速"};
    object how[4];
    object role = call("获取分镜主角"_g, {config, shot});
    for (int k = 0; k < 4; ++k) how[k] = role.is_none() ? object(py::none()) : get(role, keys[k]);
    for (int k = 0; k < 4; ++k)
        if (!truthy(how[k])) how[k] = attr(config, py::str(keys[k]));
    object parts = call("detect_pauses_and_subclauses"_g, {line});
    object pause = setting_or(config, "单个停顿符秒数"_n, py::float_(0.5));
    bool paused = false;
    for (handle part : iterate(parts)) paused = paused || (get_item(part, "type"_n) == py::str("pause"));
    // the text as spoken, pauses and punctuation included, is in the name
    // where the stem does not say it; the pauses' length too where it has any
    std::string pauses = paused ? to_string(op::str(pause)) : std::string();
    object wav =
        join_text({op::str(attr(config, "声音文件夹"_n)), py::str("/"), file_name_piece(global_voice, WORD_BYTES),
                   py::str("-"), spoken_stem(stem, line, pauses), voice_pieces(config, how), py::str(".wav")});
    bool words = has_words(line, parts);
    if (!words && truthy(call("是否存在"_g, {wav}))) return py::none();
    if (words && reusable(wav)) return wav;

    object number = op::str(get(shot, "序号"));
    say(message("正在给分镜{}合成声音", {number}));
    if (!words) {
        say(message("分镜{}没有可朗读的文字，已跳过", {number}));
        return py::none();
    }

    object pieces = call("列表"_g, {});
    long i = 0;
    for (handle part : iterate(parts)) {
        object type = get_item(part, "type"_n);
        if (type == py::str("subclause")) {
            object text = get_item(part, "text"_n);
            add(pieces, call("朗读文本"_g, {config, text, py::int_(i), stem, how[0], how[3], how[1], how[2]}));
        } else if (type == py::str("pause")) {
            object count = get_item(part, "count"_n);
            add(pieces, call("新建静音音频"_g, {}, {{"时长"_n, count * pause}}));
        } else {
            raise(call("Exception"_g, {py::str("识别停止符出现异常："), parts}));
        }
        ++i;
    }
    object narration = py::int_(1) < attr(pieces, "长"_n) ? call("合并音频"_g, {pieces})
                                                          : call_method(pieces, "获取"_n, {py::int_(0)});
    call_method(narration, "淡出"_n, {py::float_(0.1)});
    call_method(narration, "保存"_n, {wav});
    return wav;
}

// -- batches -----------------------------------------------------------------------------

// Every shot record of every document in the shot folder, in listing order.
template <class F>
void each_shot(handle config, F &&visit) {
    object folder = attr(config, "分镜文件夹"_n);
    for (handle name : iterate(call("遍历文件夹"_g, {folder})))
        for (handle shot : iterate(call("阅读结构化文档"_g, {call("路径"_g, {folder, name})}))) visit(shot);
}

void narrate(handle config, handle shot) {
    call("朗读声音"_g, {config, get(shot, "文案"), call("获得媒体纯文件名"_g, {shot}), shot});
}

void narrate_all(handle config) {
    each_shot(config, [&](handle shot) {
        if (!(get(shot, "类型") == py::str("静音"))) narrate(config, shot);
    });
}

// Every shot that carries the target's number, compared without conversion;
// a silent shot asked for by number is narrated too.
void narrate_numbered(handle config, handle target) {
    object number = get(target, "序号");
    each_shot(config, [&](handle shot) {
        if (!(get(shot, "序号") != number)) narrate(config, shot);
    });
}

}  // namespace

DRUV_ONCE void register_narration(Namespace &ns) {
    ns.def(pause_detection());
    ns.def(def<&all_roles>("获取所有角色", {"全局配置"}));
    ns.def(def<&shot_role>("获取分镜主角", {"全局配置", "分镜"}));
    ns.def(def<&narrate_shot>("朗读声音", {"全局配置", "台词", "纯文件名", "分镜"}));
    ns.def(clause_speech());
    ns.def(def<&media_stem>("获得媒体纯文件名", {"分镜"}));
    ns.def(def<&narrate_all>("生成全部声音", {"全局配置"}));
    ns.def(def<&narrate_numbered>("生成指定声音", {"全局配置", "目标分镜"}));
}

}  // namespace druv::animation
