"""Requests to the material service: make_request and the loading overlay's
network jobs, against the loopback service."""
import pytest

FAILED = "请求出错，请截图联系管理员："


def send(mix, board, path, url, data, wait_until):
    """The reply of one request sent along `path`: make_request, or a job of
    the loading overlay handed over by 更新."""
    if path == "make_request":
        return mix.make_request(url, data)
    board.窗口宽度, board.窗口高度 = 400, 300  # a small panel is enough
    overlay = mix.异步加载器(board)
    got = []
    overlay.开始加载(url, data, got.append)
    assert wait_until(lambda: overlay.请求完成, timeout=60)
    overlay.更新()
    assert len(got) == 1 and not overlay.可见
    return got[0]


PATHS = ["make_request", "overlay"]


@pytest.mark.parametrize("path", PATHS)
def test_a_request_returns_the_decoded_reply(mix, board, cloud_service, wait_until, path):
    reply = send(mix, board, path, "list-material/", {"movie_id": None, "category_id": 2, "type": 0}, wait_until)
    assert [r["id"] for r in reply] == [201, 202]
    assert reply[0]["file"] == cloud_service.files_url + "201.png"
    assert cloud_service.posted("list-material/") == [{"movie_id": None, "category_id": 2, "type": 0}]


def test_the_overlay_adds_the_slash_and_the_service_applies_the_assignment(mix, board, cloud_service, wait_until):
    reply = send(mix, board, "overlay", "assign-element-to-player", {"element_id": 13, "player_id": 1}, wait_until)
    assert reply == {"ok": True}
    players = mix.make_request("list-player/", {"movie_id": None, "category_id": 1, "type": 0})
    assert players[0]["element"] == {"id": 13, "name": "red apple"}
    categories = mix.make_request("list-player-category/", {"movie_id": None, "type": 0})
    assert categories == [{"id": 1, "name": "主角"}]


def closed_port():
    """A loopback port where nothing listens."""
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.slow
@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize(
    "endpoint, data, error",
    [("test/404/", {}, "HTTPError: 404"), ("test/not-json/", {}, "ValueError"),
     ("test/truncated/", {}, "ChunkedEncodingError: the request to http://127.0.0.1:"),
     ("test/slow/", {"seconds": 5}, "Timeout"),
     ("list-element/", {}, "ConnectionError: the request to http://127.0.0.1:{port}/api/list-element/ failed: "
                           "[Errno 111] Connection refused")],
    ids=["404", "not-json", "truncated", "time-out", "refused"],
)
def test_a_failed_request_is_reported_and_gives_none(
    mix, board, cloud_service, wait_until, capsys, monkeypatch, path, endpoint, data, error
):
    if error == "Timeout":  # the others keep the fixture's 10 s: a loaded machine may take seconds to answer
        monkeypatch.setenv("DRUV_SERVER_TIMEOUT", "0.5")
    if "{port}" in error:
        port = closed_port()
        monkeypatch.setenv("DRUV_SERVER_URL", f"http://127.0.0.1:{port}/api/")
        error = error.format(port=port)
    assert send(mix, board, path, endpoint, data, wait_until) is None
    out, err = capsys.readouterr()
    last = err.splitlines()[-1]  # the line says the error the trace ends with, without its module
    assert out.splitlines() == [FAILED + last[last.index(error.split(":")[0]):]]
    # the stack trace of the one error, not the chain of the libraries' errors
    assert err.startswith("Traceback") and error in err.splitlines()[-1]
    assert err.count("Traceback") == 1 and "During handling" not in err and "direct cause" not in err, err


class Raising:
    def __init__(self, error):
        self.error = error

    def __call__(self):
        return self

    def cast_movie(self, postfix, data):
        raise self.error


def test_make_request_passes_non_ordinary_exceptions_through(mix, monkeypatch, capsys):
    monkeypatch.setattr(mix, "union_cast_handler", Raising(KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt):
        mix.make_request("list-element/", {})
    assert capsys.readouterr().out == ""


def test_make_request_takes_keywords_and_reports_a_failing_client(mix, monkeypatch, capsys):
    monkeypatch.setattr(mix, "union_cast_handler", Raising(ValueError("坏了")))
    assert mix.make_request(data={}, url="list-element/") is None
    out, err = capsys.readouterr()
    assert out == FAILED + "ValueError: 坏了\n" and "ValueError: 坏了" in err


def test_the_token_travels_as_a_header_and_is_never_printed(mix, board, cloud_service, wait_until, capsys,
                                                             monkeypatch):
    cloud_service.token = "s3cret-token"
    monkeypatch.setenv("DRUV_SERVER_TOKEN", "s3cret-token")
    assert send(mix, board, "overlay", "list-element/", {"movie_id": 7}, wait_until)
    assert cloud_service.requests[-1]["token"] is True
    monkeypatch.setenv("DRUV_SERVER_TOKEN", "wrong-token")
    assert send(mix, board, "overlay", "list-element/", {"movie_id": 7}, wait_until) is None
    out, err = capsys.readouterr()
    assert "401" in err and "token" not in (out + err).lower()
