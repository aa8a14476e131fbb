"""Keys from and to text, from Python."""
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
