"""The host's canvas object 画板, as the system reads and calls it.

- Board: what the input dialogs, the file facades, the storyboard boxes,
  the loading overlay and the cloud library use: the screen, the window and
  canvas sizes, whether the canvas takes input, the shots, the settings
  (全局配置) and the two places the host tells the user things.
- Canvas: a Board as canvas icons and layer sprites also use it: a folder
  for the icons' derived files, the canvas in pixels, the layer commands of
  an icon's menu, the group box, a record's look put on an icon, and the
  validators of typed numbers.

What the system asks the host to do is printed: a demo shows what its
canvas was asked. What it tells the user is printed and shown in the
window (notices.py).
"""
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
    palette copies); `开发者模式`: the icons draw their developer rings."""

    COMMANDS = ("修改动作", "编辑文本", "准备替换图层", "循环播放", "导出组合", "上浮图标", "下浮图标", "组合",
                "取消组合", "导入模板", "准备融合", "复制图标", "镜像", "锁定", "解锁", "重置图层", "删除图标")

    def __init__(self, 屏幕, 临时文件夹, 窗口宽度=1600, 窗口高度=900, 开发者模式=False):
        super().__init__(屏幕, 窗口宽度, 窗口高度)
        self.临时文件夹 = str(临时文件夹)
        os.makedirs(os.path.join(self.临时文件夹, "optimize_png"), exist_ok=True)
        self.开发者模式 = 开发者模式
        self.实际画布宽度, self.实际画布高度 = int(屏幕.宽), int(屏幕.高)
        self.图标列表 = []
        self.组合图标 = []  # the icons of the host's one group (组合 is the menu's command)
        self.动作键 = False  # the host is recording action keys: the menu leaves out the state commands
        for name in self.COMMANDS:
            setattr(self, name, self._command(name))

    def _command(self, name):
        def command(*args):
            self.asked(name, *args)

        return command

    def asked(self, name, *args):
        """A layer command, or a canvas adjustment an icon's menu asked for."""
        print(f"画板.{name}({', '.join(str(a) for a in args)})", flush=True)

    def 获取组合矩形(self, 图标):
        """(左, 上, 下, 右) of the group's box in canvas pixels."""
        boxes = [(i.x, i.y, i.y + i.高, i.x + i.宽) for i in self.组合图标]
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
        try:
            value = kind(text)
        except (TypeError, ValueError):
            tell(self.屏幕, f"无效的数字：{text!r}")
            return None
        return None if positive and value <= 0 else value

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
