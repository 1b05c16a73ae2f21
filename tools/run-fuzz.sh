#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a while, each with its own corpus.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
seconds=${seconds:-60}
status=0
here="$(cd "$(dirname "$0")/.." && pwd)"
for seed in "$here"/fuzz/*/seed.sh; do
  [ -x "$seed" ] && "$seed" "$build/corpus"
done
for f in "$build"/bin/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -print_final_stats=1 "$corpus" || status=1
done
exit $status
