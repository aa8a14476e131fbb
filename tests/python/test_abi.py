import json
import threading

import pytest

import quor
from quor.abi import ABI

TOKEN = {
    "version": "eosio::abi/1.2",
    "structs": [{"name": "transfer", "base": "", "fields": [
        {"name": "from", "type": "name"}, {"name": "to", "type": "name"},
        {"name": "quantity", "type": "asset"}, {"name": "memo", "type": "string"}]}],
    "actions": [{"name": "transfer", "type": "transfer", "ricardian_contract": ""}],
}


def test_constructs_from_text_and_repr_lists_the_six_maps():
    abi = ABI(json.dumps(TOKEN))
    text = repr(abi)
    assert text.startswith("<quor.api.ABI: ABI { typedefs: {}, structs: {")
    assert text.endswith(" }>")
    for part in ["structs: {\"transfer\": Struct { name: \"transfer\"", "actions: {Name(transfer): \"transfer\"}",
                 "tables: {}", "variants: {}", "action_results: {}"]:
        assert part in text
    assert str(abi) == text
    assert ABI(abi_definition=json.dumps(TOKEN)) is not None


def test_module_and_class():
    assert quor.abi.ABI is ABI
    assert ABI.__module__ == "quor.abi"
    assert quor.abi.__all__ == ["ABI"]
    assert ABI.__text_signature__ == "(abi_definition)"


@pytest.mark.parametrize("text, message", [
    ("not json", "cannot deserialize ABIDefinition from JSON: expected ident at line 1 column 2"),
    ("{}", "cannot deserialize ABIDefinition from JSON: missing field `version` at line 1 column 2"),
    ('{"version": "eosio::abi/2.0"}', 'unsupported ABI version: "eosio::abi/2.0"'),
    ('{"version": "eosio::abi/1.1", "types": [{"new_type_name": "a", "type": "nope"}]}',
     "integrity error: invalid type used in typedef `nope`"),
])
def test_rejected_documents(text, message):
    with pytest.raises(ValueError) as info:
        ABI(text)
    assert str(info.value) == message


@pytest.mark.parametrize("args, kwargs", [((), {}), (("{}", "{}"), {}), ((), {"other": "{}"})])
def test_bad_arguments(args, kwargs):
    with pytest.raises(TypeError):
        ABI(*args, **kwargs)


def test_non_str_argument():
    with pytest.raises(TypeError) as info:
        ABI(TOKEN)
    assert "while processing 'abi_definition'" in info.value.__notes__


def test_immutable_class_and_its_public_names():
    abi = ABI(json.dumps(TOKEN))
    with pytest.raises(TypeError):
        ABI.extra = 1
    assert [n for n in dir(abi) if not n.startswith("__")] == [
        "action_type", "actions", "decode", "decode_many", "encode", "tables", "types"]


def test_used_from_threads():
    text = json.dumps(TOKEN)
    results = []
    threads = [threading.Thread(target=lambda: results.append(repr(ABI(text)))) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(set(results)) == 1
