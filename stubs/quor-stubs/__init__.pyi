"""Client library for blockchains of the Antelope family."""

from typing import Any, ClassVar, Final, final, Self

from . import abi as abi
from . import api as api
from . import chain as chain
from . import crypto as crypto
from . import time as time

__all__ = ["abi", "api", "chain", "crypto", "time", "Name", "__version__", "local", "vaulta", "jungle"]

__version__: Final[str]

@final
class Name:
    """The chain's 64-bit name (accounts, actions, permissions, tables)."""

    def __copy__(self) -> Self: ...
    def __deepcopy__(self, memo: Any, /) -> Self: ...
    def __new__(cls, name: str) -> Name: ...
    def __bytes__(self) -> bytes: ...
    # Equal to a Name of the same value and to the exact same text.
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

local: Final[api.APIClient]
vaulta: Final[api.APIClient]
jungle: Final[api.APIClient]
