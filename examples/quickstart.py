"""A tour of quor: names (more of the chain's types join as they are built)."""
import quor

print(f"quor {quor.__version__}")

# Names: parsed, printed, compared and turned into bytes.
token = quor.Name("eosio.token")
print(f"name            {token}  repr={token!r}")
print(f"bytes           {bytes(token).hex()}")
print(f"equal to text   {token == 'eosio.token'}")
print(f"equal to name   {token == quor.Name('eosio.token')}")
try:
    quor.Name("Alice")
except ValueError as error:
    print(f"refused         {error}")
