"""Node requests release the interpreter: a stand-in served by a thread of this
very process answers them, and other threads keep running meanwhile."""
import threading

import ecdsa
import pytest

import quor
from node_standin import Reply, ThreadedNodeStandIn
from quor.chain import Action, Transaction, push_action
from quor.crypto import PrivateKey

CHAIN_ID = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906"
BLOCK_ID = "01020304" + "00" * 4 + "10203040" + "00" * 20
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
# Long enough never to be reached when the test works; a failure shows as a
# time-out instead of a hung run.
WAIT = 30


def dev_public_key() -> bytes:
    secret = bytes(PrivateKey.eosio_dev())[1:]
    return ecdsa.SigningKey.from_string(secret, curve=ecdsa.SECP256k1).get_verifying_key().to_string("compressed")


@pytest.fixture
def node():
    with ThreadedNodeStandIn() as standin:
        standin.serve_chain(CHAIN_ID, dev_public_key(), last_irreversible_block_id=BLOCK_ID)
        yield standin


@pytest.fixture
def client(node):
    return quor.api.APIClient(node.url)


def transfer_tx() -> Transaction:
    return Transaction({"actions": [Action("eosio.token", "transfer", ("alice", "active"), TRANSFER).to_dict()]})


class Gate:
    """A route that holds its reply until the test opens it, so the test knows
    the request is in flight while it does something else."""

    def __init__(self, reply: Reply):
        self.reply = reply
        self.arrived = threading.Event()
        self.opened = threading.Event()

    def __call__(self, body: bytes) -> Reply:
        self.arrived.set()
        assert self.opened.wait(WAIT), "the gate was never opened"
        return self.reply


def in_thread(target):
    """Runs `target` in a thread; returns a function that joins it and gives
    back its result or raises its exception."""
    outcome = {}

    def run():
        try:
            outcome["result"] = target()
        except BaseException as e:
            outcome["error"] = e

    thread = threading.Thread(target=run)
    thread.start()

    def join():
        thread.join(WAIT)
        assert not thread.is_alive(), "the request did not come back"
        if "error" in outcome:
            raise outcome["error"]
        return outcome["result"]

    return join


def test_every_node_request_is_answered_by_a_server_thread_of_this_process(node, client):
    node.reply("/v1/chain/get_table_rows", 200, {"rows": [{"balance": "1.0000 EOS"}], "more": False})
    assert client.get("/v1/chain/get_info")["chain_id"] == CHAIN_ID
    assert client.call("/v1/chain/get_table_rows", {"code": "eosio.token"})["rows"] == [{"balance": "1.0000 EOS"}]
    tx = transfer_tx()
    assert tx.link(client) is None
    assert (tx.ref_block_num, tx.ref_block_prefix) == (0x0304, 0x40302010)
    reply = tx.sign(PrivateKey.eosio_dev()).send()
    assert reply["processed"]["action_traces"][0]["console"] == "eosio.token::transfer ran"
    assert push_action(client, "alice", PrivateKey.eosio_dev(), "eosio.token", "transfer", TRANSFER) is None
    assert [(r.method, r.path) for r in node.requests] == [
        ("GET", "/v1/chain/get_info"),
        ("POST", "/v1/chain/get_table_rows"),
        ("GET", "/v1/chain/get_info"),
        ("POST", "/v1/chain/push_transaction"),
        ("GET", "/v1/chain/get_info"),
        ("POST", "/v1/chain/push_transaction"),
    ]


def test_failures_come_back_from_a_released_wait(node, client):
    node.reply("/v1/chain/push_transaction", 500, {"error": {"what": "boom"}})
    with pytest.raises(RuntimeError) as e:
        client.call("/v1/chain/push_transaction", {})
    assert str(e.value) == 'HTTP error: http status: 500 - error: {"what":"boom"}'
    tx = transfer_tx()
    tx.link(client)
    with pytest.raises(RuntimeError) as e:
        tx.sign(PrivateKey.eosio_dev()).send()
    assert str(e.value).startswith("network error: Could not push transaction: {")
    assert str(e.value).endswith('details: http status: 500 - error: {"what":"boom"}: http status: 500 - error: {"what":"boom"}')


def test_a_ticker_keeps_counting_while_a_reply_is_held(node, client):
    gate = Gate(Reply(200, {"slow": True}))
    node.route("/slow", gate)
    ticks = []

    def ticker():
        # Counts only while the request is in flight: after the server has it
        # and before the gate lets the reply go.
        assert gate.arrived.wait(WAIT)
        for n in range(50):
            ticks.append(n)
        gate.opened.set()

    thread = threading.Thread(target=ticker)
    thread.start()
    assert client.get("/slow") == {"slow": True}
    thread.join(WAIT)
    assert ticks == list(range(50))


@pytest.mark.parametrize("call", ["get", "call", "link", "send", "push_action"])
def test_each_request_waits_without_the_interpreter(node, client, call):
    tx = transfer_tx()
    tx.link(client)
    signed = tx.sign(PrivateKey.eosio_dev())
    path = "/v1/chain/push_transaction" if call in ("send", "push_action") else "/v1/chain/get_info"
    gate = Gate(node._running().routes[path])
    node.route(path, gate)
    run = {
        "get": lambda: client.get(path),
        "call": lambda: client.call(path, {}),
        "link": lambda: transfer_tx().link(client),
        "send": signed.send,
        "push_action": lambda: push_action(client, "alice", PrivateKey.eosio_dev(), "eosio.token", "transfer", TRANSFER),
    }[call]
    join = in_thread(run)
    assert gate.arrived.wait(WAIT)
    # The caller is blocked on the node; this thread still runs Python and quor.
    assert quor.Name("alice") == "alice"
    gate.opened.set()
    join()


def test_a_transaction_being_linked_stays_borrowed(node, client):
    gate = Gate(node._running().routes["/v1/chain/get_info"])
    node.route("/v1/chain/get_info", gate)
    tx = transfer_tx()
    join = in_thread(lambda: tx.link(client))
    assert gate.arrived.wait(WAIT)
    try:
        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            tx.ref_block_num
        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            tx.sign(PrivateKey.eosio_dev())
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            tx.link(client)
    finally:
        gate.opened.set()
    assert join() is None
    assert tx.ref_block_num == 0x0304
    assert tx.expiration == "2024-01-01T00:02:00.000"
