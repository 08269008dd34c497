// ImageHandler: material archives (a password-protected ZIP holding a PSD)
// turned into a preview PNG and a per-layer cache, with the cache's queries
// and maintenance. One class; its members live in the files of this folder
// and are listed together by register_image_handler.
#pragma once

#include <vector>

#include "core/druv.hpp"

namespace druv::mix::image_handler {

// -- the members, by file ----------------------------------------------------

// psd_bbox.cpp: the nested class
NestedClass psd_bbox_class();

// material_import.cpp
object process_zip(handle self, handle png_filepath, handle zip_path, handle file_id);
object process_psd_in_memory(handle self, handle psd_buffer, handle output_path, handle file_id);
object get_bounding_box(handle self, handle layer, handle scale_factor);
object get_group_bounding_box(handle self, handle group, handle scale_factor);

// layer_cache.cpp
void init(handle self, handle current_directory);
object structure_cache_file(handle self, handle file_id);
object save_to_cache(handle self, handle cache_key, handle layer_info);
object load_folder_structure_cache(handle self, handle file_id);
object get_layer_folder_path(handle self, handle layer);

// cache_queries.cpp
object get_layer_folder_structure(handle self, handle file_id, handle folder_path);
object get_layers_by_folder(handle self, handle file_id, handle folder_path);
object get_files_in_folder(handle self, handle file_id, handle folder_path);
object get_layers_in_file_folder(handle self, handle file_id, handle folder_path);
object load_from_cache(handle self, handle cache_key);
object images_from_cache_data(handle self, handle cache_data);

// cache_maintenance.cpp
void clear_cache(handle self, handle file_id, handle folder_path);
void remove_file_from_structure(handle self, handle file_id);
void remove_folder_from_structure(handle self, handle file_id, handle folder_path);
object get_cache_info(handle self, handle file_id, handle folder_path);
void print_folder_structure(handle self, handle file_id, handle root_folder, handle indent);

// post_process.cpp
object post_process_image(handle self, handle image);

// -- shared by the files -------------------------------------------------------

// os.path.exists(path)
bool exists(handle path);

// material_import.cpp: the preview canvas of a width × height document,
// and the scale of its layers on it.
struct PreviewFrame {
    double scale;
    long long width, height;
};
PreviewFrame preview_frame(long long width, long long height);

// psd_budget.cpp: what an import of a PSD will hold at its peak, against
// the memory budget DRUV_MATERIAL_MAX_MEMORY (bytes, 2 GiB unless set).
enum class Verdict { more, fits, refused };
// From the first bytes of a PSD of `document_bytes` bytes: its header and
// layer records, every layer taken to be composited the cheapest way (so
// nothing the import could do is refused). `more` until the records are
// in; a refusal is printed (one line naming the size).
Verdict judge_psd_head(std::string_view head, long long document_bytes);
// How psd-tools composites a layer: its box in bands or whole; a layer
// without pixels over the canvas, as an empty layer, an adjustment made from
// a table or pixel by pixel, or drawn (anything else).
enum class Way { banded, whole, empty, adjustment, drawn };
struct Composite {
    long long width, height;  // the box composited
    Way way;
    long long clips;         // its clipping layers
    double mask_pixels = 0;  // its raster mask's box, read beside it
};
// The way of a psd-tools layer without pixels.
Way pixelless_way(handle layer);
// Everything an import holds that grows with the document.
struct ImportCosts {
    double document_bytes = 0;
    bool bytes_kept = false;            // the caller's stream keeps the bytes while psd-tools works
    double factor = 1;                  // the colour planes' (document_planes)
    int sample_bytes = 1;               // the bytes of one stored sample, as decoded
    std::vector<Composite> composites;  // each compositing of a layer, in order
    long long preview_width = 0, preview_height = 0;
    double waiting = 0;     // bytes of layer pictures waiting in memory for the cache
    double cache_file = 0;  // bytes of the cache file the new records are merged into
};
struct Estimate {
    double bytes;
    long long part_width, part_height;  // the dearest compositing's box
};
Estimate estimate_import(const ImportCosts &costs);
// The factor and sample bytes of a parsed document.
void document_planes(handle psd, ImportCosts &costs);
// The pixels of a layer's raster mask box (the one psd-tools reads), 0
// without one.
double mask_pixels(handle layer);
// Prints the refusal and says so when the estimate is over the budget.
bool over_memory_budget(const Estimate &estimate, handle canvas_w, handle canvas_h);

// zip_member.cpp: an archive member as an io.BytesIO positioned at its
// start, read in bounded pieces (the stream grows with what arrives and is
// the one copy of the bytes). Its declared sizes are checked against
// DRUV_MATERIAL_MAX_BYTES and the archive's length first. Encrypted members
// are decrypted natively (zipfile's own decrypter runs in Python at about a
// megabyte a second); zipfile's errors and messages are kept. While `judge`
// asks for more, it is shown the bytes read so far and the declared size;
// when it refuses, the reading stops and the result is a null object.
object read_member(handle archive, handle name, handle password,
                   const std::function<Verdict(std::string_view, long long)> &judge);
// Why no reader here takes the member `info` describes (a compression
// method zipfile lacks, AES or strong encryption, patched data), or null
// when one does: said before anything of it is read.
object unreadable_member(handle info);
// Closes a stream that read_member made, freeing its bytes: once psd-tools
// has parsed the document they are a second copy of it. Other streams are
// the caller's and are left alone; false for those.
bool release_member(handle stream);
// Made once, at registration.
void make_member_stream_class(Namespace &ns);

// The text of a file id or cache key when it is a plain file name: not
// empty, no path separator, no drive, not "." or "..". ValueError otherwise,
// so an id from the network can never reach outside the cache folder.
object plain_name(handle key);

// The file of a cache key in cache_dir: "<key>.pkl", the key a plain name.
object cache_file(handle self, handle key);
// The layer cache of a file id, through the instance's loader.
inline object load_structure(handle self, handle file_id) {
    return call_method(self, "_load_folder_structure_cache"_n, {file_id});
}

// One re-entrant lock per cache file for the whole process: every
// read-modify-write of a layer cache holds it, so two merges of one file id
// (two handlers, two download threads) never lose each other's records.
object cache_lock(handle path);

// pickle.load(file) through an unpickler that builds nothing but what a
// layer cache holds: the layer box and Pillow images. Anything else raises
// pickle.UnpicklingError.
object restricted_load(handle file);
// Made once, at registration, with the module's names.
void make_cache_unpickler(Namespace &ns);

// Pickles `structure` into `path` (default protocol) through a temporary
// file in the same folder, so readers never see a half-written cache.
void write_structure(handle path, handle structure);

// layer_spill.cpp: the layer images of one import wait in a temporary file
// in the cache folder, not in memory, until the cache is written.
class LayerSpill {
public:
    // In memory after all when the file cannot be made. The file goes when
    // the spill and every record that stands for one of its images are gone.
    explicit LayerSpill(handle folder);
    LayerSpill(const LayerSpill &) = delete;
    LayerSpill &operator=(const LayerSpill &) = delete;
    // What a layer record holds for `image`: an object that pickles as that
    // Pillow image, its pixels in the file (or the image itself, or None).
    object put(handle image);

private:
    object file_;
    long long written_ = 0;
};
// Made once, at registration.
void make_spilled_image_class(Namespace &ns);

// Whether a folder entry is the mapping form (file id -> layer records)
// rather than the list of layer records that the import writes.
bool is_file_mapping(handle entry);

}  // namespace druv::mix::image_handler
