#pragma once
// The fast way of a rebuild: the rows found on the damaged table's pages go
// straight into the pages of the new file, in the file format, with every
// index built from its sorted entries, instead of being inserted one by one
// through SQLite. SQLite creates the new file and its definitions (so the
// header, the definitions and the roots are its own); the rows, the index
// entries and the pages below the roots are written here, and SQLite checks
// the result before it is used.
//
// Only rows that SQLite would store exactly as they are take this way (every
// value already of its field's kind); a table holding any other row is
// rebuilt through SQLite, row by row.
#include "TuPages.h"
#include "TuStructure.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tu::bulk {

// Where a row of the scan goes.
enum class Place : unsigned char { None, Table, KeyViolation, Problem }; // None: a row the scan could not read

struct Outcome {
    std::vector<Place> places; // one per row of the scan
};

// Writes the rows of scan into a new table file at newPath, created with
// the structure's definitions (page size pageSize). Returns false, with no
// file left at newPath, when the rows cannot take this way; throws Error on
// a failure to write. keyField: the field that is the row number (-1 when
// none).
// progress(share) reports the share of the work done, 0 to 100.
bool writeTable(const std::string& newPath, int pageSize, const Structure& target, int keyField,
                const pages::ScanResult& scan, Outcome& outcome, const std::function<void(int)>& progress);

} // namespace tu::bulk
