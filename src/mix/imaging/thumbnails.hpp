// The thumbnail cache's pieces that the list widgets share: a row's
// thumbnail is taken from the cache, made on the frame while the frame's
// allowance lasts, or made off the frame: the picture is scaled on a worker
// thread (Pillow, no pygame object), the card is made and cached on the UI
// thread.
#pragma once

#include "core/druv.hpp"
#include "mix/imaging/picture_door.hpp"  // picture_size

namespace druv::mix {

// Pictures of more pixels than this are scaled by Pillow from a reduced
// decode (JPEG's own 1/2 to 1/8 scaling, then a box reduction).
constexpr long long LARGE_PICTURE_PIXELS = 1 << 21;

// The pixels the lists of one UI manager decode on one frame, a few
// milliseconds' worth: the other pictures are made off the frame. A scroll
// bar dragged through a folder of photos brings new rows at every frame, and
// a frame that decoded each of them itself would take a quarter of a second.
constexpr long long FRAME_PICTURE_PIXELS = 1 << 18;
// What opening a picture costs besides its pixels (the file read, the card
// made), counted in pixels against the allowance: a small preview costs
// about as much to open as to decode.
constexpr long long PICTURE_OPENING_PIXELS = 1 << 13;

// The most pixels a thumbnail card holds: the cache keeps MAX_CACHE_SIZE
// cards (100 unless a host says otherwise), at most 4 MiB each.
constexpr long long MAX_THUMBNAIL_PIXELS = 1 << 20;

// The picture scaled to `height` rows, as (RGBA bytes, width, file stamp),
// the width as get_thumbnail computes it; ValueError before anything is
// decoded when the card would be out of bounds. Runs on any thread: it
// touches no pygame object.
object scaled_picture(handle image_path, handle height);
// The thumbnail triple of scaled_picture's result, stored in the cache under
// (image_path, height) as get_thumbnail stores it.
object store_scaled(handle image_path, handle height, handle scaled);
// The failure line get_thumbnail prints.
void thumbnail_failed(handle image_path, handle error);
// Whether the cache holds a thumbnail for (path, height) made from the file
// as it is now; an entry whose file changed since is dropped.
bool cached_fresh(handle key);
// The cached triple for `key` when it was made from the file whose stamp is
// `stamp` now (moved to the recent end, as get_thumbnail moves a hit); a
// null object otherwise, and `changed` says whether an entry made from an
// earlier state of the file is there: it is never handed out, and stays
// until the picture made again replaces it, so every listing until then
// knows the picture as one to make again.
object cached_thumbnail(handle key, handle stamp, bool &changed);

// -- a list widget's thumbnails -------------------------------------------------
//
// The list keeps its share of the work in its own attributes; its rows are
// `list_item_height` high. Its worker takes no more pictures once the list is
// killed (its dialog closed) or gone. The lists of one UI manager run in the
// same frames and share one frame's allowance (see delivered_thumbnails).

// The triple for the picture at `path`: from the cache, made on this frame
// while it fits the frame's allowance, else (None, None, None) now and the
// picture made off the frame (see delivered_thumbnails), as is always one
// whose file changed since its card was made. Three Nones for a path that
// names no regular file; a cached picture costs one look at the file.
object list_thumbnail(handle list, handle path);
// The file `name` in the list's current_directory when its ending is one of
// the picture endings the lists show (SUPPORTED_IMAGE_EXTS); a null object
// otherwise. It does not look at the disk: list_thumbnail does.
object list_picture(handle list, handle name);
// At the start of each of the list's frames: the pictures made off the frame
// since the last one go into the cache, and the allowance its UI manager's
// lists share is renewed when the frame is a new one (the list has started
// one since the last renewal), so once a frame however many lists show. Returns the set of their keys
// (path, height), whose rows in view are to be built again; a failure is
// reported here, once.
object delivered_thumbnails(handle list);
// A new listing: what the last one waited for is no longer awaited.
void new_thumbnail_listing(handle list);
// The row showing the picture at `path` has left the view: the worker drops
// the picture unless it has started on it. The row asks again when it comes
// back.
void leave_thumbnail(handle list, handle path);

}  // namespace druv::mix
