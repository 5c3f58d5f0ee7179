#!/usr/bin/env bash
# The shared library must show exactly the expected exports, each in the version node
# OVIXBASE_1, and the right SONAME: callers bind to these names and that version, and
# nothing else of ours (or of the C++ runtime) may leak into their symbol space.
set -euo pipefail
library=$1
expected=$2
node=OVIXBASE_1

symbols=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
# The linker defines the node itself as a symbol of its own.
grep -qx "$node" <<<"$symbols" || { echo "no version node $node" >&2; exit 1; }
exports=$(grep -vx "$node" <<<"$symbols" || true)
outside=$(grep -v "@@$node\$" <<<"$exports" || true)
if [ -n "$outside" ]; then
  echo "exports outside the version node $node:" >&2
  echo "$outside" >&2
  exit 1
fi
if ! diff <(sort "$expected") <(sed "s/@@$node\$//" <<<"$exports" | sort); then
  echo "exported symbols differ from $expected (< expected, > actual)" >&2
  exit 1
fi
soname=$(objdump -p "$library" | awk '$1 == "SONAME" {print $2}')
if [ "$soname" != "libovixbase.so.1" ]; then
  echo "SONAME is '$soname', expected libovixbase.so.1" >&2
  exit 1
fi
