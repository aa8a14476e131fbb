"""ABI.encode, ABI.decode and ABI.decode_many of a transfer under a caller's
token ABI, next to Name("eosio.token") as the unit of a Python call."""
import pathlib
import threading
import time

from timing import report

import quor
from quor.abi import ABI

TOKEN = (pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "token.abi.json").read_text()
TRANSFER = {"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "hi"}
abi = ABI(TOKEN)
data = abi.encode("transfer", TRANSFER)
assert abi.decode("transfer", data) == TRANSFER
env = {"abi": abi, "data": data, "TRANSFER": TRANSFER, "Name": quor.Name}

unit = report("Name('eosio.token')", "Name('eosio.token')", globals=env)
encode = report("ABI.encode('transfer', dict)", "abi.encode('transfer', TRANSFER)", globals=env)
decode = report("ABI.decode('transfer', bytes)", "abi.decode('transfer', data)", globals=env)
print(f"{'ratio encode / Name':<50} {encode / unit:10.2f}")
print(f"{'ratio decode / Name':<50} {decode / unit:10.2f}")


def decode_many_rate(threads, items):
    """Transfers decoded per second by `threads` threads, each over `items`."""
    workers = [threading.Thread(target=abi.decode_many, args=("transfer", items)) for _ in range(threads)]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return threads * len(items) / (time.perf_counter() - start)


items = [data] * 100_000
rates = {1: [], 2: []}
for _ in range(5):  # interleaved rounds
    for threads in rates:
        rates[threads].append(decode_many_rate(threads, items))
best = {threads: sorted(r)[len(r) // 2] for threads, r in rates.items()}
for threads, rate in best.items():
    print(f"{f'decode_many 100,000 transfers, {threads} thread(s)':<50} {rate:10.0f} /s")
print(f"{'ratio 2 threads / 1 thread':<50} {best[2] / best[1]:10.2f}")
