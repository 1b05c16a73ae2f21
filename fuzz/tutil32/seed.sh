#!/usr/bin/env bash
# Seeds the table utility fuzzer with small table files: a healthy one, one
# whose rows break the key, and one with a damaged index page.
set -euo pipefail
corpus="$1/fuzz_tutil32"
mkdir -p "$corpus"
[ -f "$corpus/seed-orders.db" ] && exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sqlite3 "$tmp/o.db" "PRAGMA page_size=512;
CREATE TABLE data (Id CHAR(8), Name CHAR(30), Qty INTEGER, Note CHAR(200), PRIMARY KEY (Id));
CREATE INDEX \"ByQty\" ON data (Qty);
CREATE INDEX \"ByNote\" ON data (Note, Id);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
INSERT INTO data SELECT printf('K%07d', i), 'Customer ' || i, i % 7, substr('abcdefghijklmnopqrstuvwxyz', 1, i % 27) FROM n;"
cp "$tmp/o.db" "$corpus/seed-orders.db"
sqlite3 "$tmp/k.db" "CREATE TABLE data (CompanyId INTEGER, Name1 CHAR(30), Created DATE, Flag BOOLEAN, PRIMARY KEY(CompanyId));
INSERT INTO data VALUES (1, 'Alpha', '2026-01-02', 1);
INSERT INTO data VALUES (2, 'Bravo', NULL, 0);"
cp "$tmp/k.db" "$corpus/seed-company.db"
# A copy of the orders table with bytes of its third page flipped.
cp "$tmp/o.db" "$tmp/d.db"
printf '\xff\xff\xff\xff' | dd of="$tmp/d.db" bs=1 seek=$((512 * 2 + 8)) conv=notrunc status=none
cp "$tmp/d.db" "$corpus/seed-damaged.db"
