#!/usr/bin/env bash
# Builds the Debian packages with scripts/package, has lintian check them, checks what
# each one holds, then extracts libovixbase1 and libovixbase-dev into a root of their own
# and builds the client of tests/install/client.c against it with pkg-config and with
# find_package, and runs both against the packaged ovix-sim.
#
# package_test.sh VERSION C_COMPILER CMAKE
# Exits 77, which CTest counts as skipped, without the packaging tools (.ci/run installs
# them with scripts/install-deps).
set -euo pipefail

version=$1 cc=$2 cmake=$3
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
for tool in dpkg-buildpackage dh lintian; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: the packages are not built"; exit 77; }
done
# shellcheck source=tests/install/clients.sh
source "$source_root/tests/install/clients.sh"

dist="$work/dist"
"$source_root/scripts/package" "$dist" >"$work/package.log" 2>&1 || fail "scripts/package failed: $(tail -n 20 "$work/package.log")"
# Warnings that stand are named and justified in debian/*.lintian-overrides.
lintian --fail-on error,warning "$dist"/*.deb >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
architecture=$(dpkg-architecture -qDEB_HOST_ARCH)
debian_version="$version-1"
deb() {
  echo "$dist/${1}_${debian_version}_$architecture.deb"
}
packages=(libovixbase1 libovixbase-dev ovix ovix-sim)
with_programs=(libovixbase1 ovix ovix-sim)
built=$(cd "$dist" && ls)
expected=$(for package in "${packages[@]}" "${with_programs[@]/%/-dbgsym}"; do basename "$(deb "$package")"; done | sort)
expect_equal "the packages built" "$built" "$expected"

# check_files PACKAGE REQUIRED... [-- OPTIONAL...]: every file of the package matches one
# of the patterns, and each required pattern at least one file.
check_files() {
  local package=$1 required=() optional=() pattern file
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do required+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  optional=("$@")
  local files
  files=$(dpkg-deb --fsys-tarfile "$(deb "$package")" | tar -t | sed -n 's|^\./||; /[^/]$/p')
  while read -r file; do
    local matched=false
    for pattern in "${required[@]}" "${optional[@]}"; do
      # shellcheck disable=SC2053  # the pattern is a glob
      [[ $file == $pattern ]] && matched=true
    done
    $matched || fail "$package holds $file, which it should not"
  done <<<"$files"
  for pattern in "${required[@]}"; do
    local found=false
    while read -r file; do
      # shellcheck disable=SC2053
      [[ $file == $pattern ]] && found=true
    done <<<"$files"
    $found || fail "$package holds nothing like $pattern"
  done
}
documents() {
  echo "usr/share/doc/$1/changelog.Debian.gz" "usr/share/doc/$1/copyright" "usr/share/lintian/overrides/$1"
}
library_directory="usr/lib/$multiarch"
# shellcheck disable=SC2046  # documents gives separate words
check_files libovixbase1 "$library_directory/libovixbase.so.$version" "$library_directory/libovixbase.so.1" \
  usr/lib/udev/rules.d/60-ovix-token.rules $(documents libovixbase1)
# shellcheck disable=SC2046
check_files libovixbase-dev usr/include/ovixbase.h "$library_directory/libovixbase.so" \
  "$library_directory/pkgconfig/ovixbase.pc" "$library_directory/cmake/OvixBase/OvixBaseConfig.cmake" \
  "$library_directory/cmake/OvixBase/OvixBaseConfigVersion.cmake" $(documents libovixbase-dev)
# ovix's pages of its commands and its completions come with the tool.
# shellcheck disable=SC2046
check_files ovix usr/bin/ovix usr/share/man/man1/ovix.1.gz usr/share/man/man1/ovix-issue.1.gz \
  usr/share/bash-completion/completions/ovix usr/share/zsh/vendor-completions/_ovix \
  usr/share/fish/vendor_completions.d/ovix.fish $(documents ovix) -- 'usr/share/man/man1/ovix-*.1.gz'
! dpkg-deb -c "$(deb ovix)" | grep -q 'ovix-sim' || fail "ovix holds ovix-sim's manual pages"
# shellcheck disable=SC2046
check_files ovix-sim usr/bin/ovix-sim usr/share/man/man1/ovix-sim.1.gz usr/share/man/man1/ovix-sim-serve.1.gz \
  $(documents ovix-sim) -- 'usr/share/man/man1/ovix-sim-*.1.gz'
for package in "${with_programs[@]}"; do
  check_files "$package-dbgsym" 'usr/lib/debug/.build-id/??/*.debug' "usr/share/doc/$package-dbgsym"
done

# The programs and the library are stripped: their debug information is in the -dbgsym packages.
contents="$work/contents"
for package in "${with_programs[@]}"; do
  dpkg-deb -x "$(deb "$package")" "$contents"
done
for binary in "$contents/usr/bin/ovix" "$contents/usr/bin/ovix-sim" "$contents/$library_directory/libovixbase.so.$version"; do
  sections=$(readelf -SW "$binary")
  [[ $sections != *.debug_info* && $sections != *" .symtab "* ]] || fail "$binary is not stripped"
done

# A symbol that changed fails the build (debian/rules); the symbols file goes with the library.
dpkg-deb -e "$(deb libovixbase1)" "$work/control"
expect_equal "symbols of OVIXBASE_1 in the package's symbols file" "$(grep -c '@OVIXBASE_1' "$work/control/symbols")" 64

root="$work/root"
dpkg-deb -x "$(deb libovixbase1)" "$root"
dpkg-deb -x "$(deb libovixbase-dev)" "$root"
build_clients packages "$root" /usr "lib/$multiarch" include
start_sim "$contents/usr/bin/ovix-sim"
run_clients packages "$root/$library_directory"
stop_sim
