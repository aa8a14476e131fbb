import pathlib
import sys

from timing import report

import quor
from quor.chain import Action, Transaction
from quor.crypto import PrivateKey

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
from node_standin import NodeStandIn  # noqa: E402

TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
action = Action("eosio.token", "transfer", ("alice", "active"), TRANSFER)
tx = Transaction({"actions": [action.to_dict()] * 10})
env = {"Action": Action, "TRANSFER": TRANSFER, "action": action, "tx": tx, "auth": ("alice", "active")}
report("Action('eosio.token', 'transfer', auth, dict)", "Action('eosio.token', 'transfer', auth, TRANSFER)",
       globals=env)
report("action.decode_data()", "action.decode_data()", globals=env)
report("action.decoded()", "action.decoded()", globals=env)
report("bytes(transaction) with 10 transfers", "bytes(tx)", globals=env)

KEYS = ["PUB_K1_5p78kHbL33Rn3JWkTWRE2B9uz6gy4r1KbfAKLNQGE3ovLY8E9M",
        "PUB_K1_6PhSs6H49U1Lb6vz9GDtUF9RjtpFpkS6Rxm94LumQrnCziKzkb",
        "PUB_K1_7krJyjdBTieurtDf38RBLmvq6iQcmgt7EjGZV4JFt4CQxMRE2j"]


def authority(keys, accounts):
    return {"threshold": 2,
            "keys": [{"key": k, "weight": 1} for k in keys],
            "accounts": [{"permission": {"actor": a, "permission": "active"}, "weight": 1} for a in accounts],
            "waits": []}


UPDATEAUTH = {"account": "alice", "permission": "active", "parent": "owner",
              "auth": authority(KEYS, ["bob", "carol", "dave"])}
NEWACCOUNT = {"creator": "eosio", "name": "alice", "owner": authority(KEYS[:1], []),
              "active": authority(KEYS[:1], [])}
for name, args in (("updateauth", UPDATEAUTH), ("newaccount", NEWACCOUNT)):
    built = Action("eosio", name, ("alice", "active"), args)
    assert built.decode_data() == args
    env.update({"args": args, "built": built, "name": name})
    report(f"Action('eosio', '{name}', auth, dict)", "Action('eosio', name, auth, args)", globals=env)
    report(f"{name} action.decode_data()", "built.decode_data()", globals=env)

with NodeStandIn() as node:
    key = PrivateKey.eosio_dev()
    node.serve_chain("aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906", bytes(32) + b"\x00")
    one = Transaction({"actions": [action.to_dict()]})
    one.link(quor.api.APIClient(node.url))
    report("Transaction.sign (one transfer)", "one.sign(key)", number=2000, globals={"one": one, "key": key})
    client = quor.api.APIClient(node.url)
    client.get("/v1/chain/get_info")
    report("APIClient.get round trip to the stand-in", "client.get('/v1/chain/get_info')", number=300,
           globals={"client": client})
