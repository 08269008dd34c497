"""Requests and downloads against a service that stalls or sends too much:
DRUV_SERVER_TIMEOUT and DRUV_DOWNLOAD_TIMEOUT are deadlines for the whole
exchange (connect to last byte), DRUV_DOWNLOAD_MAX_BYTES caps an asset.
The stalling service sends two bytes a second (well within any per-read
time-out), in the body or already in the status line and headers; scenarios that would hang without the deadlines
run in a fresh interpreter with a time-out of their own."""
import json
import os
import re

import pytest

# A loopback service with the test routes, a screen and the names the
# scenarios use; the deadlines are 1 s.
PRELUDE = """
import os, sys, threading, time, tempfile
os.environ.update(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
from helpers.service_faults import FaultyService
service = FaultyService().start()
os.environ.update(DRUV_SERVER_URL=service.url, DRUV_SERVER_TIMEOUT="1", DRUV_DOWNLOAD_TIMEOUT="1")
import pygame
import druv.mix as mix
import druv.media as media
from host.board import Board
pygame.init()
screen = mix.游戏屏幕(800, 600)
folder = tempfile.mkdtemp()
drip = f"http://127.0.0.1:{service.port}/test/"
"""

STALLS = ["drip", "drip-headers"]


@pytest.mark.parametrize("stall", STALLS)
def test_a_stalled_request_fails_at_its_deadline_on_every_path(run_py, stall):
    r = run_py(PRELUDE + f"""
data = {{"size": 100000, "rate": 2}}
print("make_request", mix.make_request("test/{stall}/", data))
try:
    media.union_cast_handler().cast_movie(postfix="test/{stall}/", data=data)
except TimeoutError as e:
    print("client", type(e).__name__)
got = []
overlay = mix.异步加载器(Board(screen, 800, 600))
overlay.开始加载("test/{stall}/", data, got.append)
while not got:
    overlay.更新()
    time.sleep(0.05)
print("overlay", got)
""", timeout=300)  # about 7 s on a loaded 2-core machine
    out = r.stdout.splitlines()
    assert "make_request None" in out and "client TimeoutError" in out and "overlay [None]" in out, r.stdout + r.stderr
    assert out.count("请求出错，请截图联系管理员：") == 2
    # said by make_request's deadline or by the client's own, whichever came first
    said = [line for line in r.stderr.splitlines() if line.startswith("TimeoutError: the request to ")]
    assert len(said) >= 2 and r.stderr.splitlines()[-1] in said, r.stderr


@pytest.mark.parametrize("stall", STALLS)
def test_a_stalled_download_fails_at_its_deadline_and_leaves_nothing(run_py, stall):
    r = run_py(PRELUDE + f"""
dialog = mix.CloudDialog(pygame.Rect(0, 0, 400, 300), screen.ui_manager, category=False, current_directory=folder)
dialog.download_files_async([{{"id": 5, "name": "a", "file": drip + "{stall}?size=100000&rate=2"}},
                             {{"id": 6, "name": "b", "file": drip + "large?size=1000"}}])
done = time.monotonic() + 30
while not os.path.exists(os.path.join(folder, "6")) and time.monotonic() < done:
    time.sleep(0.05)
print("folder", sorted(os.listdir(folder)))
""", timeout=60)
    assert "下载失败 5: the download took longer than 1.0 s (DRUV_DOWNLOAD_TIMEOUT)" in r.stdout.splitlines(), r.stdout
    # the batch went on with the next asset; no temporary file is left
    assert "folder ['6', 'pkl']" in r.stdout.splitlines(), r.stdout + r.stderr


def test_library_cycles_against_a_stalled_service_leave_no_threads_behind(run_py):
    """Each opening of the library starts a listing that the service drips;
    closing abandons it. Once the deadlines have passed, 20 cycles leave no
    more threads than 2 do."""
    r = run_py(PRELUDE + """
service.drip = 2
board = Board(screen)
board.缩略图文件夹 = folder
library = mix.云库管理器(board, url="list-material", 隐藏矩形=mix.游戏矩形(1000, 1700, 1500, 2000),
                      显示矩形=mix.游戏矩形(0, 700, 0, 500))

def threads():
    with open("/proc/self/status") as f:
        return int(next(line for line in f if line.startswith("Threads:")).split()[1]), threading.active_count()

def cycles(n):
    for _ in range(n):
        library.展现()
        library.更新()
        screen.刷新()
        library.关闭()

def settle(limit=None):
    # the workers end at their deadlines, the service's threads at their next byte
    end = time.monotonic() + 20
    last = threads()
    while time.monotonic() < end:
        time.sleep(0.5)
        now = threads()
        if now == last if limit is None else (now[0] <= limit[0] and now[1] <= limit[1]):
            return now
        last = now
    return now

cycles(2)
time.sleep(2)
two = settle()
cycles(18)
twenty = settle(two)
import json
print("threads", json.dumps([two, twenty, library.loading._任务序号]))
""", timeout=120)
    line = next(l for l in r.stdout.splitlines() if l.startswith("threads"))
    two, twenty, listings = json.loads(line[len("threads"):])
    assert listings == 20, r.stdout + r.stderr
    assert twenty[0] <= two[0] and twenty[1] <= two[1], line


# -- size cap --------------------------------------------------------------------------


@pytest.fixture
def dialog(mix, screen, library_board):
    return mix.CloudDialog(pygame_rect(), screen.ui_manager, category=False,
                           current_directory=library_board.缩略图文件夹, 画板=library_board)


def pygame_rect():
    import pygame

    return pygame.Rect(0, 0, 400, 300)


@pytest.mark.parametrize(
    "query, said",
    [("large?size=5000000", "the asset declares 5000000 bytes, more than the limit of 1000000"),
     ("large?size=5000000&declared=0", "the asset is larger than the limit of 1000000 bytes"),
     # declared: refused before the first byte, not at the deadline
     ("drip?size=5000000&rate=1", "the asset declares 5000000 bytes, more than the limit of 1000000")],
    ids=["declared", "undeclared", "before-the-first-byte"],
)
def test_an_asset_past_the_size_cap_leaves_nothing_and_says_so(dialog, cloud_service, library_board, monkeypatch,
                                                                capsys, query, said):
    monkeypatch.setenv("DRUV_DOWNLOAD_MAX_BYTES", "1000000")
    monkeypatch.setenv("DRUV_DOWNLOAD_TIMEOUT", "20")  # a refusal that waits for the body would end here
    url = f"http://127.0.0.1:{cloud_service.port}/test/{query}"
    assert dialog.download_file(url, 7) is None
    assert capsys.readouterr().out.splitlines()[-1] == f"下载失败 7: {said} (DRUV_DOWNLOAD_MAX_BYTES)"
    assert sorted(os.listdir(library_board.缩略图文件夹)) == ["pkl"]
    # at the cap it is stored
    assert dialog.download_file(f"http://127.0.0.1:{cloud_service.port}/test/large?size=1000000", 8)
    assert os.path.getsize(os.path.join(library_board.缩略图文件夹, "8")) == 1000000


def test_settings_that_are_no_positive_number_are_said_once_and_ignored(run_py):
    r = run_py(PRELUDE + """
os.environ.update(DRUV_DOWNLOAD_TIMEOUT="abc", DRUV_DOWNLOAD_MAX_BYTES="1.5", DRUV_SERVER_TIMEOUT="-3")
dialog = mix.CloudDialog(pygame.Rect(0, 0, 400, 300), screen.ui_manager, category=False, current_directory=folder)
for id in (1, 2):
    print(bool(dialog.download_file(drip + "large?size=10", id)))
print(mix.make_request("list-element/", {})[0]["id"])
""", timeout=60)
    assert [l for l in r.stdout.splitlines() if not l.startswith("开始下载")] == ["True", "True", "11"], r.stdout + r.stderr
    err = r.stderr.splitlines()
    for said in ("DRUV_DOWNLOAD_TIMEOUT='abc' is not a positive number of seconds and is ignored; 120 is used",
                 "DRUV_DOWNLOAD_MAX_BYTES='1.5' is not a positive whole number of bytes and is ignored; 2147483648 is used",
                 "DRUV_SERVER_TIMEOUT='-3' is not a positive number of seconds and is ignored; 30 is used"):
        assert err.count(said) == 1, r.stderr


# -- the deadline is the request's own -------------------------------------------------


def test_a_fresh_and_a_pooled_request_end_at_the_deadline(run_py):
    """A client that is kept sends its second request on the connection of
    its first, where no connect happens; that request, dripped, ends at the
    deadline like one on a fresh connection (unbounded, each would take over
    a minute)."""
    r = run_py(PRELUDE + """
import json
os.environ["DRUV_SERVER_TIMEOUT"] = "2"
kept = media.union_cast_handler()
print("first", len(kept.cast_movie(postfix="list-element/", data={})))
service.drip = 2
took = {}
for name, client in (("pooled", kept), ("fresh", media.union_cast_handler())):
    start = time.monotonic()
    try:
        client.cast_movie(postfix="list-element/", data={})
    except TimeoutError:
        took[name] = time.monotonic() - start
print("took", json.dumps(took))
print("ports", json.dumps([entry["port"] for entry in service.requests]))
""", timeout=300)
    out = r.stdout.splitlines()
    assert "first 3" in out, r.stdout + r.stderr
    took = json.loads(next(line for line in out if line.startswith("took "))[5:])
    ports = json.loads(next(line for line in out if line.startswith("ports "))[6:])
    assert ports[0] == ports[1] != ports[2]  # the second request went over the first one's connection
    # 2 s deadline; the margin is for a loaded machine, not for the deadline
    assert set(took) == {"pooled", "fresh"} and max(took.values()) < 2 + 15, took


# The machine's resolver, stood in for in the scenario's own process: a name
# whose name server never answers blocks until the scenario lets it go, and
# "library.test" is a name of the loopback service, first an address where
# nothing listens.
RESOLVER = """
import socket
real_getaddrinfo, lookups_done, release = socket.getaddrinfo, [], threading.Event()

def getaddrinfo(host, port, *args, **kwargs):
    if host == "stalled.test":
        release.wait()
        lookups_done.append(host)
        raise socket.gaierror(socket.EAI_AGAIN, "Temporary failure in name resolution")
    if host == "library.test":
        return [(socket.AF_INET, socket.SOCK_STREAM, 6, "", (address, port)) for address in ("127.0.0.2", "127.0.0.1")]
    return real_getaddrinfo(host, port, *args, **kwargs)

socket.getaddrinfo = getaddrinfo
"""


def test_the_name_lookup_is_inside_the_deadline(run_py):
    """A name server that never answers holds a request or a download only
    until its deadline; a name that resolves is looked up and connected to,
    past an address where nothing listens."""
    r = run_py(PRELUDE + RESOLVER + """
dialog = mix.CloudDialog(pygame.Rect(0, 0, 400, 300), screen.ui_manager, category=False, current_directory=folder)
asset = drip + "large?size=1000"

os.environ["DRUV_SERVER_URL"] = service.url.replace("127.0.0.1", "library.test")
print("named", len(mix.make_request("list-element/", {})))
print("named download", bool(dialog.download_file(asset.replace("127.0.0.1", "library.test"), 1)))

os.environ["DRUV_SERVER_URL"] = service.url.replace("127.0.0.1", "stalled.test")
print("make_request", mix.make_request("list-element/", {}))
try:
    media.union_cast_handler().cast_movie(postfix="list-element/", data={})
except TimeoutError as e:
    print("client", e)
print("download", dialog.download_file(asset.replace("127.0.0.1", "stalled.test"), 2))
print("lookups done", lookups_done)
release.set()
""", timeout=120)  # without the deadline the lookups wait for the release that never comes
    out = r.stdout.splitlines()
    assert {"named 3", "named download True", "make_request None", "download None", "lookups done []",
            "下载失败 2: the download took longer than 1.0 s (DRUV_DOWNLOAD_TIMEOUT)"} <= set(out), \
        r.stdout + r.stderr
    [client] = [line for line in out if line.startswith("client ")]
    assert re.fullmatch(r"client the request to http://stalled\.test:\d+/api/list-element/ took longer than 1\.0 s "
                        r"\(DRUV_SERVER_TIMEOUT\)", client), client


def test_requests_and_downloads_add_no_audit_hook(run_py):
    """An audit hook is the process's for good and costs every audited call
    (id(), sys._getframe(), every connect) in the host: none is added, by a
    request on any path or a download."""
    r = run_py("""
import sys
added = []
sys.addaudithook(lambda event, args: event == "sys.addaudithook" and added.append(event))
""" + PRELUDE + """
print("make_request", len(mix.make_request("list-element/", {})))
print("client", len(media.union_cast_handler().cast_movie(postfix="list-element/", data={})))
got = []
overlay = mix.异步加载器(Board(screen, 800, 600))
overlay.开始加载("list-element/", {}, got.append)
while not got:
    overlay.更新()
    time.sleep(0.01)
print("overlay", len(got[0]))
dialog = mix.CloudDialog(pygame.Rect(0, 0, 400, 300), screen.ui_manager, category=False, current_directory=folder)
print("download", bool(dialog.download_file(drip + "large?size=1000", 1)))
print("hooks added", len(added))
""", timeout=120)
    out = r.stdout.splitlines()
    assert {"make_request 3", "client 3", "overlay 3", "download True"} <= set(out), r.stdout + r.stderr
    assert "hooks added 0" in out


# -- a cap on replies ----------------------------------------------------------------


LARGER = "ValueError: the reply is larger than the limit of 33554432 bytes (DRUV_REPLY_MAX_BYTES)"


@pytest.mark.parametrize(
    "endpoint, data, said",
    [("test/gzip/", {"size": 2 << 30}, LARGER),
     ("test/large/", {"size": 600_000_000, "declared": 0}, LARGER),
     ("test/large/", {"size": 600_000_000},
      "ValueError: the reply declares 600000000 bytes, more than the limit of 33554432 (DRUV_REPLY_MAX_BYTES)")],
    ids=["gzip-2GiB", "plain-600MB", "declared-600MB"],
)
def test_a_reply_past_the_cap_is_a_failed_request_that_holds_little(cloud_service, peak_rss, endpoint, data, said):
    """The cap counts what the reply inflates to; 2 GiB of JSON sent as 2 MB
    of gzip is refused like 600 MB sent plain."""
    growth, result, r = peak_rss(
        setup="""
import druv.mix as mix
mix.make_request("list-element/", {})  # the request path's imports are not the reply's cost
""",
        work=f"""
result = mix.make_request({endpoint!r}, {data!r})
""",
        env={"DRUV_SERVER_URL": cloud_service.url, "DRUV_SERVER_TIMEOUT": "120"}, timeout=600)
    assert result == "None"
    assert r.stdout.splitlines()[:-1] == ["请求出错，请截图联系管理员："]
    assert r.stderr.splitlines()[-1] == said, r.stderr[-2000:]
    assert growth < 100 << 20, growth


def test_a_redirect_s_body_is_never_read(cloud_service, peak_rss):
    """The body of a 302 is nobody's reply: a gzip list of 512 MiB behind a
    redirect costs no more than the small reply it points to."""
    growth, result, r = peak_rss(
        setup="""
import druv.mix as mix
mix.make_request("list-element/", {})
""",
        work="""
result = mix.make_request("test/redirect/", {"size": 1 << 29})
""",
        env={"DRUV_SERVER_URL": cloud_service.url, "DRUV_SERVER_TIMEOUT": "120"}, timeout=600)
    assert result == "[0]", r.stdout + r.stderr[-2000:]
    assert growth < 100 << 20, growth
