#!/usr/bin/env bash
# Installs a build into a fresh prefix, checks what lands where, then builds the client
# of client.c against the install twice, with pkg-config and with find_package, and runs
# both and the installed ovix against the installed ovix-sim.
#
# install_test.sh BUILD VERSION LIBDIR INCLUDEDIR BINDIR MANDIR DATADIR CONFIG C_COMPILER CMAKE
# (the directories relative to the prefix, CONFIG in lower case, as CMake names them).
set -euo pipefail

build=$1 version=$2 libdir=$3 includedir=$4 bindir=$5 mandir=$6 datadir=$7 config=$8 cc=$9 cmake=${10}
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)

work=$(mktemp -d)
prefix="$work/prefix"
socket="$work/token.sock"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "install test: $*" >&2
  exit 1
}
expect_equal() {
  [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}

# Whatever runs the library logs into the work directory, never the user's state.
export XDG_STATE_HOME="$work/state"

# Under the most permissive umask, so that no directory can take its mode from it.
(umask 000 && "$cmake" --install "$build" --prefix "$prefix") >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -n 5 "$work/install.log")"
loose=$(find "$prefix" -type d ! -perm 0755 -printf '%m %P\n')
[ -z "$loose" ] || fail "installed directories that are not 0755: $loose"

# Every installed file, and where each link points; nothing else.
library="libovixbase.so.$version"
package="$libdir/cmake/OvixBase"
expected=$(sort <<EOF
f $bindir/ovix
f $bindir/ovix-sim
f $includedir/ovixbase.h
f $libdir/$library
l $libdir/libovixbase.so.1 -> $library
l $libdir/libovixbase.so -> libovixbase.so.1
f $libdir/pkgconfig/ovixbase.pc
f $package/OvixBaseConfig.cmake
f $package/OvixBaseConfigVersion.cmake
f $package/OvixBaseTargets.cmake
f $package/OvixBaseTargets-$config.cmake
f lib/udev/rules.d/60-ovix-token.rules
f $datadir/bash-completion/completions/ovix
f $datadir/zsh/vendor-completions/_ovix
f $datadir/fish/vendor_completions.d/ovix.fish
$(for page in "$build"/reference/man/*.1; do echo "f $mandir/man1/${page##*/}"; done)
EOF
)
installed=$(find "$prefix" \( -type f -o -type l \) -printf '%y %P -> %l\n' | sed 's/ -> $//' | sort)
[ "$installed" = "$expected" ] || fail "the installed files differ from the layout:
$(diff <(echo "$expected") <(echo "$installed"))"

for program in ovix ovix-sim; do
  [ -x "$prefix/$bindir/$program" ] || fail "$bindir/$program is not executable"
done
soname=$(readelf -d "$prefix/$libdir/$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
expect_equal "SONAME" "$soname" "libovixbase.so.1"
cmp -s "$prefix/$includedir/ovixbase.h" "$source_root/include/ovixbase.h" || fail "the installed header is not include/ovixbase.h"
cmp -s "$prefix/lib/udev/rules.d/60-ovix-token.rules" "$source_root/udev/60-ovix-token.rules" ||
  fail "the installed udev rule is not udev/60-ovix-token.rules"
for program in ovix ovix-sim ovix-issue ovix-sim-serve; do
  page="$prefix/$mandir/man1/$program.1"
  [ -f "$page" ] || fail "no page $page"
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1 | col -bx | tr -s ' ')
  [[ $rendered == *"NAME"$'\n'" $program - "* ]] || fail "$page has no NAME line for $program: $rendered"
  [[ $rendered == *" $version "* ]] || fail "$page does not name version $version"
done
# An install must work once the sources and the build are gone: no text names them, no
# program looks for libraries in them.
leaks=$(grep -rIlF -e "$source_root" -e "$build" "$prefix" || true)
[ -z "$leaks" ] || fail "installed files name the sources or the build: $leaks"
for program in "$bindir/ovix" "$bindir/ovix-sim" "$libdir/$library"; do
  search_paths=$(readelf -d "$prefix/$program" | grep -E 'R(UN)?PATH' || true)
  [[ $search_paths != *"$source_root"* && $search_paths != *"$build"* ]] ||
    fail "$program looks for libraries in the sources or the build: $search_paths"
done

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
expect_equal "pkg-config --modversion" "$(pkg-config --modversion ovixbase)" "$version"
expect_equal "pkg-config --cflags" "$(pkg-config --cflags ovixbase | xargs)" "-I$prefix/$includedir"
expect_equal "pkg-config --libs" "$(pkg-config --libs ovixbase | xargs)" "-L$prefix/$libdir -lovixbase"
# shellcheck disable=SC2046  # the flags are separate words
"$cc" -Wall -Wextra -Werror "$here/client.c" $(pkg-config --cflags --libs ovixbase) -o "$work/pkg-config-client" ||
  fail "the client does not build with pkg-config"

"$cmake" -S "$here/client" -B "$work/cmake-client" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  >"$work/cmake-client.log" 2>&1 || fail "the CMake client does not configure: $(tail -n 5 "$work/cmake-client.log")"
expect_equal "OvixBase_DIR" "$(sed -n 's/^OvixBase_DIR:PATH=//p' "$work/cmake-client/CMakeCache.txt")" "$prefix/$package"
"$cmake" --build "$work/cmake-client" >>"$work/cmake-client.log" 2>&1 ||
  fail "the CMake client does not build: $(tail -n 5 "$work/cmake-client.log")"

export LD_LIBRARY_PATH="$prefix/$libdir"
for program in "$work/pkg-config-client" "$work/cmake-client/client" "$prefix/$bindir/ovix"; do
  libraries=$(ldd "$program")
  [[ $libraries == *"libovixbase.so.1 => $prefix/$libdir/libovixbase.so.1 "* ]] ||
    fail "$program does not load the installed library: $libraries"
done

"$prefix/$bindir/ovix-sim" provision --state "$work/day.db" >"$work/token.json" || fail "provisioning failed"
disk=$(sed -n 's/.*"disk":"\([0-9]\{12\}\)".*/\1/p' "$work/token.json")
[ -n "$disk" ] || fail "no disk number in the provisioned token: $(cat "$work/token.json")"

mkfifo "$work/sim.out"
"$prefix/$bindir/ovix-sim" serve --state "$work/day.db" --token-socket "$socket" --proxy 127.0.0.1:0 \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3<"$work/sim.out"
read -r -t 60 ready <&3 || fail "ovix-sim did not get ready: $(cat "$work/sim.err")"
[[ $ready == "ready token-socket=$socket proxy=127.0.0.1:"* ]] || fail "ovix-sim said '$ready'"

for client in "$work/pkg-config-client" "$work/cmake-client/client"; do
  expect_equal "$client" "$(OVIX_TOKEN_SIM="$socket" "$client")" "$disk"
done
identity=$("$prefix/$bindir/ovix" --sim "$socket" identity --json) || fail "ovix identity failed"
[ "$("$prefix/$bindir/ovix" completion bash)" = "$(cat "$prefix/$datadir/bash-completion/completions/ovix")" ] ||
  fail "the installed bash completion is not the installed ovix's"
[[ $identity == *"\"disk\":\"$disk\""* ]] || fail "ovix identity did not show disk $disk: $identity"

kill -TERM "$sim_pid"
status=0
wait "$sim_pid" || status=$?
sim_pid=""
expect_equal "ovix-sim's exit status after SIGTERM" "$status" 0
