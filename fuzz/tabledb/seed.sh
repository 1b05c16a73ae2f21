#!/usr/bin/env bash
# Seeds the table-file fuzzer with a small, valid table file.
set -euo pipefail
corpus="$1/fuzz_tablefile"
mkdir -p "$corpus"
seed="$corpus/seed-company.db"
[ -f "$seed" ] && exit 0
sqlite3 "$seed" "CREATE TABLE data (CompanyId INTEGER, Name1 CHAR(30), Created DATE, Flag BOOLEAN, Notes MEMO, PRIMARY KEY(CompanyId));
CREATE INDEX byName ON data (Name1);
INSERT INTO data VALUES (1, 'Alpha', '2026-01-02', 1, x'00ff10');
INSERT INTO data VALUES (2, 'Bravo', NULL, 0, NULL);"
