import pytest

from quor import Name


@pytest.mark.parametrize(
    "text, packed",
    [("", "0000000000000000"), ("eosio", "0000000000ea3055"), ("eosio.token", "00a6823403ea3055"),
     (".a", None), ("a.b", None), ("aaaaaaaaaaaaa", None)],
)
def test_valid_names_print_back_and_encode(text, packed):
    name = Name(text)
    assert str(name) == text
    assert repr(name) == f"<quor.Name: {text}>"
    assert len(bytes(name)) == 8
    if packed is not None:
        assert bytes(name).hex() == packed


@pytest.mark.parametrize(
    "text, message",
    [
        ("Alice", 'Name not properly normalized (given name: "Alice", normalized: ".lice")'),
        ("a.", 'Name not properly normalized (given name: "a.", normalized: "a")'),
        ("zzzzzzzzzzzzz", 'Name not properly normalized (given name: "zzzzzzzzzzzzz", normalized: "zzzzzzzzzzzzj")'),
        ("aaaaaaaaaaaaaa", 'Name is longer than 13 characters: "aaaaaaaaaaaaaa"'),
        ("é" * 7, 'Name is longer than 13 characters: "ééééééé"'),
    ],
)
def test_invalid_names_raise_value_error(text, message):
    with pytest.raises(ValueError) as info:
        Name(text)
    assert str(info.value) == message


def test_equality_with_names_and_texts():
    eosio = Name("eosio")
    assert eosio == Name("eosio")
    assert eosio == "eosio"
    assert not eosio == "EOSIO"
    assert eosio != 6138663577826885632
    assert Name("alice") != "alice."
    assert Name("alice") != Name("bob")
    assert Name("x") != 5


def test_orderings_are_declined_and_names_are_unhashable():
    with pytest.raises(TypeError):
        Name("a") < Name("b")
    with pytest.raises(TypeError):
        hash(Name("a"))
    assert Name.__hash__ is None

