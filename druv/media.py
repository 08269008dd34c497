"""Plain media layer that ``druv.mix`` and ``druv.animation`` build on.

``mix`` star-imports this module before anything else and ``animation``
sees the same names through ``mix``, so every name in ``__all__`` becomes
part of both namespaces.  A host may swap this module for a richer one; the
names and call shapes here are what the two modules rely on.

This file only binds the names.  The work lives in the private package
``druv._media``, one module per section (records, files, messages, fonts,
pictures, documents, audio, speech, service), which a host that swaps this
file leaves unused.

Importing the module only binds names: it opens no display, starts no
thread or process and reads no setting.  Settings are read when the call
that needs them runs:

``DRUV_FONT_FILE``      font file returned by ``font_file()``
``DRUV_RESOURCE_DIR``   folder ``create_resource_path`` resolves names in
                        (default: ``resources`` inside the package)
``DRUV_SERVER_URL``     base URL of the material service
                        (default ``http://127.0.0.1:8765/api/``)
``DRUV_SERVER_TOKEN``   bearer token sent to the service, if any
``DRUV_SERVER_TIMEOUT`` seconds a whole request to the service may take,
                        name lookup to last byte (default 30)
``DRUV_REPLY_MAX_BYTES`` the largest reply taken, counted once inflated
                        (default 32 MiB)
``DRUV_FFMPEG``         ffmpeg program (default ``ffmpeg`` on the PATH)
``DRUV_ESPEAK``         espeak-ng program (default ``espeak-ng`` on the PATH)
"""

import json
import locale
import re
import time

import numpy
import pygame_gui
from PIL import ImageSequence
from pygame_gui import (  # handed on through __all__
    UI_2D_SLIDER_MOVED, UI_BUTTON_DOUBLE_CLICKED, UI_BUTTON_ON_HOVERED, UI_BUTTON_ON_UNHOVERED, UI_BUTTON_PRESSED,
    UI_BUTTON_START_PRESS, UI_CHECK_BOX_CHECKED, UI_CHECK_BOX_UNCHECKED, UI_COLOUR_PICKER_COLOUR_CHANNEL_CHANGED,
    UI_COLOUR_PICKER_COLOUR_PICKED, UI_CONFIRMATION_DIALOG_CONFIRMED, UI_CONSOLE_COMMAND_ENTERED,
    UI_DROP_DOWN_MENU_CHANGED, UI_FILE_DIALOG_PATH_PICKED, UI_FORM_SUBMITTED, UI_HORIZONTAL_SLIDER_MOVED,
    UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION, UI_SELECTION_LIST_DROPPED_SELECTION,
    UI_SELECTION_LIST_NEW_SELECTION, UI_TEXT_BOX_LINK_CLICKED, UI_TEXT_EFFECT_FINISHED, UI_TEXT_ENTRY_CHANGED,
    UI_TEXT_ENTRY_FINISHED, UI_WINDOW_CLOSE, UI_WINDOW_MOVED_TO_FRONT, UI_WINDOW_RESIZED,
)
from pygame_gui._constants import OldType
from pygame_gui.core.utility import translate
from pygame_gui.elements import UITextBox, UITextEntryBox, UIWindow
from pygame_gui.windows import UIColourPickerDialog, UIConfirmationDialog

try:
    import tkinter
except ImportError:  # Python built without Tk: only the Tk window shell needs it
    tkinter = None

from ._media.audio import 合并音频, 抓取音频, 新建静音音频
from ._media.documents import 抓取TXT, 段落转列表, 自动断句
from ._media.files import (
    create_resource_path, file_to_md5, make_sure_dir, random_str, 删除, 新建文件夹, 是否存在, 是否文件夹,
    是否视频, 路径, 遍历文件夹,
)
from ._media.fonts import font_file, logo_file
from ._media.messages import 输出
from ._media.pictures import apply_blend_mode, cv2, rotate_vector, 抓取图片, 抓取视频
from ._media.records import 列表, 字典, 报数, 文本
from ._media.service import union_cast_handler
from ._media.speech import 朗读

# Not part of the interface: the examples, tests and benchmarks read them
# (the session judges voices and numbers as 朗读 resolves them; tests build
# audio objects). A host's own media module need not have them.
from ._media.audio import _Audio
from ._media.files import _tool
from ._media.speech import _espeak_voice, _espeak_voices, _speech_number

_not_exported = (_Audio, _tool, _espeak_voice, _espeak_voices, _speech_number)  # bound here, kept out of __all__

__all__ = [
    # modules and toolkit names handed on
    "pygame_gui", "numpy", "json", "re", "time", "cv2", "tkinter", "locale",
    "ImageSequence", "UIWindow", "UITextBox", "UITextEntryBox",
    "UIColourPickerDialog", "UIConfirmationDialog", "translate", "OldType",
    "UI_2D_SLIDER_MOVED", "UI_BUTTON_DOUBLE_CLICKED", "UI_BUTTON_ON_HOVERED", "UI_BUTTON_ON_UNHOVERED",
    "UI_BUTTON_PRESSED", "UI_BUTTON_START_PRESS", "UI_CHECK_BOX_CHECKED", "UI_CHECK_BOX_UNCHECKED",
    "UI_COLOUR_PICKER_COLOUR_CHANNEL_CHANGED", "UI_COLOUR_PICKER_COLOUR_PICKED", "UI_CONFIRMATION_DIALOG_CONFIRMED",
    "UI_CONSOLE_COMMAND_ENTERED", "UI_DROP_DOWN_MENU_CHANGED", "UI_FILE_DIALOG_PATH_PICKED", "UI_FORM_SUBMITTED",
    "UI_HORIZONTAL_SLIDER_MOVED", "UI_SELECTION_LIST_DOUBLE_CLICKED_SELECTION", "UI_SELECTION_LIST_DROPPED_SELECTION",
    "UI_SELECTION_LIST_NEW_SELECTION", "UI_TEXT_BOX_LINK_CLICKED", "UI_TEXT_EFFECT_FINISHED", "UI_TEXT_ENTRY_CHANGED",
    "UI_TEXT_ENTRY_FINISHED", "UI_WINDOW_CLOSE", "UI_WINDOW_MOVED_TO_FRONT", "UI_WINDOW_RESIZED",
    # records, lists, text
    "字典", "列表", "文本", "报数",
    # paths and files
    "路径", "是否存在", "是否文件夹", "是否视频", "新建文件夹", "遍历文件夹",
    "删除", "make_sure_dir", "create_resource_path", "file_to_md5",
    "random_str",
    # messages, fonts, pictures
    "输出", "font_file", "logo_file", "apply_blend_mode", "rotate_vector",
    "抓取图片", "抓取视频",
    # documents
    "抓取TXT", "段落转列表", "自动断句",
    # audio and speech
    "抓取音频", "新建静音音频", "合并音频", "朗读",
    # material service
    "union_cast_handler",
]

# Records, lists and texts pickle under this module's name: the one a host
# swaps, so what a host saved loads again after the swap.
for _type in (字典, 列表, 文本):
    _type.__module__ = __name__
del _type

