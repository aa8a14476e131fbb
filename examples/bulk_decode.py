"""Decode a Parquet file of action data with Dask.

The file has one action a row: the columns `account` and `name` (texts) and
`data` (the action's binary data as hex text). Each partition is decoded on a
worker: rows of one (account, action) go to `ABI.decode_many` together, so
the byte-level work runs with the interpreter released. ABIs given with
--abi are pickled to the workers; accounts without one are decoded under
quor's built-in ABIs (eosio, eosio.token, core.vaulta).

    python bulk_decode.py actions.parquet --abi eosio.token=token.abi.json
    python bulk_decode.py actions.parquet --workers 2 --output decoded.parquet
    python bulk_decode.py actions.parquet --scheduler tcp://10.0.0.5:8786

Without --scheduler a local cluster of --workers processes is started; with
it the same code runs on that distributed cluster (whose workers need quor).
The output (with --output) has the columns account, name, decoded (the value
as JSON text, empty on failure) and error (the failure's message, empty on
success).
"""
import argparse
import json
import sys
import time
import warnings
from typing import Any

with warnings.catch_warnings():
    # Some Dask releases warn about how their DataFrame is implemented (query
    # planning in a separate package, or not); either does all this needs.
    warnings.simplefilter("ignore", FutureWarning)
    import dask.dataframe as dd

import pandas as pd
from distributed import Client, LocalCluster

from quor.abi import ABI
from quor.chain import Action

OUTPUT_META = {"account": "object", "name": "object", "decoded": "object", "error": "object"}


def action_type(abi: ABI, name: str) -> str:
    """The type of the action's data: the one the ABI names, or the type
    named like the action."""
    return abi.action_type(name) or name


def decode_one(abi: ABI | None, account: str, name: str, data: bytes) -> Any:
    """One action's value, or raises ValueError."""
    if abi is None:
        return Action(account, name, [], data).decode_data()
    return abi.decode(action_type(abi, name), data)


def decode_partition(frame: pd.DataFrame, abis: dict[str, ABI]) -> pd.DataFrame:
    """Decodes one partition; the rows keep their order."""
    decoded = [""] * len(frame)
    errors = [""] * len(frame)
    datas: dict[int, bytes] = {}
    for row, text in enumerate(frame["data"]):
        try:
            datas[row] = bytes.fromhex(text)
        except (TypeError, ValueError):
            errors[row] = "data is not hex text"
    groups: dict[tuple[str, str], list[int]] = {}
    for row, (account, name) in enumerate(zip(frame["account"], frame["name"])):
        if row in datas:
            groups.setdefault((account, name), []).append(row)
    for (account, name), rows in groups.items():
        abi = abis.get(account)
        values = None
        if abi is not None:
            try:
                values = abi.decode_many(action_type(abi, name), [datas[row] for row in rows])
            except ValueError:
                values = None  # some row fails: decoded one by one below for its message
        for i, row in enumerate(rows):
            try:
                value = values[i] if values is not None else decode_one(abi, account, name, datas[row])
                decoded[row] = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
            except ValueError as error:
                errors[row] = str(error)
    return pd.DataFrame({"account": frame["account"].to_numpy(), "name": frame["name"].to_numpy(),
                         "decoded": decoded, "error": errors}, index=frame.index)


def read_abis(pairs: list[str]) -> dict[str, ABI]:
    abis = {}
    for pair in pairs:
        account, sep, path = pair.partition("=")
        if not sep or not account or not path:
            raise SystemExit(f"--abi wants ACCOUNT=FILE, not {pair!r}")
        with open(path, encoding="utf-8") as document:
            abis[account] = ABI(document.read())
    return abis


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("parquet", help="the Parquet file (or directory) of actions")
    parser.add_argument("--abi", action="append", default=[], metavar="ACCOUNT=FILE",
                        help="decode ACCOUNT's actions with the ABI document FILE (repeatable)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a distributed cluster's scheduler address")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    parser.add_argument("--partitions", type=int, help="split the rows into this many partitions")
    parser.add_argument("--output", metavar="PARQUET", help="write the decoded rows to this Parquet file")
    args = parser.parse_args(argv)

    abis = read_abis(args.abi)
    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        frame = dd.read_parquet(args.parquet, columns=["account", "name", "data"])
        if args.partitions:
            frame = frame.repartition(npartitions=args.partitions)
        # Loaded first, so that the timing below is the decoding alone.
        frame = frame.persist()
        rows = len(frame)
        started = time.perf_counter()
        result = frame.map_partitions(decode_partition, abis, meta=OUTPUT_META).persist()
        failed = int((result["error"] != "").sum().compute())
        seconds = time.perf_counter() - started
        if args.output:
            result.to_parquet(args.output, write_index=False)
        workers = len(client.scheduler_info()["workers"])
        print(f"{rows} actions, {failed} failed, {seconds:.2f} s on {workers} workers: "
              f"{rows / seconds:,.0f} actions/s")
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
