"""The editor's layout: the host's canvas (Studio), every shot's layers
placed key by key on it, and one layer sprite per layer and shot shaped
from those places; then the storyboard drawn at a time."""
import copy
import os

import pygame
from host.library import LibraryCanvas

from .design import CAPTION, STAGE
from .documents import action_keys, phrases, speaker
from .media import make_media, make_props

SILENT_SHOT = 2.0  # seconds a shot without narration lasts


class Studio(LibraryCanvas):
    """The host's canvas object for everything the session drives: the icons
    and layer sprites, the dialogs, the file facades, the boxes and the cloud
    library (its download folder). Layer commands print what they were
    asked."""

    def __init__(self, screen, folder, settings, shots, unit=1.0):
        """`unit`: design units per unit of the layout, which is drawn for a
        1280 x 720 design (the benchmark plays it at 1920 x 1080)."""
        super().__init__(screen, folder)
        self.unit = unit
        self.开发者模式 = False
        self.画布宽度, self.画布高度 = STAGE[2], STAGE[3]
        self.所有分镜 = shots
        self.全局配置 = settings
        self.生成任务线程 = None
        self.layout = None  # the storyboard's Layout once it is built (build_story)


# -- every shot's layers placed key by key -------------------------------------------------------


class Shot:
    """One shot: its record, narration, action keys and the layer sprites
    that play it from `start` (seconds on the storyboard's clock)."""

    def __init__(self, record, wav, length, start):
        self.record, self.wav, self.length, self.start = record, wav, length, start
        self.keys = action_keys(record)
        self.sprites = []
        self.records = {}  # action key → the key's icon records, one per layer

    def alone(self, sprite):
        """The shot with that one of its layer sprites."""
        part = copy.copy(self)
        part.sprites = [sprite]
        return part


def place(icon, x, y, scale=1.0, angle=0):
    """The icon's unturned box at design (x, y), scaled, then turned about
    its centre, as the program (系统) from design units (初始)."""
    px, u = icon.画板.屏幕.标准数据转实际画板, icon.画板.unit
    icon.缩放(scale * u, 初始=True, 系统=True)
    icon.origin_x, icon.origin_y = px(x * u), px(y * u)
    icon.旋转(angle, 初始=True, 系统=True)


class Layout:
    """The canvas icons of the storyboard and their places per action key."""

    def __init__(self, canvas, paths, roles, folder=None, seconds=None):
        """`folder`, `seconds`: where the media are and how long a backdrop
        clip lasts, for the media of a shot laid again (lay_again)."""
        from druv import animation

        self.an, self.canvas, self.paths = animation, canvas, paths
        self.folder, self.seconds = folder, seconds
        self.icons = {}
        self.roles = [r.获取("角色") for r in roles]

    def icon(self, kind, name):
        if (kind, name) not in self.icons:
            icon = self.an.图标(self.an.字典({"文件": self.paths[kind, name]}), self.canvas,
                               编号=len(self.icons) + 1, 系统=True)
            if kind == "caption":
                icon.设置文本(str(name))
            self.icons[kind, name] = icon
        return self.icons[kind, name]

    def layers(self, shot):
        """The shot's layers, bottom first: (icon, how it is posed), each
        icon made as it is reached."""
        record = shot.record
        speaker = self.speaker(record)
        for name in phrases(record, "背景")[:1]:
            yield self.icon("backdrop", name), self.backdrop
        for k, role in enumerate(self.roles):
            yield self.icon("role", role), self.figure(k, role == speaker)
        for k, name in enumerate(phrases(record, "物品")):
            yield self.icon("item", name), self.item(k, self.roles.index(speaker) if speaker else 0)
        yield self.icon("caption", record.获取("序号")), self.caption

    def speaker(self, record):
        return speaker(self.canvas.全局配置, record)

    # poses: (icon, p) with p the key's place in the shot, 0 → 1

    def backdrop(self, icon, p):
        scale = STAGE[2] / icon.origin_image.get_width() * (1 + 0.04 * p)
        place(icon, STAGE[0] - 20 * p, STAGE[1], scale)

    def figure(self, k, speaking):
        def pose(icon, p):
            if speaking:
                place(icon, 160 + 340 * p, 250 - 20 * p, 0.8 + 0.25 * p)
            else:
                place(icon, 760 + 170 * k, 300, 0.62, -4 + 8 * p)
        return pose

    def item(self, k, near):
        def pose(icon, p):
            place(icon, 320 + 340 * p + 110 * k, 140 - 70 * p + 20 * near, 0.7 + 0.3 * p, 40 * p)
        return pose

    def caption(self, icon, p):
        """In its place from the shot's first key: a shot's keys share its
        whole narration, so a caption that moved in with them would be
        readable only late in a long shot."""
        place(icon, CAPTION[0], CAPTION[1], 1.0)

    def pose_shot(self, shot):
        """Each action key's records; the speaker's last key also stores two
        states (a hop) before its final pose. The shot's layers."""
        posing = self.posing(shot)
        while True:
            try:
                next(posing)
            except StopIteration as done:
                return done.value

    def posing(self, shot):
        """pose_shot a step at a time: it yields after each layer's icon, each
        layer's pose at each action key and each key's records, and returns
        the layers."""
        layers = []
        for layer in self.layers(shot):
            layers.append(layer)
            yield
        last = len(shot.keys) - 1
        for k, key in enumerate(shot.keys):
            p = k / last if last else 1.0
            for icon, pose in layers:
                icon.状态列表 = self.an.列表()
                pose(icon, p)
                yield
            speaker = self.speaker(shot.record)
            if k == last and k and speaker:
                icon = self.icons["role", speaker]
                live = icon.报告当下(缩放备份=False)
                for lift in (60, 0):
                    icon.移动(icon.x, icon.y - icon.画板.屏幕.标准数据转实际画板(lift), 系统=True)
                    icon.状态列表.添加(icon.报告当下(缩放备份=False))
                self.canvas.调整新图标初始状态(live, icon)
            shot.records[key] = self.an.列表(icon.报告() for icon, _ in layers)
            yield
        return layers


def shape(an, canvas, shot, layers):
    """One layer sprite per layer of the shot, every action key handed to
    each in play order with the key's share of the narration."""
    for _ in shaping(an, canvas, shot, layers):
        pass


def shaping(an, canvas, shot, layers):
    """shape, a layer sprite at a time: it yields after each."""
    weights, total = an.计算时间权重(an.列表(shot.keys))
    lengths = {key: shot.length * weights[key] / total if total else 0.0 for key in shot.keys}
    first = shot.records[shot.keys[0]]
    sprites = []
    for record, (icon, _) in zip(first, layers):
        sprite = an.图层精灵(画板=canvas, 图标字典=record, 编号=record["编号"], 文件=icon.文件, 当前时间=shot.start,
                          分镜序号=shot.record.获取("序号"))
        for key in shot.keys:
            sprite.检测是否终结(key, shot.records[key], lengths[key])
        sprites.append(sprite)
        yield
    shot.sprites = sprites


def timed_shots(shots, sounds):
    """[Shot] timed by their narration (a silent one lasts SILENT_SHOT),
    not laid out yet. `sounds`: the WAV each shot's narration wrote
    (narrate_shot), in order; None for a shot with nothing to speak."""
    from druv import animation as an

    story, start = [], 0.0
    for record, path in zip(shots, sounds):
        found = path is not None and os.path.exists(path)
        length = an.抓取音频(path).时长 if found else SILENT_SHOT
        story.append(Shot(record, path if found else None, length, start))
        start += length
    return story


def clip_seconds(story):
    """How long the backdrop clips last: past the longest shot (a video
    layer shows nothing past its end)."""
    return max(shot.length for shot in story) + 1


def media_work(canvas, story, roles, folder):
    """What make_media is called with for the storyboard `story`: it
    touches no pygame object, so it may run on a background task."""
    from druv import mix

    shots = [shot.record for shot in story]
    speakers = {record.获取("序号"): speaker(canvas.全局配置, record) for record in shots}
    return (os.path.join(folder, "素材"), shots, roles, mix.font_file(), clip_seconds(story), speakers)


def lay_out(canvas, story, roles, folder, paths):
    """The layout over the media `paths` (make_media's in `folder`'s
    素材) and the layer sprites of every shot, a step at a time: it
    yields after each layer's icon, each layer's place at each action key
    and each layer sprite."""
    from druv import animation as an

    layout = Layout(canvas, paths, roles, os.path.join(folder, "素材"), clip_seconds(story))
    canvas.layout = layout
    for shot in story:
        layers = yield from layout.posing(shot)
        yield from shaping(an, canvas, shot, layers)


def build_story(canvas, shots, roles, folder, sounds):
    """Shots timed, the media their layers show, the layout and the layer
    sprites, all at once: [Shot]."""
    story = timed_shots(shots, sounds)
    work = media_work(canvas, story, roles, folder)
    for _ in lay_out(canvas, story, roles, folder, make_media(*work)):
        pass
    return story


def lay_again(canvas, shot):
    """The shot's layers laid again from its record as it stands now (its
    物品 and 背景 edited, say): media for names new to the storyboard,
    then every action key's places and the layer sprites."""
    from druv import animation as an

    layout = canvas.layout
    make_props(layout.folder, [shot.record], layout.seconds, layout.paths)
    shape(an, canvas, shot, layout.pose_shot(shot))


def shot_at(story, t):
    for shot in story:
        if t < shot.start + shot.length:
            return shot
    return story[-1]


def render(story, t, screen, playback):
    """One frame of the storyboard at time t: the sprites of the shot that
    plays then, through the host's icon list `playback`."""
    draw_shot(shot_at(story, t), t, screen, playback)


def draw_shot(shot, t, screen, playback):
    for sprite in shot.sprites:
        sprite.渲染到屏幕(t, screen, playback)


def make_icons_ahead(shot, screen, playback):
    """The icons the shot's sprites show as it starts, made through the
    host's icon list `playback` as its first frame makes them, with nothing
    reaching the screen."""
    surface = screen.screen
    clip = surface.get_clip()
    surface.set_clip(pygame.Rect(0, 0, 0, 0))
    try:
        draw_shot(shot, shot.start, screen, playback)
    finally:
        surface.set_clip(clip)
