"""Texts the compiled ABI does not keep (ricardian texts, clause bodies, error
messages) are read with every check of the document reader but not kept; long
runs of multi-byte UTF-8 are read in bulk. Failures name the same problem at
the same line and column as for any other string."""
import pytest

from quor.abi import ABI


def doc(ric, clause='"c"', err='"e"'):
    return ('{"version": "eosio::abi/1.2", "structs": [{"name": "s", "base": "", "fields": []}], '
            '"actions": [{"name": "a", "type": "s", "ricardian_contract": ' + ric + '}], '
            '"ricardian_clauses": [{"id": "x", "body": ' + clause + '}], '
            '"error_messages": [{"error_code": 1, "error_msg": ' + err + '}]}')


PREFIX = "cannot deserialize ABIDefinition from JSON: "


@pytest.mark.parametrize("text, message", [
    (doc('"' + "é" * 40 + '"'), None),
    (doc('"' + "ü" * 20 + "\\n\\u00e9" + "€" * 9 + '"'), None),
    (doc('"' + "a" * 31 + '\\"' + "b" * 3 + '"'), None),
    (doc('"unterminated' + "é" * 17), "expected `,` or `}` at line 1 column 198"),
    (doc('"' + "aé" * 13 + "\x01" + '"'),
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 186"),
    (doc('"' + "x" * 37 + "\\q" + '"'), "invalid escape at line 1 column 185"),
    (doc('"\\udc00"'), "lone leading surrogate in hex escape at line 1 column 152"),
    (doc('"\\ud800"'), "unexpected end of hex escape at line 1 column 152"),
    (doc("5"), "invalid type: integer `5`, expected a string at line 1 column 146"),
    (doc('"ok"', clause='"' + "a" * 20 + "\x1f" + '"'),
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 217"),
    (doc('"ok"', err="null"), "invalid type: null, expected a string at line 1 column 253"),
    (doc('"ok"', err='"' + "日本" * 9), "EOF while parsing a string at line 1 column 310"),
])
def test_unkept_texts_are_checked_like_any_string(text, message):
    if message is None:
        assert "Name(a)" in repr(ABI(text))
    else:
        with pytest.raises(ValueError) as info:
            ABI(text)
        assert str(info.value) == PREFIX + message


@pytest.mark.parametrize("filler", ["é", "€", "𝄞", "aé", "aaé"])
@pytest.mark.parametrize("length", [0, 1, 7, 15, 16, 17, 33])
def test_multibyte_runs_of_every_alignment_read_alike(filler, length):
    """A struct name after a ricardian text of any length and alignment."""
    text = doc('"' + filler * length + '"').replace('"name": "s"', '"name": "s' + filler * length + '"') \
        .replace('"type": "s"', '"type": "s' + filler * length + '"')
    assert f'Struct {{ name: "s{filler * length}"' in repr(ABI(text))
