"""The archive demo runs headless: a material archive is imported on a
background task and the preview and the cached layers are shown."""
import pygame


def test_archive_demo_tour(run_demo, tmp_path):
    out = tmp_path / "archives.png"
    r = run_demo("--archives", "--headless", "--frames", 20, "--out", out,
                 env={"DRUV_MATERIAL_PASSWORD": "demo-own"}, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert any(line.startswith("处理完成: ") and line.endswith("101.png") for line in lines)
    assert ["📁 根目录", "  (1 个文件, 1 个图层)", "📁 身体", "  (1 个文件, 2 个图层)"] == [
        line for line in lines if line.lstrip().startswith(("📁", "("))]
    assert "demo-own" not in r.stdout + r.stderr
    frame = pygame.image.load(str(out))
    colours = {tuple(frame.get_at((x, y)))[:3] for x in range(0, frame.get_width(), 4)
               for y in range(0, frame.get_height(), 4)}
    # the 躯干 layer (200, 120, 60), drawn from the cache
    assert any(max(abs(a - b) for a, b in zip(c, (200, 120, 60))) <= 8 for c in colours)
