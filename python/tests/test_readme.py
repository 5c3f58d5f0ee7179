"""The README's first example runs as written against a fresh ovix-sim."""

import os
import re
import subprocess
import sys
from pathlib import Path

from sim_world import PIN, SOURCE_ROOT, SimWorld


def test_the_first_example_runs_as_written(sim: SimWorld, tmp_path: Path) -> None:
    readme = (SOURCE_ROOT / "python" / "README.md").read_text(encoding="utf-8")
    example = re.search(r"```python\n(.*?)```", readme, re.DOTALL)
    assert example is not None
    script = tmp_path / "day.py"
    script.write_text(example[1], encoding="utf-8")
    environment = dict(os.environ, OVIX_PROXY=f"127.0.0.1:{sim.proxy_port}", OVIX_PIN=PIN)
    day = subprocess.run([sys.executable, script], env=environment, cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert day.returncode == 0, day.stderr
    lines = day.stdout.splitlines()
    assert lines[0].startswith("issued ") and "issued CHECKED True" in lines[1]
    assert lines[2] == "not voided: no such type, invoice, section or item 0x6a88"
