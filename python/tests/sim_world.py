"""A running ovix-sim for the tests: a state provisioned with a known PIN, `serve` on a
socket of the test's own and a free loopback port, waited for by its ready line, and the
two fault switches that the library itself never sends."""

import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import time
import urllib.parse
import urllib.request
from pathlib import Path
from typing import Any

SOURCE_ROOT = Path(__file__).resolve().parents[2]
SIM_PROGRAM = os.environ.get("OVIX_SIM_PROGRAM") or str(SOURCE_ROOT / "build" / "ovix-sim")
PIN = "20261222"
_START_LIMIT = 20.0
_STOP_LIMIT = 10.0
_READY = re.compile(r"^ready token-socket=(?P<socket>\S+) proxy=127\.0\.0\.1:(?P<port>\d+)\n$")

# Token faults (the socket's control opcode 0x80): what the next exchanges suffer.
REFUSE, DROP, DROP_AFTER, LATE, LONG, SHORT = range(1, 7)


class SimWorld:
    def __init__(self, directory: Path) -> None:
        self.state = directory / "state.db"
        self.token_socket = directory / "token.sock"
        provisioned = subprocess.run(
            [SIM_PROGRAM, "provision", "--state", str(self.state), "--pin", PIN],
            check=True, capture_output=True, text=True, timeout=_START_LIMIT,
        )
        self.token: dict[str, Any] = json.loads(provisioned.stdout)
        self.process = subprocess.Popen(
            [SIM_PROGRAM, "serve", "--state", str(self.state), "--token-socket", str(self.token_socket),
             "--proxy", "127.0.0.1:0"],
            stdout=subprocess.PIPE, text=True,
        )
        try:
            self.proxy_port = self._wait_until_ready()
        except BaseException:
            self.process.kill()
            self.process.wait()
            raise

    def _wait_until_ready(self) -> int:
        assert self.process.stdout is not None
        readable, _, _ = select.select([self.process.stdout], [], [], _START_LIMIT)
        if not readable:
            raise RuntimeError("ovix-sim said nothing in time")
        line = self.process.stdout.readline()
        ready = _READY.match(line)
        if ready is None or ready["socket"] != str(self.token_socket):
            raise RuntimeError(f"not the ready line: {line!r}")
        return int(ready["port"])

    def type(self, number: int) -> dict[str, Any]:
        return next(entry for entry in self.token["invoice_types"] if entry["type"] == number)

    def stop(self) -> int:
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(_STOP_LIMIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return -1
        finally:
            if self.process.stdout is not None:
                self.process.stdout.close()

    def token_fault(self, kind: int, status: int = 0, value: int = 0, skip: int = 0, count: int = 1) -> None:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as control:
            control.connect(str(self.token_socket))
            control.sendall(b"\x80" + struct.pack("<BIHII", kind, count, status, value, skip))
            if control.recv(1) != b"\x00":
                raise RuntimeError("ovix-sim did not take the token fault")

    def proxy_fault(self, kind: str, value: int = 0, count: int = 1) -> None:
        query = urllib.parse.urlencode({"kind": kind, "value": value, "count": count})
        request = urllib.request.Request(f"http://127.0.0.1:{self.proxy_port}/_ovix-sim/fault?{query}", method="PUT")
        with urllib.request.urlopen(request, timeout=_STOP_LIMIT) as answer:
            if answer.status != 204:
                raise RuntimeError(f"ovix-sim answered the proxy fault with {answer.status}")


def free_port() -> int:
    """A loopback port that nobody listens on (closed again at once)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return int(probe.getsockname()[1])


def wait_for(condition: Any, limit: float = 5.0) -> bool:
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True
