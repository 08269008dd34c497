"""Storyboard boxes demo: 分镜配置框 writes a shot's items and backgrounds
from the names the storyboard's shots use, and 素材生成框 collects the
movie's cloud elements into a generation task list.

The elements come from the cloud service: without DRUV_SERVER_URL the
loopback stand-in (cloud_service.py) is started with a sample library.

    python examples/demo_boxes.py
    python examples/demo_boxes.py --frames 120 --out boxes.png   # headless, scripted tour

Both boxes' callbacks print what they hand over.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
from host import press  # noqa: E402
from host.settings import MOVIE_ID  # noqa: E402

SHOTS = [
    {"序号": 1, "文案": "小明在森林里捡到一个苹果。", "物品": "苹果，篮子", "背景": "森林"},
    {"序号": 2, "文案": "他把苹果带回家。", "物品": "苹果", "背景": "小屋，森林"},
    {"序号": 3, "文案": "天黑了。", "物品": "无", "背景": "夜空"},
]


class BoxesDemo(host.Demo):
    background = host.LIGHT_BACKGROUND

    def __init__(self, screen):
        from druv import mix

        # the generation box asks the service for the elements of the settings' movie
        self.board = host.Board(screen, *host.DESIGN, 900, 480, host.Settings(id=MOVIE_ID))
        self.board.所有分镜 = [mix.字典(shot) for shot in SHOTS]
        self.config = mix.分镜配置框(self.board, self.configured, 居中=True, 信息="第1镜")
        self.generation = mix.素材生成框(self.board, self.generate, 居中=True)
        self.panel = mix.游戏面板(screen, 20, 20, 220, 170, 层级=2)
        self.open_config = mix.游戏按钮(screen, lambda: self.config.展现("苹果"), "素材配置", self.panel,
                                       20, 20, 180, 60)
        self.open_generation = mix.游戏按钮(screen, self.generation.展现, "素材生成", self.panel, 20, 90, 180, 60)

    # -- the hosts' callbacks

    def configured(self, items, backgrounds, info):
        print(f"分镜配置: {info} 物品={items!r} 背景={backgrounds!r}", flush=True)

    def generate(self, tasks):
        print("生成任务:", ", ".join(f"{t['name']}({t['id']})" for t in tasks), flush=True)

    def panels(self):
        return [(box.面板.clip, box.隐藏) for box in (self.config, self.generation) if box.可见]

    def update(self):
        self.generation.更新()

    def tour(self, frames):
        """Steps of a headless run; each returns True when done, and waits
        (returns False) until what it needs is there."""
        config, generation = self.config, self.generation

        def write(lst, name):
            rows = {row["text"]: row for row in lst.item_list}
            return name in rows and press(rows[name]["action_button"])

        def pick(index):
            items = generation.素材列表组件.item_list
            if len(items) <= index or generation.loading.可见:
                return False
            return press(items[index]["button_element"])

        return host.Tour([
            lambda: press(self.open_config.clip),
            lambda: config.可见 and write(config.物品列表组件, "篮子"),
            lambda: "篮子" in config.物品输入框.获取文本() and write(config.背景列表组件, "夜空"),
            lambda: config.背景输入框.获取文本() == "夜空" and press(config.完成按钮.clip),
            lambda: not config.可见 and press(self.open_generation.clip),
            lambda: generation.可见 and pick(1),
            lambda: generation.获取选中素材() and press(generation.加入任务按钮.clip),
            lambda: generation.任务列表 and pick(2),
            lambda: generation.获取选中素材()[0][1] == 13 and press(generation.加入任务按钮.clip),
            lambda: len(generation.任务列表) == 2 and press(generation.完成按钮.clip),
            lambda: not generation.可见,
        ], patient=True)


def run(frames=None, out=None, headless=None):
    return host.run_served(BoxesDemo, "druv 分镜与素材演示", frames, out, headless)


def main(argv=None):
    args = host.options.parse(__doc__, argv)
    return run(args.frames, args.out, args.headless)


if __name__ == "__main__":
    sys.exit(main())
