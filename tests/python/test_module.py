import importlib
import inspect
import subprocess
import sys
import textwrap

import pytest

import quor


def test_top_level_names_in_order():
    assert quor.__all__ == [
        "abi", "api", "chain", "crypto", "time", "Name", "__version__", "local", "vaulta", "jungle",
    ]
    assert quor.__version__ == "0.2.21"
    assert quor.chain.__all__ == ["PermissionLevel", "Action", "push_action", "Transaction", "SignedTransaction"]
    assert quor.time.__all__ == ["TimePoint", "TimePointSec"]


def test_submodules_are_registered_under_dotted_names():
    for name in ["abi", "api", "chain", "crypto", "time"]:
        sub = getattr(quor, name)
        assert sys.modules[f"quor.{name}"] is sub
        assert importlib.import_module(f"quor.{name}") is sub
        assert sub.__name__ == name
    from quor.time import __name__ as time_name  # noqa: F401  (import through the dotted name)
    assert time_name == "time"


def test_classes_report_module_and_signature():
    assert quor.Name.__module__ == "quor"
    assert quor.time.TimePoint.__module__ == "quor.time"
    assert repr(quor.time.TimePoint("2024-01-01T00:00")).startswith("<quor.TimePoint: ")
    assert str(inspect.signature(quor.chain.push_action)) == "(client, actor, signing_key, contract, action, args)"
    assert str(inspect.signature(quor.chain.Transaction.link)) == "(self, /, client)"
    # No constructor, so no call signature (its docstring is only prose).
    assert quor.chain.SignedTransaction.__text_signature__ is None
    assert str(inspect.signature(quor.Name)) == "(name)"
    assert quor.api.APIClient.__module__ == "quor.api"
    assert str(inspect.signature(quor.api.APIClient)) == "(endpoint)"


def test_classes_are_immutable():
    with pytest.raises(TypeError):
        quor.Name.extra = 1


def test_preset_clients_are_api_clients():
    for client in (quor.local, quor.vaulta, quor.jungle):
        assert isinstance(client, quor.api.APIClient)
    assert str(quor.local) == "<quor.api.APIClient: http://127.0.0.1:8888>"
    assert repr(quor.local) == str(quor.local)


def test_argument_binding_errors():
    assert quor.Name(name="alice") == "alice"
    with pytest.raises(TypeError, match="takes 1 positional argument but 2 were given"):
        quor.Name("a", "b")
    with pytest.raises(TypeError, match="unexpected keyword argument 'text'"):
        quor.Name(text="a")
    with pytest.raises(TypeError, match="missing required argument 'name'"):
        quor.Name()
    with pytest.raises(TypeError, match="multiple values for argument 'name'"):
        quor.Name("a", name="a")


def test_wrong_argument_type_names_the_parameter():
    with pytest.raises(TypeError) as info:
        quor.Name(5)
    assert info.value.__notes__ == ["while processing 'name'"]


def test_import_in_a_second_interpreter_fails():
    script = textwrap.dedent(
        """
        import quor
        from concurrent import interpreters
        interp = interpreters.create()
        try:
            interp.exec("import quor")
        except interpreters.ExecutionFailed as e:
            print(e.excinfo.type.__name__)
        else:
            print("imported")
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert result.stdout.strip() == "ImportError"
