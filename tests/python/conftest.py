import pathlib
import sys

import pytest

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))


@pytest.fixture(scope="session")
def data_dir():
    return DATA


@pytest.fixture
def node():
    """A node stand-in on 127.0.0.1 (plain HTTP), stopped after the test."""
    from node_standin import NodeStandIn

    with NodeStandIn() as standin:
        yield standin
