#!/usr/bin/env bash
# The installed layout: `cmake --install` of the build into a staging folder
# (DESTDIR) puts every file in its place, the installed programs find their
# libraries and shipped files there and nowhere in the build tree, every
# command answers --help and --version, and TNOXA started on a data folder
# shared by a group leaves every file it writes writable for the group.
# Environment (set by CTest): LUM_BUILD, LUM_VERSION, LUM_PREFIX, LUM_BINDIR,
# LUM_LIBDIR, LUM_DATADIR, LUM_INCLUDEDIR, LUM_MANDIR, LUM_PROGRAMS.
set -uo pipefail
status=0
fail() { echo "FAIL: $*"; status=1; }

stage=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$stage"' EXIT
pid=
DESTDIR=$stage cmake --install "$LUM_BUILD" >"$stage.log" 2>&1 || { cat "$stage.log"; fail "cmake --install"; }
rm -f "$stage.log"
bin=$stage$LUM_BINDIR
lib=$stage$LUM_LIBDIR/lum
data=$stage$LUM_DATADIR

# Every file in its place.
expected=(
  "$lib"/{libnexa32,libuiseam,libtnoxasr,libtutil32,liblumtu32,libvindec}.so
  "$data"/lum/TBLS/{StateCds.db,Zipcodes.db,TNTagClass.DB,TNDLStatus.DB,TNLookUp.TAB}
  "$data"/lum/TNNotice.rtf
  "$stage$LUM_INCLUDEDIR"/lum/{vindec.h,lumtu32.h,tutil32.h,Nexa32.h}
  "$stage$LUM_LIBDIR"/pkgconfig/lum.pc
  "$data"/applications/com.lum.{tnoxa,lumtu}.desktop
  "$data"/metainfo/com.lum.tnoxa.metainfo.xml
  "$data"/icons/hicolor/scalable/apps/com.lum.tnoxa.svg
  "$data"/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/com.lum.tnoxa.png
)
for p in $LUM_PROGRAMS; do expected+=("$bin/$p" "$stage$LUM_MANDIR/man1/$p.1"); done
for f in "${expected[@]}"; do [ -e "$f" ] || fail "not installed: ${f#$stage}"; done
# Nothing else in the programs' folder (no test or build tools).
extra=$(comm -13 <(printf '%s\n' $LUM_PROGRAMS | sort) <(ls "$bin" | sort))
[ -z "$extra" ] || fail "installed besides the programs: $extra"

# Installed files point nowhere into the build tree.
for f in "$bin"/* "$lib"/*.so; do
  readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -q "$LUM_BUILD" && fail "${f#$stage} has a run path into the build tree"
done

# --help and --version, from the installed place (which loads the linked libraries).
for p in $LUM_PROGRAMS; do
  out=$(env -u LD_LIBRARY_PATH "$bin/$p" --version 2>&1) || fail "$p --version: exit status $?: $out"
  grep -q "$LUM_VERSION" <<<"$out" || fail "$p --version says: $out"
  out=$(env -u LD_LIBRARY_PATH "$bin/$p" --help 2>&1) || fail "$p --help: exit status $?"
  grep -qi "usage" <<<"$out" || fail "$p --help says: $out"
done

# The desktop files are valid where the validators are installed.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$data"/applications/*.desktop || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$data"/metainfo/*.xml >/dev/null || fail "appstreamcli validate"
fi

# TNOXA as installed, on a data folder shared by a group (set-group-ID):
# the string-resource library and the utility library come from the private
# library folder, the reference tables from the shared data folder, and every
# file it writes is writable by the group. It waits at the logon when done.
common=$stage/common
mkdir -p "$common" "$stage/run" && chmod 2775 "$common" && chmod 700 "$stage/run"
company() { find "$common/TNOXA/DATA" -maxdepth 1 -iname company.db 2>/dev/null | grep -q .; }
(cd "$stage" && umask 022 && exec env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen LUM_COMMON_APPDATA="$common" \
  XDG_RUNTIME_DIR="$stage/run" LD_DEBUG=files LD_DEBUG_OUTPUT="$stage/ld" "$bin/tnoxa" >/dev/null 2>&1) &
pid=$!
for _ in $(seq 1 60); do
  company && [ -e "$common/TNOXA/TBLS/TNLookUp.TAB" ] && break
  sleep 0.5
done
sleep 1
kill $pid 2>/dev/null; wait $pid 2>/dev/null; pid=
loaded() { grep -hq "calling init: $stage/.*/lum/$2\$" "$stage/$1".* 2>/dev/null; }
loaded ld libtnoxasr.so || fail "tnoxa did not load the installed libtnoxasr.so"
for f in StateCds.db Zipcodes.db TNTagClass.DB TNDLStatus.DB TNLookUp.TAB; do
  [ -e "$common/TNOXA/TBLS/$f" ] || fail "tnoxa did not install the reference file $f"
done
company || fail "tnoxa made no company table"
closed=$(find "$common" -type f ! -perm -g+w)
[ -z "$closed" ] || fail "not writable by the group: $closed"
closed=$(find "$common" -type d ! -perm -g+ws)
[ -z "$closed" ] || fail "folders not shared with the group: $closed"

# lumtu loads the maintenance library, and that the utility library, from the
# private library folder.
mkdir -p "$stage/tables"
(env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen LD_DEBUG=files LD_DEBUG_OUTPUT="$stage/lumtu" \
  "$bin/lumtu" "$stage/tables" >/dev/null 2>&1) &
pid=$!
for _ in $(seq 1 40); do loaded lumtu libtutil32.so && break; sleep 0.5; done
kill $pid 2>/dev/null; wait $pid 2>/dev/null; pid=
loaded lumtu liblumtu32.so || fail "lumtu did not load the installed liblumtu32.so"
loaded lumtu libtutil32.so || fail "lumtu did not load the installed libtutil32.so"

exit $status
