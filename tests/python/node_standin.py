"""A stand-in for a node's HTTP API, for tests and demos.

It serves on 127.0.0.1 on a free port (plain HTTP, or HTTPS with a
certificate made for it), answers each path with a handler chosen by the
caller and records every request::

    with NodeStandIn() as node:
        node.reply("/v1/chain/get_info", 200, {"chain_id": "..."})
        node.route("/v1/chain/push_transaction", lambda request: Reply(202, {...}))
        client = quor.api.APIClient(node.url)
        ...
        assert node.requests[0].method == "GET"

Paths without a handler answer 404 with a node-style JSON error. Run as a
program (``python3 node_standin.py [--tls]``) it serves a fixed set of routes
(see ``standard_routes``), prints "PORT CA_FILE" on one line and serves until
its standard input closes.
"""
from __future__ import annotations

import dataclasses
import http.server
import json
import pathlib
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
from typing import Callable


@dataclasses.dataclass
class Request:
    method: str
    path: str
    headers: list[tuple[str, str]]
    body: bytes
    # The client's port: requests with the same value came over one connection.
    peer_port: int

    def header(self, name: str) -> str | None:
        """The value of the first header called `name` (any case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def json(self):
        return json.loads(self.body)


@dataclasses.dataclass
class Reply:
    status: int = 200
    # bytes and str are sent as they are; anything else as JSON text.
    body: object = b""
    content_type: str = "application/json"
    # Seconds to wait before answering (cut short when the stand-in stops).
    delay: float = 0.0

    def encoded(self) -> bytes:
        if isinstance(self.body, bytes):
            return self.body
        if isinstance(self.body, str):
            return self.body.encode()
        return json.dumps(self.body, separators=(",", ":")).encode()


Handler = Callable[[Request], Reply]


def node_error(status: int, what: str = "unspecified") -> dict:
    """A reply body shaped like a node's error report."""
    try:
        phrase = http.HTTPStatus(status).phrase
    except ValueError:
        phrase = "Error"
    return {
        "code": status,
        "message": phrase,
        "error": {"code": 3010000 + status, "name": "exception", "what": what, "details": []},
    }


def make_certificate(directory: pathlib.Path) -> tuple[pathlib.Path, pathlib.Path]:
    """A self-signed certificate for 127.0.0.1; returns (certificate, key)."""
    cert, key = directory / "cert.pem", directory / "key.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", str(key), "-out", str(cert), "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1"],
        check=True, capture_output=True)
    return cert, key


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that hang up (time-outs, refused certificates) are expected.
        if not isinstance(sys.exception(), OSError):
            super().handle_error(request, client_address)


class _RequestHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: _Server

    def log_message(self, format, *args):  # quiet
        pass

    def setup(self):
        super().setup()
        self.server.standin._connected()

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        request = Request(self.command, self.path, list(self.headers.items()), body,
                          self.client_address[1])
        reply = self.server.standin._handle(request)
        if reply.delay and self.server.standin._stopping.wait(reply.delay):
            self.close_connection = True
            return
        data = reply.encoded()
        try:
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_CONNECT = _serve


class NodeStandIn:
    """A node's HTTP API on 127.0.0.1 answering with chosen replies."""

    def __init__(self, tls: bool = False):
        self.tls = tls
        self.requests: list[Request] = []
        self.connections = 0
        self.ca_file: str | None = None
        self._routes: dict[str, Handler] = {}
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._server: _Server | None = None
        self._thread: threading.Thread | None = None
        self._tmp: tempfile.TemporaryDirectory | None = None

    # Handlers

    def route(self, path: str, handler: Handler) -> None:
        """Answers requests of `path` (query string included) with `handler`."""
        with self._lock:
            self._routes[path] = handler

    def reply(self, path: str, status: int = 200, body: object = b"", **kwargs) -> None:
        """Answers every request of `path` with the same reply."""
        fixed = Reply(status, body, **kwargs)
        self.route(path, lambda request: fixed)

    # Lifecycle

    @property
    def url(self) -> str:
        assert self._server is not None, "the stand-in is not running"
        scheme = "https" if self.tls else "http"
        return f"{scheme}://127.0.0.1:{self._server.server_address[1]}"

    @property
    def port(self) -> int:
        assert self._server is not None, "the stand-in is not running"
        return self._server.server_address[1]

    def start(self) -> NodeStandIn:
        server = _Server(("127.0.0.1", 0), _RequestHandler)
        server.standin = self
        if self.tls:
            self._tmp = tempfile.TemporaryDirectory(prefix="node-standin-")
            cert, key = make_certificate(pathlib.Path(self._tmp.name))
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            server.socket = context.wrap_socket(server.socket, server_side=True)
            self.ca_file = str(cert)
        self._server = server
        self._thread = threading.Thread(target=server.serve_forever, name="node-standin",
                                        daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        self._stopping.set()
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
        if self._thread is not None:
            self._thread.join()
        if self._tmp is not None:
            self._tmp.cleanup()

    def __enter__(self) -> NodeStandIn:
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    # Internals, called from the server's threads

    def _connected(self) -> None:
        with self._lock:
            self.connections += 1

    def _handle(self, request: Request) -> Reply:
        with self._lock:
            self.requests.append(request)
            handler = self._routes.get(request.path)
        if handler is None:
            return Reply(404, node_error(404, f"no handler for {request.path}"))
        return handler(request)


def standard_routes(node: NodeStandIn) -> None:
    """The routes served when run as a program."""

    def echo(request: Request) -> Reply:
        return Reply(200, {
            "method": request.method,
            "path": request.path,
            "content_type": request.header("Content-Type"),
            "expect": request.header("Expect"),
            "body": request.body.decode(errors="replace"),
            "peer_port": request.peer_port,
        })

    node.route("/echo", echo)
    for status in (200, 400, 404, 500, 600):
        node.reply(f"/json/{status}", status, node_error(status) if 400 <= status < 600
                   else {"status": status, "b": 1, "a": 2})
        node.reply(f"/text/{status}", status, "<html>not json</html>", content_type="text/html")
    node.reply("/empty", 200, b"")
    node.reply("/slow", 200, {}, delay=30)
    limit = 10 * 1024 * 1024
    node.reply("/limit", 200, b'"' + b"a" * (limit - 2) + b'"')
    node.reply("/over-limit", 200, b'"' + b"a" * (limit - 1) + b'"')
    node.reply("/deep", 200, b"[" * 513 + b"]" * 513)
    node.reply("/deep-ok", 200, b"[" * 512 + b"]" * 512)


def main() -> None:
    node = NodeStandIn(tls="--tls" in sys.argv[1:])
    standard_routes(node)
    with node:
        print(node.port, node.ca_file or "-", flush=True)
        sys.stdin.read()  # serve until the parent closes the pipe


if __name__ == "__main__":
    main()
