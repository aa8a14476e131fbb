"""Python objects to JSON values and back, and a GET round trip to the node stand-in."""
import pathlib
import socket
import sys

import timing

import _quor_testsupport as support
import quor

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
from node_standin import NodeStandIn  # noqa: E402

transfer = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "a transfer memo"}
transfers = [dict(transfer, memo=f"memo {i}") for i in range(1000)]
handle = support.to_json(transfer)
handles = support.to_json(transfers)
nothing = support.to_json(None)

base_in = timing.report("call overhead, None to a JSON value", "to_json(None)",
                        globals={"to_json": support.to_json})
timing.report("transfer dict to a JSON value", "to_json(t)",
              globals={"to_json": support.to_json, "t": transfer})
timing.report("1000 transfer dicts to a JSON value", "to_json(t)", number=200,
              globals={"to_json": support.to_json, "t": transfers})
timing.report("call overhead, null to Python", "from_json(h)",
              globals={"from_json": support.from_json, "h": nothing})
timing.report("transfer JSON value to Python", "from_json(h)",
              globals={"from_json": support.from_json, "h": handle})
timing.report("1000 transfer JSON values to Python", "from_json(h)", number=200,
              globals={"from_json": support.from_json, "h": handles})

# A GET round trip through the client, against the same request written
# straight to a socket (the stand-in's own time).
with NodeStandIn() as node:
    node.reply("/v1/chain/get_info", 200, {"head_block_num": 1, "chain_id": "aa" * 32})
    client = quor.api.APIClient(node.url)
    client.get("/v1/chain/get_info")
    request = f"GET /v1/chain/get_info HTTP/1.1\r\nHost: 127.0.0.1:{node.port}\r\n\r\n".encode()
    sock = socket.create_connection(("127.0.0.1", node.port))
    sock.sendall(request)
    first = b""
    while b"\r\n\r\n" not in first:
        first += sock.recv(65536)
    head = first.split(b"\r\n\r\n", 1)[0]
    body_length = int(next(line.split(b":", 1)[1] for line in head.split(b"\r\n")
                           if line.lower().startswith(b"content-length:")))
    length = len(head) + 4 + body_length
    while len(first) < length:
        first += sock.recv(65536)

    def raw_get():
        sock.sendall(request)
        got = 0
        while got < length:
            got += len(sock.recv(65536))

    raw = timing.report("GET round trip, raw socket (stand-in's own time)", "raw_get()",
                        number=500, globals={"raw_get": raw_get})
    full = timing.report("GET round trip, APIClient.get", "client.get('/v1/chain/get_info')",
                         number=500, globals={"client": client})
    print(f"{'APIClient.get over the stand-in':<50} {(full - raw) * 1e9:10.1f} ns")
    sock.close()
