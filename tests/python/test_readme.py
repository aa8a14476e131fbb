import json
import functools
import pathlib
import re

import pytest

import quor

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
# A block runs only when every dotted name after "readme-test needs:" exists.
NEEDS = re.compile(r"<!-- readme-test needs: ([^>]*?) -->\n$")
DEV_PUBLIC_KEY = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV"
CHAIN_ID = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906"
TABLE_ROWS = {"rows": [{"balance": "100.0000 EOS"}], "more": False, "next_key": ""}


@functools.cache
def blocks():
    """(line, code, needed names) of every Python block, in order."""
    text = README.read_text()
    found = []
    for match in re.finditer(r"```python\n(.*?)```", text, re.S):
        before = text[:match.start()]
        needs = NEEDS.search(before)
        found.append((before.count("\n") + 1, match.group(1), needs.group(1).split() if needs else []))
    return found


def missing(names):
    absent = []
    for dotted in names:
        parts = dotted.split(".")
        assert parts[0] == "quor", dotted
        obj = quor
        for part in parts[1:]:
            obj = getattr(obj, part, None)
            if obj is None:
                absent.append(dotted)
                break
    return absent


def test_the_first_usage_example_runs():
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    assert blocks, "the README has a Python example"
    exec(compile(blocks[0], "README.md", "exec"), {})


def test_the_own_contract_example_runs(node):
    """The own-contract block, then the node block against a stand-in."""
    import types

    from quor.api import APIClient

    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    own = next(b for b in blocks if "hello = ABI(" in b)
    from_node = next(b for b in blocks if ".get_abi(" in b)
    namespace = {}
    exec(compile(own, "README.md", "exec"), namespace)
    node.reply("/v1/chain/get_abi", 200, {"account_name": "hello",
                                         "abi": json.loads(namespace["hello"].__reduce__()[1][0])})
    namespace["quor"] = types.SimpleNamespace(local=APIClient(node.url))
    exec(compile(from_node, "README.md", "exec"), namespace)
    assert namespace["hi"].decode_data_with_abi(namespace["hello"]) == {"user": "bob", "scores": [4, 5, 6]}
    assert node.requests[0].json() == {"account_name": "hello"}
# The ABI the README's "A contract of one's own" fetches from the node.
HELLO_ABI = {
    "version": "eosio::abi/1.2",
    "structs": [{"name": "hi", "base": "", "fields": [
        {"name": "user", "type": "name"}, {"name": "scores", "type": "uint16[3]"}]}],
    "actions": [{"name": "hi", "type": "hi", "ricardian_contract": ""}],
}


@pytest.mark.parametrize("index", range(len(blocks())), ids=lambda i: f"line{blocks()[i][0]}")
def test_every_block_runs(index, node, monkeypatch):
    """Each block runs after the blocks before it (it may use their names),
    with quor.local answered by a node stand-in."""
    node.serve_chain(CHAIN_ID, bytes(quor.crypto.PublicKey(DEV_PUBLIC_KEY))[1:])
    node.reply("/v1/chain/get_table_rows", 200, TABLE_ROWS)
    node.reply("/v1/chain/get_abi", 200, {"account_name": "hello", "abi": HELLO_ABI})
    monkeypatch.setattr(quor, "local", quor.api.APIClient(node.url))
    line, code, needs = blocks()[index]
    if absent := missing(needs):
        pytest.skip(f"not in this build yet: {', '.join(absent)}")
    namespace: dict = {}
    for earlier_line, earlier, earlier_needs in blocks()[:index]:
        if not missing(earlier_needs):
            exec(compile(earlier, f"README.md:{earlier_line}", "exec"), namespace)
    exec(compile(code, f"README.md:{line}", "exec"), namespace)


def test_the_node_blocks_reach_the_node(node, monkeypatch):
    """The usage block's transaction and the table recipe really go to the
    node (the stand-in checks each pushed transaction's signature)."""
    node.serve_chain(CHAIN_ID, bytes(quor.crypto.PublicKey(DEV_PUBLIC_KEY))[1:])
    node.reply("/v1/chain/get_table_rows", 200, TABLE_ROWS)
    node.reply("/v1/chain/get_abi", 200, {"account_name": "hello", "abi": HELLO_ABI})
    monkeypatch.setattr(quor, "local", quor.api.APIClient(node.url))
    namespace: dict = {}
    for line, code, needs in blocks():
        if not missing(needs):
            exec(compile(code, f"README.md:{line}", "exec"), namespace)
    paths = [request.path for request in node.requests]
    assert paths.count("/v1/chain/push_transaction") >= 2
    assert "/v1/chain/get_table_rows" in paths
    assert namespace["reply"]["transaction_id"]
    assert namespace["balances"] == ["100.0000 EOS"]
