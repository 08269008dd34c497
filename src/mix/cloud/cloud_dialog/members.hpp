// The bodies of CloudDialog's members, one group per source file of this
// folder; cloud_dialog.cpp registers them.
#pragma once

#include "mix/cloud/cloud.hpp"

namespace druv::mix::cloud_dialog {

// What a row's state button, and the first column while a category's files
// are on their way, read while the service is still answering.
constexpr const char *DOWNLOADING_TEXT = "下载中..";
constexpr const char *LOADING_TEXT = "加载中...";

// -- layout.cpp: construction and the per-frame update
void init(handle self, handle rect, handle manager, handle close_event, handle add_event, handle add_event2,
          handle add_text, handle add_text2, handle fit_ratio, handle column_num, handle starting_height,
          handle object_id, handle window, handle is_player, handle category, handle url, handle type,
          handle current_directory, handle result_callback, handle item_event, handle item_double_click_event,
          handle scale, handle movie_id, handle board);
void update(handle self, handle time_delta);

// -- file_columns.cpp: categories, columns and item actions
void refresh_data(handle self, handle data);
void set_categories(handle self, handle categories);
void select_category(handle self, handle selected_id);
object process_event(handle self, handle event);
void set_file_list(handle self, handle text, handle from_search);
object dict_list_to_tuple_list(handle self, handle dict_list);
object get_element_data_by_id(handle self, handle id);
object current_file(handle self);
void on_item_clicked(handle self, handle item_id, handle state);

// The category list highlights the category `id` (none for None): the one
// whose files the columns show once its load has ended, whatever row the
// user pressed last.
void highlight_category(handle self, handle id);
// After the load of the current category failed: the category whose files
// the columns still show is current and highlighted again.
void back_to_shown_category(handle self);
// The name of the category `id` in the list shown, or None.
object category_name(handle self, handle id);

// The current category's load has ended, answered or not: its sign goes
// and the columns show the files of the category shown.
void end_category_load(handle self);

// os.path.exists(path)
bool exists(handle path);

// The path of a record's preview PNG in the download folder, or a null
// object when its id is not a plain file name.
object preview_path(handle self, handle id);

// -- downloads.cpp: workers, downloads and the queue drain
void load_category_in_thread(handle self, handle category_id, handle url, handle type);
// Starts the load of a new pick of the category `id` on a daemon thread,
// through the dialog's _load_category_in_thread; the pick supersedes every
// earlier one.
void start_category_load(handle self, handle id);
void download_files_async(handle self, handle file_list);
void download_all_file(handle self, handle file_list);
object download_file(handle self, handle url, handle file_id);
void process_event_queue(handle self);

// Whether a download batch is still to fetch, or fetching, the asset of
// the record with this id.
bool downloading(handle self, handle id);

// Starts a daemon thread running `target(*args)`.
void start_daemon(handle target, handle args);
// One status text for the user through the host board's 上报日志 (printed
// when the dialog has no board).
void tell_user(handle self, handle text);

// -- photo_builder.cpp: the layer picker and saving composites
void open_photo_builder(handle self, handle file_id, handle name, handle layer_visibility);
void save_image(handle self, handle surface, handle file_id, handle layer_visibility, handle name);
void sub_save_image(handle self, handle surface, handle file_id, handle layer_visibility, handle name);

}  // namespace druv::mix::cloud_dialog
