"""A tour of quor: the chain's types, keys, ABIs, and a transaction's whole
life against a local node stand-in (a small HTTP server on 127.0.0.1 that
answers like a node and checks the signatures it receives)."""
import pathlib
import sys

import quor
from quor.chain import Action, PermissionLevel, Transaction, push_action
from quor.crypto import PrivateKey, PublicKey
from quor.time import TimePoint, TimePointSec

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"))
from node_standin import NodeStandIn  # noqa: E402


def step(title: str) -> None:
    print(f"\n== {title}")


print(f"quor {quor.__version__}")

step("names")
token = quor.Name("eosio.token")
print(f"name            {token}  repr={token!r}  bytes={bytes(token).hex()}")
print(f"compared        == 'eosio.token': {token == 'eosio.token'}, == Name: {token == quor.Name('eosio.token')}")
try:
    quor.Name("Alice")
except ValueError as error:
    print(f"refused         {error}")

step("time points")
when = TimePoint("2024-05-01T12:30:00.250")
print(f"time point      {when}  bytes={bytes(when).hex()}  milli={when.milli}")
print(f"round trip      {TimePoint(when.to_datetime())}  equal: {TimePoint(when.to_datetime()) == when}")
print(f"seconds         {TimePointSec((2024, 5, 1, 12, 30, 0))}")

step("keys")
dev = PrivateKey.eosio_dev()
public = PublicKey("EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV")
print(f"development key {dev!r}")
print(f"public key      {public}")

step("an eosio.token transfer: assets and names through the ABI")
auth = PermissionLevel("alice", "active")
transfer = Action("eosio.token", "transfer", auth,
                  {"from": "alice", "to": "bob", "quantity": "1.2500 EOS", "memo": "lunch"})
print(f"action          {transfer!r}")
print(f"data            {transfer.data.hex()}")
print(f"decoded         {transfer.decode_data()}")

with NodeStandIn() as node:
    node.serve_chain("aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906",
                     bytes(public)[1:])
    client = quor.api.APIClient(node.url)
    print(f"\nnode stand-in   {client}")

    step("a transaction: build, link, sign, send")
    tx = Transaction({"actions": [transfer.to_dict()]})
    tx.link(client)
    print(f"linked          ref_block_num={tx.ref_block_num} ref_block_prefix={tx.ref_block_prefix} "
          f"expiration={tx.expiration}")
    signed = tx.sign(dev)
    print(f"signature       {signed.to_dict()['signatures'][0]}")
    reply = signed.send()
    print(f"node replied    transaction_id={reply['transaction_id']}")
    print(f"console         {reply['processed']['action_traces'][0]['console']}")

    step("push_action: the same in one call")
    push_action(client, "alice", dev, "eosio.token", "transfer",
                {"from": "alice", "to": "bob", "quantity": "0.0001 EOS", "memo": "tip"})
    print(f"pushed          {len(node.requests)} requests served by the stand-in")
