"""Node HTTP API: the class APIClient."""

from typing import Any, final

from .abi import ABI

__all__ = ["APIClient"]

@final
class APIClient:
    """A client of a node's HTTP JSON API."""

    def __new__(cls, endpoint: str) -> APIClient: ...
    # Replies are JSON values as Python objects: dict, list, str, int, float,
    # bool or None.
    def get(self, path: str) -> Any: ...
    def call(self, path: str, params: object) -> Any: ...
    def get_abi(self, account: str) -> ABI: ...
