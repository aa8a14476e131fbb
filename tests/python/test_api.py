import json
import os
import re
import socket
import subprocess
import sys
import textwrap
import threading

import pytest

import quor
from node_standin import ECHO, NodeStandIn, node_error

APIClient = quor.api.APIClient
LIMIT = 10 * 1024 * 1024


def closed_port():
    """A port on 127.0.0.1 on which nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def compact(value):
    return json.dumps(value, separators=(",", ":"))


def test_text_forms_and_signatures():
    client = APIClient("http://node.example:8888//")
    assert str(client) == repr(client) == "<quor.api.APIClient: http://node.example:8888>"
    assert repr(APIClient(endpoint="https://x/base/")) == "<quor.api.APIClient: https://x/base>"
    assert repr(quor.local) == "<quor.api.APIClient: http://127.0.0.1:8888>"
    assert repr(quor.vaulta).startswith("<quor.api.APIClient: https://")
    assert repr(quor.jungle).startswith("<quor.api.APIClient: https://")
    assert APIClient.__text_signature__ == "(endpoint)"
    assert APIClient.get.__text_signature__ == "($self, path)"
    assert APIClient.call.__text_signature__ == "($self, path, params)"
    assert quor.api.__all__ == ["APIClient"]


def test_argument_binding(node):
    node.reply("/p", 200, {"ok": True})
    client = APIClient(node.url)
    assert client.get(path="/p") == {"ok": True}
    assert client.call(params=[1], path="/p") == {"ok": True}
    with pytest.raises(TypeError) as raised:
        client.get(5)
    assert raised.value.__notes__ == ["while processing 'path'"]
    with pytest.raises(TypeError) as raised:
        APIClient(b"http://x")
    assert raised.value.__notes__ == ["while processing 'endpoint'"]
    with pytest.raises(TypeError, match=r"missing required argument 'params'"):
        client.call("/p")
    with pytest.raises(TypeError, match=r"unexpected keyword argument 'route'"):
        client.get(route="/p")


def test_construction_connects_nowhere(node):
    node.reply("/p", 200, [])
    client = APIClient(node.url)
    assert node.connections == 0
    assert client.get("/p") == []
    assert node.connections == 1


IMPORT_ONLY = textwrap.dedent("""
    import os
    def sockets():
        fds = os.listdir("/proc/self/fd")
        return sum(os.readlink(f"/proc/self/fd/{fd}").startswith("socket:")
                   for fd in fds if os.path.exists(f"/proc/self/fd/{fd}"))
    before, threads = sockets(), len(os.listdir("/proc/self/task"))
    import quor
    print(before, sockets(), threads, len(os.listdir("/proc/self/task")), repr(quor.jungle))
""")


def test_import_opens_no_connection(node):
    # Every request of the preset clients goes through the stand-in as a
    # proxy, so a connection made at import would be recorded there.
    env = {k: v for k, v in os.environ.items() if k.lower() not in ("no_proxy", "all_proxy")}
    for name in ("http_proxy", "https_proxy", "HTTPS_PROXY"):
        env[name] = node.url
    run = subprocess.run([sys.executable, "-c", IMPORT_ONLY], env=env, capture_output=True,
                         text=True, check=True, timeout=60)
    before, after, threads_before, threads_after, _ = run.stdout.split(maxsplit=4)
    assert (after, threads_after) == (before, threads_before)
    assert node.connections == 0 and node.requests == []

    # The same set-up does see a request once one is made.
    request = "import quor\ntry: quor.jungle.get('/v1/chain/get_info')\nexcept RuntimeError: pass"
    subprocess.run([sys.executable, "-c", request], env=env, check=True, timeout=60)
    assert node.connections == 1
    assert node.requests[0].method == "CONNECT"
    assert node.requests[0].path.endswith(":443")


ERROR_400 = node_error(400, "bad input")
ERROR_500 = node_error(500, "assertion failure")

REPLY_CASES = [
    # status, body, exception or None, message or expected value
    (200, {"b": 1, "a": [2, {"d": None, "c": True}]}, None, None),
    (201, [1, -2, 2.5, "é"], None, None),
    (302, {"moved": True}, None, None),
    (600, {"error": {"code": 1}}, None, None),
    (600, "plain text", ValueError, "JSON error: error decoding response body: parse error at line 1, "
     "column 1: syntax error while parsing value - invalid literal; last read: 'p'"),
    (400, ERROR_400, RuntimeError, f"HTTP error: http status: 400 - error: {compact(ERROR_400['error'])}"),
    (404, "<html>Not Found</html>", ValueError, "JSON error: error decoding response body: parse error "
     "at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'"),
    (500, ERROR_500, RuntimeError, f"HTTP error: http status: 500 - error: {compact(ERROR_500['error'])}"),
    (503, {"message": "busy"}, RuntimeError, "HTTP error: http status: 503 - error: null"),
    (599, [1], RuntimeError, "HTTP error: http status: 599 - error: null"),
    (200, b"", ValueError, "JSON error: error decoding response body: parse error at line 1, column 1: "
     "attempting to parse an empty input; check that your input string or stream contains the "
     "expected JSON"),
    (200, b"{\"a\":1", ValueError, "JSON error: error decoding response body: parse error at line 1, "
     "column 7: syntax error while parsing object - unexpected end of input; expected '}'"),
]


@pytest.mark.parametrize("status,body,exception,expected", REPLY_CASES)
def test_replies(node, status, body, exception, expected):
    node.reply("/v1/chain/x", status, body, content_type="text/plain" if isinstance(body, str) else "application/json")
    client = APIClient(node.url)
    for send in (lambda: client.get("/v1/chain/x"), lambda: client.call("/v1/chain/x", {})):
        if exception is None:
            reply = send()
            assert reply == body
            assert json.dumps(reply) == json.dumps(body)  # member order kept
        else:
            with pytest.raises(exception) as raised:
                send()
            assert str(raised.value) == expected
    assert [r.method for r in node.requests] == ["GET", "POST"]


def test_body_limit(node):
    node.reply("/at", 200, b'"' + b"a" * (LIMIT - 2) + b'"')
    node.reply("/over", 200, b'"' + b"a" * (LIMIT - 1) + b'"')
    node.reply("/over-error", 500, b'"' + b"a" * (LIMIT - 1) + b'"')
    client = APIClient(node.url)
    assert len(client.get("/at")) == LIMIT - 2
    for path in ("/over", "/over-error"):
        with pytest.raises(ValueError) as raised:
            client.get(path)
        assert str(raised.value) == "JSON error: response body exceeds the limit of 10485760 bytes"
    # The client stays usable.
    assert len(client.get("/at")) == LIMIT - 2


def test_deep_reply(node):
    node.reply("/deep", 200, b"[" * 512 + b"]" * 512)
    node.reply("/too-deep", 200, b"[" * 513 + b"]" * 513)
    client = APIClient(node.url)
    value = client.get("/deep")
    for _ in range(511):
        (value,) = value
    assert value == []
    with pytest.raises(ValueError) as raised:
        client.get("/too-deep")
    assert str(raised.value) == "JSON error: error decoding response body: nesting depth exceeds 512"


def test_refused_connection():
    port = closed_port()
    client = APIClient(f"http://127.0.0.1:{port}")
    for send in (lambda: client.get("/v1/chain/get_info"), lambda: client.call("/v1/chain/get_info", {})):
        with pytest.raises(RuntimeError) as raised:
            send()
        assert re.fullmatch(
            rf"HTTP error: error sending request for url \(http://127\.0\.0\.1:{port}/v1/chain/get_info\): "
            rf"Failed to connect to 127\.0\.0\.1:{port} after \d+ ms: Could not connect to server",
            str(raised.value))


def test_untrusted_certificate():
    with NodeStandIn(tls=True) as node:
        node.reply("/p", 200, {})
        with pytest.raises(RuntimeError) as raised:
            APIClient(node.url).get("/p")
        assert str(raised.value) == (
            f"HTTP error: error sending request for url ({node.url}/p): SSL certificate OpenSSL "
            "verify result: self-signed certificate (18)")
        assert node.requests == []


def test_requests_as_sent(node):
    node.reply("/v1/chain/push", 200, {"ok": 1})
    node.reply("/v1/chain/get", 200, {"ok": 2})
    client = APIClient(node.url + "/")
    params = {"b": [1, 2.5, None, True, "é"], "a": {"z": -1}}
    assert client.call("/v1/chain/push", params) == {"ok": 1}
    assert client.get("/v1/chain/get") == {"ok": 2}
    post, get = node.requests
    assert (post.method, post.path, get.method, get.path) == ("POST", "/v1/chain/push", "GET", "/v1/chain/get")
    assert post.body == '{"b":[1,2.5,null,true,"é"],"a":{"z":-1}}'.encode()
    assert post.header("Content-Type") == "application/json; charset=utf-8"
    assert post.header("Expect") is None
    assert get.body == b"" and get.header("Content-Type") is None and get.header("Content-Length") is None
    # One agent per client: the second request reused the connection.
    assert post.peer_port == get.peer_port and node.connections == 1


def test_call_with_set_and_bytes(node):
    node.reply("/p", 200, {})
    client = APIClient(node.url)
    client.call("/p", {"s": {7}, "f": frozenset(["x"])})
    assert node.requests[0].json() == {"s": [7], "f": ["x"]}
    cases = [
        ({"a": b"\x01"}, "invalid type: byte array, expected any valid JSON value"),
        ([bytearray(b"x")], "invalid type: byte array, expected any valid JSON value"),
        ({1: "x"}, "dict keys must have type str"),
        (2**64, "JSON number out of range"),
        (2**200, "int too big to convert"),
        (object(), "unsupported type object"),
    ]
    for params, message in cases:
        with pytest.raises(ValueError) as raised:
            client.call("/p", params)
        assert str(raised.value) == message
    assert len(node.requests) == 1  # failed conversions send nothing


def test_concurrent_use(node):
    node.route("/echo", ECHO)
    client = APIClient(node.url)
    results, errors = [], []

    def work(t):
        try:
            for i in range(10):
                results.append(client.call("/echo", {"t": t, "i": i}) == {"t": t, "i": i})
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == [] and results == [True] * 40
