#!/usr/bin/env bash
# Starts TNOXA against a data folder inside the build tree, on the built-in
# demo host. The folder is laid out and stocked on first start.
set -euo pipefail
build=${1:-build}
export LUM_COMMON_APPDATA="$(cd "$build" && pwd)/demo-data"
mkdir -p "$LUM_COMMON_APPDATA"
# The program runs in the data folder, where the reports find the notice
# "TNNotice.rtf" (the build ships a sample next to the program).
program="$(cd "$build" && pwd)/bin/tnoxa"
[ -e "$LUM_COMMON_APPDATA/TNNotice.rtf" ] || cp "$build/bin/TNNotice.rtf" "$LUM_COMMON_APPDATA/"
# The demo dealer (company row and its code row with CMF DEMO01), unless the
# first start with no company is wanted: LUM_DEMO_EMPTY=1 with a fresh folder.
if [ -z "${LUM_DEMO_EMPTY:-}" ]; then
  "$(cd "$build" && pwd)/bin/tnoxa-demo-data"
fi
cd "$LUM_COMMON_APPDATA"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under Xvfb." >&2
  exec xvfb-run -a "$program"
fi
exec "$program"
