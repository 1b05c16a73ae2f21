#!/usr/bin/env bash
# Runs every benchmark program of a build folder. The inquiry benchmarks run
# twice, side by side: the data tables as files, then on a private database
# server (LUM_TEST_STORE=server).
set -euo pipefail
build=${1:-build-bench}
status=0
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
  case "$(basename "$b")" in
    bench_inquiry|bench_transmit)
      echo "== $(basename "$b") (tables on a database server)"
      LUM_TEST_STORE=server "$b" || status=1 ;;
  esac
done
exit $status
