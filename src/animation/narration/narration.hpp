// Registration of the narration functions of animation: action keys, bar
// heights, clause speech and shot batches. Each family lives in its own
// source file; the module body calls these at its step, in namespace order.
#pragma once

#include "core/druv.hpp"

namespace druv::animation {

void register_action_keys(Namespace &ns);  // 提取画板纯动作 … 计算时间权重
void register_bar_heights(Namespace &ns);  // calc_audio_bar_heights
void register_narration(Namespace &ns);    // detect_pauses_and_subclauses … 生成指定声音

// Defined with the clause speech (clause_speech.cpp), registered among the
// narration functions.
FnDef pause_detection();  // detect_pauses_and_subclauses
FnDef clause_speech();    // 朗读文本

// `text` as one file-name piece that cannot leave its folder: path
// separators, ':' (drive letters) and NUL become '_', ".." becomes '_', and a
// piece longer than `max_bytes` (UTF-8) is cut and ends in '~' and a hash of
// the whole piece, so different long texts keep different names.
object file_name_piece(handle text, std::size_t max_bytes);

// Longest name pieces, in bytes: the stem, a voice or emotion, a number or
// index. A clause cache name holds all of them and stays within the 255
// bytes file systems allow.
constexpr std::size_t STEM_BYTES = 96, WORD_BYTES = 40, TAG_BYTES = 16;

// The stem of a narration's file name for `spoken`, the text it is made
// from: the stem as a name piece where the text is the stem itself, the
// name it always had; else the stem, "~" and a hash of the text and of
// `more` (what else shapes the sound, such as the length of a pause), so
// that texts the stem cannot tell apart (pauses, punctuation, blanks, or a
// stem of the host's own) never share a file.
object spoken_stem(handle stem, handle spoken, std::string_view more = {});

// A setting the host may leave out: its value, else the fallback.
object setting_or(handle config, handle name, object fallback);

// str(v) with "-" for every ".", as one name piece: how numbers appear in
// file names (1.25 → 1-25).
object number_tag(handle value);

}  // namespace druv::animation
