"""Objects shared by 8 threads for a few seconds each.

Under the free-threaded interpreter (PYTHON_GIL=0) the threads really run at
once; under the ordinary one they interleave wherever the interpreter
switches. Either way the only failures allowed are the two borrow errors, and
every result must be one that some serial order of the calls could give.
"""
import os
import subprocess
import sys
import sysconfig
import threading
import time

import pytest

import quor
from node_standin import ECHO, NodeStandIn
from quor.abi import ABI
from quor.api import APIClient
from quor.chain import Action, Transaction
from quor.crypto import PrivateKey

THREADS = 8
SECONDS = float(os.environ.get("QUOR_STRESS_SECONDS", "2"))
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))

CHAIN_ID = "aca376f206b8fc25a6ed44dbdc66547c36c6c33e3a119ffbeaef943642f0e906"
BLOCK_ID = "01020304" + "00" * 4 + "10203040" + "00" * 20
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}


def hammer(work, threads=THREADS, seconds=SECONDS):
    """Runs work(thread_index, round) in `threads` threads, started together,
    until `seconds` have passed; returns the exceptions that escaped work,
    as (thread_index, exception) pairs."""
    start = threading.Barrier(threads)
    deadline = time.monotonic() + seconds
    escaped = []
    lock = threading.Lock()

    def run(index):
        start.wait()
        round_ = 0
        try:
            while round_ < 10 or time.monotonic() < deadline:
                work(index, round_)
                round_ += 1
        except BaseException as error:  # the test reports everything, aborts included
            with lock:
                escaped.append((index, error))

    workers = [threading.Thread(target=run, args=(i,)) for i in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return escaped


def test_the_module_keeps_the_interpreter_free_of_its_lock():
    if not FREE_THREADED:
        pytest.skip("the interpreter has a global lock")
    # Without PYTHON_GIL the interpreter turns its lock back on when an
    # extension module does not declare that it can do without.
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    script = ("import sys, quor, quor.chain, quor.abi, quor.api, quor.crypto, quor.time, _quor_testsupport\n"
              "print(sys._is_gil_enabled())")
    run = subprocess.run([sys.executable, "-W", "error", "-c", script], env=env, capture_output=True,
                         text=True, timeout=60)
    assert (run.returncode, run.stdout.strip(), run.stderr) == (0, "False", "")


def chain_info(block_id):
    return {"chain_id": CHAIN_ID, "head_block_num": 10, "last_irreversible_block_id": block_id,
            "head_block_time": "2024-01-01T00:00:00.000"}


@pytest.fixture
def node():
    with NodeStandIn() as standin:
        standin.reply("/v1/chain/get_info", 200, chain_info(BLOCK_ID), delay=0.002)
        standin.route("/v1/echo", ECHO)
        yield standin


def test_one_transaction_shared_by_readers_linkers_and_signers(node):
    # Two nodes whose reference blocks differ: a transaction linked to one or
    # the other has either's header, never a mix of both.
    with NodeStandIn() as other:
        other.reply("/v1/chain/get_info", 200, chain_info("0000beef" + "00" * 4 + "0badf00d" + "00" * 20),
                    delay=0.002)
        clients = [APIClient(node.url), APIClient(other.url)]
        key = PrivateKey.eosio_dev()
        tx = Transaction({"actions": [Action("eosio.token", "transfer", ("alice", "active"), TRANSFER).to_dict()]})
        headers, packed, signatures = set(), {}, {}
        for client in clients:
            tx.link(client)
            headers.add((tx.ref_block_num, tx.ref_block_prefix))
            packed[bytes(tx)] = tx.sign(key).to_dict()["signatures"]

        seen = [set() for _ in range(THREADS)]
        refused = [[] for _ in range(THREADS)]
        failures = []

        def work(index, round_):
            step = (index + round_) % 4
            try:
                if step == 0:
                    tx.link(clients[round_ % 2])
                elif step == 1:
                    seen[index].add(bytes(tx))
                elif step == 2:
                    seen[index].add(bytes(Transaction(tx.to_dict())))
                    if (tx.ref_block_num, tx.ref_block_prefix) not in headers:
                        failures.append("mixed header")
                else:
                    signed = tx.sign(key).to_dict()
                    # Signing is deterministic: the same digest, the same signature.
                    if packed.get(bytes.fromhex(signed["packed_trx"])) != signed["signatures"]:
                        failures.append(f"signature {signed}")
            except RuntimeError as error:
                refused[index].append((step, str(error)))

        assert hammer(work) == []
    assert failures == []
    assert set().union(*seen) <= set(packed)
    for refusals in refused:
        for step, message in refusals:
            # link wants the object alone; every other call only reads it.
            assert message == ("Already borrowed" if step == 0 else "Already mutably borrowed")
    assert bytes(tx) in packed
    assert Transaction(tx.to_dict()).to_dict() == tx.to_dict()


def test_one_api_client_shared(node):
    client = APIClient(node.url)
    failures = []

    def work(index, round_):
        params = {"thread": index, "round": round_, "memo": "x" * (round_ % 50)}
        if round_ % 3 == 0:
            assert client.get("/v1/chain/get_info")["chain_id"] == CHAIN_ID
        elif round_ % 3 == 1:
            assert client.call("/v1/echo", params) == params
        else:
            with pytest.raises(RuntimeError) as raised:
                client.get(f"/v1/missing/{index}")
            if not str(raised.value).startswith('HTTP error: http status: 404 - error: {"code":3010404'):
                failures.append(str(raised.value))

    assert hammer(work) == []
    assert failures == []
    assert str(client) == f"<quor.api.APIClient: {node.url}>"


# Half the threads encode, half decode: all of them ask for the registry
# before anything has built it.
FIRST_USE = """
import sys, threading
from quor.chain import Action
value = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "m"}
data = bytes.fromhex(sys.argv[1])
start = threading.Barrier(8)
results = [None] * 8

def run(i):
    start.wait()
    try:
        if i % 2:
            results[i] = Action("eosio.token", "transfer", [], value).data.hex()
        else:
            results[i] = str(Action("eosio.token", "transfer", [], data).decode_data() == value)
    except BaseException as error:
        results[i] = f"{type(error).__name__}: {error}"

threads = [threading.Thread(target=run, args=(i,)) for i in range(8)]
for t in threads: t.start()
for t in threads: t.join()
print(" ".join(results))
"""


def test_the_registry_first_used_by_8_threads_at_once():
    data = Action("eosio.token", "transfer", [], dict(TRANSFER, memo="m")).data.hex()
    deadline = time.monotonic() + SECONDS
    runs = 0
    while runs < 3 or time.monotonic() < deadline:
        run = subprocess.run([sys.executable, "-c", FIRST_USE, data], capture_output=True, text=True,
                             timeout=120)
        assert (run.returncode, run.stderr) == (0, "")
        assert run.stdout.split() == ["True", data] * 4
        runs += 1


def test_one_abi_shared(data_dir):
    text = (data_dir / "token.abi.json").read_text()
    abi = ABI(text)
    values = [dict(TRANSFER, memo=f"thread {i}" * i) for i in range(THREADS)]
    actions = [Action("eosio.token", "transfer", [], value) for value in values]
    short = Action("eosio.token", "transfer", [], b"\x01")
    with pytest.raises(ValueError) as raised:
        short.decode_data_with_abi(abi)
    short_message = str(raised.value)
    # Calls added to ABI later are exercised when the build has them.
    encode, decode = getattr(abi, "encode", None), getattr(abi, "decode", None)
    decode_many = getattr(abi, "decode_many", None)
    datas = [action.data for action in actions]
    failures = []

    def work(index, round_):
        k = (index + round_) % THREADS
        assert actions[k].decode_data_with_abi(abi) == values[k]
        if encode is not None and decode is not None:
            data = encode("transfer", values[k])
            assert data == actions[k].data
            assert decode("transfer", data) == values[k]
        if decode_many is not None:
            # The decoding itself runs with the interpreter released.
            assert decode_many("transfer", datas[k:] + [bytearray(datas[k])]) == values[k:] + [values[k]]
        if round_ % 20 == 0:
            try:
                short.decode_data_with_abi(abi)
                failures.append("decoded one byte")
            except ValueError as error:
                if str(error) != short_message:
                    failures.append(str(error))

    assert hammer(work) == []
    assert failures == []
    assert repr(abi) == repr(ABI(text))
