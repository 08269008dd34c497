"""The loopback stand-in of the material service: its downloads, test
routes and material archives are what the cloud tests rely on; the demos
and its command line run it without the test routes."""
import io
import os
import signal
import socket
import subprocess
import sys
import zipfile

import pytest
import requests
from psd_tools import PSDImage

from cloud_service import CloudService
from helpers import EXAMPLES
from helpers.service import wait_for
from material_archives import make_material_psd, write_encrypted_zip


@pytest.mark.parametrize(
    "path, status",
    [("files/102.png", 200), ("files/..%2Fservice.json", 404), ("files/nothing.png", 404), ("test/404", 404)],
)
def test_downloads(cloud_service, path, status):
    reply = requests.get(f"http://127.0.0.1:{cloud_service.port}/{path}", timeout=10)
    assert reply.status_code == status
    if status == 200:
        assert reply.content.startswith(b"\x89PNG")
    assert cloud_service.requests[-1]["method"] == "GET"


@pytest.mark.slow
@pytest.mark.parametrize(
    "path, timeout, error",
    [
        # the client's time-out only stands guard: a loaded machine may take seconds to answer
        ("test/truncated", 60, requests.exceptions.ChunkedEncodingError),
        ("test/slow?seconds=5", 0.5, requests.Timeout),
    ],
)
def test_broken_downloads(cloud_service, path, timeout, error):
    with pytest.raises(error):
        reply = requests.get(f"http://127.0.0.1:{cloud_service.port}/{path}", stream=True, timeout=timeout)
        for _ in reply.iter_content(chunk_size=8192):
            pass


@pytest.fixture(scope="module")
def plain_service():
    """The service as the demos and its command line start it."""
    with CloudService() as service:
        yield service


@pytest.mark.parametrize("method, path", [("GET", "/test/not-json"), ("POST", "/api/test/not-json/"),
                                          ("GET", "/test/large?size=10")])
def test_the_service_the_demos_run_has_no_test_routes(plain_service, method, path):
    reply = requests.request(method, f"http://127.0.0.1:{plain_service.port}{path}", json={}, timeout=10)
    assert reply.status_code == 404 and reply.headers["Content-Type"].startswith("application/json")


@pytest.mark.slow
def test_the_command_line_serves_the_sample_library_and_removes_it_at_the_end(tmp_path):
    with socket.socket() as s:  # a port free a moment ago
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "DRUV_SERVER_TOKEN")}
    # A runner started in the background ignores SIGINT, and so would the
    # service it starts: it is started as from a terminal, where Ctrl-C stops it.
    ignored = signal.getsignal(signal.SIGINT) == signal.SIG_IGN
    if ignored:
        signal.signal(signal.SIGINT, signal.default_int_handler)  # a handler is reset to the default at exec
    try:
        service = subprocess.Popen([sys.executable, str(EXAMPLES / "cloud_service.py"), "--port", str(port)],
                                   cwd=tmp_path, env=env, stderr=subprocess.PIPE, text=True)
    finally:
        if ignored:
            signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        url = f"http://127.0.0.1:{port}/api/list-material-category/"

        def answers():
            try:
                return requests.post(url, json={}, timeout=5).json()
            except requests.ConnectionError:
                return service.poll() is not None  # ended: stop waiting

        assert wait_for(answers, timeout=120, step=0.1)
        assert service.poll() is None
        assert requests.post(url, json={}, timeout=10).json() == [{"id": 1, "name": "人物"}, {"id": 2, "name": "场景"}]
    finally:
        service.send_signal(signal.SIGINT)
        try:
            _, err = service.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            service.kill()  # never left running
            service.communicate()
            raise
    assert service.returncode == 0, err
    said = err.splitlines()[0]
    assert said.startswith(f"cloud service at http://127.0.0.1:{port}/api/ (files under "), err
    root = said[said.index("(files under ") + len("(files under "):-1]
    assert not os.path.exists(root)


def test_an_unknown_endpoint_is_404_and_a_request_without_a_json_object_400(cloud_service):
    assert requests.post(cloud_service.url + "no-such-list/", json={}, timeout=10).status_code == 404
    assert requests.post(cloud_service.url + "list-element/", data=b"[1]", timeout=10).status_code == 400


def test_the_material_archive_opens_only_with_its_password(tmp_path):
    path = tmp_path / "m.zip"
    write_encrypted_zip(path, {"素材/猫咪.psd": make_material_psd()}, "abcd1234")
    with zipfile.ZipFile(path) as archive:
        archive.setpassword(b"abcd1234")
        psd = PSDImage.open(io.BytesIO(archive.read("素材/猫咪.psd")))
        archive.setpassword(b"wrong-pw")
        with pytest.raises(RuntimeError, match="password"):
            archive.read("素材/猫咪.psd")
    layers = [(layer.parent.name if layer.parent is not psd else "", layer.name) for layer in psd.descendants()]
    assert layers == [("", "背景"), ("", "身体"), ("身体", "躯干"), ("身体", "头"), ("", "尾巴")]


def test_the_sample_archive_unpacks_with_the_password_setting(mix, cloud_service, tmp_path):
    import os

    reply = requests.get(cloud_service.files_url + "101.zip", timeout=10)
    (tmp_path / "101.zip").write_bytes(reply.content)
    with zipfile.ZipFile(tmp_path / "101.zip") as archive:
        archive.setpassword(os.environ["DRUV_MATERIAL_PASSWORD"].encode())
        (member,) = archive.namelist()
        assert member.lower().endswith(".psd") and archive.read(member).startswith(b"8BPS")
    handler = mix.ImageHandler(str(tmp_path))
    preview = str(tmp_path / "101.png")
    assert handler.process_zip(preview, str(tmp_path / "101.zip"), "101") == preview
    folders = handler._load_folder_structure_cache("101")
    assert {k: [layer["name"] for layer in v] for k, v in folders.items()} == {"身体": ["躯干", "头"], "根目录": ["尾巴"]}
