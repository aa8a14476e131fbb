"""Transactions and push_action against a node stand-in on 127.0.0.1."""
import hashlib
import json

import ecdsa
import pytest

import quor
from node_standin import NodeStandIn, Reply, node_error
from quor.chain import Action, Transaction, push_action
from quor.crypto import PrivateKey

CHAIN_ID = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906"
BLOCK_ID = "01020304" + "00" * 4 + "10203040" + "00" * 20
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}


def dev_public_key() -> bytes:
    """The development key's public point, derived with the test's own library."""
    secret = bytes(PrivateKey.eosio_dev())[1:]
    return ecdsa.SigningKey.from_string(secret, curve=ecdsa.SECP256k1).get_verifying_key().to_string("compressed")


@pytest.fixture
def node():
    with NodeStandIn() as standin:
        standin.serve_chain(CHAIN_ID, dev_public_key(), last_irreversible_block_id=BLOCK_ID)
        yield standin


@pytest.fixture
def client(node):
    return quor.api.APIClient(node.url + "/")


def transfer_tx():
    return Transaction({"actions": [Action("eosio.token", "transfer", ("alice", "active"), TRANSFER).to_dict()]})


def test_link_takes_reference_block_chain_and_expiration(node, client):
    tx = transfer_tx()
    assert tx.link(client) is None
    assert tx.ref_block_num == 0x0304
    assert tx.ref_block_prefix == 0x40302010
    assert tx.expiration == "2024-01-01T00:02:00.000"
    assert [r.path for r in node.requests] == ["/v1/chain/get_info"]
    assert node.requests[0].method == "GET"


def test_signed_transaction_is_accepted_by_the_node(node, client):
    tx = transfer_tx()
    tx.link(client)
    signed = tx.sign(PrivateKey.eosio_dev())
    body = signed.to_dict()
    assert list(body) == ["signatures", "compression", "packed_content_free_data", "packed_trx"]
    assert body["packed_trx"] == bytes(tx).hex()
    assert body["signatures"][0].startswith("SIG_K1_")
    reply = signed.send()
    assert reply["processed"]["action_traces"][0]["console"] == "eosio.token::transfer ran"
    assert reply["transaction_id"] == hashlib.sha256(bytes(tx)).hexdigest()
    pushed = node.requests[-1]
    assert pushed.path == "/v1/chain/push_transaction"
    assert pushed.header("Content-Type") == "application/json; charset=utf-8"
    assert pushed.json() == body
    assert "SignedTransaction: Transaction { expiration: 2024-01-01T00:02:00.000" in repr(signed)


def test_a_wrong_signature_is_refused_by_the_node(node, client):
    tx = transfer_tx()
    tx.link(client)
    other = PrivateKey("5HpHagT65TZzG1PH3CSu63k8DbpvD8s5ip4nEB3kEsreAnchuDf")
    with pytest.raises(RuntimeError) as info:
        tx.sign(other).send()
    message = str(info.value)
    assert message.startswith("network error: Could not push transaction: {\"signatures\":[")
    assert "\ndetails: http status: 400 - error: " in message
    assert "unsatisfied authorization" in message


LINK_FAILURES = [
    ({"chain_id": CHAIN_ID}, "Nodeos error: chain info 'last_irreversible_block_id' is not a string", False),
    ({"last_irreversible_block_id": "zz"}, "Nodeos error: chain info 'last_irreversible_block_id' is not an hex value", False),
    ({"last_irreversible_block_id": BLOCK_ID}, "Nodeos error: chain info 'chain_id' is not a string", True),
    # A bad character is reported before a wrong length.
    ({"last_irreversible_block_id": BLOCK_ID, "chain_id": "xy"},
     "invalid chain id: xy: Invalid character 'x' at position 0", True),
    ({"last_irreversible_block_id": BLOCK_ID, "chain_id": "abcd"},
     "invalid chain id: abcd: Invalid string length", True),
    ({"last_irreversible_block_id": BLOCK_ID, "chain_id": CHAIN_ID},
     "Nodeos error: chain info 'head_block_time' is not a string", True),
    ({"last_irreversible_block_id": BLOCK_ID, "chain_id": CHAIN_ID, "head_block_time": "soon"},
     "cannot parse date/time: input contains invalid characters", True),
]


@pytest.mark.parametrize("info, message, block_updated", LINK_FAILURES)
def test_link_failures_keep_what_was_updated(node, client, info, message, block_updated):
    node.reply("/v1/chain/get_info", 200, info)
    tx = transfer_tx()
    with pytest.raises(RuntimeError) as error:
        tx.link(client)
    assert str(error.value) == message
    assert tx.ref_block_num == (0x0304 if block_updated else 0)
    assert tx.expiration == "1970-01-01T00:00:00.000"


def test_link_failing_late_leaves_a_chain_id_but_no_client(node, client):
    node.reply("/v1/chain/get_info", 200, {"last_irreversible_block_id": BLOCK_ID, "chain_id": CHAIN_ID})
    tx = transfer_tx()
    with pytest.raises(RuntimeError):
        tx.link(client)
    signed = tx.sign(PrivateKey.eosio_dev())  # the chain id is there
    with pytest.raises(RuntimeError, match=r"^unlinked transaction: cannot send transaction$"):
        signed.send()


def test_link_network_failure_names_the_http_error_twice(node, client):
    node.reply("/v1/chain/get_info", 500, node_error(500, "boom"))
    with pytest.raises(RuntimeError) as error:
        transfer_tx().link(client)
    lines = str(error.value).split("\n")
    assert lines[0] == "network error: cannot get chain info"
    assert lines[1].startswith("details: http status: 500 - error: {")
    assert lines[1].count("http status: 500") == 2


def test_link_requires_a_client():
    with pytest.raises(TypeError) as info:
        transfer_tx().link("http://127.0.0.1:8888")
    assert info.value.__notes__ == ["while processing 'client'"]


def test_push_action_success(node, client):
    assert push_action(client, "alice", PrivateKey.eosio_dev(), "eosio.token", "transfer", TRANSFER) is None
    pushed = node.requests[-1].json()
    tx = Action("transaction", "transaction", [], bytes.fromhex(pushed["packed_trx"])).decode_data()
    assert tx["actions"][0]["authorization"] == [{"actor": "alice", "permission": "active"}]
    assert tx["actions"][0]["name"] == "transfer"


PUSH_FAILURES = [
    (Reply(500, {"code": 500, "error": {"what": "assertion failure",
                                        "details": [{"message": "assertion failure with message: overdrawn balance"}]}}),
     'Nodeos error: "assertion failure"\n"assertion failure with message: overdrawn balance"'),
    (Reply(200, {"processed": {"action_traces": [{"console": 5, "inline_traces": []}]}}), "Nodeos error: malformed trace"),
    (Reply(200, {"processed": {"action_traces": [{"console": "hi"}]}}), "Nodeos error: malformed trace"),
    (Reply(200, {}), "Nodeos error: Unhandled case!! {}"),
    (Reply(200, "not json", "text/plain"), None),
]


@pytest.mark.parametrize("reply, message", PUSH_FAILURES)
def test_push_action_failures(node, client, reply, message):
    node.route("/v1/chain/push_transaction", reply)
    with pytest.raises(ValueError) as info:
        push_action(client, "alice", PrivateKey.eosio_dev(), "eosio.token", "transfer", TRANSFER)
    if message is None:
        assert str(info.value).startswith("network error: Could not push transaction: ")
    else:
        assert str(info.value) == message


def test_push_action_arguments_that_do_not_fit_send_nothing(node, client):
    with pytest.raises(ValueError, match="missing field 'memo'"):
        push_action(client, "alice", PrivateKey.eosio_dev(), "eosio.token", "transfer",
                    {"from": "alice", "to": "bob", "quantity": "1.0000 EOS"})
    assert node.requests == []
