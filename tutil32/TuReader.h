#pragma once
// Reads every row of a table that can be read, in row-number order, past
// damaged pages: when SQLite reports damage, the row it stopped at is read
// field by field, and a damaged page of the table's tree is stepped over by
// seeking to ever later row numbers until a seek succeeds, then back to the
// earliest row number after the damage that can be reached.
#include "TuCommon.h"

#include <functional>
#include <string>
#include <vector>

namespace tu {

class RowHandler {
public:
    virtual ~RowHandler() = default;
    // A complete row: columns 1.. of st are the fields, column 0 the row number.
    virtual void row(sqlite3_stmt* st) = 0;
    // A row of which only some fields could be read (nullptr for the others).
    virtual void partial(long long rowid, const std::vector<sqlite3_value*>& values) = 0;
    // A row whose fields cannot be read at all.
    virtual void unreadable(long long rowid) = 0;
    // Row numbers after `after` up to `upTo` (or to the end) cannot be reached.
    virtual void lost(long long after, long long upTo, bool toEnd) = 0;
};

struct ReadTotals {
    long long rows = 0, partial = 0, unreadable = 0, lostRanges = 0;
};

// Reads the table `table` of db whose fields are `columns` (names in field
// order). progress receives the share done (0-100).
ReadTotals readRows(sqlite3* db, const std::string& table, const std::vector<std::string>& columns, RowHandler& handler,
                    const std::function<void(int)>& progress);

} // namespace tu
