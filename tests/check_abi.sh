#!/usr/bin/env bash
# The library's ABI, as abidw reads it from the debug information (the exported
# functions and the types of the public header), must be the one kept in abi/: abidiff
# reports any change, an addition too, so that every change of the ABI is made on purpose.
#
#   check_abi.sh LIBRARY            compare the built library with abi/libovixbase.abi
#   check_abi.sh --update LIBRARY   write the library's ABI there instead
#
# Exits 77, which CTest counts as skipped, when abigail-tools is not installed.
set -euo pipefail

update=false
if [ "$1" = "--update" ]; then
  update=true
  shift
fi
library=$1
root=$(cd "$(dirname "$0")/.." && pwd)
kept="$root/abi/libovixbase.abi"

if ! command -v abidw >/dev/null || ! command -v abidiff >/dev/null; then
  echo "abigail-tools is not installed (scripts/install-deps installs it): ABI not checked"
  exit 77
fi
readelf -S "$library" | grep -q '\.debug_info' ||
  { echo "$library has no debug information: the ABI is read from a build with -g" >&2; exit 1; }

# Locations and paths are left out: they change with every edit and every checkout.
describe() {
  abidw --exported-interfaces-only --headers-dir "$root/include" --drop-private-types --no-show-locs \
    --no-corpus-path --no-comp-dir-path --no-elf-needed --out-file "$1" "$library"
}

if $update; then
  describe "$kept"
  exit 0
fi
built=$(mktemp)
trap 'rm -f "$built"' EXIT
describe "$built"
status=0
abidiff "$kept" "$built" || status=$?
if [ "$status" -ne 0 ]; then
  echo "the ABI of $library differs from abi/libovixbase.abi (abidiff status $status)." >&2
  echo "An incompatible change needs a new SONAME; a compatible addition, the description" >&2
  echo "made again on purpose: tests/check_abi.sh --update $library" >&2
  exit 1
fi
