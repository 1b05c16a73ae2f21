#!/usr/bin/env bash
# Builds the Debian packages of this working tree with dpkg-buildpackage into
# OUT (default: build-deb) and checks them with lintian (no errors allowed);
# the debug-symbol packages go to OUT/debug.
# The tree is copied first (without build folders), so the source stays clean.
#   tools/build-deb.sh [OUT]      DEB_JOBS=N sets the build's parallel jobs
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/build-deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
tree="$out/lum-$version"

rm -rf "$tree"
rm -f "$out"/lum*_"$version"_*.deb "$out"/lum*_"$version"_*.ddeb "$out"/lum_"$version"_*.changes \
  "$out"/lum_"$version"_*.buildinfo "$out"/debug/lum*_"$version"_*.*deb
mkdir -p "$tree"
tar -C "$src" --exclude='./build*' --exclude=./.git --exclude=./.cache -cf - . | tar -C "$tree" -xf -

(cd "$tree" && DEB_BUILD_OPTIONS="parallel=${DEB_JOBS:-2} ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b)
rm -rf "$tree"

changes=$(ls "$out"/lum_"$version"_*.changes)
echo "lintian $changes"
lintian --info --display-info --fail-on error "$changes"
# The debug symbols (lum-*-dbgsym) go to OUT/debug, so that `apt install
# OUT/lum-*.deb` installs the suite's packages and nothing else.
mkdir -p "$out/debug"
for f in "$out"/lum*-dbgsym_"$version"_*.*deb; do
  if [ -e "$f" ]; then mv "$f" "$out/debug/"; fi
done
ls -1 "$out"/lum*_"$version"_*.deb
