"""Requests and downloads run apart from the tests: test_request_limits.py
starts a scenario here in a fresh interpreter, where a request that would
hang without its deadline ends with the process's own time-out, and where
the process's peak memory is the reply's.

    python request_runner.py SCENARIO JSON-KEYWORDS

Each scenario says what the requests and downloads gave, as JSON
(helpers.processes.say_result); what the library prints comes before.
"""
__import__("tests_path")  # first: tests/ on the path, for the helpers
import os
import socket
import tempfile
import threading
import time
from types import SimpleNamespace

from helpers.processes import peak_of, scenario_main


def stalling_world():
    """A loopback service with the test routes, the deadlines 1 s, a screen
    and a download folder; `drip`: the service's download routes."""
    os.environ.update(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    from helpers.service_faults import FaultyService

    service = FaultyService().start()
    os.environ.update(DRUV_SERVER_URL=service.url, DRUV_SERVER_TIMEOUT="1", DRUV_DOWNLOAD_TIMEOUT="1")
    import pygame

    import druv.mix as mix

    pygame.init()
    return SimpleNamespace(service=service, screen=mix.游戏屏幕(800, 600), folder=tempfile.mkdtemp(),
                           drip=f"http://127.0.0.1:{service.port}/test/")


def cloud_dialog(world):
    import pygame

    import druv.mix as mix

    return mix.CloudDialog(pygame.Rect(0, 0, 400, 300), world.screen.ui_manager, category=False,
                           current_directory=world.folder)


def overlay_load(world, endpoint, data, pause):
    """What the loading overlay hands its callback for one request, updated
    every `pause` seconds until it does."""
    import druv.mix as mix
    from host.board import Board

    got = []
    overlay = mix.异步加载器(Board(world.screen, 800, 600))
    overlay.开始加载(endpoint, data, got.append)
    while not got:
        overlay.更新()
        time.sleep(pause)
    return got[0]


def client_timeout(client, endpoint, data):
    """The message of the TimeoutError the media module's client raises, or
    None when it raises none."""
    try:
        client.cast_movie(postfix=endpoint, data=data)
    except TimeoutError as e:
        return str(e)
    return None


def stalled_request(stall):
    """A dripped reply on each path a request takes -> what make_request,
    the client (its time-out's message) and the loading overlay gave."""
    import druv.media as media
    import druv.mix as mix

    world = stalling_world()
    data = {"size": 100000, "rate": 2}
    return {"make_request": mix.make_request(f"test/{stall}/", data),
            "client": client_timeout(media.union_cast_handler(), f"test/{stall}/", data),
            "overlay": overlay_load(world, f"test/{stall}/", data, 0.05)}


def stalled_download(stall):
    """A batch of a dripped asset, then one that comes at once -> the
    download folder's names once the second is there (or after 120 s)."""
    world = stalling_world()
    cloud_dialog(world).download_files_async(
        [{"id": 5, "name": "a", "file": world.drip + f"{stall}?size=100000&rate=2"},
         {"id": 6, "name": "b", "file": world.drip + "large?size=1000"}])
    done = time.monotonic() + 120
    while not os.path.exists(os.path.join(world.folder, "6")) and time.monotonic() < done:
        time.sleep(0.05)
    return sorted(os.listdir(world.folder))


def threads():
    """[the process's threads, Python's threads]"""
    with open("/proc/self/status") as f:
        return [int(next(line for line in f if line.startswith("Threads:")).split()[1]), threading.active_count()]


def library_cycles():
    """The library opened, updated, shown and closed 2 times, then 18 more,
    against a service that drips its listing -> the threads once the
    first 2 have settled, once all 20 have (or 20 s passed), and the
    listings the library started."""
    import druv.mix as mix
    from host.board import Board

    world = stalling_world()
    world.service.drip = 2
    board = Board(world.screen)
    board.缩略图文件夹 = world.folder
    library = mix.云库管理器(board, url="list-material", 隐藏矩形=mix.游戏矩形(1000, 1700, 1500, 2000),
                        显示矩形=mix.游戏矩形(0, 700, 0, 500))

    def cycles(n):
        for _ in range(n):
            library.展现()
            library.更新()
            world.screen.刷新()
            library.关闭()

    def settle(limit=None):
        # the workers end at their deadlines, the service's threads at their next byte
        end = time.monotonic() + 120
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
    return {"two": two, "twenty": settle(two), "listings": library.loading._任务序号}


def unusable_settings(timeout, max_bytes, server_timeout):
    """Two downloads and a request under settings given as these texts ->
    whether each download was stored, and the first listed element's id."""
    import druv.mix as mix

    world = stalling_world()
    os.environ.update(DRUV_DOWNLOAD_TIMEOUT=timeout, DRUV_DOWNLOAD_MAX_BYTES=max_bytes,
                      DRUV_SERVER_TIMEOUT=server_timeout)
    dialog = cloud_dialog(world)
    return {"stored": [bool(dialog.download_file(world.drip + "large?size=10", id)) for id in (1, 2)],
            "first id": mix.make_request("list-element/", {})[0]["id"]}


def fresh_and_pooled():
    """A kept client's first request, then the service dripping and the
    deadline 2 s: the kept client's second request and a new client's
    first -> the first reply's length, how long each dripped one took to
    time out, and the client port of each request the service saw."""
    import druv.media as media

    world = stalling_world()
    os.environ["DRUV_SERVER_TIMEOUT"] = "2"
    kept = media.union_cast_handler()
    first = len(kept.cast_movie(postfix="list-element/", data={}))
    world.service.drip = 2
    took = {}
    for name, client in (("pooled", kept), ("fresh", media.union_cast_handler())):
        start = time.monotonic()
        try:
            client.cast_movie(postfix="list-element/", data={})
        except TimeoutError:
            took[name] = time.monotonic() - start
    return {"first": first, "took": took, "ports": [entry["port"] for entry in world.service.requests]}


def stand_in_resolver(release, lookups_done):
    """The machine's resolver, stood in for in this process: a name whose
    name server never answers blocks until `release` is set, and
    "library.test" is a name of the loopback service, first an address
    where nothing listens."""
    real_getaddrinfo = socket.getaddrinfo

    def getaddrinfo(host, port, *args, **kwargs):
        if host == "stalled.test":
            release.wait()
            lookups_done.append(host)
            raise socket.gaierror(socket.EAI_AGAIN, "Temporary failure in name resolution")
        if host == "library.test":
            return [(socket.AF_INET, socket.SOCK_STREAM, 6, "", (address, port))
                    for address in ("127.0.0.2", "127.0.0.1")]
        return real_getaddrinfo(host, port, *args, **kwargs)

    socket.getaddrinfo = getaddrinfo


def name_lookups():
    """Requests and downloads by a name that resolves, then by one whose
    name server never answers -> what each gave (the client: its
    time-out's message), and the stalled lookups that ended before the
    scenario let them go."""
    import druv.media as media
    import druv.mix as mix

    world = stalling_world()
    release, lookups_done = threading.Event(), []
    stand_in_resolver(release, lookups_done)
    dialog = cloud_dialog(world)
    asset = world.drip + "large?size=1000"
    said = {}
    os.environ["DRUV_SERVER_URL"] = world.service.url.replace("127.0.0.1", "library.test")
    said["named"] = len(mix.make_request("list-element/", {}))
    said["named download"] = bool(dialog.download_file(asset.replace("127.0.0.1", "library.test"), 1))
    os.environ["DRUV_SERVER_URL"] = world.service.url.replace("127.0.0.1", "stalled.test")
    said["make_request"] = mix.make_request("list-element/", {})
    said["client"] = client_timeout(media.union_cast_handler(), "list-element/", {})
    said["download"] = dialog.download_file(asset.replace("127.0.0.1", "stalled.test"), 2)
    said["lookups done"] = list(lookups_done)
    release.set()
    return said


def audit_hooks_added():
    """A request on each path and a download, with an audit hook of the
    scenario's own counting the hooks added after it -> the length of each
    reply, whether the download was stored, and the hooks added."""
    import sys

    added = []
    sys.addaudithook(lambda event, args: event == "sys.addaudithook" and added.append(event))
    world = stalling_world()
    import druv.media as media
    import druv.mix as mix

    return {"make_request": len(mix.make_request("list-element/", {})),
            "client": len(media.union_cast_handler().cast_movie(postfix="list-element/", data={})),
            "overlay": len(overlay_load(world, "list-element/", {}, 0.01)),
            "download": bool(cloud_dialog(world).download_file(world.drip + "large?size=1000", 1)),
            "hooks added": len(added)}


def request_peak(endpoint, data):
    """One make_request, once a small one has imported the request path ->
    peak_of it (the bytes it added to the peak, repr of the reply)."""
    import druv.mix as mix

    mix.make_request("list-element/", {})  # the request path's imports are not the reply's cost
    return peak_of(lambda: mix.make_request(endpoint, data))


if __name__ == "__main__":
    scenario_main(stalled_request, stalled_download, library_cycles, unusable_settings, fresh_and_pooled,
                  name_lookups, audit_hooks_added, request_peak)
