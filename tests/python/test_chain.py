import pytest

import quor
from quor.abi import ABI
from quor.chain import Action, PermissionLevel, SignedTransaction, Transaction, push_action
from quor.crypto import PrivateKey

TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
TRANSFER_HEX = "0000000000855c340000000000000e3d102700000000000004454f5300000000026869"


def transfer(auth=("alice", "active"), data=TRANSFER):
    return Action("eosio.token", "transfer", auth, data)


# -------------------------------------------------------------- PermissionLevel


def test_permission_level_forms():
    level = PermissionLevel("alice", "active")
    assert str(level) == "alice@active"
    assert repr(level) == "<quor.PermissionLevel: alice@active>"
    assert bytes(level).hex() == "0000000000855c34" "00000000a8ed3232"
    assert (level.actor, level.permission) == ("alice", "active")
    assert level == ("alice", "active")
    assert level == {"actor": "alice", "permission": "active"}
    assert level != {"actor": "alice", "permission": "active", "x": 1}
    assert level != {"actor": "alice", "permission": 5}
    assert level == PermissionLevel("alice", "active")
    assert level != PermissionLevel("alice", "owner")
    assert level != 5
    with pytest.raises(TypeError):
        hash(level)


def test_permission_level_from_py():
    assert PermissionLevel.from_py(("alice", "active")) == ("alice", "active")
    level = PermissionLevel("bob", "owner")
    assert PermissionLevel.from_py(level) == level
    with pytest.raises(ValueError) as info:
        PermissionLevel.from_py({"actor": "alice", "permission": "active"})
    assert str(info.value) == (
        "Cannot create PermissionLevel from object: {'actor': 'alice', 'permission': 'active'} [<class 'dict'>]"
    )
    with pytest.raises(ValueError, match=r"^Cannot create PermissionLevel from object: 5 \[<class 'int'>\]$"):
        PermissionLevel.from_py(5)
    with pytest.raises(ValueError, match="normalized"):
        PermissionLevel("Alice", "active")


# -------------------------------------------------------------- Action


def test_action_authorization_forms_agree():
    level = PermissionLevel("alice", "active")
    forms = [level, ("alice", "active"), [level], [("alice", "active")]]
    auths = [transfer(auth=form).authorization for form in forms]
    assert all(len(a) == 1 and a[0] == level for a in auths)
    assert transfer(auth=[]).authorization == []


@pytest.mark.parametrize(
    "auth, message",
    [
        (5, "invalid value for PermissionLevel: 23"),
        (("Alice", "active"), "invalid value for PermissionLevel: 23"),
        ([5], "Cannot create PermissionLevel from object: 5 [<class 'int'>]"),
        ([("alice", "active"), "x"], "Cannot create PermissionLevel from object: x [<class 'str'>]"),
    ],
)
def test_action_authorization_errors(auth, message):
    with pytest.raises(ValueError) as info:
        transfer(auth=auth)
    assert str(info.value) == message


def test_action_with_bytes_needs_no_abi():
    action = Action("nosuchabi", "anything", [], b"\x01\x02")
    assert action.data == b"\x01\x02"
    assert action.to_dict()["data"] == "0102"
    with pytest.raises(ValueError, match=r"^unknown ABI with name: 'nosuchabi'$"):
        action.decode_data()


def test_action_data_errors():
    with pytest.raises(Exception) as info:
        transfer(data=bytearray(b"\x01"))
    assert type(info.value) is Exception
    assert str(info.value) == "invalid type: byte array, expected any valid JSON value"
    with pytest.raises(ValueError) as info:
        Action("nosuchabi", "transfer", [], {})
    assert str(info.value) == "ABI error: unknown ABI with name: 'nosuchabi'"
    with pytest.raises(ValueError) as info:
        transfer(data={"from": "alice"})
    assert str(info.value).startswith("ABI error: encode error: missing field 'to'")
    with pytest.raises(ValueError, match="normalized"):
        Action("Eosio.token", "transfer", [], b"")
    with pytest.raises(TypeError) as info:
        Action(5, "transfer", [], b"")
    assert info.value.__notes__ == ["while processing 'account'"]


def test_action_properties_and_forms():
    action = transfer()
    assert (action.account, action.name) == ("eosio.token", "transfer")
    assert action.data.hex() == TRANSFER_HEX
    assert action.decode_data() == TRANSFER
    assert action.decoded() == {
        "account": "eosio.token", "name": "transfer",
        "authorization": [{"actor": "alice", "permission": "active"}], "data": TRANSFER,
    }
    assert action.to_dict()["data"] == TRANSFER_HEX
    assert repr(action) == "<quor.Action: eosio.token::transfer(...) [alice@active]>"
    assert bytes(action).hex() == "00a6823403ea3055" "000000572d3ccdcd" "01" "0000000000855c3400000000a8ed3232" "23" + TRANSFER_HEX


def test_action_equality():
    action = transfer()
    assert action == action.to_dict()
    assert action == action.decoded()
    assert action == transfer()
    assert action != transfer(auth=("bob", "active"))
    assert action != {"account": "eosio.token"}  # no "data": not equal
    assert action != 5
    with pytest.raises(TypeError):
        hash(action)


def test_decode_data_with_an_abi_of_our_choice():
    abi = ABI('{"version": "eosio::abi/1.2", "structs": [{"name": "ping", "base": "", "fields": [{"name": "n", "type": "uint8"}]}]}')
    action = Action("someone", "ping", [], b"\x07")
    assert action.decode_data_with_abi(abi) == {"n": 7}
    with pytest.raises(TypeError):
        action.decode_data_with_abi({})
    with pytest.raises(ValueError, match="stream ended"):
        Action("someone", "ping", [], b"").decode_data_with_abi(abi)


# -------------------------------------------------------------- Transaction


def test_empty_transaction():
    tx = Transaction({})
    assert (tx.ref_block_num, tx.ref_block_prefix, tx.max_net_usage_words, tx.max_cpu_usage_ms, tx.delay_sec) == (0,) * 5
    assert tx.actions == [] and tx.context_free_actions == [] and tx.transaction_extensions == []
    assert tx.expiration == "1970-01-01T00:00:00.000"
    assert bytes(tx) == bytes(16)
    with pytest.raises(ValueError, match=r"^unlinked transaction: cannot sign transaction$"):
        tx.sign(PrivateKey.eosio_dev())


def test_transaction_rejections():
    with pytest.raises(ValueError, match=r"^unknown field: 'signatures'$"):
        Transaction({"signatures": []})
    with pytest.raises(ValueError, match="cannot parse date/time"):
        Transaction({"expiration": "not a date"})
    with pytest.raises(TypeError):
        Transaction({1: 2})


def test_transaction_dict_and_properties():
    tx = Transaction({
        "expiration": "2024-01-01T00:00:00", "ref_block_num": 1, "delay_sec": 3,
        "actions": [transfer().to_dict()], "transaction_extensions": [[1, "abcd"]],
    })
    d = tx.to_dict()
    assert list(d) == [
        "expiration", "ref_block_num", "ref_block_prefix", "max_net_usage_words", "max_cpu_usage_ms",
        "delay_sec", "context_free_actions", "actions", "transaction_extensions",
    ]
    assert d["transaction_extensions"] == [(1, "abcd")]
    assert tx.transaction_extensions == [(1, b"\xab\xcd")]
    assert d["expiration"] == "2024-01-01T00:00:00.000"
    assert isinstance(tx.expiration, quor.time.TimePointSec)
    assert tx.actions[0] == transfer()
    assert repr(tx) == f"<quor.Transaction: [Action(eosio.token::transfer [alice@active] data={TRANSFER_HEX})]>"
    assert Transaction(d).to_dict() == d
    assert tx != Transaction(d)  # identity equality
    hash(tx)


def test_signed_transaction_has_no_constructor():
    with pytest.raises(TypeError):
        SignedTransaction()


def test_push_action_refuses_bad_arguments_before_any_traffic():
    client = quor.api.APIClient("http://127.0.0.1:9")  # nothing listens there
    key = PrivateKey.eosio_dev()
    with pytest.raises(ValueError, match=r'^Name not properly normalized \(given name: "Alice"'):
        push_action(client, "Alice", key, "eosio.token", "transfer", TRANSFER)
    with pytest.raises(ValueError, match="^invalid action: ABI error: encode error: missing field 'to'"):
        push_action(client, "alice", key, "eosio.token", "transfer", {"from": "alice"})
    with pytest.raises(TypeError) as info:
        push_action(client, "alice", "not a key", "eosio.token", "transfer", TRANSFER)
    assert info.value.__notes__ == ["while processing 'signing_key'"]


def test_borrow_conflicts_raise_runtime_error():
    import _quor_testsupport as support
    with pytest.raises(RuntimeError, match=r"^Already mutably borrowed$"):
        support.borrow_conflict(True, False)
    with pytest.raises(RuntimeError, match=r"^Already borrowed$"):
        support.borrow_conflict(False, True)
    with pytest.raises(RuntimeError, match=r"^Already borrowed$"):
        support.borrow_conflict(True, True)
    assert support.borrow_conflict(False, False) is None  # readers share
