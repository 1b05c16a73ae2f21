#!/usr/bin/env bash
# Starts TNOXA against a data folder inside the build tree, on the built-in
# demo host. The folder is laid out and stocked on first start.
set -euo pipefail
build=${1:-build}
export LUM_COMMON_APPDATA="$(cd "$build" && pwd)/demo-data"
mkdir -p "$LUM_COMMON_APPDATA"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under Xvfb." >&2
  exec xvfb-run -a "$build/bin/tnoxa"
fi
exec "$build/bin/tnoxa"
