#!/usr/bin/env bash
# Install test on a bare Debian 12: installs the packages built by `make deb`
# with apt into a fresh copy of a minimal system made by debootstrap, then
# works as a clerk would: starts TNOXA under Xvfb (openbox as the window
# manager) from its desktop entry's command line and folder, as a user in the
# group lum, logs on to the built-in demo host, records a VIN inquiry and
# transmits it by keyboard (xdotool), and finds the inquiry with its reply in
# /var/lib/lum. Then removes the packages and finds the data still there,
# and purges them and finds the dealer's tables still there.
#
#   sudo tools/install-test-debootstrap.sh [DEBS-FOLDER] [BASE]
#
# DEBS-FOLDER: the packages (default build-deb). BASE: the debootstrap tree,
# made on first use and kept (default /var/tmp/lum-bookworm), with
#   debootstrap --variant=minbase bookworm BASE http://deb.debian.org/debian
# Each run works on a copy of it (BASE.run), so the system starts bare.
# Needs root, debootstrap and the Debian mirror (LUM_DEBIAN_MIRROR). The demo
# dealer (company and CMF number DEMO01) is stocked with the build tree's
# tnoxa-demo-data (BUILD, default build), a development tool that the packages
# do not ship. Screenshots of each step go to BASE.shots.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
debs=$(cd "${1:-$src/build-deb}" && pwd)
base=${2:-/var/tmp/lum-bookworm}
build=$(cd "${BUILD:-$src/build}" && pwd)
mirror=${LUM_DEBIAN_MIRROR:-http://deb.debian.org/debian}
run=$base.run
shots=$base.shots

if [ ! -x "$base/usr/bin/apt-get" ]; then
  debootstrap --variant=minbase bookworm "$base" "$mirror"
fi
cleanup() {
  for m in var/cache/apt/archives dev/pts dev proc; do umount -l "$run/$m" 2>/dev/null || true; done
}
trap cleanup EXIT
cleanup
rm -rf "$run" "$shots"
cp -a "$base" "$run"
mkdir -p "$shots"
mount -t proc proc "$run/proc"
mount --bind /dev "$run/dev"
mount --bind /dev/pts "$run/dev/pts"
# Downloaded packages are kept between runs (BASE.cache).
mkdir -p "$base.cache/partial"
mount --bind "$base.cache" "$run/var/cache/apt/archives"
cp /etc/resolv.conf "$run/etc/resolv.conf"
echo "deb $mirror bookworm main" >"$run/etc/apt/sources.list"

mkdir -p "$run/tmp/debs" "$run/tmp/demo" "$run/tmp/shots"
cp "$debs"/lum-*.deb "$run/tmp/debs/"
cp "$build"/bin/tnoxa-demo-data "$build"/bin/lib*.so "$run/tmp/demo/"
cp -r "$build"/bin/TBLS "$run/tmp/demo/"

result=0
chroot "$run" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive /bin/bash -s <<'INSIDE' || result=$?
set -uo pipefail
status=0
fail() { echo "FAIL: $*"; status=1; }
step() { echo "== $*"; }

step "install the packages with apt"
rm -f /etc/apt/apt.conf.d/docker-clean
echo 'Binary::apt::APT::Keep-Downloaded-Packages "true";' >/etc/apt/apt.conf.d/90keep
apt-get update -qq
apt-get install -y -qq /tmp/debs/lum-*.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
for p in tnoxa lumtu vindec lum-dbcopy lum-hostsim; do
  "$p" --version || fail "$p --version"
done
getent group lum >/dev/null || fail "no group lum"
[ "$(stat -c '%U:%G %a' /var/lib/lum)" = "root:lum 2775" ] || fail "/var/lib/lum is $(stat -c '%U:%G %a' /var/lib/lum)"
[ -f /var/lib/lum/TNNotice.rtf ] || fail "no sample notice in /var/lib/lum"

step "a clerk in the group lum"
useradd --create-home --shell /bin/bash clerk
adduser --quiet clerk lum
# The display is the X server of this test alone (no other on this number).
export DISPLAY=:87
clerk=(setpriv --reuid=clerk --regid=clerk --init-groups env HOME=/home/clerk USER=clerk
  XDG_RUNTIME_DIR=/tmp/clerk-run DISPLAY=$DISPLAY)
mkdir -p /tmp/clerk-run && chown clerk: /tmp/clerk-run && chmod 700 /tmp/clerk-run

step "the demo dealer (development tool of the build tree)"
(cd /tmp/demo && umask 002 && "${clerk[@]}" ./tnoxa-demo-data) || fail "tnoxa-demo-data"

step "tools of the test: X server, window manager, keyboard, sqlite3"
apt-get install -y -qq xvfb xauth xdotool x11-apps x11-utils openbox sqlite3 imagemagick >/tmp/apt2.log 2>&1 || { cat /tmp/apt2.log; exit 1; }
Xvfb $DISPLAY -screen 0 1024x768x24 -nolisten tcp -ac >/tmp/xvfb.log 2>&1 &
xvfb=$!
sleep 2
"${clerk[@]}" openbox >/tmp/openbox.log 2>&1 &
wm=$!
sleep 2
shot() { import -window root "/tmp/shots/$1.png" 2>/dev/null || true; }
# Every window a program shows carries the suite's icon (_NET_WM_ICON).
icons() { # pid, step
  local w seen=0
  for w in $(xdotool search --all --onlyvisible --pid "$1" 2>/dev/null); do
    seen=1
    # (Read whole: grep -q ending the pipe early would fail it under pipefail.)
    [[ $(xprop -id "$w" -len 4 _NET_WM_ICON) == "_NET_WM_ICON(CARDINAL) ="* ]] ||
      fail "$2: window$(xprop -id "$w" WM_NAME | cut -d= -f2) has no icon"
  done
  [ $seen = 1 ] || fail "$2: no window shown"
}
keys() { xdotool "$@"; sleep 0.7; }

step "start TNOXA from its desktop entry"
entry=/usr/share/applications/com.lum.tnoxa.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
folder=$(sed -n 's/^Path=//p' "$entry")
echo "Exec=$exec_line Path=$folder"
cd "$folder"
"${clerk[@]}" $exec_line >/tmp/tnoxa.log 2>&1 &
tnoxa=$!
cd /
sleep 6
shot 1-logon
icons $tnoxa logon
keys type --delay 80 DEMO01
keys key Tab
keys type --delay 80 CLERK
keys key Tab
keys type --delay 80 CLERK1
keys key Return
sleep 4
shot 2-main
icons $tnoxa "main window"
keys key alt+i
sleep 3
shot 3-list
icons $tnoxa "inquiry list"
# New inquiry: the entry window opens with the next control number and the
# cursor in the VIN field.
keys key alt+n
sleep 3
keys type --delay 60 1ZKA6U5WXBE929328
shot 4-entry
icons $tnoxa "inquiry entry"
keys key alt+s
sleep 2
keys key Escape
sleep 2
shot 5-list-with-row
# Mark the row (space in the list) and transmit it with the list's button
# (the window sits where the window manager put it on a 1024x768 screen).
xdotool mousemove 300 244 click 1; sleep 0.7
keys key space
xdotool mousemove 240 143 click 1
sleep 10
shot 6-after-transmit
icons $tnoxa "after the transmission"
# The reply report finds no printer in this bare system: two boxes.
keys key Return
sleep 3
keys key Return
sleep 2
shot 7-end

step "the inquiry and its reply in /var/lib/lum"
db=/var/lib/lum/TNOXA/DATA/LumInquiry.DB
[ -f "$db" ] || fail "no $db"
row=$(sqlite3 "$db" "SELECT ControlNbr, InqRecordTransmitOK, S4VIN, S4VehicleModelYear FROM data WHERE InqID = 'VIN:1ZKA6U5WXBE929328'" 2>&1)
echo "row: $row"
[ -n "$row" ] || fail "the inquiry was not recorded"
[ "$(cut -d'|' -f2 <<<"$row")" = 1 ] || fail "the inquiry is not marked as transmitted"
[ "$(cut -d'|' -f3 <<<"$row")" = 1ZKA6U5WXBE929328 ] || fail "the inquiry carries no reply"
closed=$(find /var/lib/lum -type f ! -perm -g+w)
[ -z "$closed" ] || fail "files the group cannot write: $closed"
ls -lR /var/lib/lum | head -40

kill $tnoxa; sleep 1

step "start the table maintenance from its desktop entry"
entry=/usr/share/applications/com.lum.lumtu.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
cd "$(sed -n 's/^Path=//p' "$entry")"
"${clerk[@]}" $exec_line >/tmp/lumtu.log 2>&1 &
lumtu=$!
cd /
sleep 5
shot 8-lumtu
icons $lumtu "table maintenance"
kill $lumtu; sleep 1

step "remove the packages: the data stay"
apt-get remove -y -qq lum-workstation lum-hostsim lum-dev >/dev/null 2>&1 || fail "apt-get remove"
[ -f "$db" ] || fail "remove took $db"
step "purge the packages (asking nothing): the dealer's tables stay"
# No terminal and no answers: a question would fail the purge. (dpkg, as
# apt no longer knows the removed packages that came from files.)
env -u DEBIAN_FRONTEND dpkg --purge lum-workstation lum-hostsim lum-dev </dev/null >/tmp/purge.log 2>&1 ||
  { cat /tmp/purge.log; fail "dpkg --purge"; }
cat /tmp/purge.log
[ -f "$db" ] || fail "purge took $db"
[ -f /var/lib/lum/TNNotice.rtf ] && fail "purge left the unchanged sample notice"
[ "$(stat -c '%U:%G %a' /var/lib/lum)" = "root:lum 2775" ] || fail "after purge /var/lib/lum is $(stat -c '%U:%G %a' /var/lib/lum)"
getent group lum >/dev/null || fail "purge took the group lum"
ls -lR /var/lib/lum | head -20
kill $wm $xvfb
[ $status = 0 ] && echo "INSTALL TEST PASSED" || echo "INSTALL TEST FAILED"
exit $status
INSIDE
cp "$run"/tmp/shots/*.png "$shots/" 2>/dev/null || true
echo "screenshots: $shots"
exit $result
