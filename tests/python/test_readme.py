import json
import pathlib
import re

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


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
