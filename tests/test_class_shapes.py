"""Every class as a host sees it: bases, members in body order, which of
them are properties, and the defaults of its functions. One row per class;
a new class adds its row."""
import functools

import pygame_gui
import pytest

GENERAL_PROMPT = "请输入时长权重数字，从1开始\n（仅支持输入纯数字）"

# module, class, bases (a name: the module's class of that name), members (__init__ and public names, in body order),
# properties, {function: __defaults__} (every other function has None)
SHAPES = [
    ("mix", "游戏矩形", (object,),
     ["__init__", "set_scale_ratio", "to_rect", "to_rect_by_ratio", "宽", "高", "标准宽", "标准高", "面积", "尺寸",
      "是否相似", "是否相交"],
     {"宽", "高", "标准宽", "标准高", "面积", "尺寸"}, {"是否相似": (0.1,)}),
    ("mix", "游戏组件", (object,),
     ["__init__", "origin_image", "image", "替换图片", "刷新图片", "尺寸", "宽", "w", "高", "h", "横坐标", "纵坐标", "移动", "设置旋转原初坐标",
      "缩放", "被动缩放", "draw", "execute_scaling", "旋转", "矩形", "保存", "镜像保存", "是否在矩形内", "鼠标移动",
      "鼠标旋转", "鼠标缩放", "鼠标弹起", "鼠标按下", "键盘按下", "输入文本"],
     {"尺寸", "宽", "w", "高", "h", "横坐标", "纵坐标", "矩形"},
     {"__init__": (None, None, None, True, None), "移动": (False,), "设置旋转原初坐标": (None, None, 1),
      "缩放": (False, None), "旋转": (None,), "保存": (None,), "镜像保存": (True, False)}),
    ("mix", "CustomManager", (pygame_gui.UIManager,), ["__init__", "set_focus_set"], set(), {}),
    ("mix", "游戏屏幕", (object,),
     ["__init__", "适配比例", "execute_tasks", "查询结果", "启动任务", "宽", "高", "尺寸", "设置标题", "设置图标",
      "活跃", "填充", "长方形", "圆形", "线", "capture_to_pillow", "image_to_pillow", "pillow_to_image",
      "clip_to_screen", "粘贴", "paste_image", "标准数据转实际画板", "实际画板转标准数据", "刷新", "导出", "事件",
      "开启输入模式", "关闭输入模式"],
     {"适配比例", "宽", "高", "尺寸", "活跃"},
     {"__init__": (50, 50, False), "长方形": (1,), "圆形": (1,), "线": (1,), "粘贴": (0,), "paste_image": (0,),
      "事件": ("无",)}),
    ("mix", "游戏事件", (object,),
     ["__init__", "编码", "文本", "坐标", "类型", "按钮", "元素", "键盘", "纵坐标", "横坐标", "当前按键字典"],
     {"编码", "文本", "坐标", "类型", "按钮", "元素", "键盘", "纵坐标", "横坐标", "当前按键字典"}, {}),
    ("mix", "游戏字体", (object,), ["__init__", "渲染"], set(), {"__init__": (None, 40, True, None, None)}),
    ("mix", "游戏面板", (object,), ["__init__", "隐藏", "展现", "可见"], {"可见"}, {"__init__": (0, 0, None, None, 6, 1)}),
    ("mix", "游戏输入框", (object,), ["__init__", "设置文本", "获取文本", "清理"], set(),
     {"__init__": ("", "", None, 0, 0, None, None)}),
    ("mix", "游戏按钮", (object,), ["__init__", "command", "设置文本", "失效", "生效", "删除"], set(),
     {"__init__": (None, "", None, 0, 0, None, None, None)}),
    ("mix", "游戏文本", (object,), ["__init__", "设置文本"], set(), {"__init__": ("", None, 0, 0, None, None)}),
    ("mix", "游戏标签", (object,), ["__init__"], set(), {"__init__": ("", None, 0, 0, None, None)}),
    ("animation", "坐标输入框", (object,), ["__init__", "隐藏", "展现", "可见", "获得文本"], {"可见"},
     {"__init__": (None, None, False, None), "展现": (None,)}),
    ("animation", "通用输入框", (object,), ["__init__", "隐藏", "展现", "可见", "获得文本", "关闭"], {"可见"},
     {"__init__": (None, None, None, GENERAL_PROMPT, False, None, 400, 300, 0.5), "展现": (None,)}),
    ("animation", "下拉选项输入框", (object,), ["__init__", "设置选项", "隐藏", "展现", "可见"], {"可见"},
     {"__init__": (None, None, "", False)}),
    ("animation", "字体输入框", (object,),
     ["__init__", "关闭调色板", "color_to_hex", "color_to_tuple", "开启选色", "隐藏", "展现", "确定"], set(),
     {"展现": (None, None)}),
    ("animation", "联合按钮", ("游戏组件",),
     ["__init__", "设置波形图", "设置文本", "选中", "是否选中", "取消选中", "绘制", "鼠标按下", "切割或缝合", "激活",
      "鼠标弹起"],
     {"是否选中"}, {"__init__": (None,) * 6}),
    ("mix", "ImageHandler", (object,),
     ["__init__", "PsdBBox", "process_zip", "process_psd_in_memory", "get_bounding_box", "get_group_bounding_box",
      "structure_cache_file", "save_to_cache", "get_layer_folder_structure", "get_layers_by_folder",
      "get_files_in_folder", "get_layers_in_file_folder", "load_from_cache", "images_from_cache_data", "clear_cache",
      "get_cache_info", "print_folder_structure", "post_process_image"],
     set(), {"process_psd_in_memory": (None,), "get_bounding_box": (1,), "get_layer_folder_structure": (None,),
             "clear_cache": (None, None), "get_cache_info": (None, None), "print_folder_structure": ("根目录", 0)}),
    ("mix", "ImageHandler.PsdBBox", (object,), ["__init__", "width", "height"], {"width", "height"}, {}),
    ("mix", "异步加载器", (object,), ["__init__", "开始加载", "更新", "隐藏", "可见"], {"可见"},
     {"__init__": ("AI思考中...", None), "开始加载": (None,) * 5}),
    ("mix", "云库管理器", (object,),
     ["__init__", "横坐标", "纵坐标", "宽度", "高度", "展现", "关闭", "更新", "刷新数据", "成功刷新数据", "绑定形象给角色",
      "update_movie", "设置位置", "启动动作定制器", "current_item", "获得选中路径"],
     {"横坐标", "纵坐标", "宽度", "高度"},
     {"__init__": (1, 1, None, None, None, None, None, None, False, True, None, 0, None, None, None, None, None),
      "刷新数据": (None,), "启动动作定制器": (None,)}),
    ("mix", "CloudDialog", (pygame_gui.elements.UIPanel,),
     ["__init__", "update", "refresh_data", "set_categories", "select_category", "process_event", "set_file_list",
      "dict_list_to_tuple_list", "get_element_data_by_id", "current_file", "on_item_clicked", "download_files_async",
      "download_all_file", "download_file", "open_photo_builder", "save_image", "sub_save_image"],
     set(),
     {"__init__": (None, None, None, None, None, 1, 1, 1, pygame_gui.core.ObjectID("#file_dialog", None), False, False,
                   True, None, None, None, None, None, None, 1, None, None),
      "set_file_list": (None, False), "open_photo_builder": (None,)}),
    ("mix", "StateButtonList", (pygame_gui.elements.UISelectionList,),
     ["__init__", "set_state_item_list", "get_item_thumb", "update", "process_event"], set(),
     {"__init__": (None, pygame_gui.core.ObjectID("#layer_list_panel", None), None, False, 1),
      "set_state_item_list": (None, "打开")}),
    ("mix", "LayerManagerPanel", (pygame_gui.elements.UIPanel,),
     ["__init__", "load_folder_structure", "update_folder_items", "update_folder_items_name", "select_folder",
      "encode", "decode", "process_event", "update", "make_surface", "update_preview", "count_visible_layer",
      "layer_data_to_state_list"],
     set(), {"__init__": ("#layer_manager", 100000, None, None), "make_surface": (None, None), "update_preview": (None,)}),
    ("mix", "分镜配置框", (object,),
     ["__init__", "展现", "隐藏", "可见", "获得配置", "汇总物品背景列表", "刷新素材列表", "处理物品按钮点击", "处理背景按钮点击",
      "自动填入物品", "自动填入背景", "初始化按钮区域"],
     {"可见"}, {"__init__": ("", "", None, None, False, None), "展现": (None, None)}),
    ("mix", "素材生成框", (object,),
     ["__init__", "展现", "隐藏", "可见", "更新", "汇总素材列表", "成功刷新数据", "处理网络数据", "刷新素材列表",
      "初始化中间按钮区域", "初始化按钮区域", "获取选中素材", "获取选中任务", "添加选中素材到任务", "添加到任务列表", "移除选中任务",
      "从任务列表移除", "清空任务列表", "更新任务列表显示", "开始生成任务"],
     {"可见"}, {"__init__": (None, None, False, None)}),
    ("animation", "游戏列表", (object,),
     ["__init__", "设置位置", "设置列表", "设置选项", "获取当前选项", "清理", "关闭", "展现"], set(),
     {"__init__": (None, None, 0, None, None)}),
    ("animation", "图层精灵", (object,),
     ["__init__", "塑造", "塑造单个状态", "处理视频", "检测是否终结", "是否为自己的图标", "生成宽高度", "从列表获得同个图标",
      "渲染到屏幕", "calc_center", "calc_position", "calc_mother_and_son_position", "报告"], set(),
     {"__init__": (None, None, None, None, None, None, 1, 0, 0, None, 0, 0, 0, None, None), "塑造单个状态": (False,),
      "渲染到屏幕": (False,)}),
]


# Instance attributes the class itself takes part in (data descriptors that are
# no property), by class; the values stay in the instance __dict__.
FIELDS = {"游戏组件": {"origin_image", "image"}}


@pytest.mark.parametrize("module, name, bases, members, properties, defaults", SHAPES,
                         ids=[f"{m}.{n}" for m, n, *_ in SHAPES])
def test_class_shape(request, module, name, bases, members, properties, defaults):
    namespace = request.getfixturevalue(module)
    cls = functools.reduce(getattr, name.split("."), namespace)  # a nested class by its qualified name
    bases = tuple(getattr(namespace, b) if isinstance(b, str) else b for b in bases)
    assert (cls.__module__, cls.__qualname__, cls.__bases__) == (module, name, bases)
    body = {k: v for k, v in vars(cls).items() if k == "__init__" or not k.startswith("_")}
    assert list(body) == members
    assert {k for k, v in body.items() if isinstance(v, property)} == properties
    fields = {k for k, v in body.items() if not isinstance(v, (property, type)) and hasattr(type(v), "__set__")}
    assert fields == FIELDS.get(name, set())
    for k in fields:
        assert (body[k].__name__, body[k].__objclass__) == (k, cls)
    callables = {k: v for k, v in body.items() if not isinstance(v, property) and k not in fields}  # functions, classes
    functions = {k: v for k, v in callables.items() if not isinstance(v, type)}
    assert {k: f.__defaults__ for k, f in functions.items() if f.__defaults__ is not None} == defaults
    for k, f in callables.items():
        assert (f.__module__, f.__qualname__) == (module, f"{name}.{k}")
