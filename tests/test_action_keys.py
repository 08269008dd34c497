"""Storyboard action keys: action names, time weights, pure action and
group keys, and a shot's own tag."""
import pytest

from druv.media import 列表, 字典


@pytest.mark.parametrize("key, name", [("动作_2", "2"), ("A_B_3", "3"), ("标题", "标题"), ("动作_", "")])
def test_action_name(animation, key, name):
    assert animation.键转动作名(键=key) == name


@pytest.mark.parametrize(
    "keys, weights, total",
    [
        (["开始_1", "动作_2", "收尾_1.5"], [0.0, 2.0, 1.5], 3.5),
        (["动作_3"], [3.0], 3.0),  # a single key keeps its weight
        (["A_B_3", "x_1e1", "y_ 2 "], [0.0, 10.0, 2.0], 12.0),
        (["开始_9", "走路_快", "停_1_0", "跳_１_5"], [0.0, 1.0, 0.0, 5.0], 6.0),  # the piece after the last "_"
        (["开始", "动作_３", "动作_-1", "x_nope"], [0.0, 3.0, -1.0, 1.0], 3.0),  # full-width digits read
        ([], [], 0),
    ],
)
def test_time_weights(animation, keys, weights, total):
    got, got_total = animation.计算时间权重(所有帧=列表(keys))
    assert isinstance(got, 字典) and list(got) == keys and list(got.values()) == weights
    assert got_total == total and type(got_total) is (int if not keys else float)


def test_time_weights_need_pairs_from_the_counter(animation, monkeypatch):
    monkeypatch.setattr(animation, "报数", lambda frames: [(0, "a_1", "extra")])
    with pytest.raises(ValueError):
        animation.计算时间权重(列表(["a_1"]))


def test_pure_actions_and_groups(animation):
    coordinates = 字典({"动作_1": 1, "音_1": 2, "特效_2": 3, "组合_1": 4, "标题": 5, "组合": 6, "走_音乐": 7, "跑_2": 8})
    actions = animation.提取画板纯动作(coordinates)
    assert isinstance(actions, 列表) and actions == ["动作_1", "跑_2"]
    assert animation.提取画板纯组合(坐标字典=coordinates) == ["组合_1"]


def test_shot_tag_is_the_media_stem(animation):
    shot = 字典({"文案": "你好，世界<s>再见"})
    assert animation.获得分镜专属标志(分镜=shot) == animation.获得媒体纯文件名(shot) == "你好世界再见"
    assert animation.获得媒体纯文件名(字典({})) == ""
