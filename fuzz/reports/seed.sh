#!/usr/bin/env bash
# Seeds the notice fuzzer with the sample notice (without its "{\rtf1 " start,
# which the target adds).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$1/fuzz_notice"
mkdir -p "$out"
sed '1s/^{\\rtf1//' "$here/../../tnoxa/reports/TNNotice.rtf" > "$out/sample.rtf"
printf '{\\b bold} \\par {\\i x}\\u8212? \\tab}' > "$out/marks.rtf"
