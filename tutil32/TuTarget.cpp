#include "TuTarget.h"

namespace tu {

std::vector<int> allFields(size_t n)
{
    std::vector<int> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int(i);
    return v;
}

RowTarget::RowTarget(sqlite3* db, const std::vector<std::string>& columns, const std::vector<int>& sources)
    : m_db(db), m_sources(sources)
{
    std::string names, params;
    for (size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + quoteIdent(columns[i]);
        params += i ? ", ?" : "?";
    }
    std::string sql = "INSERT INTO data (" + names + ") VALUES (" + params + ")";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_insert, nullptr) != SQLITE_OK) {
        std::string why = lastError(db);
        sqlite3_finalize(m_insert);
        m_insert = nullptr;
        throw Error(TUERR_INTERNAL, why);
    }
}

RowTarget::~RowTarget() { sqlite3_finalize(m_insert); }

Outcome RowTarget::insert(sqlite3_stmt* row)
{
    int available = sqlite3_column_count(row) - 1;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        int src = m_sources[i];
        if (src < available) sqlite3_bind_value(m_insert, int(i) + 1, sqlite3_column_value(row, src + 1));
        else sqlite3_bind_null(m_insert, int(i) + 1);
    }
    return finish();
}

Outcome RowTarget::insert(const std::vector<sqlite3_value*>& values)
{
    for (size_t i = 0; i < m_sources.size(); ++i) {
        size_t src = size_t(m_sources[i]);
        if (src < values.size() && values[src]) sqlite3_bind_value(m_insert, int(i) + 1, values[src]);
        else sqlite3_bind_null(m_insert, int(i) + 1);
    }
    return finish();
}

Outcome RowTarget::finish()
{
    int rc = sqlite3_step(m_insert);
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
    if (rc == SQLITE_DONE) return Outcome::Stored;
    m_problem = lastError(m_db);
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_ROWID)
        return Outcome::KeyViolation;
    int primary = rc & 0xff;
    if (primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG) return Outcome::Problem;
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN)
        throw Error(TUERR_IO, m_problem);
    throw Error(TUERR_INTERNAL, m_problem);
}

} // namespace tu
