"""The speed ratios users feel, measured in one run.

Every figure is the median of interleaved rounds: each round times every case
once (a short burst of calls), so that a busy machine slows all cases alike.
Ratios are against Name("eosio.token") measured in the same rounds, against
the core's own work on the same value, against json.loads of the same text,
and (with --base) against the module of an earlier build loaded next to this
one:

    python3.14 bench/bench_speed.py [--base DIR] [--rounds N]

DIR holds the earlier build's quor extension (quor.cpython-*.so), for the
A/B figure of compiling the eosio ABI. Needs _quor_testsupport (built with
the tests) for the core figures.
"""
import argparse
import gc
import importlib.machinery
import importlib.util
import json
import pathlib
import statistics
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
EOSIO_TEXT = (ROOT / "src" / "abi" / "data" / "eosio.json").read_text()
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
KEYS = ["PUB_K1_5p78kHbL33Rn3JWkTWRE2B9uz6gy4r1KbfAKLNQGE3ovLY8E9M",
        "PUB_K1_6PhSs6H49U1Lb6vz9GDtUF9RjtpFpkS6Rxm94LumQrnCziKzkb",
        "PUB_K1_7krJyjdBTieurtDf38RBLmvq6iQcmgt7EjGZV4JFt4CQxMRE2j"]
UPDATEAUTH = {"account": "alice", "permission": "active", "parent": "owner",
              "auth": {"threshold": 2,
                       "keys": [{"key": k, "weight": 1} for k in KEYS],
                       "accounts": [{"permission": {"actor": a, "permission": "active"}, "weight": 1}
                                    for a in ["bob", "carol", "dave"]],
                       "waits": []}}


def load_base(directory):
    """The quor module of another build, loaded before this build's own."""
    path = next(pathlib.Path(directory).glob("quor.cpython-*.so"))
    spec = importlib.util.spec_from_file_location(
        "quor", path, loader=importlib.machinery.ExtensionFileLoader("quor", str(path)))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    for name in [n for n in sys.modules if n == "quor" or n.startswith("quor.")]:
        del sys.modules[name]
    return module


def burst(call, n):
    start = time.perf_counter_ns()
    for _ in range(n):
        call()
    return (time.perf_counter_ns() - start) / n


def measure(cases, rounds):
    """Median nanoseconds per call of each case over interleaved rounds."""
    samples = {name: [] for name in cases}
    for _ in range(rounds):
        for name, (call, n) in cases.items():
            samples[name].append(burst(call, n))
    return {name: statistics.median(values) for name, values in samples.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", help="directory with an earlier build's quor extension")
    parser.add_argument("--rounds", type=int, default=200)
    args = parser.parse_args()

    base = load_base(args.base) if args.base else None
    import _quor_testsupport as support
    import quor
    from quor.abi import ABI
    from quor.chain import Action

    auth = ("alice", "active")
    transfer = Action("eosio.token", "transfer", auth, TRANSFER)
    updateauth = Action("eosio", "updateauth", auth, UPDATEAUTH)
    system = support.abi("eosio")
    core_n = 20

    def core(kind):
        encode, decode = support.core_seconds(system, "updateauth", UPDATEAUTH, core_n)
        return (encode if kind == "encode" else decode) * 1e9 / core_n

    cases = {
        "Name": (lambda: quor.Name("eosio.token"), 200),
        "Action transfer": (lambda: Action("eosio.token", "transfer", auth, TRANSFER), 50),
        "decode_data transfer": (transfer.decode_data, 50),
        "Action updateauth": (lambda: Action("eosio", "updateauth", auth, UPDATEAUTH), 20),
        "decode_data updateauth": (updateauth.decode_data, 20),
        "ABI(eosio)": (lambda: ABI(EOSIO_TEXT), 1),
        "json.loads(eosio)": (lambda: json.loads(EOSIO_TEXT), 1),
    }
    if base is not None:
        base_transfer = base.chain.Action("eosio.token", "transfer", auth, TRANSFER)
        cases["base ABI(eosio)"] = (lambda: base.abi.ABI(EOSIO_TEXT), 1)
        cases["base Action transfer"] = (lambda: base.chain.Action("eosio.token", "transfer", auth, TRANSFER), 50)
        cases["base decode_data transfer"] = (base_transfer.decode_data, 50)
    gc.disable()
    t = measure(cases, args.rounds)
    # The core's figures come in bursts of their own, interleaved likewise.
    core_samples = {"encode": [], "decode": []}
    for _ in range(max(10, args.rounds // 10)):
        for kind in core_samples:
            core_samples[kind].append(core(kind))
    core_t = {kind: statistics.median(v) for kind, v in core_samples.items()}
    gc.enable()

    def row(label, value, target=None, unit="x"):
        verdict = "" if target is None else ("  met" if value <= target else f"  NOT met (target <= {target})")
        print(f"{label:<58} {value:8.2f}{unit}{verdict}")

    print(f"{'case':<58} {'ns/call':>9}")
    for name, ns in t.items():
        print(f"  {name:<56} {ns:9.0f}")
    print(f"  {'core updateauth encode':<56} {core_t['encode']:9.0f}")
    print(f"  {'core updateauth decode':<56} {core_t['decode']:9.0f}")
    print()
    unit = t["Name"]
    row('Action(...) transfer / Name("eosio.token")', t["Action transfer"] / unit, 4)
    row('decode_data() transfer / Name("eosio.token")', t["decode_data transfer"] / unit, 4)
    row("Action(...) updateauth / core encode", t["Action updateauth"] / core_t["encode"], 1.3)
    row("decode_data() updateauth / core decode", t["decode_data updateauth"] / core_t["decode"], 1.3)
    row("ABI(eosio) / json.loads(eosio)", t["ABI(eosio)"] / t["json.loads(eosio)"], 0.6)
    if base is not None:
        row("ABI(eosio) / base ABI(eosio)", t["ABI(eosio)"] / t["base ABI(eosio)"], 0.5)
        row('base Action(...) transfer / Name("eosio.token")', t["base Action transfer"] / unit)
        row('base decode_data() transfer / Name("eosio.token")', t["base decode_data transfer"] / unit)


if __name__ == "__main__":
    main()
