/*
 * RowTarget prepares one INSERT into table data when it is built and reuses it for every row. Each
 * insert overload binds the target's columns from its own kind of source row, with target column i
 * taking source field m_sources[i], and a source past the end of the row becomes NULL. finish then
 * steps and resets the statement and sorts the result: a key break or another rule break comes
 * back as an Outcome, while storage and other errors throw.
 */
#include "TuTarget.h"

namespace tu {

std::vector<int> allFields(size_t n)
{
    std::vector<int> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int(i);
    return v;
}

RowTarget::RowTarget(sqlite3* db, const std::vector<std::string>& columns, const std::vector<int>& sources,
                     bool withRowid)
    : m_db(db), m_sources(sources), m_withRowid(withRowid)
{
    // With withRowid the first column and parameter are the row number, so the mapped columns
    // start at parameter 2; e.g. columns a, b give "rowid, a, b" and "?, ?, ?".
    std::string names = withRowid ? "rowid, " : "", params = withRowid ? "?, " : "";
    for (size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + quoteIdent(columns[i]);
        params += i ? ", ?" : "?";
    }
    std::string sql = "INSERT INTO data (" + names + ") VALUES (" + params + ")";
    // The statement is finalized here before the throw because the destructor does not run for a
    // constructor that throws.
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
    // Column 0 of the read row is not a field, so a row of 4 columns holds fields 0..2 and a
    // source of 3 is bound NULL.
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

namespace {
void bindValue(sqlite3_stmt* st, int i, const pages::Value& v)
{
    switch (v.kind) {
    case pages::Value::Null: sqlite3_bind_null(st, i); break;
    case pages::Value::Integer: sqlite3_bind_int64(st, i, v.i); break;
    case pages::Value::Real: sqlite3_bind_double(st, i, v.r); break;
    // SQLITE_STATIC does not copy the bytes; the caller's values stay alive because finish steps
    // the statement and clears its bindings before this insert returns.
    case pages::Value::Text: sqlite3_bind_text(st, i, v.bytes.data(), int(v.bytes.size()), SQLITE_STATIC); break;
    case pages::Value::Blob: sqlite3_bind_blob(st, i, v.bytes.data(), int(v.bytes.size()), SQLITE_STATIC); break;
    }
}
} // namespace

Outcome RowTarget::insert(const std::vector<pages::Value>& values, const int64_t* rowid)
{
    int first = 1;
    if (m_withRowid) {
        if (rowid) sqlite3_bind_int64(m_insert, 1, *rowid);
        else sqlite3_bind_null(m_insert, 1);
        first = 2;
    }
    for (size_t i = 0; i < m_sources.size(); ++i) {
        size_t src = size_t(m_sources[i]);
        if (src < values.size()) bindValue(m_insert, int(i) + first, values[src]);
        else sqlite3_bind_null(m_insert, int(i) + first);
    }
    return finish();
}

Outcome RowTarget::finish()
{
    int rc = sqlite3_step(m_insert);
    // Resetting and clearing the bindings straight after the step leaves the statement ready for
    // the next row whatever the outcome, also when an error is thrown below.
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
    if (rc == SQLITE_DONE) return Outcome::Stored;
    m_problem = lastError(m_db);
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_ROWID)
        return Outcome::KeyViolation;
    // rc & 0xff takes the primary result code from an extended one, so any other constraint
    // failure, a type mismatch or a value too big is a problem of this row rather than an error.
    int primary = rc & 0xff;
    if (primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG) return Outcome::Problem;
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN)
        throw Error(TUERR_IO, m_problem);
    throw Error(TUERR_INTERNAL, m_problem);
}

} // namespace tu
