"""The cloud demo runs headless against the loopback service: the overlay
loads the categories, a category's state button loads its materials with
thumbnails, and a material's state button changes its label."""

import pygame
import pytest

from helpers import RUNNERS
from helpers.processes import run_scenario

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "cloud_runner.py"


def test_cloud_demo_tour(run_demo, tmp_path):
    out = tmp_path / "cloud.png"
    r = run_demo("--cloud", "--headless", "--frames", 30, "--out", out, env={"DRUV_SERVER_URL": ""}, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert "分类: 人物, 场景" in lines
    assert "素材: 猫咪, red apple, 蓝色气球" in lines
    assert "收藏: 102 → 已收藏" in lines
    frame = pygame.image.load(str(out))
    colours = {tuple(frame.get_at((x, y)))[:3] for x in range(0, frame.get_width(), 4)
               for y in range(0, frame.get_height(), 4)}
    assert (200, 60, 60) in colours  # the red apple's thumbnail


def test_cloud_library_demo_tour(run_demo, tmp_path):
    """The library downloads the cat material, its layers open in the layer
    manager, and the inserted composite is drawn as an icon."""
    out = tmp_path / "library.png"
    r = run_demo("--cloud-library", "--headless", "--frames", 30, "--out", out,
                 env={"DRUV_SERVER_URL": "", "DRUV_MATERIAL_PASSWORD": ""}, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert "打开图层: 猫咪" in lines and "日志: 正常处理图层..." in lines
    assert any(line.startswith("插入图标: 猫咪，") for line in lines)
    frame = pygame.image.load(str(out))
    colours = {tuple(frame.get_at((x, y)))[:3] for x in range(0, frame.get_width(), 4)
               for y in range(0, frame.get_height(), 4)}
    assert (200, 120, 60) in colours  # the cat's body, drawn by the icon


# (reply, what the demo says of it): no list is a failed request; rows that
# are no records are left out, and a list of none is nothing to show
WRONG_SHAPES = [
    ({"detail": "rate limited"}, "回复是 dict，不是记录列表"),
    ([None], "已跳过不完整的记录：1 条"),
    ([1, 2], "已跳过不完整的记录：2 条"),
    ({"a": 1}, "回复是 dict，不是记录列表"),
    ("text", "回复是 str，不是记录列表"),
    (5, "回复是 int，不是记录列表"),
    ([[1]], "已跳过不完整的记录：1 条"),
]


@pytest.mark.parametrize("endpoint, fails", [("list-material-category/", "分类: 加载失败"),
                                             ("list-material/", "素材: 加载失败")], ids=["categories", "materials"])
@pytest.mark.parametrize("reply, says", WRONG_SHAPES, ids=[repr(r) for r, _ in WRONG_SHAPES])
def test_a_reply_of_the_wrong_shape_is_a_failed_load_and_the_demo_goes_on(run_demo, cloud_service, endpoint, fails,
                                                                          reply, says):
    cloud_service.replies[endpoint] = reply
    r = run_demo("--cloud", "--headless", "--frames", 10, timeout=120)
    assert r.returncode == 0 and "Traceback" not in r.stderr, r.stderr[-2000:]
    lines = r.stdout.splitlines()
    assert any(says in line and endpoint in line for line in lines), lines
    assert any(line.startswith(fails) for line in lines) and lines[-1].endswith("frames")


def test_a_failed_picture_or_category_leaves_the_shown_category_marked_open(cloud_service):
    """人物 opened, then 场景 while the service cannot be reached."""
    records = cloud_service.data["libraries"]["list-material"]["records"]
    records.insert(2, {"id": 104, "name": "破图", "file": "{files}/104.png", "category_id": 1})  # answers 404
    # the failed request's trace goes to stderr
    states, lines = run_scenario(RUNNER, "opening", {}, timeout=180)
    materials = [["猫咪", False], ["red apple", True], ["破图", False], ["蓝色气球", True]]
    assert states["人物"] == [[["人物", "已打开"], ["场景", "打开"]], materials]
    assert "素材: 猫咪, red apple, 破图, 蓝色气球" in lines and "图片下载失败：破图" in lines
    assert states["场景"] == states["人物"]
    [failed] = [line for line in lines if line.startswith("素材: 加载失败：分类「场景」：")]
    assert "ConnectionError: " in failed and failed.endswith("（再点它的「打开」重试）"), failed  # why, and what to do
