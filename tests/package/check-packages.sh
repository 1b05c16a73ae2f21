#!/usr/bin/env bash
# Builds the Debian packages of the source tree (tools/build-deb.sh:
# dpkg-buildpackage, then lintian, which must report no error) into OUT and
# checks what each package holds, what it depends on, and that the programs
# run from the unpacked package. Exit 77 (skipped) without the Debian tools.
#   check-packages.sh OUT      (LUM_VERSION, LUM_PROGRAMS from CTest)
set -uo pipefail
for tool in dpkg-buildpackage dh lintian dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (make deps installs the Debian tools)"
    exit 77
  fi
done
src=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
status=0
fail() { echo "FAIL: $*"; status=1; }

DEB_JOBS=${DEB_JOBS:-$(nproc)} "$src/tools/build-deb.sh" "$out" || { echo "FAIL: packages not built, or lintian reported errors"; exit 1; }

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb() { echo "$out/${1}_${version}_${arch}.deb"; }
contents() { dpkg-deb --contents "$(deb "$1")" | awk '{print $6}' | sed 's|^\./|/|; s|/$||'; }
holds() { # package, files...
  local pkg=$1 list; shift
  list=$(contents "$pkg")
  for f; do grep -qxF "$f" <<<"$list" || fail "$pkg lacks $f"; done
}
lacks() { # package, pattern: no file of the package matches
  local hit
  hit=$(contents "$1" | grep -E "$2")
  [ -z "$hit" ] || fail "$1 holds $hit"
}
depends_on() { # package, dependency...
  local pkg=$1 deps; shift
  deps=$(dpkg-deb -f "$(deb "$pkg")" Depends)
  for d; do grep -qE "(^|, )$d( |,|$)" <<<"$deps" || fail "$pkg does not depend on $d: $deps"; done
}

for p in lum-workstation lum-hostsim lum-dev; do
  [ -f "$(deb $p)" ] || { echo "FAIL: $(deb $p) missing"; exit 1; }
done
# `apt install OUT/lum-*.deb` takes the suite's packages, not the debug symbols.
extra=$(cd "$out" && ls lum*_"$version"_*.deb | grep -vxE "lum-(workstation|hostsim|dev)_${version}_${arch}\.deb")
[ -z "$extra" ] || fail "beside the packages in $out: $extra"
# The Version field carries the version the programs report.
[ "$version" = "$LUM_VERSION" ] || fail "package version $version, programs say $LUM_VERSION"

priv=/usr/lib/$triplet/lum
suite_programs=(tnoxa lumtu vindec)
[[ " $LUM_PROGRAMS " == *" lum-dbcopy "* ]] && suite_programs+=(lum-dbcopy)
files=()
for p in "${suite_programs[@]}"; do files+=("/usr/bin/$p" "/usr/share/man/man1/$p.1.gz"); done
holds lum-workstation "${files[@]}" \
  $priv/{libnexa32,libuiseam,libtnoxasr,libtutil32,liblumtu32,libvindec}.so \
  /usr/share/lum/TBLS/{StateCds.db,Zipcodes.db,TNTagClass.DB,TNDLStatus.DB,TNLookUp.TAB} \
  /usr/share/lum/TNNotice.rtf \
  /usr/share/applications/com.lum.{tnoxa,lumtu}.desktop \
  /usr/share/metainfo/com.lum.tnoxa.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/com.lum.tnoxa.svg \
  /usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/com.lum.tnoxa.png \
  /usr/share/doc/lum-workstation/copyright
lacks lum-workstation '^/var/|^/usr/include/|lum-hostsim'
holds lum-hostsim /usr/bin/lum-hostsim /usr/share/man/man1/lum-hostsim.1.gz /usr/share/doc/lum-hostsim/copyright
lacks lum-hostsim '^/usr/lib/|^/usr/share/lum|^/usr/bin/(tnoxa|lumtu|vindec)$'
holds lum-dev /usr/include/lum/{vindec.h,lumtu32.h,tutil32.h,Nexa32.h} /usr/lib/$triplet/pkgconfig/lum.pc
lacks lum-dev '^/usr/bin/|\.so$'

# Dependencies come from dpkg-shlibdeps: each package the libraries its own
# files link, the host simulator no widgets.
depends_on lum-workstation libc6 libqt6widgets6 libqt6printsupport6 libsqlite3-0 libpq5 adduser
depends_on lum-hostsim libc6 libqt6network6
dpkg-deb -f "$(deb lum-hostsim)" Depends | grep -q libqt6widgets6 && fail "lum-hostsim depends on Qt widgets"
depends_on lum-dev lum-workstation

# The maintainer scripts make the group and the shared folder, and never
# remove the dealer's data.
scripts=$(mktemp -d)
unpacked=$(mktemp -d)
trap 'rm -rf "$scripts" "$unpacked"' EXIT
dpkg-deb -e "$(deb lum-workstation)" "$scripts"
grep -q 'addgroup --quiet --system lum' "$scripts/postinst" || fail "postinst makes no group lum"
grep -q 'chmod 2775' "$scripts/postinst" || fail "postinst does not share the data folder"
grep -q 'rm -rf' "$scripts/postrm" && fail "postrm removes folders with their contents"
[ -e "$scripts/templates" ] && fail "the package asks questions (debconf templates)"
grep -q '@NOTICE_MD5@' "$scripts/postrm" && fail "postrm lacks the sample notice's checksum"

# The programs run from the unpacked packages (their libraries are found
# through the relative run path).
dpkg-deb -x "$(deb lum-workstation)" "$unpacked"
dpkg-deb -x "$(deb lum-hostsim)" "$unpacked"
for p in "${suite_programs[@]}" lum-hostsim; do
  got=$(env -u LD_LIBRARY_PATH "$unpacked/usr/bin/$p" --version 2>&1) || fail "$p --version from the package: $got"
  grep -q "$version" <<<"$got" || fail "$p --version from the package says: $got"
done

[ $status = 0 ] && echo "Packages checked: $(cd "$out" && ls lum*_"$version"_*.deb | tr '\n' ' ')"
exit $status
