"""The host's settings object 全局配置, as the system reads it: the movie id
the material generation box asks elements for, the folders narration
writes into and reads the roles from, the voice and the narration numbers.

    settings = Settings(folder)          # the system's own narration values
    settings = demo_settings(folder)     # the demos' brisker narration, movie MOVIE_ID

Given a folder, the sound, role and shot folders are made inside it.
"""
import os

MOVIE_ID = 7  # the movie whose elements the sample library lists for the generation box

# The demos narrate a little brisker than the system's defaults: shorter
# pauses at a pause mark and shorter fades around a clause's silences.
DEMO_NARRATION = {"单个停顿符秒数": 0.4, "句内静音淡入时间": 0.05, "句内静音淡出时间": 0.05}


class Settings:
    """全局配置 with the system's default narration values, the two
    treatment switches on (narration writes them False before it reads
    them); `values` set any other (a setting's name: its value)."""

    def __init__(self, folder=None, id=None, **values):
        self.id = id
        if folder is not None:
            self.声音文件夹 = os.path.join(folder, "声音")
            self.角色文件夹 = os.path.join(folder, "角色")
            self.分镜文件夹 = os.path.join(folder, "分镜")
            for path in (self.声音文件夹, self.角色文件夹, self.分镜文件夹):
                os.makedirs(path, exist_ok=True)
        self.音色 = "cmn"
        self.音调 = 0
        self.情感 = "平静"
        self.语速 = 1.0
        self.朗读音量 = 1.0
        self.单个停顿符秒数 = 0.5
        self.降噪阈值 = -35
        self.静音缩短静音阈值 = -40
        self.压缩阈值 = -40
        self.压缩增益 = 6
        self.句内静音淡入时间 = 0.1
        self.句内静音淡出时间 = 0.1
        self.波形图 = False
        self.是否静音缩短 = True
        self.是否压缩限幅 = True
        for name, value in values.items():
            setattr(self, name, value)


def demo_settings(folder):
    """The settings of the demos that narrate (the narration and timeline
    demos, the storyboard session) in `folder`."""
    return Settings(folder, id=MOVIE_ID, **DEMO_NARRATION)
