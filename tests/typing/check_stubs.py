"""Checked by mypy --strict (scripts/dev test), never run: calls the stubs
must accept, and calls they must refuse, each marked with the error code
mypy gives (strict mode reports an ignore that is not needed, so a stub that
stops refusing a wrong call fails the check)."""
import datetime

import quor
from quor.abi import ABI
from quor.api import APIClient
from quor.chain import Action, PermissionLevel, SignedTransaction, Transaction, push_action
from quor.crypto import PrivateKey, PublicKey
from quor.time import TimePoint, TimePointSec

name: quor.Name = quor.Name("eosio.token")
raw: bytes = bytes(name)
version: str = quor.__version__
client: APIClient = quor.local
info: object = client.get("/v1/chain/get_info")

when = TimePoint((2024, 1, 2, 3, 4, 5, 678))
milli: int = when.milli
aware: datetime.datetime = TimePointSec("2024-01-02T03:04:05").to_datetime()

auth = PermissionLevel.from_py(("alice", "active"))
action = Action("eosio.token", "transfer", [auth, ("bob", "active")], b"")
levels: list[PermissionLevel] = action.authorization
tx = Transaction({"actions": [action.to_dict()]})
expiration: TimePointSec = tx.expiration
extensions: list[tuple[int, bytes]] = tx.transaction_extensions
key: PrivateKey = PrivateKey.eosio_dev()
signed: SignedTransaction = tx.sign(key)
public = PublicKey("EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV")
abi = ABI('{"version": "eosio::abi/1.2"}')
push_action(client, "alice", key, "eosio.token", "transfer", {"memo": ""})

quor.Name(5)  # type: ignore[arg-type]
TimePoint((2024, 1, 2))  # type: ignore[arg-type]
TimePointSec((2024, 1, 2, 3, 4, 5, 6))  # type: ignore[arg-type]
tx.sign(public)  # type: ignore[arg-type]
tx.link("http://127.0.0.1:8888")  # type: ignore[arg-type]
action.decode_data_with_abi("{}")  # type: ignore[arg-type]
Action("eosio", "noop", 5, b"")  # type: ignore[arg-type]
name.value  # type: ignore[attr-defined]
when.milli = 5  # type: ignore[misc]
