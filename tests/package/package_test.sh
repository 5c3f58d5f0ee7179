#!/usr/bin/env bash
# Builds the Debian packages with scripts/package, has lintian check them, checks what
# each one holds, then extracts libovixbase1, libovixbase-dev and python3-ovixbase into a
# root of their own, builds the client of tests/install/client.c against it with
# pkg-config and with find_package, and runs both and the first day of python/README.md
# against the packaged ovix-sim.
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
# The Python package is the same for every architecture.
deb() {
  local built_for=$architecture
  [ "$1" = python3-ovixbase ] && built_for=all
  echo "$dist/${1}_${debian_version}_$built_for.deb"
}
packages=(libovixbase1 libovixbase-dev ovix ovix-sim python3-ovixbase)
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
# The modules as the tree holds them and the two tables made from its files, with the
# package's metadata; no byte code, no tests.
python_directory=usr/lib/python3/dist-packages
python_files=()
for file in $(git -C "$source_root" ls-files python/ovixbase) _exports.py meanings.tsv; do
  python_files+=("$python_directory/ovixbase/$(basename "$file")")
done
metadata="$python_directory/ovixbase-$version.dist-info"
# shellcheck disable=SC2046
check_files python3-ovixbase "${python_files[@]}" "$metadata/METADATA" $(documents python3-ovixbase) -- \
  "$metadata/"{RECORD,WHEEL,top_level.txt}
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
dpkg-deb -x "$(deb python3-ovixbase)" "$root"
build_clients packages "$root" /usr "lib/$multiarch" include
start_sim "$contents/usr/bin/ovix-sim"
run_clients packages "$root/$library_directory"

# The packaged ovix names the packaged library it loaded, and its manual page reads.
dpkg-deb -x "$(deb ovix)" "$root"
expect_equal "the packaged ovix's version" "$(LD_LIBRARY_PATH="$root/$library_directory" "$root/usr/bin/ovix" --version)" \
  "ovix $version"$'\n'"libovixbase $version ($root/$library_directory/libovixbase.so.$version)"
[[ $(MANWIDTH=80 man -l "$root/usr/share/man/man1/ovix.1.gz" 2>&1) == *"EXIT STATUS"* ]] ||
  fail "the packaged ovix(1) does not read"

# The Python package from the root alone, with the system's Python that it is made for:
# every export resolves in the packaged library, and the README's first day runs.
python_environment=(env -u PYTHONHOME PYTHONPATH="$root/$python_directory" PYTHONDONTWRITEBYTECODE=1
  OVIXBASE_LIBRARY="$root/$library_directory/libovixbase.so.1" OVIX_TOKEN_SIM="$socket" OVIX_PROXY="$proxy"
  OVIX_PIN="$pin")
resolved=$("${python_environment[@]}" /usr/bin/python3 -c '
import ovixbase
from ovixbase._exports import SYMBOLS
library = ovixbase.Library()
print(ovixbase.__file__, sum(callable(getattr(library.raw, name)) for name in SYMBOLS))
') || fail "the packaged ovixbase does not load the packaged library"
expect_equal "the packaged ovixbase and its exports" "$resolved" "$root/$python_directory/ovixbase/__init__.py 63"
awk '/^```python$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$source_root/python/README.md" >"$work/day.py"
"${python_environment[@]}" /usr/bin/python3 "$work/day.py" >"$work/day.out" 2>&1 ||
  fail "the README's first day fails with the packages: $(cat "$work/day.out")"
[[ $(head -n 1 "$work/day.out") == "issued "* ]] || fail "the README's first day issued nothing: $(cat "$work/day.out")"
stop_sim
