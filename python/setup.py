"""The package's build: setuptools, with the generated tables added to what it builds."""

import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

sys.path.insert(0, str(Path(__file__).resolve().parent))
from build_tables import write_tables  # noqa: E402


class BuildWithTables(build_py):
    def run(self) -> None:
        super().run()
        write_tables(Path(self.build_lib) / "ovixbase")


setup(cmdclass={"build_py": BuildWithTables})
