"""Storyboard session: from shot texts to a narrated animatic in one run.

The session reads a storyboard folder (a role document 角色.txt and one or
more shot documents, in the block format of 阅读结构化文档), narrates every
shot into a WAV file (朗读声音, one background task per shot, with a
progress bar), lays the shot's layers out on the host canvas the way an
editor would (a video backdrop per 背景, a picture per role, a GIF per 物品,
a text caption; each action key of the shot's 动作 placed, the speaker given
animation states), shapes one layer sprite (图层精灵) per layer and shot, and
plays them frame by frame above a timeline of waveform buttons (联合按钮).
With --video PATH the playback is exported to H.264 through render_video.

The button bar opens the file dialogs (a picture onto the canvas; where to
export the video), the shot configuration and material generation boxes
and, against the cloud service (the loopback stand-in unless
DRUV_SERVER_URL is set), the cloud library with its layer manager.

    python examples/demo.py                                  # the session (headless without a display)
    python examples/demo_storyboard.py --frames 60 --video story.mp4 --folder out
    python examples/demo.py --tk                             # inside a Tk window

A headless run spreads the whole storyboard over its --frames (default: the
storyboard's length at --fps) and writes the records the host would save to
storyboard.json in the work folder. In a window the storyboard plays in real
time until the window is closed (its close button, or Esc with no dialog,
box or library open: Esc closes the topmost of those first).

The documents are checked before narration (story_documents.py: what the
session skips or defaults is said once, by file, block and key), and the
host hands its timeline only the events the UI did not take (the host
loop's UiEvents, host/ui_events.py).
"""
import contextlib
import json
import math
import os
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host  # noqa: E402
import pygame  # noqa: E402
from host import options  # noqa: E402
from host.library import LibraryCanvas, LibraryDemo  # noqa: E402
from host.narration import STORY, narrate_shot  # noqa: E402
from host.timeline import Timeline  # noqa: E402
from story_documents import read_story  # noqa: E402  (the benchmark reads the story through it too)

DESIGN = (1280, 720)
STAGE = (0, 0, 1280, 540)  # left, top, width, height in design units
TIMELINE_ROW = (40, 556, 1200, 84)
PIECE_LIST = (1050, 10, 220, 130)
BUTTON_BAR = (0, 648, 1280, 72)
CAPTION = (140, 20, PIECE_LIST[0] - 20 - 140)  # left, top and width: clear of the piece list
DIALOG_MARGIN = 20  # the dialogs open at the window's right edge, the stage's action in view on the left
LIBRARY_LAYER = 3  # over the shot list where the library covers it (a selection list: layer 1, its rows 2)
STAGE_COLOUR = (52, 70, 96)
SILENT_SHOT = 2.0  # seconds a shot without narration lasts
ROLE_COLOURS = [(230, 120, 60), (70, 150, 230), (120, 190, 90), (200, 90, 170)]


def _modules():
    from druv import animation, mix

    return mix, animation


# -- the storyboard documents (read and checked by story_documents.read_story) ----------------


def phrases(shot, key):
    _, an = _modules()
    return list(an.自动断句(shot.获取(key) or ""))


def action_keys(shot):
    """The shot's action keys in play order; a shot without any gets two
    (placing, then one share of movement)."""
    return phrases(shot, "动作") or [f"分镜{shot.获取('序号')}开始_1", f"分镜{shot.获取('序号')}_1"]


def speaker(settings, record):
    """The role a shot's 角色 names (by name or alias), or None."""
    _, an = _modules()
    names, infos = an.获取所有角色(settings)
    for name in phrases(record, "角色"):
        k = names.索引(name)
        if k >= 0:
            return infos.获取(k).获取("角色")
    return None


# -- pictures and clips the layers show (made here: the session needs no art) -----------------


def _tint(name, k=0):
    h = zlib.crc32(name.encode("utf-8")) + 97 * k
    return (60 + h % 150, 60 + (h >> 8) % 150, 60 + (h >> 16) % 150)


def wrap(text, font, width, lines=2):
    """`text` in at most `lines` lines of at most `width` pixels, the last
    one cut with "…" when the text runs on."""
    out, rest = [], text
    while rest and len(out) < lines:
        n = len(rest)
        while n > 1 and font.getlength(rest[:n]) > width:
            n -= 1
        out.append(rest[:n])
        rest = rest[n:]
    if rest:
        last = out[-1]
        while last and font.getlength(last + "…") > width:
            last = last[:-1]
        out[-1] = last + "…"
    return out


def caption_text(shot, name):
    return f"分镜{shot.获取('序号')} · {name or ''}：{(shot.获取('文案') or '').replace('<s>', '')}"


def make_media(folder, shots, roles, font, seconds, speakers=None):
    """{("role" | "item" | "backdrop" | "caption", name): path}; the backdrop
    clips last `seconds` (a video layer shows nothing past its end).
    `speakers`: {shot number: the role's name}, the name the caption shows
    (the figure shows it too); the shot's 角色 text where it is missing."""
    import cv2
    import numpy
    from PIL import Image, ImageDraw, ImageFont

    os.makedirs(folder, exist_ok=True)
    paths = {}
    big, small = ImageFont.truetype(font, 30), ImageFont.truetype(font, 24)
    for k, role in enumerate(roles):
        name = role.获取("角色")
        colour = ROLE_COLOURS[k % len(ROLE_COLOURS)]
        figure = Image.new("RGBA", (170, 280), (0, 0, 0, 0))
        d = ImageDraw.Draw(figure)
        d.rounded_rectangle((35, 95, 135, 235), 30, fill=colour + (255,))
        d.ellipse((45, 10, 125, 90), fill=(250, 220, 190, 255), outline=colour + (255,), width=5)
        d.ellipse((68, 40, 78, 52), fill=(30, 30, 30, 255))
        d.ellipse((92, 40, 102, 52), fill=(30, 30, 30, 255))
        d.text((85, 255), name, font=small, fill=(250, 250, 250, 255), anchor="mm")
        paths["role", name] = os.path.join(folder, f"role{k}.png")
        figure.save(paths["role", name])

    items = list(dict.fromkeys(p for shot in shots for p in phrases(shot, "物品")))
    for k, name in enumerate(items):
        frames = []
        for f in range(8):  # a gem that turns and glints
            im = Image.new("RGBA", (120, 120), (0, 0, 0, 0))
            d = ImageDraw.Draw(im)
            a = f * math.pi / 8
            points = [(60 + 44 * math.cos(a + j * math.pi / 3), 60 + 44 * math.sin(a + j * math.pi / 3))
                      for j in range(6)]
            d.polygon(points, fill=_tint(name) + (255,), outline=(255, 255, 255, 255))
            d.ellipse((52 + 20 * math.cos(2 * a), 52 - 20 * math.sin(2 * a), 68 + 20 * math.cos(2 * a),
                       68 - 20 * math.sin(2 * a)), fill=(255, 255, 255, 230))
            frames.append(im)
        paths["item", name] = os.path.join(folder, f"item{k}.gif")
        frames[0].save(paths["item", name], save_all=True, append_images=frames[1:], duration=90, loop=0, disposal=2)

    backdrops = list(dict.fromkeys(p for shot in shots for p in phrases(shot, "背景")))
    for k, name in enumerate(backdrops):
        w, h = 320, 136  # the stage's shape
        sky, hill = numpy.array(_tint(name)[::-1], numpy.uint8), numpy.array(_tint(name, 1)[::-1], numpy.uint8)
        ys = numpy.arange(h)[:, None]
        path = os.path.join(folder, f"backdrop{k}.avi")
        count = max(int(math.ceil(seconds * 10)), 2)
        writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 10, (w, h))
        for f in range(count):  # a cloud drifts over hills
            frame = numpy.empty((h, w, 3), numpy.uint8)
            frame[:] = sky
            frame[:] = (frame * (0.6 + 0.4 * ys / h)[:, :, None]).astype(numpy.uint8)
            xs = numpy.arange(w)
            ridge = (h * 0.65 + 14 * numpy.sin(xs / 23 + k)).astype(int)
            frame[ys >= ridge[None, :]] = hill
            cx = int((f / (count - 1)) * (w + 80)) - 40
            cv2.ellipse(frame, (cx, 30), (34, 12), 0, 0, 360, (245, 245, 245), -1)
            writer.write(frame)
        writer.release()
        paths["backdrop", name] = path

    width = CAPTION[2]
    for shot in shots:
        number = shot.获取("序号")
        name = (speakers or {}).get(number) or shot.获取("角色")
        lines = wrap(caption_text(shot, name), big, width - 40)
        caption = Image.new("RGBA", (width, 20 + 38 * len(lines)), (0, 0, 0, 0))
        d = ImageDraw.Draw(caption)
        d.rounded_rectangle((0, 0, width - 1, caption.height - 1), 12, fill=(10, 12, 20, 190))
        for k, line in enumerate(lines):
            d.text((20, 29 + 38 * k), line, font=big, fill=(250, 250, 250, 255), anchor="lm")
        paths["caption", number] = os.path.join(folder, f"caption{number}.png")
        caption.save(paths["caption", number])
    return paths


# -- the host's canvas -------------------------------------------------------------------------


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


# -- the editor's layout: every shot's layers placed key by key --------------------------------


class Shot:
    """One shot: its record, narration, action keys and the layer sprites
    that play it from `start` (seconds on the storyboard's clock)."""

    def __init__(self, record, wav, length, start):
        self.record, self.wav, self.length, self.start = record, wav, length, start
        self.keys = action_keys(record)
        self.sprites = []
        self.records = {}  # action key → the key's icon records, one per layer


def place(icon, x, y, scale=1.0, angle=0):
    """The icon's unturned box at design (x, y), scaled, then turned about
    its centre, as the program (系统) from design units (初始)."""
    px, u = icon.画板.屏幕.标准数据转实际画板, icon.画板.unit
    icon.缩放(scale * u, 初始=True, 系统=True)
    icon.origin_x, icon.origin_y = px(x * u), px(y * u)
    icon.旋转(angle, 初始=True, 系统=True)


class Layout:
    """The canvas icons of the storyboard and their places per action key."""

    def __init__(self, canvas, paths, roles):
        _, an = _modules()
        self.an, self.canvas, self.paths = an, canvas, paths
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
        """The shot's layers, bottom first: (icon, file, how it is posed)."""
        record = shot.record
        speaker = self.speaker(record)
        out = [(self.icon("backdrop", name), self.backdrop) for name in phrases(record, "背景")[:1]]
        for k, role in enumerate(self.roles):
            out.append((self.icon("role", role), self.figure(k, role == speaker)))
        for k, name in enumerate(phrases(record, "物品")):
            out.append((self.icon("item", name), self.item(k, self.roles.index(speaker) if speaker else 0)))
        out.append((self.icon("caption", record.获取("序号")), self.caption))
        return out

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
        """Slides down from above the stage in the first half of the shot."""
        height = icon.origin_image.get_height()  # design units: the layout draws at scale 1
        hidden = -height - 14
        place(icon, CAPTION[0], hidden + (CAPTION[1] - hidden) * min(1.0, 2 * p), 1.0)

    def pose_shot(self, shot):
        """Each action key's records; the speaker's last key also stores two
        states (a hop) before its final pose."""
        layers = self.layers(shot)
        last = len(shot.keys) - 1
        for k, key in enumerate(shot.keys):
            p = k / last if last else 1.0
            for icon, pose in layers:
                icon.状态列表 = self.an.列表()
                pose(icon, p)
            speaker = self.speaker(shot.record)
            if k == last and k and speaker:
                icon = self.icons["role", speaker]
                live = icon.报告当下(缩放备份=False)
                for lift in (60, 0):
                    icon.移动(icon.x, icon.y - icon.画板.屏幕.标准数据转实际画板(lift), 系统=True)
                    icon.状态列表.添加(icon.报告当下(缩放备份=False))
                self.canvas.调整新图标初始状态(live, icon)
            shot.records[key] = self.an.列表(icon.报告() for icon, _ in layers)
        return layers


def shape(an, canvas, shot, layers):
    """One layer sprite per layer of the shot, every action key handed to
    each in play order with the key's share of the narration."""
    weights, total = an.计算时间权重(an.列表(shot.keys))
    first = shot.records[shot.keys[0]]
    shot.sprites = [an.图层精灵(画板=canvas, 图标字典=record, 编号=record["编号"], 文件=icon.文件,
                               当前时间=shot.start, 分镜序号=shot.record.获取("序号"))
                    for record, (icon, _) in zip(first, layers)]
    for key in shot.keys:
        length = shot.length * weights[key] / total if total else 0.0
        for sprite in shot.sprites:
            sprite.检测是否终结(key, shot.records[key], length)


def build_story(canvas, shots, roles, folder, sounds):
    """Shots timed by their narration (a silent one lasts SILENT_SHOT), the
    media their layers show, the layout and the layer sprites: [Shot].
    `sounds`: the WAV each shot's narration wrote (narrate_shot), in order;
    None for a shot with nothing to speak."""
    mix, an = _modules()
    story, start = [], 0.0
    for record, path in zip(shots, sounds):
        found = path is not None and os.path.exists(path)
        length = an.抓取音频(path).时长 if found else SILENT_SHOT
        story.append(Shot(record, path if found else None, length, start))
        start += length
    longest = max(shot.length for shot in story)
    speakers = {record.获取("序号"): speaker(canvas.全局配置, record) for record in shots}
    paths = make_media(os.path.join(folder, "素材"), shots, roles, mix.font_file(), longest + 1, speakers)
    layout = Layout(canvas, paths, roles)
    for shot in story:
        shape(an, canvas, shot, layout.pose_shot(shot))
    return story


def shot_at(story, t):
    for shot in story:
        if t < shot.start + shot.length:
            return shot
    return story[-1]


def render(story, t, screen, playback):
    """One frame of the storyboard at time t: the sprites of the shot that
    plays then, through the host's icon list `playback`."""
    for sprite in shot_at(story, t).sprites:
        sprite.渲染到屏幕(t, screen, playback)


# -- progress ----------------------------------------------------------------------------------


class Progress:
    """A bar with its label over the stage while a long step runs; each
    step also prints its progress once per change."""

    def __init__(self, screen):
        _, an = _modules()
        self.screen = screen
        self.font = an.游戏字体(screen, 字体大小=22, 颜色=(240, 240, 240))
        self.text, self.fraction, self.label = None, 0.0, None

    def show(self, text, fraction):
        if text != self.text:
            print(f"{text}", flush=True)
            self.label = self.font.渲染(text)
        self.text, self.fraction = text, fraction

    def hide(self):
        self.text = None

    def draw(self, t):
        if self.text is None:
            return
        _, an = _modules()
        px = self.screen.标准数据转实际画板
        x, y, w = px(340), px(240), px(600)
        self.screen.长方形((16, 20, 30), an.游戏矩形(x - px(20), x + w + px(20), y - px(50), y + px(60)), 0)
        self.label.移动(x, y - px(40))
        self.screen.粘贴(self.label, self.label.矩形)
        self.screen.长方形((90, 100, 130), an.游戏矩形(x, x + w, y, y + px(30)), 2)
        if self.fraction is None:  # a step whose length is not known: a moving block
            left = x + int((w - px(120)) * (0.5 + 0.5 * math.sin(3 * t)))
            self.screen.长方形((250, 200, 60), an.游戏矩形(left, left + px(120), y + 3, y + px(30) - 3), 0)
        else:
            self.screen.长方形((250, 200, 60), an.游戏矩形(x + 3, x + 3 + int((w - 6) * self.fraction),
                                                          y + 3, y + px(30) - 3), 0)


# -- the session -------------------------------------------------------------------------------


class Session(host.Demo):
    """The storyboard, its canvas and what one frame of the host does.

    Phases: 朗读 (narration on background tasks) → 播放 (playback, frames
    captured when a video is asked for) → 导出 (encoding on a background
    task) → 播放 again in a window, or 完成.

    Headless, one pass spreads the storyboard over `frames` frames (default:
    its length at `fps`) and the session is done after it (and its export).
    In a window the storyboard plays in real time and starts over until the
    window closes; `frames` then ends the session after that many frames of
    playback (a video being recorded is exported first and holds the frames
    recorded until then)."""

    background = host.BACKGROUND

    def __init__(self, screen, story, folder, fps=30, frames=None, video=None, headless=False, keep=True):
        """`keep`: the work folder stays after the session (its records are
        worth pointing to); a temporary one is no place to offer for a
        video, so the save dialog then opens where the session was started."""
        mix, an = _modules()
        self.mix, self.an, self.screen = mix, an, screen
        self.fps, self.frames, self.video, self.headless, self.keep = fps, frames, video, headless, keep
        self.export_folder = folder if keep else os.getcwd()
        self.named = []  # files the user named in a dialog: the session's clean-up leaves them
        self.limit = None if headless else frames  # frames of playback a window runs
        self.folder = folder
        self.stage_rect = pygame.Rect(*(screen.标准数据转实际画板(v) for v in STAGE))
        self.times = {}
        started = time.perf_counter()
        self.settings = host.demo_settings(folder)
        self.shots, self.roles = read_story(story, self.settings)
        self.canvas = Studio(screen, folder, self.settings, self.shots)
        self.times["read"] = time.perf_counter() - started
        self.progress = Progress(screen)
        self.playback = an.列表()  # the icons the sprites draw through
        self.extra = []  # pictures the user put on the canvas
        self.story, self.timeline = [], None
        self.phase, self.play_frame, self.played, self.paused = "朗读", 0, 0, False
        self.recorder, self.pending, self.sounds = None, list(self.shots), []
        self.finishing = False  # the session ends once the export running now is done
        self.exported = None  # True or False once a video was asked for and its export ended
        self.opener = self.saver = self.boxes = self.library = None
        self.buttons = self.make_buttons()
        self.narrate_started = time.perf_counter()
        self.next_narration()
        self.loop = host.Loop(screen, self, fps=fps, headless=headless)  # the session ends itself

    # -- narration: one task per shot, in order

    def next_narration(self):
        done = len(self.shots) - len(self.pending)
        if not self.pending:
            self.times["narrate"] = time.perf_counter() - self.narrate_started
            self.progress.hide()
            self.build()
            return
        shot = self.pending[0]
        self.progress.show(f"朗读分镜 {done + 1}/{len(self.shots)}", done / len(self.shots))
        self.screen.启动任务("朗读", narrate_shot, (self.settings, shot), None)

    def build(self):
        """Shot lengths from the narration, the timeline, the layout and the
        sprites."""
        started = time.perf_counter()
        self.story = build_story(self.canvas, self.shots, self.roles, self.folder, self.sounds)
        self.total = sum(shot.length for shot in self.story)
        rows = [(shot.record, shot.wav) for shot in self.story if shot.wav]
        self.timeline = Timeline(self.screen, rows, row=TIMELINE_ROW, list_at=PIECE_LIST, hint=False)
        self.times["shape"] = time.perf_counter() - started
        self.save_records()
        print(f"分镜 {len(self.story)} 个，图层 {sum(len(s.sprites) for s in self.story)} 个，"
              f"共 {self.total:.2f} 秒", flush=True)
        self.start_playback(self.video)

    def save_records(self):
        """What the host would save: every shot with its narration and the
        icon records of each action key."""
        data = {"分镜": [{"序号": s.record.获取("序号"), "声音": s.wav, "时长": s.length, "开始": s.start,
                         "动作键": {k: [dict(r) for r in s.records[k]] for k in s.keys},
                         "精灵": [dict(sp.报告()) for sp in s.sprites]} for s in self.story],
                "画面": list(self.stage_rect.size)}
        path = os.path.join(self.folder, "storyboard.json")
        # a path or text holding a surrogate escape (a byte that was no UTF-8)
        # is written as the JSON escape \udcXX, which reads back as the same
        # text, and so as the same file name
        with open(path + ".tmp", "w", encoding="utf-8", errors="backslashreplace") as f:
            json.dump(data, f, ensure_ascii=False, indent=1, default=str)
        os.replace(path + ".tmp", path)
        if self.keep:  # a temporary folder goes at exit, and the path with it
            print(f"记录：{path}", flush=True)

    # -- playback and export

    def start_playback(self, video=None):
        self.phase, self.play_frame = "播放", 0
        self.recorder = host.Recorder(self.screen, video, area=self.stage_rect) if video else None
        if video:
            print(self.video_length(), flush=True)
        self.play_started = time.perf_counter()

    def story_frames(self):
        """Frames of the storyboard played in real time at fps."""
        return max(int(math.ceil(self.total * self.fps)), 1)

    def video_length(self):
        """What the video will hold, said before it is recorded."""
        frames, story = self.pass_frames(), self.story_frames()
        if self.limit is not None:
            frames = min(frames, self.limit)
        line = f"视频：{frames} 帧，{frames / self.fps:.1f} 秒（{self.fps} fps）"
        if frames == story:
            return line
        if self.headless:
            pace = f"快放 {story / frames:.1f} 倍" if frames < story else f"慢放 {frames / story:.1f} 倍"
            return line + f"；分镜长 {self.total:.1f} 秒（{story} 帧），--frames {frames} 把它{pace}"
        return line + f"；--frames {frames} 在分镜（{story} 帧）放完前停止"

    def play_time(self):
        if self.headless and self.frames:
            return self.total * self.play_frame / max(self.frames - 1, 1)
        return self.play_frame / self.fps

    def shot_at(self, t):
        return shot_at(self.story, t)

    def draw_stage(self, t):
        screen = self.screen
        screen.screen.set_clip(self.stage_rect)
        screen.screen.fill(STAGE_COLOUR, self.stage_rect)
        render(self.story, t, screen, self.playback)
        for icon in self.extra:
            icon.绘制()
        if self.library is not None:
            self.library.draw()  # what the layer manager inserted
        screen.screen.set_clip(None)

    def draw_timeline(self, t):
        self.timeline.draw()
        px = self.screen.标准数据转实际画板
        left, top, width, height = TIMELINE_ROW
        x = px(left + width * min(t / self.total, 1.0)) if self.total else px(left)
        pygame.draw.line(self.screen.screen, (250, 200, 60), (x, px(top) - 4), (x, px(top + height) + 4), 3)

    def end_of_pass(self):
        """The storyboard played through once (or as far as a window's
        --frames let it)."""
        if self.phase != "播放":
            return
        self.times.setdefault("play", time.perf_counter() - self.play_started)
        self.times.setdefault("play_frames", self.play_frame)
        if self.recorder is not None:
            self.phase, self.export_started = "导出", time.perf_counter()
            self.progress.show(f"正在导出视频（{self.recorder.captured} 帧）", None)
            self.screen.启动任务("导出", self.recorder.finish, (self.fps,), self.recorder.video)
            self.recorder = None
        elif self.headless:
            self.phase = "完成"
        else:
            self.play_frame = 0  # a window plays on, from the start

    def stop(self):
        """Ends the session as soon as nothing asked for is lost: a video
        being recorded is exported, an export running is waited for."""
        self.finishing = True
        if self.phase == "播放" and self.recorder is not None:
            self.end_of_pass()
        elif self.phase != "导出":
            self.phase = "完成"

    def results(self):
        result = self.screen.查询结果()
        if result is None:
            return
        kind, value, extra = result
        if kind == "朗读":
            self.pending.pop(0)
            self.sounds.append(value)
            self.next_narration()
        elif kind == "导出":
            self.times["export"] = time.perf_counter() - self.export_started
            self.progress.hide()
            print(f"视频：{extra}" if value else "视频未生成", flush=True)
            self.exported = bool(value)
            if self.headless or self.finishing:
                self.phase = "完成"  # the last frame drawn stays the last one played
            else:
                self.phase, self.play_frame = "播放", 0

    # -- the button bar and what it opens

    def make_buttons(self):
        mix = self.mix
        x, y, w, h = BUTTON_BAR
        self.bar = mix.游戏面板(self.screen, x, y, w, h, 层级=2)
        actions = [("播放/暂停", self.toggle), ("打开素材", self.open_picture), ("导出视频", self.choose_export),
                   ("素材配置", self.configure_shot), ("素材生成", self.generate_materials)]
        actions.append(("云库与图层", self.open_library))  # a material's 打开图层 opens the layer manager
        width = (w - 20) // len(actions)
        return {label: mix.游戏按钮(self.screen, action, label, self.bar, 10 + k * width, 10, width - 10, h - 20)
                for k, (label, action) in enumerate(actions)}

    def toggle(self):
        self.paused = not self.paused
        print("暂停" if self.paused else "继续", flush=True)

    def dialog_rect(self):
        """(x, y, width, height) in design units of a file dialog: at the
        window's right edge, at least as large as the dialog's own minimum
        (600 x 580 pixels), so the left of the stage stays in view."""
        ratio = self.screen.适配比例
        width, height = max(620, math.ceil(600 / ratio)), max(560, math.ceil(580 / ratio))
        return DESIGN[0] - DIALOG_MARGIN - width, 10, width, min(height, DESIGN[1] - 20)

    def open_picture(self):
        """The open dialog, in the folder of the session's pictures (or of
        the last picture put on the canvas)."""
        if self.opener is not None:
            self.opener.关闭()
        start = os.path.dirname(self.extra[-1].文件) if self.extra else os.path.join(self.folder, "素材")
        self.opener = self.mix.文件管理器(self.canvas, start if os.path.isdir(start) else self.folder,
                                       self.mix.图片文件后缀, self.add_picture, *self.dialog_rect())

    def add_picture(self, path):
        """A picked picture becomes an icon on the canvas, over the left of
        the stage (the dialogs open on the right)."""
        icon = self.an.图标(self.an.字典({"文件": path}), self.canvas, 编号=1000 + len(self.extra), 系统=True)
        place(icon, 60 + 40 * (len(self.extra) % 5), 160, min(1.0, 240 / max(icon.origin_image.get_height(), 1)))
        self.extra.append(icon)
        print(f"素材：{path}", flush=True)
        self.opener.关闭()
        self.opener = None

    def choose_export(self):
        if self.saver is not None:
            self.saver.关闭()
        self.saver = self.mix.文件保存器(self.canvas, self.export_folder, self.export_to, *self.dialog_rect())

    def export_to(self, folder, name):
        path = os.path.join(folder, name if name.lower().endswith(".mp4") else name + ".mp4")
        print(f"导出到：{path}", flush=True)
        self.named.append(path)
        self.saver.关闭()
        self.saver = None
        if self.phase == "播放":
            self.start_playback(path)

    def ensure_boxes(self):
        if self.boxes is None:
            self.boxes = (self.mix.分镜配置框(self.canvas, self.configured, 居中=True),
                          self.mix.素材生成框(self.canvas, self.tasks_chosen, 居中=True))
        return self.boxes

    def configure_shot(self):
        shot = self.shot_at(self.play_time()) if self.story else None
        if shot is not None:
            box = self.ensure_boxes()[0]
            box.信息 = shot.record
            box.展现(shot.record.获取("物品") or "", shot.record.获取("背景") or "")

    def configured(self, items, backgrounds, record):
        """The box's 确定: the texts as they stand are the shot's; a text
        left as the box showed it leaves the record's value (or its lack of
        one) alone."""
        for key, text in (("物品", items), ("背景", backgrounds)):
            if text != (record.获取(key) or ""):
                record.填写(key, text)
        print(f"分镜{record.获取('序号')} 物品：{items} 背景：{backgrounds}", flush=True)

    def generate_materials(self):
        self.ensure_boxes()[1].展现()

    def tasks_chosen(self, tasks, *info):
        print(f"生成任务：{list(tasks)}", flush=True)

    def open_library(self):
        """云库与图层: opens the library, or closes it when it is open."""
        if self.library is not None and self.library.library.visible:
            self.close_library()
            return
        if self.library is None:
            # at the window's right edge as wide as the file dialogs: its
            # column then holds a material's picture, its name and its
            # 打开图层 button side by side, whatever the window's size
            x, _, width, _ = self.dialog_rect()
            shown = self.mix.游戏矩形(x, x + width, 20, 560)
            self.library = LibraryDemo(self.screen, self.folder, canvas=self.canvas, shown=False,
                                       rect=shown, layer=LIBRARY_LAYER)
        self.library.library.展现()

    def close_layers(self):
        """The layer manager hidden, the library under it in view again; the
        canvas takes the user's input again, as after an insert."""
        self.library.library.clip.layer_manager.hide()
        self.canvas.画布激活 = True

    def close_library(self):
        manager = self.library.library.clip.layer_manager
        if manager is not None and manager.visible:
            self.close_layers()
        self.library.library.关闭()

    def close_dialog(self, facade):
        facade.关闭()
        if facade is self.opener:
            self.opener = None
        if facade is self.saver:
            self.saver = None

    def panels(self):
        """What the user has open over the stage: (its UI element, how it
        closes) for each file dialog, box, the library and its layer
        manager."""
        out = [(f.clip, lambda f=f: self.close_dialog(f)) for f in (self.opener, self.saver)
               if f is not None and f.active and f.clip.alive()]
        out += [(box.面板.clip, box.隐藏) for box in self.boxes or () if box.可见]
        if self.library is not None and self.library.library.visible:
            dialog = self.library.library.clip
            out.append((dialog, self.close_library))
            if dialog.layer_manager is not None and dialog.layer_manager.visible:
                out.append((dialog.layer_manager, self.close_layers))
        return out

    def escape(self):
        """Esc closes the topmost of what is open: the one whose own layer
        is highest (not its widgets' top layer: a box with long lists
        reaches higher than one opened over it), and of two on one layer
        the one drawn later."""
        panels = self.panels()
        if not panels:
            return False
        drawn = {id(sprite): k for k, sprite in enumerate(self.screen.ui_manager.get_sprite_group().sprites())}
        _, close = max(panels, key=lambda p: (p[0].layer, drawn.get(id(p[0]), -1)))
        close()
        return True

    def handle(self, event, taken):
        """One event of the frame; `taken`: the UI used it, so nothing
        under the UI gets it."""
        if event.类型 == event.文件选中:
            for facade in (self.opener, self.saver):
                if facade is not None and facade.active:
                    facade.文件选中(event)
                    break
        if self.timeline is not None and not taken:
            self.timeline.handle(event)

    def quit(self):
        """The window's close or Esc: False when the session may end now."""
        if self.phase == "导出" or (self.phase == "播放" and self.recorder is not None):
            if not self.finishing:
                print("正在完成视频导出，之后结束", flush=True)
            self.stop()
            return True
        return False

    # -- one frame of the host loop

    @property
    def done(self):
        return self.phase == "完成"

    @property
    def waiting(self):
        return self.phase in ("朗读", "导出")  # on the narration's or the export's background task

    @property
    def status(self):
        return 1 if self.exported is False or (self.video and self.exported is None) else 0

    def update(self):
        self.results()
        for box in self.boxes or ():
            if hasattr(box, "更新"):
                box.更新()
        if self.library is not None:
            self.library.update()

    def draw(self, frame):
        if self.phase in ("播放", "完成", "导出") and self.story:
            t = self.play_time()
            self.draw_stage(min(t, self.total))
            if self.recorder is not None and self.phase == "播放":
                self.recorder.capture()  # the stage alone, before the UI is drawn over it
                if self.recorder.captured % 10 == 0:
                    self.progress.show(f"录制帧 {self.recorder.captured}", self.recorder.captured / self.pass_frames())
            self.draw_timeline(min(t, self.total))
        else:
            self.screen.screen.fill(STAGE_COLOUR, self.stage_rect)
        self.progress.draw(frame / self.fps)

    def after_frame(self, frame):
        if self.phase == "播放" and not self.paused:
            self.play_frame += 1
            self.played += 1
            if self.play_frame >= self.pass_frames():
                self.end_of_pass()
            if self.limit is not None and self.played >= self.limit:
                self.stop()

    def step(self):
        """Runs one frame of the host loop; False once the session is done."""
        return self.loop.step() and not self.done

    def pass_frames(self):
        """Frames of one pass through the storyboard."""
        if self.headless and self.frames:
            return self.frames
        return self.story_frames()

    def close(self):
        for facade in (self.opener, self.saver):
            if facade is not None:
                facade.关闭()
        if self.recorder is not None:
            self.recorder.discard()

    def report(self):
        print("阶段耗时：" + "，".join(f"{k} {v:.3f}" for k, v in self.times.items()), flush=True)


class Scratch:
    """The work folder of a session given none: a temporary folder, removed
    at exit with everything the session made in it. A file the user named
    in a dialog (a video exported into it) stays, where the user put it."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="druv-storyboard-")
        self.kept = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        kept = {os.path.realpath(p) for p in self.kept}
        for root, folders, files in os.walk(self.path, topdown=False):
            here = os.path.realpath(root)
            for name in files + [f for f in folders if os.path.islink(os.path.join(root, f))]:
                if os.path.join(here, name) not in kept:
                    with contextlib.suppress(FileNotFoundError):
                        os.remove(os.path.join(root, name))
            for name in folders:
                try:
                    os.rmdir(os.path.join(root, name))
                except OSError:  # it holds a kept file (or is a link, removed above)
                    pass
        try:
            os.rmdir(self.path)
        except OSError:
            pass


def run(frames=None, out=None, video=None, fps=30, headless=False, story=STORY, folder=None):
    """The session in a pygame window (or headless): returns the exit code.
    The last frame goes to `out`; headless without `out`, to demo.png in
    `folder` when one is given (a temporary work folder keeps nothing)."""
    host.prepare(headless)  # the session plays no sound: no sound device is opened
    if out is None and headless and folder:
        out = os.path.join(folder, "demo.png")
    mix, _ = _modules()
    with host.material_service(), Scratch() as scratch:
        if folder:
            os.makedirs(folder, exist_ok=True)
        screen = host.open_screen("druv 分镜：从文案到有声动画", DESIGN, at=(40, 30))
        session = Session(screen, story, folder or scratch.path, fps, frames, video, headless, keep=bool(folder))
        scratch.kept = session.named
        session.loop.run()
        session.close()
        session.report()
        if out:
            print(f"画面：{host.save_frame(screen, out, headless)}", flush=True)
        elif headless:
            print("最后一帧未保存（--out PATH 保存它）", flush=True)
        mix.结束游戏()
    return session.status


def run_tk(frames=None, out=None, video=None, fps=30, story=STORY, folder=None):
    """The session inside a Tk window (窗口), a Tk strip beside it; Tk's
    event loop drives the frames."""
    host.prepare_tk()
    mix, _ = _modules()
    strip = 200
    window = mix.窗口(宽度=DESIGN[0] + strip, 高度=DESIGN[1], 标题="druv 分镜（Tk）")
    window.容器()
    window.root.update()
    with host.material_service(), Scratch() as scratch:
        screen = host.open_screen(size=(DESIGN[0] + strip, DESIGN[1]))
        session = Session(screen, story, folder or scratch.path, fps, frames, video, headless=frames is not None,
                          keep=bool(folder))
        scratch.kept = session.named
        x = screen.标准数据转实际画板(DESIGN[0]) + 12
        shot_label = mix.窗口标签(window, "朗读中…", 背景颜色="#343a4a", 前景颜色="white")
        shot_label.摆放(x, 16)
        pause = mix.窗口按钮(window, "播放/暂停", 宽度=10)
        pause.摆放(x, 56)
        pause.绑定点击事件(session.toggle)

        def show_shot():
            if session.story:
                shot_label.修改文本(f"分镜{session.shot_at(session.play_time()).record.获取('序号')}")

        def screenshot():
            if out:
                print(f"画面：{host.save_frame(screen, out, False, window)}", flush=True)

        host.drive_tk(window, session.loop, max(1000 // fps - 8, 1), each_frame=show_shot, at_end=screenshot)
        session.close()
        session.report()
        mix.结束游戏()
    return 0


def main(argv=None):
    parser = options.Parser(description=options.description(__doc__))
    parser.add_argument("--story", default=STORY, help="the storyboard folder (角色.txt and shot documents)")
    parser.add_argument("--folder", help="where the narration, media and records go (default: a temporary folder)")
    parser.add_argument("--frames", type=options.count,
                        help="run headless, the storyboard spread over this many frames")
    parser.add_argument("--fps", type=options.count, default=30)
    parser.add_argument("--video", help="export the playback to this H.264 file")
    parser.add_argument("--out", help="save the last frame to this PNG file")
    args = parser.parse_args(argv)
    options.check(parser, out=args.out, video=args.video, folder=args.folder, story=args.story)
    return run(args.frames, args.out, args.video, args.fps, headless=args.frames is not None, story=args.story,
               folder=args.folder)


if __name__ == "__main__":
    sys.exit(main())
