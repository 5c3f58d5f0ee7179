#!/usr/bin/env bash
# The shared library carries the usual hardening: read-only relocations resolved at load
# (RELRO with BIND_NOW), stack protection, and fortified C library calls.
set -euo pipefail
library=$1

fail() {
  echo "$library: $*" >&2
  exit 1
}

readelf -lW "$library" | grep -q GNU_RELRO || fail "no RELRO segment (-Wl,-z,relro)"
readelf -dW "$library" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || fail "symbols not bound at load (-Wl,-z,now)"
undefined=$(nm -D --undefined-only "$library" | awk '{print $2}')
grep -q '^__stack_chk_fail' <<< "$undefined" || fail "no stack protection (-fstack-protector-strong)"
grep -Eq '^__[a-z0-9_]+_chk(@|$)' <<< "$undefined" || fail "no fortified calls (-D_FORTIFY_SOURCE=2)"
