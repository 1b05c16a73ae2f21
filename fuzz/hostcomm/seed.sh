#!/usr/bin/env bash
# Seeds the reply parser's fuzzer with records as the host writes them for
# the inquiry the target checks (control number CTL7 and its VIN): a full
# reply, a status reply of groups 1 to 3, and a reply cut short. Each input
# starts with the record's length (two bytes, little endian) and the layout
# byte (1: the inquiry reply).
set -euo pipefail
out="$1/fuzz_parse_host_message"
mkdir -p "$out"
seed() {
  local name=$1 record=$2
  local n=${#record}
  { printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8)))\\x01"; printf '%s' "$record"; } > "$out/$name"
}
head='TN02$DEMO01$$$$TINQ$0$20051231$$0105$$TN000101$$$235959$R000000001$1'
echo='^$$$$1FAFP40634F172825^CTL7$1FAFP40634F172825'
seed reply "$head$echo^T9999\$20050102\$\$ABC123^01/02/1960^20050102\$FIRST BANK^^COND1^MSG1%"
seed status "TN02\$DEMO01\$\$\$\$TINQ\$2$echo%"
seed cut "$head$echo^T99"
