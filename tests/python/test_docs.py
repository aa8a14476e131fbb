import inspect
import pydoc

import pytest

import quor

MODULES = [quor, quor.abi, quor.api, quor.chain, quor.crypto, quor.time]
# Methods with a double underscore that the module itself writes (the others
# are the interpreter's slot wrappers, documented by the interpreter).
OWN_DUNDERS = {"__bytes__", "__reduce__", "__reduce_ex__", "__copy__", "__deepcopy__"}


def documented_objects():
    """(qualified name, object) for every public function, class, method and
    property of the module tree."""
    for module in MODULES:
        yield module.__name__, module
        for name in module.__all__:
            value = getattr(module, name)
            if isinstance(value, type):
                yield f"{value.__module__}.{name}", value
                for attr, member in vars(value).items():
                    if attr.startswith("_") and attr not in OWN_DUNDERS:
                        continue
                    yield f"{value.__module__}.{name}.{attr}", getattr(value, attr)
            elif callable(value) and not isinstance(value, quor.api.APIClient):
                yield f"{module.__name__}.{name}", value


def summary(obj):
    """The docstring's first line, after the text signature (which the
    interpreter strips from __doc__)."""
    doc = obj.__doc__
    assert doc, "no docstring"
    first, _, rest = doc.partition("\n")
    return first, rest


@pytest.mark.parametrize("qualname,obj", list(documented_objects()), ids=lambda v: v if isinstance(v, str) else "")
def test_everything_has_a_summary_line(qualname, obj):
    first, rest = summary(obj)
    assert first.strip() and first == first.strip(), qualname
    # One summary line, then a blank line before any further text.
    assert rest == "" or rest.startswith("\n"), qualname


# What each docstring tells about failures: the exception classes named.
RAISES = [
    (quor.Name, ["TypeError", "ValueError"]),
    (quor.abi.ABI, ["TypeError", "ValueError"]),
    (quor.api.APIClient, ["TypeError"]),
    (quor.api.APIClient.get, ["RuntimeError", "ValueError"]),
    (quor.api.APIClient.call, ["ValueError"]),
    (quor.chain.PermissionLevel, ["TypeError", "ValueError"]),
    (quor.chain.PermissionLevel.from_py, ["ValueError"]),
    (quor.chain.Action, ["TypeError", "ValueError", "invalid value for PermissionLevel: 23"]),
    (quor.chain.Action.decoded, ["ValueError"]),
    (quor.chain.Action.decode_data, ["ValueError"]),
    (quor.chain.Action.decode_data_with_abi, ["TypeError", "ValueError"]),
    (quor.chain.Transaction, ["ValueError"]),
    (quor.chain.Transaction.link, ["TypeError", "RuntimeError"]),
    (quor.chain.Transaction.sign, ["TypeError", "ValueError", "unlinked transaction: cannot sign transaction"]),
    (quor.chain.SignedTransaction.send, ["RuntimeError"]),
    (quor.chain.push_action, ["TypeError", "ValueError"]),
    (quor.crypto.PublicKey, ["TypeError", "ValueError"]),
    (quor.crypto.PrivateKey, ["TypeError", "ValueError"]),
    (quor.time.TimePoint, ["ValueError"]),
    (quor.time.TimePointSec, ["ValueError"]),
]


@pytest.mark.parametrize("obj,names", RAISES, ids=lambda v: getattr(v, "__qualname__", ""))
def test_docstrings_name_the_exceptions(obj, names):
    for name in names:
        assert name in obj.__doc__


# The text signatures survive the longer docstrings.
SIGNATURES = [
    (quor.Name, "(name)"),
    (quor.Name.__bytes__, "(self, /)"),
    (quor.abi.ABI, "(abi_definition)"),
    (quor.api.APIClient, "(endpoint)"),
    (quor.api.APIClient.get, "(self, /, path)"),
    (quor.api.APIClient.call, "(self, /, path, params)"),
    (quor.chain.PermissionLevel, "(actor, permission)"),
    (quor.chain.PermissionLevel.from_py, "(other)"),
    (quor.chain.Action, "(account, name, authorization, data)"),
    (quor.chain.Action.decoded, "(self, /)"),
    (quor.chain.Action.decode_data_with_abi, "(self, /, abi)"),
    (quor.chain.Action.to_dict, "(self, /)"),
    (quor.chain.Transaction, "(tx)"),
    (quor.chain.Transaction.link, "(self, /, client)"),
    (quor.chain.Transaction.sign, "(self, /, key)"),
    (quor.chain.SignedTransaction.send, "(self, /)"),
    (quor.chain.SignedTransaction.to_dict, "(self, /)"),
    (quor.chain.push_action, "(client, actor, signing_key, contract, action, args)"),
    (quor.crypto.PublicKey, "(key)"),
    (quor.crypto.PrivateKey, "(key)"),
    (quor.crypto.PrivateKey.eosio_dev, "()"),
    (quor.time.TimePoint, "(dt)"),
    (quor.time.TimePointSec, "(dt)"),
    (quor.time.TimePoint.to_datetime, "(self, /)"),
]


@pytest.mark.parametrize("obj,expected", SIGNATURES, ids=lambda v: v if isinstance(v, str) else "")
def test_text_signatures_are_kept(obj, expected):
    assert str(inspect.signature(obj)) == expected


def test_signed_transaction_has_a_docstring_but_no_signature():
    assert quor.chain.SignedTransaction.__doc__.startswith("A signed transaction")
    assert quor.chain.SignedTransaction.__text_signature__ is None


@pytest.mark.parametrize("module", MODULES[1:], ids=lambda m: m.__name__)
def test_each_submodule_says_what_it_holds(module):
    for name in module.__all__:
        assert name in module.__doc__
    assert module.__doc__ != quor.__doc__


def test_functions_report_their_modules():
    assert quor.chain.push_action.__module__ == "quor.chain"
    assert quor.crypto.PrivateKey.eosio_dev.__module__ == "quor.crypto"


def test_help_renders_every_module():
    for module in MODULES:
        text = inspect.getdoc(module)
        assert text and module.__doc__.splitlines()[0] in text
        # pydoc walks every member; a malformed docstring fails here.
        rendered = pydoc.render_doc(module, renderer=pydoc.plaintext)
        for name in module.__all__:
            if isinstance(getattr(module, name), type):
                assert f"class {name}" in rendered
