// The mix module: start-up and its body, in the order the namespace is built.
#include "core/druv.hpp"
#include "mix/boxes/boxes.hpp"
#include "mix/cloud/cloud.hpp"
#include "mix/framework/framework.hpp"
#include "mix/settings.hpp"
#include "mix/framework/widgets.hpp"
#include "mix/imaging/image_handler.hpp"
#include "mix/imaging/media_tools.hpp"
#include "mix/imaging/picture_door.hpp"
#include "mix/imaging/video_door.hpp"
#include "mix/dialogs/dialogs.hpp"
#include "mix/shell/shell.hpp"

namespace druv::mix {
namespace {

object suffixes(std::initializer_list<const char *> items) {
    object s = py::set();
    for (const char *i : items) call_method(s, "add"_n, {py::str(i)});
    return s;
}

void body(Namespace &ns) {
    // -- media and libraries --
    // Each outside name is imported once, at the step where the namespace
    // first gets it: vars(mix) lists the names in the body's order, and a
    // body that fails part-way leaves the names bound before the failure.
    ns.import("os.path");
    // media before any other library loads, so a host's media module starts
    // from the process as the host left it; whatever the body binds later
    // wins over a media name of the same spelling.
    ns.star_import("media", 1);
    ns.from_import("urllib.parse", {"urlparse"});
    ns.import("os");  // again after media: a media name "os" does not stand for the os module here
    ns.import("requests");
    ns.import("zipfile");
    ns.import("io");
    ns.from_import("pathlib", {"Path"});
    ns.from_import("psd_tools", {"PSDImage"});
    ns.from_import("PIL", {"Image"});
    ns.import("traceback");
    ns.from_import("collections", {"OrderedDict"});
    ns.import("pickle");
    ns.from_import("pygame_gui.elements", {"UIPanel", "UIButton", "UISelectionList", "UIImage", "UILabel"});
    ns.from_import("pygame_gui.core", {"ObjectID", "UIElement", "IContainerLikeInterface"});

    // -- framework --
    register_settings(ns);
    register_rect(ns);
    register_bit_depth(ns);
    register_component(ns);
    register_game_functions(ns);
    register_custom_manager(ns);
    // After media: pygame's constants, Rect and Color win over media's names
    // of the same spelling.
    ns.star_import("pygame.locals");
    register_screen(ns);

    // -- window shell --
    register_window(ns);
    register_tk_widget(ns);
    register_tk_button(ns);
    register_tk_label(ns);
    register_tk_entry(ns);
    register_tk_text_box(ns);
    register_tk_list(ns);

    // -- framework: events and fonts --
    register_event(ns);
    register_font(ns);

    // -- imaging: video, waveform bars, documents --
    register_video_export(ns);
    register_child_run(ns);
    register_waveform_bars(ns);
    register_document_reader(ns);

    ns.from_import("pygame_gui.core.drawable_shapes", {"RectDrawableShape"});
    ns.from_import("pygame_gui.core.ui_container", {"UIContainer"});
    ns.from_import("pygame_gui.elements.ui_vertical_scroll_bar", {"UIVerticalScrollBar"});
    ns.from_import("pygame_gui.core.gui_type_hints", {"Coordinate", "RectLike"});
    ns.from_import("pygame_gui.core.interfaces",
                   {"IUIManagerInterface", "IUIElementInterface", "IColourGradientInterface", "IGUIFontInterface"});
    ns.from_import("typing", {"Union", "Tuple", "Dict", "Iterable", "Callable", "Optional", "Any", "List"});

    // -- imaging: the thumbnail cache --
    ns.set("thumbnail_cache", call(ns.get("OrderedDict")));
    // the suffixes of the kinds of picture the door opens: the lists ask thumbnails of no others
    ns.set("SUPPORTED_IMAGE_EXTS", picture_suffixes(true));
    ns.set("MAX_CACHE_SIZE", py::int_(100));
    register_thumbnail_cache(ns);
    register_picture_door(ns);
    register_video_door(ns);
    register_outside_files(ns);

    // -- imaging: material archives and the layer cache --
    register_image_handler(ns);

    // -- dialogs --
    register_icon_selection_list(ns);
    register_custom_file_dialog(ns);
    register_double_click_file_dialog(ns);
    register_save_file_dialog(ns);
    register_file_saver(ns);
    ns.set("音频文件后缀",
           suffixes({".mp3", ".aac", ".ogg", ".wma", ".m4a", ".wav", ".flac", ".aiff", ".ape", ".alac"}));
    // the suffixes of the kinds of video and picture the doors name: a host's
    // picker offers what opens, and nothing the doors refuse
    ns.set("视频文件后缀", video_suffixes());
    ns.set("图片文件后缀", picture_suffixes(false));
    register_file_manager(ns);

    // -- framework: widgets --
    register_panel(ns);

    // -- cloud: the loading overlay and the library manager --
    register_loading_overlay(ns);
    register_library_manager(ns);

    // -- framework: widgets --
    register_entry_box(ns);
    register_button(ns);
    register_text_box(ns);
    register_label(ns);

    // -- cloud --
    ns.import("threading");
    ns.import("queue");
    ns.import("pygame");
    ns.from_import("pygame", {"Rect as pygame_Rect"});
    ns.from_import("pygame_gui", {"UI_BUTTON_PRESSED", "UI_SELECTION_LIST_NEW_SELECTION"});
    ns.from_import("pygame_gui.elements", {"UITextEntryLine"});
    const char *event_ids[] = {"CATEGORY_LOAD_COMPLETE", "NETWORK_REQUEST_ERROR", "THUMB_LOAD_COMPLETE",
                               "SAVE_IMAGE_COMPLETE"};
    for (int i = 0; i < 4; ++i) ns.set(event_ids[i], attr(ns.get("pygame"), "USEREVENT"_n) + (i + 1));
    register_exchange(ns);
    register_make_request(ns);
    register_cloud_dialog(ns);
    register_state_button_list(ns);
    register_layer_manager(ns);

    // -- boxes --
    register_shot_config_box(ns);
    register_material_box(ns);

    // Last, an empty `__test__`: the dict doctest reads a module's extra
    // tests from, part of the namespace hosts list (vars(mix) ends with it).
    // Its underscore keeps it out of star imports, so animation binds one
    // of its own; tests/test_startup.py holds both to their place.
    ns.set("__test__", py::dict());
}

}  // namespace
}  // namespace druv::mix

PyMODINIT_FUNC PyInit_mix() { return druv::init_module("mix", druv::mix::body); }
