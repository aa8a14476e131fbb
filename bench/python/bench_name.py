from timing import report

from quor import Name

name = Name("eosio.token")
env = {"Name": Name, "name": name}
report("Name('eosio.token')", "Name('eosio.token')", globals=env)
report("str(name)", "str(name)", globals=env)
report("bytes(name)", "bytes(name)", globals=env)
report("name == 'eosio.token'", "name == 'eosio.token'", globals=env)
report("name == Name (same value)", "name == name", globals=env)
