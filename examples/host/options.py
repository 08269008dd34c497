"""Command-line checks the demo programs share: a mistake on the command line
is one line on standard error (what is wrong and what to do, in Chinese as
everything else the programs say) and exit status 2, found before anything
is played, narrated or written.

    parser = options.Parser(description=...)
    parser.add_argument("--frames", type=options.count)
    args = parser.parse_args(argv)
    options.check(parser, out=args.out, video=args.video, folder=args.folder, story=args.story)

A demo script's own command line is one call: ``options.parse(__doc__, argv,
video=True)``.
"""
import argparse
import os
import re

# what FFmpeg writes H.264 into, by the file's suffix
VIDEO_SUFFIXES = (".mp4", ".m4v", ".mov", ".mkv", ".avi")


# argparse's own errors, as the programs say them
ARGPARSE_ERRORS = [
    (r"argument (\S+): expected one argument", r"参数 \1 后面要跟一个值"),
    (r"argument (\S+): ignored explicit argument (.*)", r"参数 \1 不带值：\2"),
    (r"argument (\S+): (.*)", r"参数 \1：\2"),
    (r"unrecognized arguments: (.*)", r"不认识的参数：\1"),
    (r"ambiguous option: (\S+) could match (.*)", r"参数 \1 不明确：可以是 \2"),
]


def in_chinese(message):
    """An error of argparse's own in the programs' words (one it does not
    know stays as argparse said it)."""
    for pattern, said in ARGPARSE_ERRORS:
        if re.fullmatch(pattern, message, re.S):
            return re.sub(pattern, said, message, flags=re.S)
    return message


class Parser(argparse.ArgumentParser):
    """argparse, with its errors in one line instead of the usage block, in
    Chinese, and each option's default in its help: argparse's own
    ``%(default)s`` added, unless the help says the default in words (an
    option left out whose value is None: no video, a temporary folder)."""

    def add_argument(self, *names, **kwargs):
        help = kwargs.get("help")
        # --help's default is SUPPRESS: there is none to show
        has_default = kwargs.get("default") is not argparse.SUPPRESS
        if help and help is not argparse.SUPPRESS and has_default and "(default: " not in help:
            kwargs["help"] = help + " (default: %(default)s)"
        return super().add_argument(*names, **kwargs)

    def error(self, message):
        self.exit(2, f"{self.prog}：{in_chinese(message)}（用法见 {self.prog} --help）\n")

    def fail(self, message):
        self.exit(2, f"{self.prog}：{message}\n")


def count(text):
    """A whole number of at least 1 (frames, frames a second)."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} 不是整数：要 1 或更大的整数") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"{value} 太小：要 1 或更大的整数")
    return value


def description(doc):
    """A module docstring's first sentence, for --help (it may run over
    several lines)."""
    paragraph = doc.strip().split("\n\n")[0]
    text = " ".join(paragraph.split())
    end = text.find(". ")
    return text if end < 0 else text[:end + 1]


def _writable(folder):
    """Why files cannot be made in `folder`, or None when they can. Asks the
    file system (a permission test alone is wrong for root and for
    read-only mounts)."""
    if not os.path.exists(folder):
        return f"文件夹 {folder} 不存在：先建好它，或换一个文件夹"
    if not os.path.isdir(folder):
        return f"{folder} 是文件，不是文件夹：换一个文件夹"
    probe = os.path.join(folder, f".druv-write-test-{os.getpid()}")
    try:
        with open(probe, "x"):
            pass
    except OSError as exc:
        return f"不能在 {folder} 里建文件（{exc.strerror or exc}）：换一个能写的文件夹"
    os.remove(probe)
    return None


def name_problem(name):
    """Why `name`, the file's own name as typed (on the command line or in
    a save dialog), is not one to save under, or None. Spaces at either end
    are refused, not dropped: a name saved other than typed is not the file
    the person asked for."""
    if name != name.strip() and name.strip():
        return f"文件名前后不能有空格：「{name}」"
    return None


def file_problem(option, path, suffixes=None):
    """Why the file `path` cannot be written where it is asked, or None."""
    full = os.path.abspath(path)
    if os.path.isdir(full):
        return f"{option} {path}：这是文件夹，要给出其中的文件名"
    why = name_problem(os.path.basename(path))
    if why:
        return f"{option} {path}：{why}"
    if suffixes and os.path.splitext(full)[1].lower() not in suffixes:
        return f"{option} {path}：文件名要以 {'、'.join(suffixes)} 结尾"
    why = _writable(os.path.dirname(full))
    return f"{option} {path}：{why}" if why else None


def folder_problem(option, path):
    """Why `path` cannot be the work folder (made when missing, inside a
    folder that exists), or None."""
    full = os.path.abspath(path)
    if os.path.exists(full) and not os.path.isdir(full):
        return f"{option} {path}：这是文件，要给一个文件夹"
    why = _writable(full if os.path.isdir(full) else os.path.dirname(full))
    return f"{option} {path}：{why}" if why else None


def story_problem(path):
    """Why `path` is not a storyboard folder (角色.txt and at least one
    shot document), or None."""
    if not os.path.exists(path):
        return f"--story {path}：没有这个文件夹；要给放着 角色.txt 和分镜文档的文件夹"
    if not os.path.isdir(path):
        return f"--story {path}：这是文件；要给放着它的文件夹（角色.txt 和分镜文档）"
    try:
        names = os.listdir(path)
    except OSError as exc:
        return f"--story {path}：读不了（{exc.strerror or exc}）"
    if "角色.txt" not in names:
        return f"--story {path}：里面没有 角色.txt；每个分镜文件夹都要有角色文档"
    if not any(n.endswith(".txt") and n != "角色.txt" for n in names):
        return f"--story {path}：里面没有分镜文档；在 角色.txt 旁边放一个写着分镜的 .txt 文件"
    return None


def check(parser, *, out=None, video=None, folder=None, story=None):
    """Ends the program with the first problem of these options, if any."""
    problems = [
        story is not None and story_problem(story),
        folder is not None and folder_problem("--folder", folder),
        out is not None and file_problem("--out", out),
        video is not None and file_problem("--video", video, VIDEO_SUFFIXES),
    ]
    for problem in problems:
        if problem:
            parser.fail(problem)


def parse(doc, argv=None, *, video=False, folder=False, headless=False, fps=None, flags=(), frames=None):
    """A demo script's command line: --frames (`frames` its default) and
    --out, and the options asked for: --video, --folder, --headless, --fps
    (its default), on/off `flags` given as (name, help). Without --headless,
    a frame count makes the run headless. The arguments, checked."""
    parser = Parser(description=description(doc))
    parser.set_defaults(video=None, folder=None)
    if frames is not None:
        parser.add_argument("--frames", type=count, default=frames, help=f"frames to run (default: {frames})")
    else:
        parser.add_argument("--frames", type=count,
                            help="frames to run (default: until the window closes)" if headless
                            else "run headless for this many frames, on a scripted tour (default: a window, until "
                                 "it is closed)")
    parser.add_argument("--out", help="save the last frame to this PNG file (default: not saved)")
    if video:
        parser.add_argument("--video", help="encode the frames into this video file (H.264) (default: no video)")
    if folder:
        parser.add_argument("--folder", help="where the documents and WAV files go (default: a temporary folder)")
    if headless:
        parser.add_argument("--headless", action="store_true", help="no window (SDL's dummy driver)")
    if fps:
        parser.add_argument("--fps", type=count, default=fps, help="frame rate of the window and the video")
    for name, help in flags:
        parser.add_argument(f"--{name}", action="store_true", help=help)
    args = parser.parse_args(argv)
    check(parser, out=args.out, video=args.video, folder=args.folder)
    if not headless:
        args.headless = args.frames is not None
    return args
