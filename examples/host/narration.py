"""Shots spoken into WAV files, as a host narrates them: the narration
demo's and the timeline demo's rows, and the storyboard session's
narration tasks.
"""
import os
import shutil

# the example storyboard: its role document 角色.txt and shot document 第一集.txt
STORY = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "storyboard")


def narrate_shot(settings, shot):
    """The path of the shot's WAV as narration names it (written once; a
    later run finds it), or None when there is nothing to speak."""
    from druv import animation

    return animation.朗读声音(settings, shot.获取("文案"), animation.获得媒体纯文件名(shot), shot)


def narrate(folder):
    """Copies the example storyboard's documents into `folder`, narrates
    every shot that is not 静音; [(shot record, the WAV path narration
    gave)]."""
    from druv import animation

    from .settings import demo_settings

    settings = demo_settings(folder)
    shutil.copyfile(os.path.join(STORY, "角色.txt"), os.path.join(settings.角色文件夹, "角色.txt"))
    document = os.path.join(settings.分镜文件夹, "第一集.txt")
    shutil.copyfile(os.path.join(STORY, "第一集.txt"), document)
    rows = []
    for shot in animation.阅读结构化文档(document):
        if shot.获取("类型") != "静音":
            path = narrate_shot(settings, shot)
            if path is not None:
                rows.append((shot, path))
    return rows
