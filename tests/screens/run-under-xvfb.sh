#!/bin/bash
# Runs a program on a fresh Xvfb display with the openbox window manager, as
# a person's desktop shows it:   run-under-xvfb.sh PROGRAM ARGUMENTS...
# Exits 77 (skipped) when Xvfb or openbox is not installed.
set -u
for tool in Xvfb openbox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (the Makefile's packages bring it)"
    exit 77
  fi
done

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 number <"$fifo"
rm -f "$fifo"
if [ -z "${number:-}" ]; then
  echo "Xvfb did not start"
  kill "$xvfb" 2>/dev/null
  exit 1
fi
export DISPLAY=":$number"
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

QT_QPA_PLATFORM=xcb "$@"
status=$?

kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
exit $status
