"""examples/bulk_decode.py on a local Dask cluster, over a Parquet file made here."""
import json
import pathlib
import re
import subprocess
import sys

import pytest

from quor.abi import ABI
from quor.chain import Action

pd = pytest.importorskip("pandas")
pytest.importorskip("pyarrow")
pytest.importorskip("dask.dataframe")
pytest.importorskip("distributed")

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
EXAMPLE = ROOT / "examples" / "bulk_decode.py"
TOKEN_ABI = ROOT / "tests" / "data" / "token.abi.json"

pytestmark = pytest.mark.skipif(not hasattr(ABI, "decode_many"), reason="ABI.decode_many is not in this build")


def transfer(i):
    return {"from": "alice", "to": "bob", "quantity": f"{i}.0000 EOS", "memo": "é" * (i % 7)}


def test_the_example_decodes_every_row_in_order(tmp_path):
    rows, expected = [], []
    for i in range(400):
        if i % 10 == 3:
            # No ABI given for eosio: quor's built-in one decodes it.
            value = {"payer": "alice", "receiver": f"bob{1 + i % 5}", "bytes": i}
            rows.append(("eosio", "buyrambytes", Action("eosio", "buyrambytes", [], value).data.hex()))
        else:
            value = transfer(i)
            rows.append(("eosio.token", "transfer", Action("eosio.token", "transfer", [], value).data.hex()))
        expected.append((value, ""))
    short = Action("eosio.token", "transfer", [], transfer(1)).data[:-1]
    with pytest.raises(ValueError) as raised:
        ABI(TOKEN_ABI.read_text()).decode("transfer", short)
    rows[7], expected[7] = ("eosio.token", "transfer", short.hex()), (None, str(raised.value))
    rows[11], expected[11] = ("eosio.token", "transfer", "zz"), (None, "data is not hex text")
    source, output = tmp_path / "actions.parquet", tmp_path / "decoded.parquet"
    pd.DataFrame(rows, columns=["account", "name", "data"]).to_parquet(source)

    run = subprocess.run([sys.executable, str(EXAMPLE), str(source), "--abi", f"eosio.token={TOKEN_ABI}",
                          "--workers", "2", "--partitions", "3", "--output", str(output)],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    assert re.fullmatch(r"400 actions, 2 failed, [0-9.]+ s on 2 workers: [0-9,]+ actions/s\n", run.stdout)

    result = pd.read_parquet(output)
    assert list(result.columns) == ["account", "name", "decoded", "error"]
    assert list(zip(result["account"], result["name"])) == [row[:2] for row in rows]
    got = [(json.loads(decoded) if decoded else None, error)
           for decoded, error in zip(result["decoded"], result["error"])]
    assert got == expected


def test_a_bad_abi_argument_is_refused(tmp_path):
    run = subprocess.run([sys.executable, str(EXAMPLE), str(tmp_path / "none.parquet"), "--abi", "eosio.token"],
                         capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stderr.strip()) == (1, "--abi wants ACCOUNT=FILE, not 'eosio.token'")
