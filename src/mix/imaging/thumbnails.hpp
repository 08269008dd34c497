// The thumbnail cache's pieces that the file list uses to make thumbnails
// of large pictures off the frame: the picture is scaled on a worker
// thread (Pillow, no pygame object), the card is made and cached on the UI
// thread.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

// Pictures of more pixels than this are scaled by Pillow from a reduced
// decode (JPEG's own 1/2 to 1/8 scaling, then a box reduction); decoding one
// this large costs tens of milliseconds, so the file list makes them off the
// frame, and makes no more than this many pixels' worth in one frame.
constexpr long long LARGE_PICTURE_PIXELS = 1 << 21;

// The picture's (width, height) from its header; ValueError above
// Image.MAX_IMAGE_PIXELS.
object picture_size(handle image_path);
// The picture scaled to `height` rows, as (RGBA bytes, width), the width as
// get_thumbnail computes it. Runs on any thread: it touches no pygame object.
object scaled_picture(handle image_path, handle height);
// The thumbnail triple of scaled_picture's result, stored in the cache under
// (image_path, height) as get_thumbnail stores it.
object store_scaled(handle image_path, handle height, handle scaled);
// The failure line get_thumbnail prints.
void thumbnail_failed(handle image_path, handle error);

}  // namespace druv::mix
