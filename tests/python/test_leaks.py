"""Resident memory stays flat while objects of every class are made and
dropped and the common calls repeat, the failing ones included.

Each case runs once to warm up (caches, the registry, the allocator's
arenas), then twice more; what the process holds after that may grow by less
than the bound. A leak of even the smallest heap block per call (32 bytes)
over the measured calls exceeds the bound; flat is flat: in practice these
cases grow by 0 bytes.
"""
import gc
import os
import pathlib

import pytest

import quor
from node_standin import NodeStandIn
from quor.abi import ABI
from quor.api import APIClient
from quor.chain import Action, PermissionLevel, Transaction
from quor.crypto import PrivateKey, PublicKey
from quor.time import TimePoint, TimePointSec

PAGE = os.sysconf("SC_PAGE_SIZE")
ROUNDS = 2
BOUND = 512 * 1024
OBJECTS = 100_000
CALLS = 20_000

TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
TRANSFER_HEX = "0000000000855c340000000000000e3d102700000000000004454f5300000000026869"
INFO = {"chain_id": "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906",
        "head_block_num": 10, "last_irreversible_block_id": "01020304" + "00" * 28,
        "head_block_time": "2024-01-01T00:00:00.000"}
TOKEN_ABI = (pathlib.Path(__file__).resolve().parent.parent / "data" / "token.abi.json").read_text()


def resident() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def sanitizer_loaded() -> bool:
    # A sanitizer's allocator keeps freed blocks in quarantine: resident
    # memory says nothing there (its own leak check does the work instead).
    with open("/proc/self/maps") as maps:
        mapped = maps.read()
    return any(runtime in mapped for runtime in ("libasan", "libtsan", "libclang_rt"))


pytestmark = pytest.mark.skipif(sanitizer_loaded(), reason="a sanitizer's allocator is loaded")


def refused(call, *args):
    """Calls call(*args), which must fail; the failure is dropped."""
    try:
        call(*args)
    except BaseException:  # internal aborts derive from BaseException
        return
    raise AssertionError(f"{call!r}{args!r} did not fail")


def assert_flat(step, count):
    for _ in range(count):
        step()
    gc.collect()
    before = resident()
    for _ in range(ROUNDS):
        for _ in range(count):
            step()
    gc.collect()
    grown = resident() - before
    assert grown < BOUND, f"resident memory grew by {grown} bytes over {ROUNDS * count} calls"


def linked_transaction():
    tx = Transaction({"actions": [Action("eosio.token", "transfer", ("alice", "active"), TRANSFER).to_dict()]})
    link_with = getattr(tx, "link_with", None)
    if link_with is None:
        pytest.skip("Transaction.link_with is not in this build")
    link_with(INFO)
    return tx


TX = {"expiration": "2024-01-01T00:02:00", "ref_block_num": 1, "ref_block_prefix": 2,
      "actions": [{"account": "eosio.token", "name": "transfer",
                   "authorization": [{"actor": "alice", "permission": "active"}], "data": TRANSFER_HEX}]}

# (id, calls, step): made once per test, so the objects the steps share are
# made in the warm-up.
OBJECT_CASES = [
    ("Name", OBJECTS, lambda: quor.Name("eosio.token")),
    ("ABI", CALLS // 2, lambda: ABI(TOKEN_ABI)),
    ("APIClient", OBJECTS, lambda: APIClient("http://127.0.0.1:8888/")),
    ("PermissionLevel", OBJECTS, lambda: PermissionLevel("alice", "active")),
    ("Action", OBJECTS, lambda: Action("eosio.token", "transfer", [("alice", "active")], TRANSFER)),
    ("Transaction", OBJECTS, lambda: Transaction(TX)),
    ("PublicKey", OBJECTS, lambda: PublicKey("EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV")),
    ("PrivateKey", OBJECTS, lambda: PrivateKey("5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3")),
    ("TimePoint", OBJECTS, lambda: TimePoint("2024-01-01T00:00:00.500")),
    ("TimePointSec", OBJECTS, lambda: TimePointSec((2024, 1, 1, 0, 0, 0))),
]


@pytest.mark.parametrize("step, count", [(step, count) for _, count, step in OBJECT_CASES],
                         ids=[name for name, _, _ in OBJECT_CASES])
def test_making_and_dropping_objects(step, count):
    assert_flat(step, count)


def test_making_and_dropping_signed_transactions():
    # SignedTransaction has no constructor: signing a linked transaction makes it.
    with NodeStandIn() as node:
        node.reply("/v1/chain/get_info", 200, INFO)
        tx = Transaction(TX)
        tx.link(APIClient(node.url))
    key = PrivateKey.eosio_dev()
    assert_flat(lambda: tx.sign(key), CALLS // 4)


def common_calls():
    abi = ABI(TOKEN_ABI)
    action = Action("eosio.token", "transfer", [("alice", "active")], TRANSFER)
    tx = Transaction(TX)
    data = bytes.fromhex(TRANSFER_HEX)
    raw = Action("eosio.token", "transfer", [], data)
    return {
        "encode": lambda: bytes(Action("eosio.token", "transfer", [], TRANSFER)),
        "decode": lambda: raw.decode_data(),
        "decoded": lambda: action.decoded(),
        "decode_with_abi": lambda: raw.decode_data_with_abi(abi),
        "action_to_dict": lambda: action.to_dict(),
        "transaction_to_dict": lambda: tx.to_dict(),
        "transaction_bytes": lambda: bytes(tx),
        "transaction_fields": lambda: (tx.actions, tx.expiration, tx.transaction_extensions),
        "abi_encode": lambda: abi.encode("transfer", TRANSFER),
        "abi_decode": lambda: abi.decode("transfer", data),
        "name_text": lambda: (str(quor.Name("eosio")), bytes(quor.Name("eosio")), quor.Name("a") == "a"),
        "time_datetime": lambda: TimePoint("2024-01-01T00:00:00.500").to_datetime(),
        "key_text": lambda: str(PrivateKey.eosio_dev()),
        # The failing calls.
        "bad_name": lambda: refused(quor.Name, "Not.A.Name"),
        "bad_key": lambda: refused(PublicKey, "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CX"),
        "aborting_key": lambda: refused(PublicKey, "PUB_WA_abc"),
        "bad_time": lambda: refused(TimePoint, "2024-13-01T00:00:00"),
        "bad_abi": lambda: refused(ABI, '{"version": "eosio::abi/1.1", "structs": [{"name": 5}]}'),
        "bad_action_data": lambda: refused(Action, "eosio.token", "transfer", [], dict(TRANSFER, quantity="1.0000 eos")),
        "unconvertible_data": lambda: refused(Action, "eosio.token", "transfer", [], {"memo": object()}),
        "bad_decode": lambda: refused(Action("eosio.token", "transfer", [], data[:-1]).decode_data),
        "bad_transaction": lambda: refused(Transaction, {"actions": [{"account": "A"}]}),
        "unlinked_sign": lambda: refused(tx.sign, PrivateKey.eosio_dev()),
        "bad_abi_decode": lambda: refused(abi.decode, "transfer", data[:-1]),
        "bad_link_with": lambda: refused(tx.link_with, {"chain_id": "zz"}),
        "refused_connection": lambda: refused(APIClient("http://127.0.0.1:9/").get, "/v1/chain/get_info"),
    }


# Calls of methods that later builds add are skipped while they are missing.
NEEDS = {"abi_encode": (ABI, "encode"), "abi_decode": (ABI, "decode"), "bad_abi_decode": (ABI, "decode"),
         "bad_link_with": (Transaction, "link_with")}
# Each leaked block of these would be far larger than the smallest.
FEWER = {"refused_connection": CALLS // 4, "bad_abi": CALLS // 2}


@pytest.mark.parametrize("name", list(common_calls()))
def test_repeating_common_calls(name):
    cls, method = NEEDS.get(name, (None, None))
    if cls is not None and not hasattr(cls, method):
        pytest.skip(f"{cls.__name__}.{method} is not in this build")
    assert_flat(common_calls()[name], FEWER.get(name, CALLS))


def test_repeating_link_with_on_a_dict():
    tx = linked_transaction()
    assert_flat(lambda: tx.link_with(INFO), CALLS)


def test_repeating_node_requests():
    with NodeStandIn() as node:
        node.reply("/v1/chain/get_info", 200, INFO)
        node.route("/v1/echo", "echo")
        client = APIClient(node.url)

        def step():
            client.get("/v1/chain/get_info")
            client.call("/v1/echo", {"memo": "m" * 100})
            refused(client.get, "/v1/missing")

        assert_flat(step, CALLS // 10)
