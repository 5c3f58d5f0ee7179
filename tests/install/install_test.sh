#!/usr/bin/env bash
# Installs a build into a fresh prefix, checks what lands where, then builds the client
# of client.c against the install twice, with pkg-config and with find_package; does the
# same with an install staged for the prefix /usr, and runs the clients of both and the
# installed ovix against the installed ovix-sim.
#
# install_test.sh BUILD VERSION LIBDIR INCLUDEDIR BINDIR MANDIR DATADIR C_COMPILER CMAKE
# (the directories relative to the prefix).
set -euo pipefail

build=$1 version=$2 libdir=$3 includedir=$4 bindir=$5 mandir=$6 datadir=$7 cc=$8 cmake=$9
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
# shellcheck source=tests/install/clients.sh
source "$here/clients.sh"
prefix="$work/prefix"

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

build_clients prefix "" "$prefix" "$libdir" "$includedir"
libraries=$(LD_LIBRARY_PATH="$prefix/$libdir" ldd "$prefix/$bindir/ovix")
[[ $libraries == *"libovixbase.so.1 => $prefix/$libdir/libovixbase.so.1 "* ]] ||
  fail "the installed ovix does not load the installed library: $libraries"

# Installed under /usr, a later choice of prefix than the build's, the library goes to the
# directory that GNUInstallDirs chooses for /usr, and the clients find it there.
stage="$work/stage"
DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr >"$work/install-usr.log" 2>&1 ||
  fail "cmake --install --prefix /usr failed: $(tail -n 5 "$work/install-usr.log")"
multiarch=$("$cc" -print-multiarch)
if [ ! -f /etc/debian_version ] || [ -z "$multiarch" ]; then
  fail "not a multiarch Debian system, no library directory to expect"
fi
usr_libdir="lib/$multiarch"
for file in "$library" pkgconfig/ovixbase.pc cmake/OvixBase/OvixBaseConfig.cmake; do
  [ -f "$stage/usr/$usr_libdir/$file" ] || fail "no $usr_libdir/$file under the prefix /usr"
done
build_clients usr "$stage" /usr "$usr_libdir" "$includedir"

start_sim "$prefix/$bindir/ovix-sim"
run_clients prefix "$prefix/$libdir"
run_clients usr "$stage/usr/$usr_libdir"
identity=$(LD_LIBRARY_PATH="$prefix/$libdir" "$prefix/$bindir/ovix" --sim "$socket" identity --json) ||
  fail "ovix identity failed"
[ "$(LD_LIBRARY_PATH="$prefix/$libdir" "$prefix/$bindir/ovix" completion bash)" = \
  "$(cat "$prefix/$datadir/bash-completion/completions/ovix")" ] ||
  fail "the installed bash completion is not the installed ovix's"
[[ $identity == *"\"disk\":\"$disk\""* ]] || fail "ovix identity did not show disk $disk: $identity"
stop_sim
