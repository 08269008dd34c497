// The bodies of LayerManagerPanel's members, one group per source file of
// this folder; layer_manager.cpp registers them.
#pragma once

#include "mix/cloud/cloud.hpp"

namespace druv::mix::layer_manager {

// -- folders.cpp: construction, layout, loading a material, folders and ids
void init(handle self, handle manager, handle current_directory, handle callback, handle object_id,
          handle starting_height, handle rect, handle container);
void setup_ui(handle self);
void go_back(handle self);
void load_folder_structure(handle self, handle cache_key, handle name);
object update_folder_items(handle self);
void update_folder_items_name(handle self, handle layer_id);
void select_folder(handle self, handle folder_path_id);
object encode(handle self, handle text);
object decode(handle self, handle encoded_string);
object generate_layer_id(handle self, handle folder_path, handle layer_info, handle index);

// The layer id of the record at `index` of a folder: base64 of the folder
// path, base64 of the record's stripped name, the index.
object layer_id(handle folder_path, handle record, handle index);
// The folder's row text: the path, with the count of shown layers when
// there are any.
object folder_row_text(handle self, handle folder_path, handle records);

// -- composition.cpp: visibility, preview, composition and events
object process_event(handle self, handle event);
void update(handle self, handle time_delta);
object make_surface(handle self, handle surface, handle scale);
void update_preview(handle self, handle layer_id);
object count_visible_layer(handle self, handle folder_path, handle folder_layers);
void set_all_visibility(handle self, handle visible);
object on_layer_visibility_changed(handle self, handle layer_id, handle old_state);
object layer_data_to_state_list(handle self, handle layer_data);

// (240, 240, 240): the preview's background
object grey();

// Forgets the layer surfaces converted for the previous material.
void forget_surfaces(handle self);

}  // namespace druv::mix::layer_manager
