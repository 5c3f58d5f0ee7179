#!/usr/bin/env bash
# The shared library must show exactly the expected exports and the right SONAME:
# callers bind to these names, and nothing else of ours (or of the C++ runtime)
# may leak into their symbol space.
set -euo pipefail
library=$1
expected=$2

actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if ! diff <(sort "$expected") <(printf '%s\n' "$actual"); then
  echo "exported symbols differ from $expected (< expected, > actual)" >&2
  exit 1
fi
soname=$(objdump -p "$library" | awk '$1 == "SONAME" {print $2}')
if [ "$soname" != "libovixbase.so.1" ]; then
  echo "SONAME is '$soname', expected libovixbase.so.1" >&2
  exit 1
fi
