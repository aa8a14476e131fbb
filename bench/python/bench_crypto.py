"""Keys from and to text, key derivation, signing and verification, from Python."""
import hashlib
import time
import timeit

from timing import report

from quor.crypto import PrivateKey, PublicKey

PUBLIC = "PUB_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63"
LEGACY = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV"
WIF = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3"
key = PublicKey(PUBLIC)
private = PrivateKey(WIF)
names = dict(globals())

report("PublicKey(text)", "PublicKey(PUBLIC)", globals=names)
report("PublicKey(legacy text)", "PublicKey(LEGACY)", globals=names)
report("str(PublicKey)", "str(key)", globals=names)
report("bytes(PublicKey)", "bytes(key)", globals=names)
report("PrivateKey(wif)", "PrivateKey(WIF)", globals=names)
report("str(PrivateKey)", "str(private)", globals=names)
report("PrivateKey.eosio_dev()", "PrivateKey.eosio_dev()", globals=names)
report("repr(PrivateKey) (derives the public key)", "repr(private)", number=5_000, globals=names)

# The key and digest of BM_SignDigestFixed and BM_Secp256k1Verify in
# bench/bench_crypto.cpp, so the figures compare within one run.
DIGEST = hashlib.sha256(b"quor").digest()
dev = PrivateKey.eosio_dev()
dev_public = dev.public_key()
signature = dev.sign_digest(DIGEST)
names = dict(globals())


def report_both(label, stmt, number):
    """Wall time (as every other figure) and the process's CPU time, which is
    what Google Benchmark's CPU column shows: on a busy machine the ratios to
    the core's figures are read from the CPU times."""
    wall = report(label, stmt, number=number, globals=names)
    timer = timeit.Timer(stmt, timer=time.process_time, globals=names)
    cpu = min(timer.repeat(repeat=5, number=number)) / number
    print(f"{'  cpu':<50} {cpu * 1e9:10.1f} ns")
    return wall, cpu


report_both("PrivateKey.generate()", "PrivateKey.generate()", 20_000)
report_both("PrivateKey.public_key()", "dev.public_key()", 5_000)
report_both("PrivateKey.sign_digest(digest)", "dev.sign_digest(DIGEST)", 5_000)
report_both("PublicKey.verify_digest(digest, signature)", "dev_public.verify_digest(DIGEST, signature)", 5_000)
report_both("PublicKey.recover_digest(digest, signature)", "PublicKey.recover_digest(DIGEST, signature)", 5_000)
