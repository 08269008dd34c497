// Registration of the media tools of mix: video export, waveform bars, the
// storyboard document reader, the thumbnail cache, the picture door and the
// sized loading of videos. One family per source file, each called by the
// module body at its step.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

void register_video_export(Namespace &ns);     // render_video
void register_child_run(Namespace &ns);        // _run_child
void register_waveform_bars(Namespace &ns);    // draw_bar_heights
void register_document_reader(Namespace &ns);  // 阅读结构化文档
void register_thumbnail_cache(Namespace &ns);  // get_thumbnail and the cache's upkeep
// _load_picture, _loadable_size, _upright_picture, _picture_frames,
// _PICTURE_SECONDS (picture_door.hpp)
void register_picture_door(Namespace &ns);
// _VideoFrames, _open_video, _probe_video, _video_frames_refused,
// _VIDEO_PROBE_SECONDS (video_door.hpp)
void register_video_door(Namespace &ns);
// _file_key, _open_regular, _open_outside: files from outside opened for
// Python code (outside_files.cpp)
void register_outside_files(Namespace &ns);

}  // namespace druv::mix
