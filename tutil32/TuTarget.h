#pragma once
// Rows going into a table "data" of a database: each insert reports whether
// the row went in, broke a key, or broke another rule of the table.
#include "TuCommon.h"
#include "TuPages.h"

#include <string>
#include <vector>

namespace tu {

enum class Outcome { Stored, KeyViolation, Problem };

class RowTarget {
public:
    // sources: for each column of the target table, the 0-based source field
    // it takes its value from.
    // withRowid: the inserts of decoded rows give the row number as well.
    RowTarget(sqlite3* db, const std::vector<std::string>& columns, const std::vector<int>& sources,
              bool withRowid = false);
    ~RowTarget();
    RowTarget(const RowTarget&) = delete;
    RowTarget& operator=(const RowTarget&) = delete;
    // A row of a read statement whose field i is column i + 1.
    Outcome insert(sqlite3_stmt* row);
    // A row of values (nullptr: no value).
    Outcome insert(const std::vector<sqlite3_value*>& values);
    // A row decoded from a page; rowid is used when the target was made withRowid.
    Outcome insert(const std::vector<pages::Value>& values, const int64_t* rowid);
    const std::string& lastProblem() const { return m_problem; }

private:
    Outcome finish();
    sqlite3* m_db;
    sqlite3_stmt* m_insert = nullptr;
    std::vector<int> m_sources;
    bool m_withRowid = false;
    std::string m_problem;
};

// Source-field numbers 0..n-1.
std::vector<int> allFields(size_t n);

} // namespace tu
