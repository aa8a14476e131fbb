"""copy, deepcopy and pickle of every value class, also across processes."""
import concurrent.futures
import copy
import json
import multiprocessing
import pickle

import pytest

import quor
from quor.chain import Action, PermissionLevel, Transaction
from quor.crypto import PrivateKey, PublicKey
from quor.time import TimePoint, TimePointSec

CHAIN_ID = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906"
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}


def keys():
    from conftest import DATA

    return json.loads((DATA / "keys.json").read_text())


def transfer():
    return Action("eosio.token", "transfer", [("alice", "active"), ("bob", "owner")], TRANSFER)


def transaction():
    return Transaction({
        "expiration": "2024-05-06T07:08:09",
        "ref_block_num": 65535, "ref_block_prefix": 4294967295, "max_net_usage_words": 300,
        "max_cpu_usage_ms": 255, "delay_sec": 7,
        "context_free_actions": [Action("eosio", "noop", [], b"").to_dict()],
        "actions": [transfer().to_dict(), Action("nobody", "raw", [], b"\x00\xff").to_dict()],
        "transaction_extensions": [[1, "abcd"], [65535, ""]],
    })


# One factory per kind of value, each rebuilding the same value every time.
VALUES = {
    "name": lambda: quor.Name("eosio.token"),
    "empty name": lambda: quor.Name(""),
    "thirteen-character name": lambda: quor.Name("zzzzzzzzzzzzj"),
    "time point": lambda: TimePoint((2024, 1, 2, 3, 4, 5, 678)),
    "earliest time point": lambda: TimePoint((1, 1, 1, 0, 0, 0, 0)),
    "latest time point": lambda: TimePoint((9999, 12, 31, 23, 59, 59, 999)),
    "time point in seconds": lambda: TimePointSec((2024, 1, 2, 3, 4, 5)),
    "latest time point in seconds": lambda: TimePointSec((2106, 2, 7, 6, 28, 15)),
    "K1 public key": lambda: PublicKey(keys()[0]["public"]),
    "R1 public key": lambda: PublicKey(next(k for k in keys() if k["type"] == "R1")["public"]),
    "K1 private key": lambda: PrivateKey.eosio_dev(),
    "R1 private key": lambda: PrivateKey(next(k for k in keys() if k["type"] == "R1")["private"]),
    "permission level": lambda: PermissionLevel("alice", "active"),
    "action": transfer,
    "action with raw data and no authorization": lambda: Action("nobody", "raw", [], b"\x00\x01\xff"),
    "transaction": transaction,
    "empty transaction": lambda: Transaction({}),
}
IMMUTABLE = [k for k in VALUES if "transaction" not in k]


def same_value(a, b):
    """The two objects hold the same value: class, text forms and binary form."""
    assert type(a) is type(b)
    assert bytes(a) == bytes(b)
    assert repr(a) == repr(b)
    if not isinstance(a, Transaction):
        assert str(a) == str(b)
    else:
        assert a.to_dict() == b.to_dict()
    if isinstance(a, (quor.Name, TimePoint, TimePointSec, PermissionLevel, Action)):
        assert a == b


@pytest.mark.parametrize("protocol", [2, 3, 4, 5])
@pytest.mark.parametrize("kind", VALUES)
def test_pickle_round_trip(kind, protocol):
    value = VALUES[kind]()
    back = pickle.loads(pickle.dumps(value, protocol))
    assert back is not value
    same_value(back, value)


@pytest.mark.parametrize("kind", VALUES)
def test_copy_and_deepcopy(kind):
    value = VALUES[kind]()
    for copied in (copy.copy(value), copy.deepcopy(value), copy.deepcopy([value, {"v": value}])[1]["v"]):
        same_value(copied, value)
        # Immutable values are their own copies; a transaction is a new object.
        assert (copied is value) == (kind in IMMUTABLE)


def test_reduce_goes_through_the_public_constructor_with_text_or_bytes():
    assert quor.Name("alice").__reduce__() == (quor.Name, ("alice",))
    assert TimePointSec((2024, 1, 2, 3, 4, 5)).__reduce__() == (TimePointSec, ("2024-01-02T03:04:05.000",))
    assert PermissionLevel("alice", "active").__reduce__() == (PermissionLevel, ("alice", "active"))
    assert Action("nobody", "raw", [("a", "b")], b"\x01").__reduce__() == (
        Action, ("nobody", "raw", [("a", "b")], b"\x01"))
    cls, (fields,) = Transaction({"delay_sec": 3}).__reduce__()
    assert cls is Transaction and fields == Transaction({"delay_sec": 3}).to_dict()


def test_a_private_key_pickle_holds_the_secret():
    key = PrivateKey.eosio_dev()
    assert str(key).encode() in pickle.dumps(key)
    assert "secret" in PrivateKey.__reduce__.__doc__
    assert "unlinked" in Transaction.__reduce__.__doc__


def test_an_action_unpickles_without_its_contracts_abi():
    # Rebuilt from its raw bytes: a contract no registry knows is fine.
    action = Action("mycontract", "doit", ("alice", "active"), b"\x2a")
    back = pickle.loads(pickle.dumps(action))
    assert back.data == b"\x2a" and back == action


def serve_chain(node):
    node.reply("/v1/chain/get_info", 200, {
        "chain_id": CHAIN_ID, "last_irreversible_block_id": "01020304" + "00" * 4 + "10203040" + "00" * 20,
        "head_block_time": "2024-01-01T00:00:00.000"})
    return quor.api.APIClient(node.url)


def test_a_linked_transaction_pickles_unlinked_and_copies_linked(node):
    tx = Transaction({"actions": [transfer().to_dict()]})
    tx.link(serve_chain(node))
    key = PrivateKey.eosio_dev()
    back = pickle.loads(pickle.dumps(tx))
    # The fields that link set travel, the chain id and client do not.
    assert (back.ref_block_num, back.ref_block_prefix, str(back.expiration)) == (
        0x0304, 0x40302010, "2024-01-01T00:02:00.000")
    with pytest.raises(ValueError, match="^unlinked transaction: cannot sign transaction$"):
        back.sign(key)
    for copied in (copy.copy(tx), copy.deepcopy(tx)):
        assert copied.sign(key).to_dict() == tx.sign(key).to_dict()


def test_a_copy_is_independent_of_its_original(node):
    original = Transaction({"actions": [transfer().to_dict()]})
    copied = copy.copy(original)
    copied.link(serve_chain(node))
    assert original.ref_block_num == 0 and copied.ref_block_num == 0x0304
    with pytest.raises(ValueError, match="^unlinked transaction: cannot sign transaction$"):
        original.sign(PrivateKey.eosio_dev())


def test_values_cross_a_process_pool():
    values = [VALUES[kind]() for kind in VALUES]
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=1, mp_context=context) as pool:
        # bytes() is computed in the worker on the unpickled objects ...
        assert list(pool.map(bytes, values)) == [bytes(v) for v in values]
        # ... and objects come back from it.
        returned = pool.submit(copy.copy, values).result()
    for back, value in zip(returned, values, strict=True):
        same_value(back, value)
