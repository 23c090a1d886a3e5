"""The panel's JSON API over HTTP against the virtual unit: every route, each
error status, the access checks and the body limit."""

import http.client
import os
import re
import selectors
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import (AT_ONCE, SERVE_COMMAND, TIMEOUT, WINDOWS, EventReader, Panel, native_path,
                      tool_command, wait_until)
from solvic_test_helpers import no_room_beyond

CEC_ID = 0x38
PAGE_DIR = Path(__file__).resolve().parents[2] / "tools" / "serve" / "page"
# A module's imports of the page's own scripts: `import ... from "./name.js"`.
IMPORT = re.compile(r'^import\s+(?:[^"]*?\sfrom\s+)?"\./([\w-]+\.js)";', re.M)


def edid_with_name(base_hex, name):
    """The 256-byte EDID `base_hex` with its monitor name replaced and the base
    block's checksum made right again."""
    edid = bytearray(bytes.fromhex(base_hex))
    for offset in (54, 72, 90, 108):
        if edid[offset:offset + 4] == b"\x00\x00\x00\xfc":
            edid[offset + 5:offset + 18] = (name.encode() + b"\n").ljust(13, b" ")[:13]
            break
    else:
        raise AssertionError("no monitor name descriptor")
    edid[127] = (-sum(edid[:127])) % 256
    return bytes(edid)


# ---- Start and access --------------------------------------------------------

def test_the_token_outlives_a_restart_until_a_new_one_is_asked_for(tool, tmp_path, panel):
    assert panel.stop() == 0
    again = Panel(tool, tmp_path)
    assert again.token == panel.token, "an open page keeps working after a restart"
    assert again.stop() == 0
    renewed = Panel(tool, tmp_path, serve_arguments=("--new-token",))
    try:
        assert renewed.token != panel.token
        assert renewed.get("/api/version", token=panel.token)[0] == 401
        assert panel.token_file.read_text() == renewed.token + "\n"
        if not WINDOWS:
            assert panel.token_file.stat().st_mode & 0o777 == 0o600
    finally:
        assert renewed.stop() == 0
        panel.process = renewed.process  # the fixture stops it again: a no-op


@pytest.mark.skipif(WINDOWS, reason="modes and symbolic links of POSIX systems")
@pytest.mark.parametrize("make, words", [
    (lambda f: f.symlink_to(f.parent / "elsewhere"), "symbolic link"),
    (lambda f: f.mkdir(), "no regular file"),
    (lambda f: (f.write_text("0" * 64), f.chmod(0o644)), "others may read"),
    (lambda f: (f.write_text("0" * 64 + "\n" * 9), f.chmod(0o600)), "holds no token"),
    (lambda f: (f.write_text("not a token"), f.chmod(0o600)), "holds no token"),
    (None, "path is empty"),
])
def test_a_token_file_that_is_not_safe_to_use_is_refused(tool, tmp_path, make, words):
    token_file = tmp_path / "panel-token"
    if make:
        make(token_file)
    command = tool_command(tool, "--virtual", "--state", str(tmp_path / "unit.state"), "serve", "--port", "0",
                           "--token-file", str(token_file) if make else "")
    ended = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT)
    assert ended.returncode != 0 and ended.stdout == ""
    assert words in ended.stderr and (not make or str(token_file) in ended.stderr), ended.stderr
    assert not (tmp_path / "elsewhere").exists(), "the link was not followed"


@pytest.mark.parametrize("headers, token, status", [
    ({}, False, 401),
    ({}, "0" * 64, 401),
    ({"Authorization": "Basic Zm9vOmJhcg=="}, False, 401),
    ({"Host": "evil.example:80"}, True, 403),
    ({"Host": "rebound.example.com:{port}"}, True, 403),
    ({"Origin": "http://evil.example"}, True, 403),
    ({"Host": "localhost:{port}"}, True, 200),
    ({"Origin": "{origin}"}, True, 200),
])
def test_access_needs_the_token_and_this_servers_host(panel, headers, token, status):
    sent = {k: v.format(port=panel.port, origin=panel.origin) for k, v in headers.items()}
    got, response_headers, body = panel.get("/api/version", token=token, headers=sent)
    assert got == status, body
    assert not any(h.lower().startswith("access-control-") for h in response_headers)
    if status != 200:
        assert body["error"]


def test_settings_and_version_answer_at_once_beside_a_summary_read(panel):
    """The page's quick calls never queue behind the unit's slow reads (a
    sink's EDID takes a third of a second): timed on the real clock, which is
    what the page waits on. The EDIDs are kept until an event changes them.
    (150 ms, or as much more as SOLVIC_TEST_AT_ONCE allows a slowed server:
    the summary's reads take 640 ms whatever the build.)"""
    limit = 0.15 * AT_ONCE
    _, _, tx0 = panel.get("/api/edid/tx/0")
    # An EDID written: the kept ones are forgotten, and the summary reads the unit.
    assert panel.post("/api/edid/custom/0", {"bytes": tx0["bytes"]})[0] == 200
    summary = {}

    def read_summary():
        begun = time.monotonic()
        summary["status"] = panel.get("/api/summary")[0]
        summary["seconds"] = time.monotonic() - begun

    reader = threading.Thread(target=read_summary)
    reader.start()
    time.sleep(0.05)  # the summary's reads under way
    for path in ("/api/settings", "/api/version"):
        # The better of two, so that a busy machine's pause is not taken for
        # a wait behind the summary (which would hold up both).
        seconds = []
        for _ in range(2):
            begun = time.monotonic()
            assert panel.get(path)[0] == 200
            seconds.append(time.monotonic() - begun)
        assert min(seconds) < limit, path + " waited for the summary: %s s" % seconds
    reader.join()
    assert summary["status"] == 200 and summary["seconds"] > 0.3, "the summary read the sinks' EDIDs"
    begun = time.monotonic()
    assert panel.get("/api/summary")[0] == 200
    assert time.monotonic() - begun < limit, "the sinks' EDIDs are kept"


def test_version_and_the_page(panel):
    status, _, body = panel.get("/api/version")
    assert status == 200
    assert body["firmware"] == "1.00 virtual"
    assert body["connected"] is True and body["virtual"] is True

    status, headers, page = panel.get("/", token=False)
    assert status == 200 and headers["Content-Type"].startswith("text/html")
    assert "connect-src 'self'" in headers["Content-Security-Policy"]
    assert "http://" not in page and "https://" not in page, "the page must load nothing from elsewhere"
    policy = headers["Content-Security-Policy"]
    assert "'unsafe-inline'" not in policy and "script-src 'self'" in policy
    assert "<script>" not in page and "<style>" not in page, "no inline script or style"

    # Every other file of page/ comes from this server at its own name, as it
    # stands there, with the same policy: the scripts and the style.
    assert '<script type="module" src="/panel.js"></script>' in page
    served = {}
    for source in sorted(PAGE_DIR.iterdir()):
        if source.name == "panel.html":
            continue
        path = "/" + source.name
        status, headers, text = panel.get(path, token=False)
        kind = {".js": "text/javascript", ".css": "text/css"}[source.suffix]
        assert status == 200 and headers["Content-Type"].startswith(kind), path
        assert headers["Content-Security-Policy"] == policy and headers["X-Content-Type-Options"] == "nosniff"
        assert headers["Cache-Control"] == "no-store", path
        assert text == source.read_text(encoding="utf-8"), path
        assert "http://" not in text and "https://" not in text, path
        served[source.name] = text
    # The scripts import only each other (no module the server lacks), and
    # each is imported, the first by the page.
    imported = {"panel.js"}
    for name, text in served.items():
        imported |= set(IMPORT.findall(text))
    scripts = {name for name in served if name.endswith(".js")}
    assert imported == scripts
    # A path that only looks like a file's is none.
    assert panel.get("/panelXjs", token=False)[0] == 404


def test_a_preflight_gets_no_cors_permission(panel):
    status, headers, _ = panel.request("OPTIONS", "/api/settings/cec", token=False,
                                       headers={"Origin": "http://evil.example",
                                                "Access-Control-Request-Method": "POST"})
    assert status >= 400
    assert not any(h.lower().startswith("access-control-") for h in headers)


def raw_exchange(panel, request):
    """Sends `request` on a connection of its own; the answer's status and
    whether the server closed the connection after it."""
    with socket.create_connection(("127.0.0.1", panel.port), timeout=TIMEOUT) as connection:
        connection.sendall(request)
        received = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return int(received.split(b" ", 2)[1]), True
            received += chunk
            head, _, rest = received.partition(b"\r\n\r\n")
            length = [int(line.split(b":")[1]) for line in head.split(b"\r\n")
                      if line.lower().startswith(b"content-length:")]
            if length and len(rest) >= length[0]:
                connection.settimeout(1)
                try:
                    closed = connection.recv(1) == b""
                except socket.timeout:
                    closed = False
                return int(received.split(b" ", 2)[1]), closed


def head(panel, first_line, *lines, token=True):
    sent = [first_line, "Host: 127.0.0.1:%d" % panel.port]
    if token:
        sent.append("Authorization: Bearer " + panel.token)
    return ("\r\n".join(sent + list(lines)) + "\r\n\r\n").encode()


@pytest.mark.parametrize("lines, body, status", [
    ((), b"", 200),
    (("Host: 127.0.0.1:{port}",), b"", 400),
    (("Content-Type: application/json", "Content-Length: 15", "Content-Length: 15"), b'{"value": "on"}', 400),
    (("Content-Type: application/json", "Content-Length: 15", "Transfer-Encoding: chunked"),
     b'f\r\n{"value": "on"}\r\n0\r\n\r\n', 400),
    (("Content-Type: application/json", "Content-Length: +15"), b'{"value": "on"}', 400),
    (("Content-Type: application/json", "Content-Length: 15", "Transfer-Encoding : chunked"),
     b'f\r\n{"value": "on"}\r\n0\r\n\r\n', 400),
    (("X-Note: one\x01two",), b"", 400),
    (("X-Note: one\x7ftwo",), b"", 400),
], ids=["one-host", "two-hosts", "two-lengths", "length-and-chunked", "signed-length",
        "space-before-colon", "control-byte", "delete-byte"])
def test_headers_that_say_two_things_are_refused(panel, lines, body, status):
    method = "GET /api/version HTTP/1.1" if not body else "POST /api/settings/cec HTTP/1.1"
    request = head(panel, method, *[line.format(port=panel.port) for line in lines]) + body
    got, closed = raw_exchange(panel, request)
    assert got == status
    if status == 400:
        assert closed, "the connection must end: its body could be read as another request"
        assert panel.unit_parameter(CEC_ID) in (None, 1), "nothing reached the unit"


@pytest.mark.parametrize("lines", [
    ("Content-Type: text/plain", "Content-Length: 15"),
    ("Content-Type: multipart/form-data", "Content-Length: 15"),
    ("Content-Type: application/x-www-form-urlencoded", "Content-Length: 100000"),
    ("Content-Type: application/json", "Content-Length: 1000000"),
    ("Content-Type: application/json", "Content-Length: 15", "Expect: 100-continue"),
    ("Content-Type: application/json", "Transfer-Encoding: chunked"),
], ids=["text", "multipart", "form-over-its-limit", "json-over-the-limit", "expect-continue", "chunked"])
def test_without_the_token_every_post_is_401_before_its_body_is_read(panel, lines):
    status, closed = raw_exchange(panel, head(panel, "POST /api/settings/cec HTTP/1.1", *lines, token=False))
    assert status == 401
    assert closed, "the unread body must not be taken for the next request"


def hidden_change(panel):
    """A request with the token that turns CEC off, sent after another on the
    same connection: the server must never get as far as reading it."""
    body = b'{"value": "off"}'
    return head(panel, "POST /api/settings/cec HTTP/1.1", "Content-Type: application/json",
                "Content-Length: %d" % len(body)) + body


@pytest.mark.parametrize("first", [
    "GET /api/version HTTP/9.9\r\nHost: {host}\r\n\r\n",
    "GET /api/version HTTP/1.1 extra\r\nHost: {host}\r\n\r\n",
    "garbage\r\n\r\n",
    "GET /api/version HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}\r\ngarbage\r\n\r\n",
    "GET /api/version HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}\r\nContent-Length: 3\r\n\r\n",
    "HEAD /api/version HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}\r\nContent-Length: 3\r\n\r\n",
    "DELETE /api/version HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}\r\nContent-Length: 3\r\n\r\n",
    "GET /api/version HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}\r\n"
    "Transfer-Encoding: chunked\r\n\r\n",
    "GET /{long} HTTP/1.1\r\nHost: {host}\r\n\r\n",
], ids=["http-9.9", "extra-word", "garbage-request-line", "garbage-header-line", "get-with-length",
        "head-with-length", "delete-with-length", "get-chunked", "target-too-long"])
def test_a_request_refused_before_its_body_ends_its_connection(panel, first):
    """Whatever follows a request the server stopped reading (a bad request
    line, a line that is no header, a body that only POST may carry) is not
    read as the next request, even when it is a well-formed change."""
    request = first.format(host="127.0.0.1:%d" % panel.port, token=panel.token, long="a" * 9000)
    status, closed = raw_exchange(panel, request.encode() + hidden_change(panel))
    assert status in (400, 414)
    assert closed, "the rest of the connection must not be read as another request"
    assert panel.unit_parameter(CEC_ID) in (None, 1), "the hidden change reached the unit"


def test_a_get_body_is_refused_with_a_reason(panel):
    status, headers, reply = panel.request("GET", "/api/version", raw=b"{}")
    assert (status, reply["failure"]) == (400, "bad_request"), reply
    assert reply["error"] == "only POST requests may carry a body"
    assert headers.get("Connection") == "close"


@pytest.mark.parametrize("value, status, first", [
    (5, 200, 5),
    ("5", 200, 5),
    ("0x1F", 200, 31),
    (0, 200, 0),
    ("255", 200, 255),
    (256, 400, None),
    ("256", 400, None),
    (-1, 400, None),
    ("-1", 400, None),
    ("abc", 400, None),
    ("", 400, None),
    ("0x", 400, None),
    (" 5", 400, None),
    ("+5", 400, None),
    ("5.0", 400, None),
    (5.0, 400, None),
    (5.5, 400, None),
    ("1e2", 400, None),
    ("nan", 400, None),
    ("NaN", 400, None),
    ("inf", 400, None),
    ("-Infinity", 400, None),
    ("99999999999999999999", 400, None),
    (18446744073709551615, 400, None),
    (True, 400, None),
    (None, 400, None),
    ([5], 400, None),
], ids=["number", "text", "hex-text", "zero", "top-as-text", "over", "over-as-text", "negative",
        "negative-as-text", "word", "empty", "bare-0x", "leading-space", "plus-sign", "decimal-text",
        "float-whole", "float", "exponent", "nan", "nan-capitals", "inf", "minus-infinity",
        "past-64-bits", "2-to-the-64-minus-1", "boolean", "null", "list"])
def test_a_number_may_come_as_json_or_as_text(panel, value, status, first):
    got, _, reply = panel.post("/api/edid/custom-table", {"first": value, "second": 1})
    assert got == status, reply
    if status == 200:
        assert (reply["first"], reply["second"]) == (first, 1)
    else:
        assert reply == {"error": '"first" must be a whole number from 0 to 255', "failure": "bad_input"}


def test_api_answers_are_not_sniffed(panel):
    for status, headers, _ in (panel.get("/api/version"), panel.get("/api/version", token=False),
                               panel.get("/api/nothing")):
        assert headers.get("X-Content-Type-Options") == "nosniff", status


def test_slow_clients_do_not_delay_a_request_with_the_token(panel):
    """200 local connections that send their headers a byte at a time: the
    server closes what it cannot hold, and a real request still gets its
    answer at once (the wall clock is the point here)."""
    slow = [socket.create_connection(("127.0.0.1", panel.port), timeout=TIMEOUT) for _ in range(200)]
    stop, begun = threading.Event(), threading.Event()

    def trickle():
        for connection in slow:
            try:
                connection.sendall(b"GET /api/version HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % panel.port)
            except OSError:
                pass
        begun.set()
        while not stop.wait(0.2):
            for connection in slow:
                try:
                    connection.send(b"X")  # a header that never ends
                except OSError:
                    pass

    trickler = threading.Thread(target=trickle, daemon=True)
    trickler.start()
    try:
        assert begun.wait(TIMEOUT)
        for _ in range(5):
            started = time.monotonic()
            status, _, body = panel.get("/api/version")
            assert status == 200, body
            assert time.monotonic() - started < AT_ONCE
    finally:
        stop.set()
        trickler.join()
        for connection in slow:
            connection.close()


def test_clients_without_the_token_never_crowd_out_one_with_it(panel):
    """64 local keep-alive clients asking without the token, as fast as they
    can, while changes of a setting follow one another: each is answered 401
    and closed, and every request with the token is answered at once (the
    wall clock is the point here)."""
    stop = threading.Event()
    kept_open = []

    def hammer():
        while not stop.is_set():
            connection = http.client.HTTPConnection("127.0.0.1", panel.port, timeout=TIMEOUT)
            try:
                while not stop.is_set():
                    connection.request("GET", "/api/version")
                    response = connection.getresponse()
                    response.read()
                    if response.getheader("Connection", "").lower() != "close":
                        kept_open.append(response.status)
                    if response.will_close:
                        break
            except (OSError, http.client.HTTPException):
                pass
            finally:
                connection.close()

    def change():
        while not stop.is_set():
            for value in ("on", "off"):
                panel.post("/api/settings/cec", {"value": value})

    writer = threading.Thread(target=change, daemon=True)
    hammers = [threading.Thread(target=hammer, daemon=True) for _ in range(64)]
    for thread in hammers + [writer]:
        thread.start()
    slowest = 0.0
    try:
        for _ in range(100):
            started = time.monotonic()
            status, _, body = panel.get("/api/version")
            slowest = max(slowest, time.monotonic() - started)
            assert status == 200, body
    finally:
        stop.set()
        for thread in hammers + [writer]:
            thread.join(TIMEOUT)
    assert slowest < AT_ONCE, slowest
    assert kept_open == [], "a 401 kept its connection open"


@pytest.mark.parametrize("count, addresses", [(300, 1), (1000, 250)], ids=["300-from-one", "1000-from-250"])
def test_connections_that_send_nothing_never_crowd_out_requests_with_the_token(panel, count, addresses):
    """Local connections that connect and send nothing (from one address, or
    spread over many of 127/8), opened again as the server closes them,
    while four clients send requests with the token at once: the silent
    ones make room, and every request is answered."""
    stop, begun = threading.Event(), threading.Event()

    def stay_silent():
        watch = selectors.DefaultSelector()
        opened = 0
        while not stop.is_set():
            while len(watch.get_map()) < count:
                source = "127.0.%d.%d" % divmod(1 + opened % addresses, 256) if addresses > 1 else "127.0.0.1"
                opened += 1
                try:
                    connection = socket.create_connection(("127.0.0.1", panel.port), timeout=TIMEOUT,
                                                          source_address=(source, 0))
                except OSError:
                    break
                watch.register(connection, selectors.EVENT_READ)
            begun.set()
            for key, _ in watch.select(0.05):  # closed by the server: open another
                watch.unregister(key.fileobj)
                key.fileobj.close()
        for key in list(watch.get_map().values()):
            key.fileobj.close()
        watch.close()

    failures = []

    def ask():
        for _ in range(25):
            try:
                status, _, body = panel.get("/api/version")
                if status != 200:
                    failures.append((status, body))
            except (OSError, http.client.HTTPException) as error:
                failures.append(repr(error))

    silence = threading.Thread(target=stay_silent, daemon=True)
    silence.start()
    try:
        assert begun.wait(TIMEOUT)
        askers = [threading.Thread(target=ask) for _ in range(4)]
        for thread in askers:
            thread.start()
        for thread in askers:
            thread.join()
    finally:
        stop.set()
        silence.join(TIMEOUT)
    assert failures == [], "%d of 100 requests with the token were not answered" % len(failures)


# ---- Readers -----------------------------------------------------------------

@pytest.mark.parametrize("block, size", [("general", 62), ("rx0", 62), ("rx1", 62), ("rx0-audio", 31),
                                         ("rx1-audio", 31), ("tx0", 62), ("tx1", 62), ("tx0-sink", 62),
                                         ("tx1-sink", 62)])
def test_every_status_block(panel, block, size):
    status, _, body = panel.get("/api/status/" + block)
    assert status == 200
    assert body["block"] == block and body["size"] == size and len(body["bytes"]) == 2 * size


def test_info_frames_are_decoded(panel):
    for kind in ("spd", "avi", "audio", "hdr", "hvs", "vsi"):
        status, _, body = panel.get("/api/infoframes/" + kind)
        assert status == 200, body
        assert body["frame"] == kind and body["checksum_valid"] is True
    _, _, hdr = panel.get("/api/infoframes/hdr")
    assert hdr["kind"] == "hdr" and hdr["fields"]["eotf"]["code"] == 2
    assert hdr["fields"]["max_cll"] == 1000 and hdr["fields"]["max_fall"] == 400


def test_every_edid_summary(panel):
    names = {}
    for side in ("tx", "rx"):
        for index in ("0", "1"):
            status, _, body = panel.get("/api/edid/%s/%s" % (side, index))
            assert status == 200, body
            assert body["manufacturer"] == "XVU" and body["checksum_valid"] is True
            assert len(body["bytes"]) == 512
            names[side + index] = body["monitor_name"]
    assert names == {"tx0": "Virtual 4K TV", "tx1": "Virtual AVR", "rx0": "Solvic Rx0", "rx1": "Solvic Rx1"}


def test_the_summary_of_the_signal_and_the_sinks(panel):
    status, _, body = panel.get("/api/summary")
    assert status == 200
    # The same readings as the decoded frames, and the EDIDs' names.
    _, _, avi = panel.get("/api/infoframes/avi")
    assert body["vic"] == avi["fields"]["vic"]["code"] == 97
    assert (body["resolution"], body["frame_rate"], body["video_format"]) == \
        ("3840x2160p", "60 Hz", "VIC 97 (3840x2160p 60 Hz)")
    assert (body["colour_format"], body["hdr"], body["audio_channels"]) == ("RGB", "HDR10", "2")
    assert [(s["port"], s["monitor_name"]) for s in body["sinks"]] == \
        [("tx0", panel.get("/api/edid/tx/0")[2]["monitor_name"]), ("tx1", "Virtual AVR")]

    # Without the unit it fails as a whole, as any reading does.
    assert panel.post("/api/virtual/plug", {"plugged": False})[0] == 200
    status, _, body = panel.get("/api/summary")
    assert status == 503 and body["failure"] in ("no_unit", "write", "open"), body


@pytest.mark.parametrize("path", ["/api/status/rx2", "/api/infoframes/gif", "/api/edid/mx/0",
                                  "/api/edid/rx/2"])
def test_unknown_names_are_bad_input(panel, path):
    status, _, body = panel.get(path)
    assert status == 400 and body["failure"] == "bad_input" and body["error"]


# ---- Changes -----------------------------------------------------------------

def test_a_setting_reaches_the_unit(panel):
    for word, value in (("off", 0), ("on", 1)):
        status, _, body = panel.post("/api/settings/cec", {"value": word})
        assert status == 200, body
        assert body == {"ok": True, "setting": "cec", "value": value, "word": word}
        assert wait_until(lambda: panel.unit_parameter(CEC_ID) == value, what="cec in the state file")
    status, _, body = panel.post("/api/settings/input-port", {"value": 1})
    assert status == 200 and panel.unit_parameter(0x19) == 1
    _, _, table = panel.get("/api/settings")
    rows = {row["name"]: row for row in table["settings"]}
    assert rows["cec"]["unit_value"] == 1 and rows["cec"]["last_set"] == 1
    assert rows["cec"]["switch"] is True and "factory-reset" not in rows


def test_a_preset_reads_back_as_its_index(tool, tmp_path):
    """The unit keeps a preset's byte (index 2 of 4K60 is 6); the panel's
    control takes the index, so the index is what it reads back, and a byte
    that is no index reads back as unknown (null)."""
    state = tmp_path / "unit.state"
    state.write_text("solvic-virtual-state 1\nparameter 2e 09\n")  # 9: no 4K30 preset
    panel = Panel(tool, tmp_path)
    try:
        status, _, body = panel.post("/api/settings/autopreset-4k60", {"value": 2})
        assert status == 200 and body["value"] == 2, body
        assert wait_until(lambda: panel.unit_parameter(0x2F) == 6, what="the 4K60 preset's byte")
        _, _, table = panel.get("/api/settings")
        rows = {row["name"]: row for row in table["settings"]}
        assert rows["autopreset-4k60"]["unit_value"] == 2 and rows["autopreset-4k60"]["unit_byte"] == 6
        assert rows["autopreset-4k30"]["unit_value"] is None and rows["autopreset-4k30"]["unit_byte"] == 9
        assert rows["cec"]["unit_value"] in (0, 1) and "unit_byte" not in rows["cec"]
    finally:
        assert panel.stop() == 0


@pytest.mark.skipif(WINDOWS, reason="a file size limit is set on POSIX systems")
def test_a_change_the_state_file_cannot_keep_is_an_error_and_logged(tool, tmp_path):
    """The unit takes the change, but a full disk keeps it from the state
    file (files may not grow past 2 KB; a state is larger): the answer says
    so, every time, and the log says so as it happens."""
    panel = Panel(tool, tmp_path, preexec_fn=no_room_beyond(2048))
    try:
        for value in (1, 0):
            status, _, body = panel.post("/api/settings/oled-rotate", {"value": value})
            assert (status, body["failure"]) == (500, "state_file"), body
            assert str(panel.state_file) in body["error"] and "File too large" in body["error"]
        assert wait_until(lambda: panel.stderr_path.read_text().count("File too large") == 2,
                          what="each failed write in the log")
        status, _, body = panel.post("/api/settings/cec", {"value": "on"})
        assert status == 500 and not panel.state_file.exists()
    finally:
        panel.stop()


@pytest.mark.parametrize("path, body, status, failure", [
    ("/api/settings/nonsense", {"value": 1}, 400, "bad_input"),
    ("/api/settings/cec", {"value": "maybe"}, 400, "bad_input"),
    ("/api/settings/cec", {"value": 7}, 400, "bad_input"),
    ("/api/settings/cec", {"level": 1}, 400, "bad_input"),
    ("/api/settings/hdcp-level", {"value": 1}, 400, "argument"),  # the library refuses this value
    ("/api/edid/custom/0", {"bytes": "00" * 100}, 400, "bad_input"),
    ("/api/edid/custom/0", {"bytes": "00" * 256}, 400, "bad_input"),  # not an EDID
    ("/api/edid/custom/0", {"bytes": "zz"}, 400, "bad_input"),
    ("/api/infoframes/spd", {"bytes": "83010000"}, 400, "bad_input"),
    ("/api/infoframes/hdr", {"bytes": "87011a00"}, 400, "bad_input"),  # says 26 payload bytes, has 0
    ("/api/infoframes/avi", {"bytes": "82020e00" + "00" * 14}, 400, "bad_input"),  # 14 > 13
    ("/api/cec", {"bytes": "40"}, 400, "bad_input"),
    ("/api/cec", {"bytes": "40" * 17}, 400, "bad_input"),
    ("/api/osd/text", {"text": ""}, 400, "bad_input"),
    ("/api/osd/text", {"text": "x" * 36}, 400, "bad_input"),
    ("/api/osd/text", {"text": "tab\there"}, 400, "bad_input"),
    ("/api/edid/custom-table", {"first": 256, "second": 0}, 400, "bad_input"),
    ("/api/edid/dolby-vision", {"values": [True, False]}, 400, "bad_input"),
    ("/api/scaler/2", {"values": [0] * 14}, 400, "bad_input"),
    ("/api/scaler/0", {"values": [0] * 13}, 400, "bad_input"),
    ("/api/scaler/0", {"values": [0, 9] + [0] * 12}, 400, "bad_input"),  # CS above 8
    ("/api/scaler/1", {"values": [0, 2] + [0] * 12}, 400, "bad_input"),  # resolution above 1
    ("/api/osd/params", {"values": [256] + [0] * 14}, 400, "bad_input"),
    ("/api/factory-reset", {}, 400, "bad_input"),
    ("/api/factory-reset", {"confirm": "yes"}, 400, "bad_input"),
])
def test_bad_changes_are_refused_with_a_reason(panel, path, body, status, failure):
    before = panel.state_file.read_text() if panel.state_file.exists() else ""
    got, _, reply = panel.post(path, body)
    assert (got, reply["failure"]) == (status, failure), reply
    assert reply["error"]
    if status == 400 and failure == "bad_input":
        after = panel.state_file.read_text() if panel.state_file.exists() else ""
        assert after == before, "a refused request changed the unit"


@pytest.mark.parametrize("raw, headers, status", [
    (b'{"value": "on"}', {"Content-Type": "text/plain"}, 415),
    (b'{"value": "on"}', {}, 415),
    (b'{"value": ', {"Content-Type": "application/json"}, 400),
    (b'["on"]', {"Content-Type": "application/json"}, 400),
    (b'{"value": "' + b"a" * 20000 + b'"}', {"Content-Type": "application/json"}, 400),
    (b'{"value": "on"' + b" " * (1 << 20) + b'}', {"Content-Type": "application/json"}, 400),  # valid, too big
], ids=["text-plain", "no-content-type", "cut-short", "array", "value-too-long", "valid-but-1-MiB"])
def test_bodies_must_be_small_json_objects(panel, raw, headers, status):
    got, _, reply = panel.request("POST", "/api/settings/cec", raw=raw, headers=headers)
    assert got == status, reply
    assert reply["error"]
    assert panel.unit_parameter(CEC_ID) in (None, 1), "nothing reached the unit"


def test_changes_only_by_post(panel):
    status, _, _ = panel.get("/api/settings/cec")
    assert status == 404
    status, _, _ = panel.get("/api/factory-reset")
    assert status == 404


def test_an_edid_target_past_the_last_is_refused(panel):
    _, _, rx0 = panel.get("/api/edid/rx/0")
    status, _, body = panel.post("/api/edid/custom/4", {"bytes": rx0["bytes"]})
    assert (status, body["failure"]) == (400, "bad_input"), body
    assert "target" in body["error"]


def test_an_edid_written_reads_back(panel):
    _, _, rx0 = panel.get("/api/edid/rx/0")
    edid = edid_with_name(rx0["bytes"], "Panel Test")
    status, _, body = panel.post("/api/edid/custom/2", {"bytes": edid.hex()})
    assert status == 200, body
    _, _, back = panel.get("/api/edid/rx/0")
    assert bytes.fromhex(back["bytes"]) == edid and back["monitor_name"] == "Panel Test"


def test_info_frames_cec_osd_hotplug_and_factory_reset(panel):
    events = EventReader(panel)
    events.wait_for(lambda n, d: n == "connection", "the first event")
    packet = "870104" + "00" + "01020304"  # checksum left wrong: the server fixes it on request
    status, _, body = panel.post("/api/infoframes/hdr", {"bytes": packet, "fix_checksum": True})
    assert status == 200 and body["sent"]["checksum_valid"] is True
    _, _, hdr = panel.get("/api/infoframes/hdr")
    assert hdr["bytes"][:8] == "8701046a" and hdr["bytes"][8:16] == "01020304"

    assert panel.post("/api/cec", {"bytes": "40 04"})[0] == 200
    assert panel.post("/api/osd/text", {"text": "Hello", "first": 1, "second": 2, "state": "on"})[0] == 200
    assert panel.post("/api/hotplug", {})[0] == 200
    assert panel.post("/api/edid/custom-table", {"first": 2, "second": 3})[0] == 200
    assert panel.unit_parameter(0x21) == 2 and panel.unit_parameter(0x20) == 3
    assert panel.post("/api/edid/dolby-vision", {"values": [True, "off", 1]})[0] == 200
    assert panel.post("/api/scaler/0", {"values": [5, 8, 4, 7, 0, 0, 2, 1, 1, 1, 3, 0, 2, 2]})[0] == 200
    assert panel.post("/api/scaler/1", {"values": [1, 1, 0, 0] * 2 + [0] * 6})[0] == 200
    assert panel.post("/api/osd/params", {"values": list(range(15))})[0] == 200

    assert panel.post("/api/settings/cec", {"value": "off"})[0] == 200
    status, _, body = panel.post("/api/factory-reset", {"confirm": True})
    assert status == 200, body
    assert wait_until(lambda: panel.unit_parameter(CEC_ID) == 1, what="cec back to its power-on value")

    # Every change the panel made is an event for the pages, saying who made it.
    changes = ["infoframe", "cec", "osd", "hotplug", "edid-table", "dolby-vision", "scaler", "scaler",
               "osd-params", "setting", "reset"]
    events.wait_for(lambda n, d: n == "reset", "the reset's event")
    events.close()
    made = [(n, d) for n, d in events.events if n in changes]
    assert [n for n, _ in made] == changes
    assert all(d["by"] == "panel" for _, d in made)
    assert made[0][1]["frame"] == "hdr" and made[1][1]["bytes"] == "40 04"


# ---- The connection: lost, reported, back ------------------------------------

def test_an_unplug_is_reported_and_the_unit_taken_back(panel):
    events = EventReader(panel)
    try:
        assert events.status == 200 and events.headers["Content-Type"].startswith("text/event-stream")
        events.wait_for(lambda n, d: n == "connection" and d["connected"], "the first connection event")

        assert panel.post("/api/virtual/plug", {"plugged": False})[0] == 200
        status, _, body = panel.get("/api/version")
        assert status == 503 and body["failure"] in ("no_unit", "write", "open"), body
        assert "USB cable" in body["error"] and "()" not in body["error"] + body["detail"], body
        lost = events.wait_for(lambda n, d: n == "connection" and not d["connected"], "the unplug event")
        assert "USB cable" in lost["reason"] and lost["detail"]
        assert "()" not in lost["reason"] + lost["detail"], "the user is not told to call library functions"

        assert panel.post("/api/virtual/plug", {"plugged": True})[0] == 200
        events.wait_for(lambda n, d: n == "connection" and d["connected"] and
                        any(n2 == "connection" and not d2["connected"] for n2, d2 in events.events),
                        "the reconnection event")
        assert wait_until(lambda: panel.get("/api/version")[0] == 200, what="version after the replug")
    finally:
        events.close()


def test_an_unplug_is_noticed_with_no_page_open(panel):
    """Nothing asks the unit (no page, no call), yet the connection's state
    follows it within the worker's check interval."""
    assert panel.get("/api/connection")[2]["connected"] is True
    assert panel.post("/api/virtual/plug", {"plugged": False})[0] == 200  # calls nothing
    assert wait_until(lambda: panel.get("/api/connection")[2]["connected"] is False,
                      what="the connection reported lost")
    assert panel.post("/api/virtual/plug", {"plugged": True})[0] == 200
    assert wait_until(lambda: panel.get("/api/connection")[2]["connected"] is True,
                      what="the connection reported back")


def test_the_event_stream_carries_the_trace_and_status(panel):
    """The trace goes only to a stream that asked for it (a page showing the
    wire view): the others would carry kilobytes a second that they drop."""
    events, plain = EventReader(panel, trace=True), EventReader(panel)
    try:
        events.wait_for(lambda n, d: n == "connection", "the first event")
        plain.wait_for(lambda n, d: n == "connection", "the first event")
        assert panel.post("/api/settings/cec", {"value": "off"})[0] == 200
        events.wait_for(lambda n, d: n == "trace" and d["direction"] == "sent" and d["bytes"] == "10 04 e0 38 00",
                        "the frame of set cec off")
        events.wait_for(lambda n, d: n == "status" and d["block"] == "general", "a live status block")
        plain.wait_for(lambda n, d: n == "setting" and d["setting"] == "cec", "the change of cec")
        assert not [n for n, _ in plain.events if n == "trace"]
    finally:
        events.close()
        plain.close()


def test_event_streams_are_limited_to_four(panel):
    streams = [EventReader(panel) for _ in range(4)]
    try:
        assert [s.status for s in streams] == [200] * 4
        extra = EventReader(panel)
        extra.close()
        assert extra.status == 503
    finally:
        for stream in streams:
            stream.close()


def test_sigterm_ends_the_server_while_a_page_listens(tool, tmp_path):
    panel = Panel(tool, tmp_path)
    events = EventReader(panel)
    try:
        events.wait_for(lambda n, d: n == "connection", "the first event")
        assert panel.stop() == 0
        # Its own stop, which closes the connection, and not the system's
        # default end of the process (which on Windows also exits with 0).
        assert "stopping the panel" in panel.stderr_path.read_text()
    finally:
        events.close()


def test_without_a_bridge_library_calls_answer_503(tool, tmp_path):
    panel = Panel(tool, tmp_path, arguments=(), environment={"LD_LIBRARY_PATH": str(tmp_path)})
    try:
        status, _, body = panel.get("/api/version")
        assert status == 503 and body["failure"] == "bridge_library", body
        assert "--virtual" in body["error"]
        status, _, body = panel.post("/api/virtual/plug", {"plugged": False})
        assert status == 404
    finally:
        assert panel.stop() == 0


# ---- numbers on the command line and in the environment -------------------

@pytest.mark.parametrize("arguments,environment,expected", [
    (("--poll-interval", "nan"), {}, "--poll-interval: 'nan' is not a number of seconds from 0.2 to 3600"),
    (("--poll-interval", "inf"), {}, "--poll-interval: 'inf' is not a number of seconds from 0.2 to 3600"),
    (("--poll-interval", "0.1"), {}, "from 0.2 to 3600"),
    (("--port", "65536"), {}, "--port: '65536' is not a whole number from 0 to 65535"),
    (("--port", "80 "), {}, "from 0 to 65535"),
    ((), {"SOLVIC_RECORD_MAX_MB": "4097"},
     'SOLVIC_RECORD_MAX_MB is "4097", not a whole number of megabytes from 1 to 4096'),
    ((), {"SOLVIC_VIRTUAL_LATENCY_MS": "-1"}, "from 0 to 60000"),
    ((), {"SOLVIC_VIRTUAL_DEVICES": ",,,"}, "at most 16 serial strings"),
])
def test_a_bad_number_is_refused_before_the_panel_listens(tool, tmp_path, arguments, environment,
                                                          expected):
    start = SERVE_COMMAND + ["--virtual"] if SERVE_COMMAND else tool_command(tool, "--virtual")
    port = [] if "--port" in arguments else ["--port", "0"]
    command = [*start, "--state", native_path(tmp_path / "unit.state"), "serve", *port, *arguments]
    result = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT,
                            env={**os.environ, **environment})
    assert result.returncode == 2 and expected in result.stderr, result.stderr
    assert result.stdout == ""  # no address: nothing listened
