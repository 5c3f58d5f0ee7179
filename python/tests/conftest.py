import os
import tempfile
from collections.abc import Iterator
from pathlib import Path

import pytest

import ovixbase
from sim_world import SimWorld

# The library writes a record of every exchange: into a state directory of the run's own,
# never the user's home, nor beside the Python program.
if not os.environ.get("XDG_STATE_HOME"):
    os.environ["XDG_STATE_HOME"] = tempfile.mkdtemp(prefix="ovixbase-python-state-")
os.environ.setdefault("OVIX_LOG", "user")


@pytest.fixture(scope="session")
def lib() -> ovixbase.Library:
    return ovixbase.Library()


@pytest.fixture
def sim(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Iterator[SimWorld]:
    world = SimWorld(tmp_path)
    monkeypatch.setenv("OVIX_TOKEN_SIM", str(world.token_socket))
    try:
        yield world
    finally:
        world.stop()


@pytest.fixture
def proxy(lib: ovixbase.Library, sim: SimWorld) -> ovixbase.Proxy:
    return lib.proxy("127.0.0.1", sim.proxy_port)


@pytest.fixture
def token(lib: ovixbase.Library, sim: SimWorld) -> Iterator[ovixbase.Token]:
    with lib.open() as opened:
        yield opened
