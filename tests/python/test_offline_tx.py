"""Transactions linked, signed and identified without asking a node."""
import datetime
import hashlib
import json

import ecdsa
import pytest

import quor
from base58 import b58decode
from node_standin import NodeStandIn
from quor.chain import Action, Transaction
from quor.crypto import PrivateKey, PublicKey
from test_chain_node import BLOCK_ID, CHAIN_ID, LINK_FAILURES, TRANSFER, dev_public_key

INFO = {  # a get_info reply, with members link_with does not read
    "server_version": "d133c641", "chain_id": CHAIN_ID, "head_block_num": 10,
    "last_irreversible_block_num": 8, "last_irreversible_block_id": BLOCK_ID,
    "head_block_id": "0000000a" + "22" * 28, "head_block_time": "2024-01-01T00:00:00.000",
    "head_block_producer": "eosio", "virtual_block_cpu_limit": 200000000,
}


def transfer_tx():
    return Transaction({"actions": [Action("eosio.token", "transfer", ("alice", "active"), TRANSFER).to_dict()]})


def info_for(tx: dict, chain_id: str) -> dict:
    """A get_info reply that links a transaction to exactly the header `tx` has."""
    num, prefix = tx.get("ref_block_num", 0), tx.get("ref_block_prefix", 0)
    block_id = bytes(2) + num.to_bytes(2, "big") + bytes(4) + prefix.to_bytes(4, "little") + bytes(20)
    expiration = datetime.datetime.fromisoformat(tx["expiration"]).replace(tzinfo=datetime.UTC)
    head = expiration - datetime.timedelta(seconds=120)
    return {"chain_id": chain_id, "last_irreversible_block_id": block_id.hex(),
            "head_block_time": head.strftime("%Y-%m-%dT%H:%M:%S.000")}


def test_link_with_signs_a_digest_an_independent_verifier_accepts():
    tx = transfer_tx()
    assert tx.link_with(INFO) is None
    assert (tx.ref_block_num, tx.ref_block_prefix) == (0x0304, 0x40302010)
    assert tx.expiration == "2024-01-01T00:02:00.000"
    digest = tx.digest()
    assert digest == hashlib.sha256(bytes.fromhex(CHAIN_ID) + bytes(tx) + bytes(32)).digest()

    key = PrivateKey.eosio_dev()
    signed = tx.sign(key)
    text = signed.to_dict()["signatures"][0]
    assert text == key.sign_digest(digest)
    raw = b58decode(text[len("SIG_K1_"):])[:65]
    verifier = ecdsa.VerifyingKey.from_string(dev_public_key(), curve=ecdsa.SECP256k1)
    assert verifier.verify_digest(raw[1:], digest, sigdecode=ecdsa.util.sigdecode_string)
    assert key.public_key().verify_digest(digest, text) is True
    assert bytes(PublicKey.recover_digest(digest, text)) == bytes(key.public_key())


def test_golden_digests_and_ids(data_dir):
    vectors = json.loads((data_dir / "transactions.json").read_text())
    checked = 0
    for v in vectors:
        if v["tx"].get("expiration", "1970")[:4] == "1970":
            continue  # needs a head block time 120 s before the expiration
        tx = Transaction(v["tx"])
        assert tx.id == hashlib.sha256(bytes.fromhex(v["packed"])).hexdigest()
        tx.link_with(info_for(v["tx"], v["chain_id"]))
        assert bytes(tx).hex() == v["packed"]  # the header is the one the vector has
        assert tx.digest().hex() == v["digest"]
        signed = tx.sign(PrivateKey.eosio_dev())
        assert signed.id == tx.id == hashlib.sha256(bytes(tx)).hexdigest()
        assert signed.to_dict()["signatures"] == [PrivateKey.eosio_dev().sign_digest(bytes.fromhex(v["digest"]))]
        checked += 1
    assert checked >= 3


def test_id_is_lowercase_sha256_of_the_packed_transaction():
    tx = transfer_tx()
    before = tx.id
    assert before == hashlib.sha256(bytes(tx)).hexdigest()
    assert Transaction({}).id == hashlib.sha256(bytes(16)).hexdigest()
    tx.link_with(INFO)  # the header changes, and with it the id
    assert tx.id != before and tx.id == hashlib.sha256(bytes(tx)).hexdigest()
    with pytest.raises(AttributeError):
        tx.id = "00"
    signed = tx.sign(PrivateKey.eosio_dev())
    with pytest.raises(AttributeError):
        signed.id = "00"


def test_the_digest_depends_on_the_chain_and_relinking_replaces_it():
    tx = transfer_tx()
    tx.link_with(INFO)
    first = tx.digest()
    tx.link_with(dict(INFO, chain_id="ff" * 32))
    assert tx.digest() != first
    assert tx.digest() == hashlib.sha256(b"\xff" * 32 + bytes(tx) + bytes(32)).digest()


def test_unlinked_transaction_has_no_digest():
    with pytest.raises(ValueError) as info:
        transfer_tx().digest()
    assert str(info.value) == "unlinked transaction: cannot sign transaction"


@pytest.mark.parametrize("info, message, block_updated", LINK_FAILURES)
def test_link_with_failures_are_those_of_link(info, message, block_updated):
    tx = transfer_tx()
    with pytest.raises(RuntimeError) as error:
        tx.link_with(info)
    assert str(error.value) == message
    assert tx.ref_block_num == (0x0304 if block_updated else 0)
    assert tx.expiration == "1970-01-01T00:00:00.000"


def test_link_with_failing_late_keeps_the_chain_id():
    tx = transfer_tx()
    with pytest.raises(RuntimeError):
        tx.link_with({"last_irreversible_block_id": BLOCK_ID, "chain_id": CHAIN_ID, "head_block_time": 5})
    assert tx.digest() == hashlib.sha256(bytes.fromhex(CHAIN_ID) + bytes(tx) + bytes(32)).digest()


def test_without_a_client_send_is_unlinked():
    tx = transfer_tx()
    tx.link_with(INFO, None)
    with pytest.raises(RuntimeError) as info:
        tx.sign(PrivateKey.eosio_dev()).send()
    assert str(info.value) == "unlinked transaction: cannot send transaction"


def test_with_a_client_send_posts_to_it():
    with NodeStandIn() as node:
        node.serve_chain(CHAIN_ID, dev_public_key(), last_irreversible_block_id=BLOCK_ID)
        client = quor.api.APIClient(node.url + "/")
        tx = transfer_tx()
        tx.link_with(INFO, client=client)
        signed = tx.sign(PrivateKey.eosio_dev())
        reply = signed.send()
        assert reply["transaction_id"] == signed.id
        assert [r.path for r in node.requests] == ["/v1/chain/push_transaction"]  # no get_info

        # Linking again without a client lets go of the one held before.
        tx.link_with(INFO)
        with pytest.raises(RuntimeError, match="^unlinked transaction: cannot send transaction$"):
            tx.sign(PrivateKey.eosio_dev()).send()


def test_argument_binding():
    tx = transfer_tx()
    assert Transaction.link_with.__text_signature__ == "($self, info, client=None)"
    assert Transaction.digest.__text_signature__ == "($self)"
    for call, note in [
        (lambda: tx.link_with([("chain_id", CHAIN_ID)]), "while processing 'info'"),
        (lambda: tx.link_with(INFO, "http://127.0.0.1:8888"), "while processing 'client'"),
    ]:
        with pytest.raises(TypeError) as info:
            call()
        assert info.value.__notes__ == [note]
    for call in (lambda: tx.link_with(), lambda: tx.link_with(INFO, None, 1), lambda: tx.digest(1),
                 lambda: tx.link_with(client=None)):
        with pytest.raises(TypeError):
            call()
    assert tx.ref_block_num == 0  # nothing was linked
    tx.link_with(info=INFO, client=None)
    assert tx.ref_block_num == 0x0304


def test_the_readme_example_of_keys_and_offline_transactions_runs():
    import pathlib
    import re

    readme = pathlib.Path(__file__).resolve().parents[2] / "README.md"
    blocks = [b for b in re.findall(r"```python\n(.*?)```", readme.read_text(), re.S) if "link_with(" in b]
    assert len(blocks) == 1
    # Everything before the block's send runs without a node.
    offline = blocks[0].split("# Later, from any machine")[0]
    assert "tx.sign(" in offline
    exec(compile(offline, "README.md", "exec"), {})
