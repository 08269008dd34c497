"""The host's canvas object 画板, as the system reads and calls it.

- Board: what the input dialogs, the file facades, the storyboard boxes,
  the loading overlay and the cloud library use: the screen, the window and
  canvas sizes, whether the canvas takes input, the shots, the settings
  (全局配置) and the two places the host tells the user things.
- Canvas: a Board as canvas icons and layer sprites also use it: a folder
  for the icons' derived files, the canvas in pixels, the layer commands of
  an icon's menu (carried out on the icon the host picked, or said), the
  group box, a record's look put on an icon, and the validators of typed
  numbers.

What the system asks the host to do is printed: a demo shows what its
canvas was asked. What it tells the user is printed and shown in the
window (notices.py).
"""
import math
import os

from .notices import tell
from .settings import Settings


class Board:
    """The host's canvas object for the dialogs, boxes and cloud windows; a
    1600 x 900 window and a 700 x 400 canvas unless given."""

    def __init__(self, 屏幕, 窗口宽度=1600, 窗口高度=900, 画布宽度=700, 画布高度=400, 全局配置=None):
        self.屏幕 = 屏幕
        self.窗口宽度 = 窗口宽度
        self.窗口高度 = 窗口高度
        self.画布宽度 = 画布宽度
        self.画布高度 = 画布高度
        self.画布激活 = True
        self.所有分镜 = []
        self.生成任务线程 = None
        self.全局配置 = Settings() if 全局配置 is None else 全局配置

    def 上报日志(self, text):
        tell(self.屏幕, text, label="日志")

    def 设置信息看板(self, text):
        tell(self.屏幕, text, label="提示")


class Canvas(Board):
    """The host's canvas object for canvas icons and layer sprites too.
    `临时文件夹`: where the icons keep their derived files (first frames,
    palette copies); `开发者模式`: the icons draw their developer rings.

    The layer commands of an icon's menu act on `当前图标`, the icon the
    host has picked (its demo sets it): the order of `图标列表` (drawn in
    that order, the last on top), the group, the lock, a reset, a delete,
    a position and a scale typed into the menu's dialogs. What this host
    has no part of its own for (an action editor, a template, a file to
    replace the layer with) the window says, with what a host would do."""

    COMMANDS = ("修改动作", "编辑文本", "准备替换图层", "循环播放", "导出组合", "上浮图标", "下浮图标", "组合",
                "取消组合", "导入模板", "准备融合", "复制图标", "镜像", "锁定", "解锁", "重置图层", "删除图标")

    # what a host does for the commands this one does not carry out
    ELSEWHERE = {
        "修改动作": "修改动作：宿主在这里打开这个图层的动作编辑",
        "编辑文本": "编辑文本：宿主在这里打开这个文字图层的文字编辑",
        "准备替换图层": "替换：宿主在这里让用户选一张图片换下这个图层的图片",
        "循环播放": "循环播放：宿主在这里让这个视频图层从头循环播放",
        "导出组合": "导出：宿主在这里把这个图层所在的组合导出成图片",
        "导入模板": "导入模板：宿主在这里把一个图层模板导入画布",
        "准备融合": "融合：宿主在这里让用户选这个图层和下面图层的混合方式",
        "复制图标": "复制：宿主在这里在画布上复制出这个图层",
        "镜像": "镜像：宿主在这里把这个图层左右翻转",
    }

    def __init__(self, 屏幕, 临时文件夹, 窗口宽度=1600, 窗口高度=900, 开发者模式=False):
        super().__init__(屏幕, 窗口宽度, 窗口高度)
        self.临时文件夹 = str(临时文件夹)
        os.makedirs(os.path.join(self.临时文件夹, "optimize_png"), exist_ok=True)
        self.开发者模式 = 开发者模式
        self.实际画布宽度, self.实际画布高度 = int(屏幕.宽), int(屏幕.高)
        self.图标列表 = []
        self.组合图标 = []  # the icons of the host's one group (组合 is the menu's command)
        self.动作键 = False  # the host is recording action keys: the menu leaves out the state commands
        self.当前图标 = None  # the icon the host picked: what the menu's commands act on
        for name in self.COMMANDS:
            setattr(self, name, self._command(name))

    def _command(self, name):
        def command(*args):
            self.asked(name, *args)

        return command

    def asked(self, name, *args):
        """A layer command, or a canvas adjustment an icon's menu asked for:
        printed as asked, then carried out on the picked icon, or said."""
        print(f"画板.{name}({', '.join(str(a) for a in args)})", flush=True)
        icon = self.当前图标
        act = getattr(self, f"_{name}", None)
        if icon is not None and act is not None:
            act(icon, *args)
        elif name in self.ELSEWHERE:
            tell(self.屏幕, f"{self.ELSEWHERE[name]}（这个演示没有这一步）")
        elif icon is None:
            tell(self.屏幕, f"{name}：没有选中的图层")

    # -- the commands this host carries out, on the picked icon

    def _named(self, icon):
        return getattr(icon, "别名", None) or f"图层{getattr(icon, '编号', '')}"

    def _上浮图标(self, icon):
        self._restack(icon, +1, "上浮", "已经在最上面")

    def _下浮图标(self, icon):
        self._restack(icon, -1, "下浮", "已经在最下面")

    def _restack(self, icon, step, what, at_end):
        icons = self.图标列表
        if icon not in icons:
            return
        k = icons.index(icon)
        if not 0 <= k + step < len(icons):
            tell(self.屏幕, f"{what}：{self._named(icon)}{at_end}")
            return
        icons[k], icons[k + step] = icons[k + step], icons[k]
        tell(self.屏幕, f"{what}：{self._named(icon)}移到{self._named(icons[k])}{'之上' if step > 0 else '之下'}")

    def _组合(self, icon):
        if icon in self.组合图标:
            tell(self.屏幕, f"组合：{self._named(icon)}已经在组合里")
            return
        self.组合图标.append(icon)
        for member in self.组合图标:
            self.标记相对坐标(member)
        tell(self.屏幕, f"组合：{self._named(icon)}加入组合（共 {len(self.组合图标)} 个图层）")

    def _取消组合(self, icon):
        if icon not in self.组合图标:
            tell(self.屏幕, f"取消组合：{self._named(icon)}不在组合里")
            return
        self.组合图标.remove(icon)
        icon.相对坐标 = None
        for member in self.组合图标:
            self.标记相对坐标(member)
        tell(self.屏幕, f"取消组合：{self._named(icon)}离开组合")

    def _锁定(self, icon):
        icon.锁 = True
        tell(self.屏幕, f"锁定：{self._named(icon)}不能再移动、缩放和旋转")

    def _解锁(self, icon):
        icon.锁 = False
        tell(self.屏幕, f"解锁：{self._named(icon)}可以移动、缩放和旋转了")

    def _重置图层(self, icon):
        icon.旋转(0, 系统=True)
        icon.缩放(1, 系统=True, 缩放中心=icon.中心)
        tell(self.屏幕, f"重置：{self._named(icon)}回到原来的大小和角度")

    def _删除图标(self, icon):
        for icons in (self.图标列表, self.组合图标):
            if icon in icons:
                icons.remove(icon)
        for member in self.组合图标:
            self.标记相对坐标(member)
        self.当前图标 = None
        tell(self.屏幕, f"删除：{self._named(icon)}已从画布上删除")

    def _坐标调整(self, icon, X, Y):
        icon.移动(X, Y)
        if (icon.x, icon.y) != (X, Y):  # a locked icon stays
            tell(self.屏幕, f"设置坐标：{self._named(icon)}没有移动（图层已锁定）")
        elif not (-icon.宽 < X < self.实际画布宽度 and -icon.高 < Y < self.实际画布高度):
            tell(self.屏幕, f"设置坐标：{self._named(icon)}移到了画布外（{X}, {Y}）")

    def _比例调整(self, icon, v):
        if v <= 0:
            tell(self.屏幕, f"设置比例：比例要大于 0（输入的是 {v / self.屏幕.适配比例:g}）")
            return
        before = icon.scale_ratio
        icon.缩放(v, 缩放中心=icon.中心)
        if icon.scale_ratio == before and v != before:  # refused (the library said why), or locked
            why = "图层已锁定" if icon.锁 else "缩放后的图片太大"
            tell(self.屏幕, f"设置比例：{self._named(icon)}的比例没有变（{why}）")

    def 获取组合矩形(self, 图标):
        """(左, 上, 下, 右) of the group's box in canvas pixels (the icon's
        own, while the group is empty)."""
        boxes = [(i.x, i.y, i.y + i.高, i.x + i.宽) for i in self.组合图标 or [图标]]
        return (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))

    def 标记相对坐标(self, 图标):
        图标.设置相对坐标(*self.获取组合矩形(图标))

    def 调整新图标初始状态(self, 记录, 图标, 系统=False, **设置):
        """Puts a record's look (design units) on an icon: scale, origin,
        rotation, position, then the settings passed along. The layer
        sprites hand every plain segment's record over this way."""
        screen = self.屏幕
        canvas = screen.标准数据转实际画板 if screen.适配比例 != 1 else (lambda v: v)
        图标.缩放(记录["缩放比例"], 初始=True, 系统=True)
        图标.origin_x, 图标.origin_y = canvas(记录["origin_x"]), canvas(记录["origin_y"])
        图标.旋转(记录["旋转角度"], 旋转轴位置=记录["旋转中心"] or None, 初始=True, 系统=True)
        图标.移动(记录["横坐标"], 记录["纵坐标"], 初始=True, 系统=True)
        for name, value in 设置.items():
            setattr(图标, name, value)

    def 快照图标(self, 记录, 图标, 系统=False):
        """A group member's record before it is drawn: this host keeps no
        snapshots."""

    def 是否开始动作键(self):
        return self.动作键

    def _number(self, kind, text, positive=False):
        """The number typed, or None said: nothing typed, not a number, or
        (`positive`) not above 0."""
        if text is None or not str(text).strip():
            tell(self.屏幕, "没有输入数字")
            return None
        try:
            value = kind(text)
        except (TypeError, ValueError, OverflowError):
            tell(self.屏幕, f"无效的数字：{text!r}")
            return None
        if kind is float and not math.isfinite(value):
            tell(self.屏幕, f"无效的数字：{text!r}")
            return None
        if positive and value <= 0:
            tell(self.屏幕, f"要大于 0 的整数：{text!r}")
            return None
        return value

    def 确保整数(self, v):
        return self._number(int, v)

    def 确保正整数(self, v):
        return self._number(int, v, positive=True)

    def 确保浮点数(self, v):
        return self._number(float, v)

    def 坐标调整(self, X, Y):
        self.asked("坐标调整", X, Y)

    def 比例调整(self, v):
        self.asked("比例调整", v)
