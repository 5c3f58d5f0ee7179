"""`pip install ./python` in a fresh virtual environment, from a copy of the files the
package is built from, so that the build writes nothing into the source tree. It builds
with the system's setuptools and wheel (seen from the environment), which needs no network."""

import os
import shutil
import subprocess
import venv
from pathlib import Path

import pytest

from sim_world import SOURCE_ROOT

CHECK = """
import importlib.resources, ovixbase
from ovixbase._exports import SYMBOLS
files = importlib.resources.files("ovixbase")
assert files.joinpath("py.typed").is_file() and files.joinpath("meanings.tsv").is_file()
assert len(SYMBOLS) == 63 and SYMBOLS["OX_SetAddr"] == "_Z10OX_SetAddrPciS_"
library = ovixbase.Library()
assert library.md5("abc") == "902FBDD2B1DF0C4F70B4A5D23525E932"
print(ovixbase.__file__)
"""


def copy_sources(destination: Path) -> Path:
    for part in ("python", "tests/fixtures/exports.txt", "data/meanings.tsv"):
        source = SOURCE_ROOT / part
        target = destination / part
        target.parent.mkdir(parents=True, exist_ok=True)
        if source.is_dir():
            shutil.copytree(source, target, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "tests"))
        else:
            shutil.copyfile(source, target)
    return destination / "python"


def test_pip_installs_the_package_with_its_tables(tmp_path: Path) -> None:
    environment = tmp_path / "environment"
    try:
        venv.create(environment, with_pip=True, system_site_packages=True)
    except (subprocess.CalledProcessError, OSError) as error:
        pytest.skip(f"no virtual environment with pip here: {error}")
    python = environment / "bin" / "python"
    if subprocess.run([python, "-c", "import setuptools, wheel"], capture_output=True).returncode != 0:
        pytest.skip("no setuptools and wheel to build with offline")
    package = copy_sources(tmp_path / "tree")
    # The staged package of the test run must not stand in for the installed one.
    alone = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    subprocess.run(
        [python, "-m", "pip", "install", "--quiet", "--no-index", "--no-build-isolation", str(package)],
        check=True, cwd=tmp_path, timeout=120, env=alone,
    )
    installed = subprocess.run([python, "-c", CHECK], check=True, cwd=tmp_path, capture_output=True, text=True, env=alone)
    assert installed.stdout.startswith(str(environment))
