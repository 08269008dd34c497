"""Requests and downloads against a service that stalls or sends too much:
DRUV_SERVER_TIMEOUT and DRUV_DOWNLOAD_TIMEOUT are deadlines for the whole
exchange (name lookup to last byte), DRUV_DOWNLOAD_MAX_BYTES caps an asset.
The stalling service sends two bytes a second (well within any per-read
time-out), in the body or already in the status line and headers; scenarios that would hang without the deadlines
run in a fresh interpreter with a time-out of their own."""
import os
import re

import pytest

from helpers import RUNNERS
from helpers.processes import run_scenario, run_scenario_heard

pytestmark = pytest.mark.slow  # fresh interpreters, demos or X servers throughout

RUNNER = RUNNERS / "request_runner.py"

STALLS = ["drip", "drip-headers"]


@pytest.mark.parametrize("stall", STALLS)
def test_a_stalled_request_fails_at_its_deadline_on_every_path(stall):
    said, out, err = run_scenario_heard(RUNNER, "stalled_request", {"stall": stall},
                                        timeout=300)  # about 7 s on a loaded 2-core machine
    assert said["make_request"] is None and said["client"] is not None and said["overlay"] is None, said
    assert sum(line.startswith("请求出错，请截图联系管理员：TimeoutError: ") for line in out) == 2, out
    # said by make_request's deadline or by the client's own, whichever came first
    timeouts = [line for line in err if line.startswith("TimeoutError: the request to ")]
    assert len(timeouts) >= 2 and err[-1] in timeouts, err


@pytest.mark.parametrize("stall", STALLS)
def test_a_stalled_download_fails_at_its_deadline_and_leaves_nothing(stall):
    folder, out = run_scenario(RUNNER, "stalled_download", {"stall": stall}, timeout=60)
    assert "下载失败 5: the download took longer than 1.0 s (DRUV_DOWNLOAD_TIMEOUT)" in out, out
    # the batch went on with the next asset; no temporary file is left
    assert folder == ["6", "pkl"]


def test_library_cycles_against_a_stalled_service_leave_no_threads_behind():
    """Each opening of the library starts a listing that the service drips;
    closing abandons it. Once the deadlines have passed, 20 cycles leave no
    more threads than 2 do."""
    said, _ = run_scenario(RUNNER, "library_cycles", {}, timeout=120)
    two, twenty = said["two"], said["twenty"]
    assert said["listings"] == 20, said
    assert twenty[0] <= two[0] and twenty[1] <= two[1], said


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


def test_settings_that_are_no_positive_number_are_said_once_and_ignored():
    said, out, err = run_scenario_heard(RUNNER, "unusable_settings",
                                        {"timeout": "abc", "max_bytes": "1.5", "server_timeout": "-3"}, timeout=60)
    assert said == {"stored": [True, True], "first id": 11}
    assert [line for line in out if not line.startswith("开始下载")] == [], out
    for told in ("DRUV_DOWNLOAD_TIMEOUT='abc' is not a positive number of seconds and is ignored; 120 is used",
                 "DRUV_DOWNLOAD_MAX_BYTES='1.5' is not a positive whole number of bytes and is ignored; 2147483648 is used",
                 "DRUV_SERVER_TIMEOUT='-3' is not a positive number of seconds and is ignored; 30 is used"):
        assert err.count(told) == 1, err


# -- the deadline is the request's own -------------------------------------------------


def test_a_fresh_and_a_pooled_request_end_at_the_deadline():
    """A client that is kept sends its second request on the connection of
    its first, where no connect happens; that request, dripped, ends at the
    deadline like one on a fresh connection (unbounded, each would take over
    a minute)."""
    said, _ = run_scenario(RUNNER, "fresh_and_pooled", {}, timeout=300)
    assert said["first"] == 3, said
    ports, took = said["ports"], said["took"]
    assert ports[0] == ports[1] != ports[2]  # the second request went over the first one's connection
    # 2 s deadline; the margin is for a loaded machine, not for the deadline
    assert set(took) == {"pooled", "fresh"} and max(took.values()) < 2 + 15, took


def test_the_name_lookup_is_inside_the_deadline():
    """A name server that never answers holds a request or a download only
    until its deadline; a name that resolves is looked up and connected to,
    past an address where nothing listens."""
    # without the deadline the lookups wait for the release that never comes
    said, out = run_scenario(RUNNER, "name_lookups", {}, timeout=120)
    client = said.pop("client")
    assert said == {"named": 3, "named download": True, "make_request": None, "download": None,
                    "lookups done": []}
    assert "下载失败 2: the download took longer than 1.0 s (DRUV_DOWNLOAD_TIMEOUT)" in out, out
    assert re.fullmatch(r"the request to http://stalled\.test:\d+/api/list-element/ took longer than 1\.0 s "
                        r"\(DRUV_SERVER_TIMEOUT\)", client), client


def test_requests_and_downloads_add_no_audit_hook():
    """An audit hook is the process's for good and costs every audited call
    (id(), sys._getframe(), every connect) in the host: none is added, by a
    request on any path or a download."""
    said, _ = run_scenario(RUNNER, "audit_hooks_added", {}, timeout=120)
    assert said == {"make_request": 3, "client": 3, "overlay": 3, "download": True, "hooks added": 0}


# -- a cap on replies ----------------------------------------------------------------


LARGER = "ValueError: the reply is larger than the limit of 33554432 bytes (DRUV_REPLY_MAX_BYTES)"


def request_peak(service, endpoint, data):
    """peak_of one make_request in a fresh interpreter -> (its peak, what
    was printed, what was said on standard error)."""
    return run_scenario_heard(RUNNER, "request_peak", {"endpoint": endpoint, "data": data},
                              env={"DRUV_SERVER_URL": service.url, "DRUV_SERVER_TIMEOUT": "120"}, timeout=600)


@pytest.mark.parametrize(
    "endpoint, data, said",
    [("test/gzip/", {"size": 2 << 30}, LARGER),
     ("test/large/", {"size": 600_000_000, "declared": 0}, LARGER),
     ("test/large/", {"size": 600_000_000},
      "ValueError: the reply declares 600000000 bytes, more than the limit of 33554432 (DRUV_REPLY_MAX_BYTES)")],
    ids=["gzip-2GiB", "plain-600MB", "declared-600MB"],
)
def test_a_reply_past_the_cap_is_a_failed_request_that_holds_little(cloud_service, endpoint, data, said):
    """The cap counts what the reply inflates to; 2 GiB of JSON sent as 2 MB
    of gzip is refused like 600 MB sent plain."""
    peak, out, err = request_peak(cloud_service, endpoint, data)
    assert peak["result"] == "None"
    assert out == ["请求出错，请截图联系管理员：" + said]  # why, in the one line
    assert err[-1] == said, err[-20:]
    assert peak["growth"] < 100 << 20, peak


def test_a_redirect_s_body_is_never_read(cloud_service):
    """The body of a 302 is nobody's reply: a gzip list of 512 MiB behind a
    redirect costs no more than the small reply it points to."""
    peak, out, err = request_peak(cloud_service, "test/redirect/", {"size": 1 << 29})
    assert peak["result"] == "[0]", out + err[-20:]
    assert peak["growth"] < 100 << 20, peak
