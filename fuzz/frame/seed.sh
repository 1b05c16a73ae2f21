#!/usr/bin/env bash
# Seeds the settings-file fuzzer with a small settings file and legacy values.
set -euo pipefail
corpus="$1/fuzz_inifile"
mkdir -p "$corpus"
printf '[APPLICATION]\nUserID=CLERK1\n[Settings]\nLarge Buttons=1\nMenu Left=0x10\n[Company Types]\nItem1=D,DEALER\n[Software\\Lum\\TNOXA]\nCurrCompany=dword:0000000A\nUserID="X"\n' > "$corpus/seed.ini"
