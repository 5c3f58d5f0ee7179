#!/usr/bin/env bash
# The library alone, with every optional part off, configures and builds with nothing but
# a compiler, CMake and OpenSSL: configuring looks for none of the other parts'
# dependencies, the build makes the library and no program, and it installs.
#
# check_library_alone.sh SOURCE_DIR CMAKE C_COMPILER CXX_COMPILER
set -euo pipefail

source_dir=$1 cmake=$2 cc=$3 cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "library alone: $*" >&2
  exit 1
}

"$cmake" -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DOVIX_BUILD_TOOLS=OFF -DOVIX_BUILD_TESTS=OFF \
  -DOVIX_BUILD_BENCHMARKS=OFF -DOVIX_BUILD_DOCS=OFF >"$work/configure.log" 2>&1 ||
  fail "configuring failed: $(tail -n 5 "$work/configure.log")"
others='gtest|gmock|benchmark|sqlite|cli11|httplib|pkg-?config|threads'
mentioned=$(grep -Ei "$others" "$work/configure.log" || true)
[ -z "$mentioned" ] || fail "configuring spoke of the other parts: $mentioned"
looked_up=$(grep -Ev '^(//|OVIX_)' "$work/build/CMakeCache.txt" | grep -Ei "^[a-z0-9_]*($others)" || true)
[ -z "$looked_up" ] || fail "configuring looked for the other parts' dependencies: $looked_up"

"$cmake" --build "$work/build" --parallel 4 >"$work/build.log" 2>&1 || fail "the build failed: $(tail -n 20 "$work/build.log")"
[ -f "$work/build/libovixbase.so" ] || fail "the build made no libovixbase.so"
programs=$(find "$work/build" -maxdepth 1 -type f -executable -name 'ovix*')
[ -z "$programs" ] || fail "the build made programs: $programs"

"$cmake" --install "$work/build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  fail "the install failed: $(tail -n 5 "$work/install.log")"
installed=$(cd "$work/prefix" && find . -path ./bin -o -path ./share/man)
[ -z "$installed" ] || fail "the install holds programs or manual pages: $installed"
