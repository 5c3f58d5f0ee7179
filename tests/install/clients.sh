# shellcheck shell=bash
# Sourced by the tests of an installed library (install_test.sh, the package check): a
# private work directory, and the client of client.c built against the install with
# pkg-config and with find_package, then run against an ovix-sim.
#
# The sourcing script sets -euo pipefail and, for build_clients, version, cc and cmake.

client_sources=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Whatever runs the library logs into the work directory, never the user's state.
export XDG_STATE_HOME="$work/state"

fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}
expect_equal() {
  [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}

# build_clients NAME ROOT PREFIX LIBDIR INCLUDEDIR: the library installed for PREFIX
# (which its pkg-config file names) and found under ROOT (a staging directory, or empty)
# makes the programs $work/NAME-pkg-config and $work/NAME-cmake/client, which load it.
build_clients() {
  local name=$1 root=$2 prefix=$3 libdir=$4 includedir=$5
  local found="$root$prefix"
  local pkg_config=(pkg-config "--define-variable=prefix=$found")
  export PKG_CONFIG_PATH="$found/$libdir/pkgconfig"
  expect_equal "the pkg-config file's prefix" "$(pkg-config --variable=prefix ovixbase)" "$prefix"
  expect_equal "pkg-config --modversion" "$("${pkg_config[@]}" --modversion ovixbase)" "$version"
  expect_equal "pkg-config --cflags" "$("${pkg_config[@]}" --cflags ovixbase | xargs)" "-I$found/$includedir"
  expect_equal "pkg-config --libs" "$("${pkg_config[@]}" --libs ovixbase | xargs)" "-L$found/$libdir -lovixbase"
  # shellcheck disable=SC2046  # the flags are separate words
  "$cc" -Wall -Wextra -Werror "$client_sources/client.c" $("${pkg_config[@]}" --cflags --libs ovixbase) \
    -o "$work/$name-pkg-config" || fail "the client does not build with pkg-config"

  local build="$work/$name-cmake"
  "$cmake" -S "$client_sources/client" -B "$build" -DCMAKE_PREFIX_PATH="$found" -DCMAKE_C_COMPILER="$cc" \
    >"$build.log" 2>&1 || fail "the CMake client does not configure: $(tail -n 5 "$build.log")"
  expect_equal "OvixBase_DIR" "$(sed -n 's/^OvixBase_DIR:PATH=//p' "$build/CMakeCache.txt")" \
    "$found/$libdir/cmake/OvixBase"
  "$cmake" --build "$build" >>"$build.log" 2>&1 || fail "the CMake client does not build: $(tail -n 5 "$build.log")"

  for program in "$work/$name-pkg-config" "$build/client"; do
    libraries=$(LD_LIBRARY_PATH="$found/$libdir" ldd "$program")
    [[ $libraries == *"libovixbase.so.1 => $found/$libdir/libovixbase.so.1 "* ]] ||
      fail "$program does not load the installed library: $libraries"
  done
}

# start_sim PROGRAM: a provisioned token served on $socket and a proxy on $proxy (host:port);
# sets disk and pin, the token's disk number and PIN.
start_sim() {
  local program=$1
  socket="$work/token.sock"
  "$program" provision --state "$work/day.db" >"$work/token.json" || fail "provisioning failed"
  disk=$(sed -n 's/.*"disk":"\([0-9]\{12\}\)".*/\1/p' "$work/token.json")
  pin=$(sed -n 's/.*"pin":"\([^"]*\)".*/\1/p' "$work/token.json")
  [[ -n $disk && -n $pin ]] || fail "no disk number or PIN in the provisioned token: $(cat "$work/token.json")"

  mkfifo "$work/sim.out"
  "$program" serve --state "$work/day.db" --token-socket "$socket" --proxy 127.0.0.1:0 \
    >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  exec 3<"$work/sim.out"
  read -r -t 60 ready <&3 || fail "ovix-sim did not get ready: $(cat "$work/sim.err")"
  [[ $ready == "ready token-socket=$socket proxy=127.0.0.1:"* ]] || fail "ovix-sim said '$ready'"
  proxy=${ready#*proxy=}
}

# run_clients NAME LIBRARY_PATH: both clients of build_clients read the token's disk number.
run_clients() {
  local name=$1 library_path=$2
  for client in "$work/$name-pkg-config" "$work/$name-cmake/client"; do
    expect_equal "$client" "$(LD_LIBRARY_PATH="$library_path" OVIX_TOKEN_SIM="$socket" "$client")" "$disk"
  done
}

stop_sim() {
  kill -TERM "$sim_pid"
  local status=0
  wait "$sim_pid" || status=$?
  sim_pid=""
  expect_equal "ovix-sim's exit status after SIGTERM" "$status" 0
}
