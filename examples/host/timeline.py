"""The host canvas as the timeline buttons (联合按钮) use it: a row of
narrated pieces, one button each with its waveform (a silent shot's piece
has none), and a selection list of the pieces. A right click inside a
piece cuts it there, a right click near an edge stitches it back to its
neighbour from the same shot, a left click selects it (the list follows).
The timeline demo shows it alone; the storyboard session shows its shots'
narration in one.
"""
import pygame

from .notices import tell

ROW = (40, 560, 1200, 100)  # the strip: left, top, width, height in design units
LIST = (900, 120, 340, 260)  # the piece list where it shows
BAR_SPACING = 6  # design units per waveform bar
LABEL_STRIP = 20  # design units above the buttons for their labels


class Silence:
    """What a silent shot's piece has for its audio: a length and no
    samples, one of its own for each shot (a piece stitches only to a
    neighbour cut from the same audio)."""

    def __init__(self, seconds):
        self.时长 = float(seconds)


class Timeline:
    """The host canvas as the timeline buttons use it: the screen, the cut
    threshold and the cut and stitch actions on its pieces. A piece is a
    record of its shot, its audio and its span in seconds; its record is the
    button's payload."""

    def __init__(self, screen, rows, row=ROW, list_at=LIST, hint=True):
        """`rows`: (shot record, its WAV's path, or the seconds of a silent
        shot), in play order; `row`: the strip (left, top, width, height in
        design units), its top LABEL_STRIP units holding the pieces' labels
        above their buttons, so no label covers a waveform."""
        from druv import animation

        self.row = row
        self.an = animation
        self.屏幕 = screen
        self.帧切割阈值 = screen.标准数据转实际画板(12)
        self.font = animation.游戏字体(screen, 字体大小=11, 颜色=(235, 235, 235))
        self.pieces = []
        for shot, source in rows:
            audio = Silence(source) if isinstance(source, (int, float)) else animation.抓取音频(source)
            self.pieces.append(self.piece(f"分镜{shot.获取('序号')}", audio, 0.0, audio.时长))
        self.selected = None
        hidden = animation.游戏矩形(-2000, -2000 + list_at[2], 0, list_at[3])
        shown = animation.游戏矩形(list_at[0], list_at[0] + list_at[2], list_at[1], list_at[1] + list_at[3])
        self.list = animation.游戏列表(screen, self.items(), 隐藏矩形=hidden, 显示矩形=shown)
        self.list.展现()
        self.build()
        self.hint = None
        if hint:
            self.hint = animation.游戏字体(screen, 字体大小=14, 颜色=(200, 200, 210)).渲染("右键：片段内切割，靠边缝合　左键：选中")
            self.hint.移动(screen.标准数据转实际画板(row[0]), screen.标准数据转实际画板(row[1] - 50))

    def piece(self, name, audio, start, end):
        return self.an.字典({"分镜": name, "音频": audio, "开始": start, "结束": end})

    @staticmethod
    def label(piece):
        return f"{piece['分镜']} {piece['开始']:.1f}–{piece['结束']:.1f}秒"

    def items(self):
        return self.an.列表((self.label(p), f"#piece{k}") for k, p in enumerate(self.pieces))

    def build(self):
        """One button per piece, as wide as its share of the total length,
        its label above it."""
        an, total = self.an, sum(p["结束"] - p["开始"] for p in self.pieces)
        left, top, width, height = self.row
        top, height = top + LABEL_STRIP, height - LABEL_STRIP
        self.buttons, self.labels = [], []
        for k, p in enumerate(self.pieces):
            w = width * (p["结束"] - p["开始"]) / total
            rect = an.游戏矩形(int(left), int(left + w), top, top + height)
            b = an.联合按钮(self, rect, "", self.clicked, self.font, 序号=k, 权重=p["结束"] - p["开始"], 信息=p)
            self.labels.append(self.label_over(b, p))
            audio = p["音频"]
            if not isinstance(audio, Silence):
                bars = max(int(w // BAR_SPACING), 1)
                b.设置波形图(an.calc_audio_bar_heights(audio.数据, audio.采样率, p["开始"], p["结束"], bars), bars)
            self.buttons.append(b)
            left += w
        self.list.设置列表(self.items())
        if self.selected is not None:
            self.select(min(self.selected, len(self.pieces) - 1))

    def label_over(self, button, piece):
        """The piece's label above its button: in full, or its shot alone
        where the button is too narrow, or none."""
        px = self.屏幕.标准数据转实际画板
        r = button.矩形
        for text in (self.label(piece), piece["分镜"]):
            label = self.font.渲染(text)
            if label.宽 <= r.宽 - px(4):
                label.移动(r.左 + px(4), r.上 - label.高)
                return label
        return None

    def select(self, k):
        self.selected = k
        for i, b in enumerate(self.buttons):
            if i == k:
                b.选中()
            else:
                b.取消选中()
        self.list.设置选项(k)

    # -- what the buttons call -----------------------------------------------------------

    def clicked(self, piece):
        k = self.pieces.index(piece)
        print(f"选中 {self.label(piece)}")
        self.select(k)

    def 切割动作(self, 序号, 比例, 信息):
        p = self.pieces[序号]
        at = p["开始"] + (p["结束"] - p["开始"]) * 比例
        left, right = self.piece(p["分镜"], p["音频"], p["开始"], at), self.piece(p["分镜"], p["音频"], at, p["结束"])
        self.pieces[序号:序号 + 1] = [left, right]
        print(f"切割 {self.label(p)} 于 {比例:.2f} → {self.label(left)} | {self.label(right)}")
        self.dirty = True
        return left

    def 缝合动作(self, 序号, 边, 信息):
        k = 序号 - 1 if 边 == "左" else 序号
        if k < 0 or k + 1 >= len(self.pieces):
            return 信息
        a, b = self.pieces[k], self.pieces[k + 1]
        if a["音频"] is not b["音频"] or a["结束"] != b["开始"]:
            tell(self.屏幕, f"缝合 {self.label(self.pieces[序号])}{边}边：相邻片段不是同一段声音")
            return 信息
        merged = self.piece(a["分镜"], a["音频"], a["开始"], b["结束"])
        self.pieces[k:k + 2] = [merged]
        print(f"缝合 {self.label(a)} + {self.label(b)} → {self.label(merged)}")
        self.dirty = True
        return merged

    # -- the host's frame ----------------------------------------------------------------

    def handle(self, event):
        """Mouse buttons go to every button; a pick in the list selects."""
        import pygame_gui

        self.dirty = False
        if event.类型 == pygame.MOUSEBUTTONDOWN:
            for b in self.buttons:
                b.鼠标按下(event)
        elif event.类型 == pygame.MOUSEBUTTONUP:
            for b in list(self.buttons):
                b.鼠标弹起(event)
        elif event.类型 == pygame_gui.UI_SELECTION_LIST_NEW_SELECTION and event.元素 is self.list.clip:
            _text, object_id = self.list.获取当前选项()
            if object_id:
                self.select(int(object_id.removeprefix("#piece")))
        if self.dirty:
            self.build()

    def draw(self):
        if self.hint is not None:
            self.屏幕.粘贴(self.hint, self.hint.矩形)
        for b in self.buttons:
            b.绘制()
        for label in self.labels:
            if label is not None:
                self.屏幕.粘贴(label, label.矩形)

    def point_in(self, k, fraction):
        """A canvas point at `fraction` of piece k's width, mid-height."""
        r = self.buttons[k].矩形
        return int(r.左 + r.宽 * fraction), (r.上 + r.下) // 2

    def tour(self):
        """Scripted steps, each posting real mouse events: cut the second
        piece at 40 %, select the first, stitch the cut back at its seam,
        cut the last piece in the middle."""

        def press(pos, button):
            pygame.event.post(pygame.event.Event(pygame.MOUSEBUTTONDOWN, pos=pos, button=button))
            pygame.event.post(pygame.event.Event(pygame.MOUSEBUTTONUP, pos=pos, button=button))
            return True  # the step is done

        def click(k, fraction, button):
            return lambda: press(self.point_in(k, fraction), button)

        def seam():
            r = self.buttons[1].矩形  # the cut's left half
            return press((r.右 - 2, (r.上 + r.下) // 2), 3)

        return [click(1, 0.4, 3), click(0, 0.5, 1), seam, click(2, 0.5, 3)]
