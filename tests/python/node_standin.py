"""A stand-in for a node's HTTP API, for tests and demos.

It serves on 127.0.0.1 on a free port (plain HTTP, or HTTPS with a
certificate made for it), answers each path with a reply chosen by the
caller and records every request::

    with NodeStandIn() as node:
        node.reply("/v1/chain/get_info", 200, {"chain_id": "..."})
        node.route("/v1/echo", ECHO)
        client = quor.api.APIClient(node.url)
        ...
        assert node.requests[0].method == "GET"

The server runs in a child process, which keeps it apart from whatever the
test does to its own process. The child takes routes and reports requests
over its standard streams, one JSON document a line. Paths without a route
answer 404 with a node-style error.

``ThreadedNodeStandIn`` has the same surface but serves from a thread of the
calling process; it answers only because quor releases the interpreter while
it waits for a node.

Run as a program with ``--standard [--tls]`` it serves a fixed set of routes
(see ``standard_routes``), prints "PORT CA_FILE" on one line and serves until
its standard input closes (used by the C++ tests).
"""
from __future__ import annotations

import base64
import dataclasses
import http
import http.server
import json
import pathlib
import queue
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading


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
    # bytes and str are sent as they are; anything else as compact JSON text.
    body: object = b""
    content_type: str = "application/json"
    # Seconds to wait before answering (cut short when the stand-in stops).
    delay: float = 0.0

    def encoded(self) -> bytes:
        if isinstance(self.body, bytes):
            return self.body
        if isinstance(self.body, str):
            return self.body.encode()
        return json.dumps(self.body, separators=(",", ":"), ensure_ascii=False).encode()


# A route that answers 200 with the request's own body.
ECHO = "echo"
# A route that acts as a node's push_transaction: it checks the signed
# transaction against the chain set with NodeStandIn.serve_chain and answers
# with an execution trace, or with a node-style error (status 400).
PUSH = "push"
# A route that answers 200 with a JSON description of the request: "method",
# "path", "content_type", "expect", "body" (as text) and "peer_port".
DESCRIBE = "describe"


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


# The parent's side.

class NodeStandIn:
    """A node's HTTP API on 127.0.0.1 answering with chosen replies."""

    def __init__(self, tls: bool = False):
        self.tls = tls
        self.ca_file: str | None = None
        self._requests: list[Request] = []
        self._connections = 0
        self._child: subprocess.Popen | None = None
        self._port = 0
        self._acks = 0

    def route(self, path: str, reply: Reply | str) -> None:
        """Answers requests of `path` (query string included) with `reply`
        (a Reply, ECHO or DESCRIBE)."""
        if isinstance(reply, Reply):
            message = {"reply": {"status": reply.status, "content_type": reply.content_type,
                                 "delay": reply.delay,
                                 "body": base64.b64encode(reply.encoded()).decode()}}
        elif reply in (ECHO, DESCRIBE, PUSH):
            message = {"kind": reply}
        else:
            raise TypeError(f"not a reply: {reply!r}")
        self._command({"op": "route", "path": path, **message})

    def serve_chain(self, chain_id: str, public_key: bytes,
                    last_irreversible_block_id: str = "0000000a" + "11" * 28,
                    head_block_time: str = "2024-01-01T00:00:00.000") -> None:
        """Answers /v1/chain/get_info for the chain `chain_id` and checks pushed
        transactions: one signature over the transaction's digest that recovers
        to `public_key` (33 bytes, compressed)."""
        self.reply("/v1/chain/get_info", 200, {
            "server_version": "standin", "chain_id": chain_id, "head_block_num": 10,
            "last_irreversible_block_id": last_irreversible_block_id,
            "head_block_time": head_block_time})
        self._command({"op": "chain", "chain_id": chain_id, "public_key": public_key.hex()})
        self.route("/v1/chain/push_transaction", PUSH)

    def reply(self, path: str, status: int = 200, body: object = b"", **kwargs) -> None:
        """Answers every request of `path` with the same reply."""
        self.route(path, Reply(status, body, **kwargs))

    @property
    def requests(self) -> list[Request]:
        """The requests received so far, in order."""
        self._command({"op": "sync"})
        return list(self._requests)

    @property
    def connections(self) -> int:
        """The connections accepted so far."""
        self._command({"op": "sync"})
        return self._connections

    @property
    def port(self) -> int:
        assert self._child is not None, "the stand-in is not running"
        return self._port

    @property
    def url(self) -> str:
        return f"{'https' if self.tls else 'http'}://127.0.0.1:{self.port}"

    def start(self) -> NodeStandIn:
        args = [sys.executable, __file__, "--controlled"] + (["--tls"] if self.tls else [])
        self._child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       text=True, bufsize=1)
        ready = json.loads(self._child.stdout.readline() or "null")
        if not ready:
            self.stop()
            raise RuntimeError("the node stand-in did not start")
        self._port, self.ca_file = ready["port"], ready["ca_file"]
        return self

    def stop(self) -> None:
        if self._child is not None:
            self._child.stdin.close()
            self._child.stdout.read()  # reports not asked for, so the child can finish
            self._child.wait(timeout=30)
            self._child.stdout.close()
            self._child = None

    def __enter__(self) -> NodeStandIn:
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def _command(self, message: dict) -> None:
        """Sends a command and reads the child's reports up to its answer."""
        assert self._child is not None, "the stand-in is not running"
        self._acks += 1
        message["ack"] = self._acks
        self._child.stdin.write(json.dumps(message) + "\n")
        self._child.stdin.flush()
        while True:
            line = self._child.stdout.readline()
            if not line:
                raise RuntimeError("the node stand-in stopped")
            report = json.loads(line)
            if "ack" in report:
                if report["ack"] == self._acks:
                    return
            elif report["event"] == "connect":
                self._connections += 1
            else:
                self._requests.append(Request(report["method"], report["path"],
                                              [tuple(h) for h in report["headers"]],
                                              base64.b64decode(report["body"]), report["peer_port"]))


class ThreadedNodeStandIn:
    """A node stand-in served by a thread of this process, with the surface
    of NodeStandIn (TLS aside)."""

    def __init__(self):
        self._server: _Server | None = None
        self._thread: threading.Thread | None = None
        self._lock = threading.Lock()
        self._requests: list[Request] = []
        self._connections = 0

    def route(self, path: str, reply: Reply | str) -> None:
        """As NodeStandIn.route; `reply` may also be a function that takes the
        request's body and returns one of those (it runs on the server's thread)."""
        if not isinstance(reply, Reply) and reply not in (ECHO, DESCRIBE, PUSH) and not callable(reply):
            raise TypeError(f"not a reply: {reply!r}")
        self._running().routes[path] = reply

    def serve_chain(self, chain_id: str, public_key: bytes,
                    last_irreversible_block_id: str = "0000000a" + "11" * 28,
                    head_block_time: str = "2024-01-01T00:00:00.000") -> None:
        self.reply("/v1/chain/get_info", 200, {
            "server_version": "standin", "chain_id": chain_id, "head_block_num": 10,
            "last_irreversible_block_id": last_irreversible_block_id,
            "head_block_time": head_block_time})
        self._running().chain = {"chain_id": chain_id, "public_key": public_key.hex()}
        self.route("/v1/chain/push_transaction", PUSH)

    def reply(self, path: str, status: int = 200, body: object = b"", **kwargs) -> None:
        self.route(path, Reply(status, body, **kwargs))

    @property
    def requests(self) -> list[Request]:
        with self._lock:
            return list(self._requests)

    @property
    def connections(self) -> int:
        with self._lock:
            return self._connections

    @property
    def port(self) -> int:
        return self._running().server_address[1]

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.port}"

    def start(self) -> ThreadedNodeStandIn:
        self._server = _Server()
        self._server.report = self._record
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if self._server is not None:
            self._server.stopping.set()
            self._server.shutdown()
            self._server.server_close()
            self._thread.join(timeout=30)
            self._server = self._thread = None

    def __enter__(self) -> ThreadedNodeStandIn:
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def _running(self) -> _Server:
        assert self._server is not None, "the stand-in is not running"
        return self._server

    def _record(self, report: dict) -> None:
        with self._lock:
            if report["event"] == "connect":
                self._connections += 1
            else:
                self._requests.append(Request(report["method"], report["path"],
                                              [tuple(h) for h in report["headers"]],
                                              base64.b64decode(report["body"]), report["peer_port"]))


# The server's side (in the child, or in a thread of ThreadedNodeStandIn).

class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), _RequestHandler)
        self.routes: dict[str, Reply | str] = {}
        # The chain that PUSH routes check against: chain_id and public_key (hex).
        self.chain: dict = {}
        self.stopping = threading.Event()
        self.report_lock = threading.Lock()
        # Called with each report (a dict); None to report nothing. It must
        # not wait for the parent.
        self.report = None

    def send_report(self, report: dict) -> None:
        if self.report is not None:
            with self.report_lock:
                self.report(report)

    def handle_error(self, request, client_address):
        # Clients that hang up (time-outs, refused certificates) are expected.
        if not isinstance(sys.exception(), OSError):
            super().handle_error(request, client_address)


class _RequestHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in two writes; without this the body would wait
    # for the client's delayed acknowledgement.
    disable_nagle_algorithm = True
    server: _Server

    def log_message(self, format, *args):  # quiet
        pass

    def setup(self):
        super().setup()
        self.server.send_report({"event": "connect"})

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        # Reported before the reply goes out, so the parent sees it first.
        self.server.send_report({
            "event": "request", "method": self.command, "path": self.path,
            "headers": list(self.headers.items()), "body": base64.b64encode(body).decode(),
            "peer_port": self.client_address[1]})
        route = self.server.routes.get(self.path)
        if callable(route):  # in-process only: a function of the body gives the route
            route = route(body)
        if route == PUSH:
            route = check_push(body, self.server.chain)
        if route is None:
            reply = Reply(404, node_error(404, f"no route for {self.path}"))
        elif route == ECHO:
            reply = Reply(200, body)
        elif route == DESCRIBE:
            reply = Reply(200, {
                "method": self.command, "path": self.path,
                "content_type": self.headers.get("Content-Type"),
                "expect": self.headers.get("Expect"),
                "body": body.decode(errors="replace"), "peer_port": self.client_address[1]})
        else:
            reply = route
        if reply.delay and self.server.stopping.wait(reply.delay):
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


_BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def _base58_decode(text: str) -> bytes:
    number = 0
    for c in text:
        number = number * 58 + _BASE58.index(c)
    body = number.to_bytes((number.bit_length() + 7) // 8, "big")
    return bytes(len(text) - len(text.lstrip("1"))) + body


def _push_error(what: str, message: str) -> Reply:
    body = node_error(400, what)
    body["error"]["details"] = [{"message": message, "file": "standin", "line_number": 1, "method": "push"}]
    return Reply(400, body)


def check_push(body: bytes, chain: dict) -> Reply:
    """The node's answer to a pushed transaction: its signature must recover,
    with an independent secp256k1 implementation, to the chain's key."""
    import hashlib

    import ecdsa

    request = json.loads(body)
    packed = bytes.fromhex(request["packed_trx"])
    digest = hashlib.sha256(bytes.fromhex(chain["chain_id"]) + packed + bytes(32)).digest()
    if len(request["signatures"]) != 1 or not request["signatures"][0].startswith("SIG_K1_"):
        return _push_error("transaction declares authority but does not have signatures for it", "")
    raw = _base58_decode(request["signatures"][0][len("SIG_K1_"):])
    signature, checksum = raw[:65], raw[65:]
    if hashlib.new("ripemd160", signature + b"K1").digest()[:4] != checksum:
        return _push_error("signature checksum mismatch", request["signatures"][0])
    recovery = signature[0] - 31
    candidates = ecdsa.VerifyingKey.from_public_key_recovery_with_digest(
        signature[1:], digest, curve=ecdsa.SECP256k1, hashfunc=hashlib.sha256,
        sigdecode=ecdsa.util.sigdecode_string)
    if not 0 <= recovery <= 3 or candidates[recovery & 1].to_string("compressed").hex() != chain["public_key"]:
        return _push_error("unsatisfied authorization", "the signature does not recover to the key")
    import quor  # the transaction's own decoding, under quor's built-in transaction ABI

    tx = quor.chain.Action("transaction", "transaction", [], packed).decode_data()
    traces = [{"console": f"{a['account']}::{a['name']} ran", "inline_traces": []} for a in tx["actions"]]
    return Reply(200, {"transaction_id": hashlib.sha256(packed).hexdigest(),
                       "processed": {"action_traces": traces, "expiration": tx["expiration"]}})


def standard_routes(server: _Server) -> None:
    """The routes served with --standard."""
    routes = server.routes
    routes["/echo"] = DESCRIBE
    for status in (200, 400, 404, 500, 600):
        routes[f"/json/{status}"] = Reply(status, node_error(status) if 400 <= status < 600
                                          else {"status": status, "b": 1, "a": 2})
        routes[f"/text/{status}"] = Reply(status, "<html>not json</html>", "text/html")
    routes["/empty"] = Reply(200, b"")
    routes["/slow"] = Reply(200, {}, delay=30)
    limit = 10 * 1024 * 1024
    routes["/limit"] = Reply(200, b'"' + b"a" * (limit - 2) + b'"')
    routes["/over-limit"] = Reply(200, b'"' + b"a" * (limit - 1) + b'"')
    routes["/deep"] = Reply(200, b"[" * 513 + b"]" * 513)
    routes["/deep-ok"] = Reply(200, b"[" * 512 + b"]" * 512)


def _serve_child(tls: bool, controlled: bool) -> None:
    server = _Server()
    tmp = None
    ca_file = None
    if tls:
        tmp = tempfile.TemporaryDirectory(prefix="node-standin-")
        cert, key = make_certificate(pathlib.Path(tmp.name))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        ca_file = str(cert)
    port = server.server_address[1]
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        if not controlled:
            standard_routes(server)
            print(port, ca_file or "-", flush=True)
            sys.stdin.read()  # serve until the parent closes the pipe
            return

        def report(message: dict) -> None:
            sys.stdout.write(json.dumps(message) + "\n")
            sys.stdout.flush()

        # Reports go out through one writer thread, in the order they were
        # made, so a server thread never waits for the parent to read them
        # (the parent reads only when it asks for them).
        reports = queue.SimpleQueue()

        def writer() -> None:
            while (message := reports.get()) is not None:
                report(message)

        writer_thread = threading.Thread(target=writer, daemon=True)
        writer_thread.start()
        server.report = reports.put
        server.send_report({"port": port, "ca_file": ca_file})
        for line in sys.stdin:
            command = json.loads(line)
            if command["op"] == "chain":
                server.chain = {"chain_id": command["chain_id"], "public_key": command["public_key"]}
            elif command["op"] == "route":
                if "kind" in command:
                    server.routes[command["path"]] = command["kind"]
                else:
                    r = command["reply"]
                    server.routes[command["path"]] = Reply(
                        r["status"], base64.b64decode(r["body"]), r["content_type"], r["delay"])
            server.send_report({"ack": command["ack"]})
        reports.put(None)
        writer_thread.join()
    finally:
        server.stopping.set()
        server.shutdown()
        server.server_close()
        if tmp is not None:
            tmp.cleanup()


if __name__ == "__main__":
    _serve_child(tls="--tls" in sys.argv[1:], controlled="--controlled" in sys.argv[1:])
