#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets from the test data and the
built-in ABI documents into fuzz/corpus/<target>/ (one file per input, named
by its SHA-1 as libFuzzer names them). Run from the checkout root. The kept
corpus is these seeds and what fuzzing added to them, minimised with
`TARGET -merge=1 NEW_DIR fuzz/corpus/TARGET WORK_DIR`."""
import hashlib
import json
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "tests" / "data"
ABIS = ROOT / "src" / "abi" / "data"
BUILTIN = ["eosio.json", "eosio.token.json", "core.vaulta.json", "transaction.json"]
TYPES = ["bool", "int8", "int16", "int32", "int64", "int128", "uint8", "uint16", "uint32", "uint64",
         "uint128", "varint32", "varuint32", "float32", "float64", "float128", "bytes", "string",
         "time_point", "time_point_sec", "block_timestamp_type", "checksum160", "checksum256",
         "checksum512", "public_key", "private_key", "signature", "name", "symbol_code", "symbol",
         "asset", "extended_asset"]


def load(path):
    return json.loads(path.read_text())


def type_list(abi):
    names = {a["type"] for a in abi.get("actions", [])}
    names |= {s["name"] for s in abi.get("structs", [])}
    names |= {v["name"] for v in abi.get("variants", [])}
    return sorted(names, key=lambda n: n.encode())


def write(target, data: bytes):
    d = ROOT / "fuzz" / "corpus" / target
    d.mkdir(parents=True, exist_ok=True)
    (d / hashlib.sha1(data).hexdigest()).write_bytes(data)


def builtin_pick(abi_file, type_name):
    abi = load(ABIS / abi_file)
    types = type_list(abi)
    i = types.index(type_name)
    return bytes([BUILTIN.index(abi_file), i >> 8, i & 0xff])


def main():
    values = load(DATA / "abi_values.json")
    token = [v for v in values if v["abi"] == "token.abi.json"]
    txs = load(DATA / "transactions.json")

    # Binary decoding and JSON encoding under the built-in ABIs.
    for v in token:
        pick = builtin_pick("eosio.token.json", v["type"])
        write("fuzz_builtin_decode", pick + bytes.fromhex(v["hex"]))
        write("fuzz_json_encode", pick + json.dumps(v["json"]).encode())
    for t in txs:
        pick = builtin_pick("transaction.json", "transaction")
        write("fuzz_builtin_decode", pick + bytes.fromhex(t["packed"]))
        write("fuzz_json_encode", pick + json.dumps(t["tx"]).encode())
    for abi_file in BUILTIN:
        for name in type_list(load(ABIS / abi_file)):
            write("fuzz_builtin_decode", builtin_pick(abi_file, name) + bytes(16))

    # ABI documents, each with the values its test cases decode.
    for abi_file in ["token.abi.json", "features.abi.json"]:
        text = (DATA / abi_file).read_bytes()
        abi = load(DATA / abi_file)
        names = {a["type"] for a in abi.get("actions", [])} | {s["name"] for s in abi.get("structs", [])}
        names |= {v["name"] for v in abi.get("variants", [])} | {t["new_type_name"] for t in abi.get("types", [])}
        names = sorted(names | {"uint8[]"}, key=lambda n: n.encode())
        write("fuzz_abi_document", text)
        for v in values:
            if v["abi"] == abi_file and v["type"] in names:
                write("fuzz_abi_document", text + b"\0" + bytes([names.index(v["type"])]) + bytes.fromhex(v["hex"]))
    for abi_file in BUILTIN[1:]:  # eosio.json is 135 KB: slow to run, and like the others
        write("fuzz_abi_document", (ABIS / abi_file).read_bytes())

    # Text parsers: the type's index, then the text.
    def text_seed(type_name, text):
        write("fuzz_text_parsers", bytes([TYPES.index(type_name)]) + text.encode())
    for n in load(DATA / "names.json"):
        text_seed("name", n["text"])
    for n in load(DATA / "invalid_names.json")[:10]:
        text_seed("name", n["text"])
    for s in load(DATA / "symbols.json"):
        text_seed("symbol", s["text"])
        text_seed("symbol_code", s["text"].split(",")[1])
    for a in load(DATA / "assets.json"):
        text_seed("asset", a["text"])
        text_seed("extended_asset", a["text"] + "@eosio.token")
    for t in load(DATA / "times.json"):
        text_seed(t["type"], t["text"])
    for k in load(DATA / "keys.json"):
        for field, type_name in [("private_wif", "private_key"), ("private", "private_key"),
                                 ("public", "public_key"), ("public_legacy", "public_key")]:
            if field in k:
                text_seed(type_name, k[field])
    for s in load(DATA / "signatures.json")[:4]:
        text_seed("signature", s["signature"])
        text_seed("checksum256", s["digest"])
    for name in ["int8", "int16", "int32", "int64", "int128", "uint8", "uint16", "uint32", "uint64",
                 "uint128", "varint32", "varuint32"]:
        for text in ["0", "-1", "127", "255", "65535", "4294967295", "18446744073709551615",
                     "-9223372036854775808", "170141183460469231731687303715884105727", "0x1f"]:
            text_seed(name, text)
    for name in ["float32", "float64"]:
        for text in ["0", "-0.0", "1.5", "1e38", "3.4028235e38", "1e-45", "nan", "inf", "-inf"]:
            text_seed(name, text)
    text_seed("float128", "00" * 16)
    text_seed("checksum160", "ab" * 20)
    text_seed("checksum512", "cd" * 64)
    text_seed("bytes", "00ff")
    text_seed("bool", "true")
    text_seed("string", "text")

    # Python values (see fuzz_pyobject.cpp for the encoding of the tree).
    for seed in [b"\x0a\x03\x01a\x00\x01b\x02\x05\x01c\x05\x01d",   # {"a": None, "b": 5, "c": "d"}
                 b"\x08\x02\x03\x09" + bytes(range(9)) + b"\x04" + struct.pack("<d", 1.5),
                 b"\x05\x03\xed\xa0\x80", b"\x0b\x01\x02\x07\x02ab", b"\x0e\x01", b"\x0c\x03\x01\x02\x03",
                 b"\x0a\x02\x0eexpiration\x05\x132024-01-01T00:00:00\x0dref_block_num\x02\x07"]:
        write("fuzz_pyobject", seed)


if __name__ == "__main__":
    main()
