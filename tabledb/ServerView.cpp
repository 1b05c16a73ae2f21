/*
 * Pages through a server table in the view's order without ever reading it whole. The constructor
 * maps the chosen fields, order keys and filters to server columns and builds one select list.
 * fetch runs that list with a condition, and afterCond and beforeCond turn a row's key and _rowid
 * into keyset conditions for the next or previous block. The cursor keeps one block of rows, the
 * index of the current row in it and, when known, the block's position. Each block records the
 * server's generation, and ensureFresh reads around the current row again once that generation
 * moves or refresh asks for it. Counts come from count(*) queries, and edits go through write,
 * which wraps a statement in a nested level when a transaction is open.
 */
#include "ServerView.h"

#include "Connection.h"

#include <algorithm>

namespace tabledb {

namespace {
// Appends v to params and returns its numbered placeholder, counted from 1: with two values
// already bound, the new one becomes "$3". Text and value are added in the same call, so numbers
// and values stay matched.
QString param(QVariantList& params, const QVariant& v)
{
    params << v;
    return QStringLiteral("$%1").arg(params.size());
}
} // namespace

// Resolves the table's fields, order and filters against the server schema once; every later
// statement reuses m_select, m_keyColumns and m_filters built here. An unknown field name throws
// FieldNotFound before the view is counted as open.
ServerView::ServerView(Table& table, std::shared_ptr<server::Server> srv) : m_table(table), m_server(std::move(srv))
{
    server::Server& s = *m_server;
    const server::TableSchema& schema = s.schema(table.m_tableName);
    m_real = schema.realName;
    m_relation = s.qualified(m_real);
    indexes = schema.indexes;
    std::vector<int> chosen;
    // No field list means every schema column, in schema order.
    if (table.m_fieldNames.isEmpty()) {
        for (size_t i = 0; i < schema.columns.size(); ++i) chosen.push_back(int(i));
    } else {
        for (const QString& name : table.m_fieldNames) {
            const int i = schema.find(name);
            if (i < 0)
                throw DatabaseError(ErrorKind::FieldNotFound,
                                    QStringLiteral("%1: Field '%2' not found.").arg(table.m_tableName, name));
            chosen.push_back(i);
        }
    }
    for (int i : chosen) {
        // byName maps the lower-cased field name to its index in fields, which is also its index
        // in m_columns and in each Row's values; locate looks names up here.
        byName.insert(schema.columns[size_t(i)].def.name.toLower(), int(fields.size()));
        fields.push_back(schema.columns[size_t(i)].def);
        m_columns.push_back(schema.columns[size_t(i)].column);
    }

    // Order.
    if (!table.m_indexFields.isEmpty()) {
        for (const QString& f : table.m_indexFields) {
            const int i = schema.find(f);
            if (i < 0) throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("Field '%1' not found.").arg(f));
            order << schema.columns[size_t(i)].def.name;
        }
    } else if (!table.m_indexName.isEmpty()) {
        const IndexDef* found = nullptr;
        for (const auto& idx : indexes)
            if (!idx.primary && idx.name.compare(table.m_indexName, Qt::CaseInsensitive) == 0) found = &idx;
        // The name "primary" selects the primary key only when no secondary index is called that.
        if (!found && table.m_indexName.compare(QLatin1String("primary"), Qt::CaseInsensitive) == 0)
            for (const auto& idx : indexes)
                if (idx.primary) found = &idx;
        if (!found)
            throw DatabaseError(ErrorKind::General, QStringLiteral("Index '%1' not found in table %2.")
                                                        .arg(table.m_indexName, table.m_tableName));
        order = found->fields;
    } else {
        for (const auto& idx : indexes)
            if (idx.primary) order = idx.fields;
    }
    // order holds names taken from the schema's own indexes or checked above, so find is expected
    // to succeed here.
    for (const QString& f : order) m_keyColumns.push_back(schema.columns[size_t(schema.find(f))].column);
    // Rows of equal keys follow one another as the file store has them: by a
    // primary key of one integer field (the row number of such a file), else
    // in the order they were added.
    for (const auto& idx : indexes)
        if (idx.primary && idx.fields.size() == 1) {
            // Appended only when not already part of the order, so a key column never appears
            // twice in the select list or in the keyset comparison.
            const auto& pk = schema.columns[size_t(schema.find(idx.fields[0]))];
            if (pk.def.type == FieldType::Integer &&
                std::find(m_keyColumns.begin(), m_keyColumns.end(), pk.column) == m_keyColumns.end())
                m_keyColumns.push_back(pk.column);
        }

    // Filters.
    for (const FilterLine& line : table.m_filters) {
        const int i = schema.find(line.field);
        if (i < 0) throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("Field '%1' not found.").arg(line.field));
        const auto& c = schema.columns[size_t(i)];
        // Filter values are converted to the stored form once here, so whereClause binds them
        // unchanged on every statement.
        m_filters.push_back({c.column, c.def, toStorage(c.def, line.value)});
        m_filterFields << c.def.name;
    }

    // Column layout every result relies on: _rowid at 0, then the key columns, then the fields;
    // readRow reads by these offsets. A key column that is also a field is selected twice.
    QStringList sel{QStringLiteral("\"_rowid\"")};
    for (const QString& k : m_keyColumns) sel << s.quote(k);
    for (const QString& c : m_columns) sel << s.quote(c);
    m_select = sel.join(QStringLiteral(", "));
    // Counts open views per lower-cased real table name; the destructor undoes this.
    ++s.openViews[m_real.toLower()];
}

ServerView::~ServerView()
{
    auto it = m_server->openViews.find(m_real.toLower());
    // Erased when the count falls to zero, so an absent entry means no view is open on that table.
    if (it != m_server->openViews.end() && --*it <= 0) m_server->openViews.erase(it);
}

// ---------------------------------------------------------------------------
// Statements

QString ServerView::whereClause(QVariantList& params, const QString& extra) const
{
    // Builds the filters as equality tests joined by AND, with extra added last; params grows by
    // one value per filter that binds. No conditions give an empty string, so callers never write
    // a WHERE of their own.
    QStringList conds;
    for (const Filter& f : m_filters) {
        const QString col = m_server->quote(f.column);
        // An empty Char filter matches NULL as well as the empty string: it becomes an IS NULL OR
        // = '' test on its column and binds nothing.
        if (f.def.type == FieldType::Char && f.stored.toString().isEmpty())
            conds << QStringLiteral("(%1 IS NULL OR %1 = '')").arg(col);
        else if (!f.stored.isValid() || f.stored.isNull())
            conds << QStringLiteral("%1 IS NULL").arg(col);
        else
            conds << QStringLiteral("%1 = %2").arg(col, param(params, f.stored));
    }
    if (!extra.isEmpty()) conds << extra;
    return conds.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
}

// Ascending puts NULL keys first and descending puts them last, so a descending read, once
// reversed, gives exactly the ascending order. _rowid ends the list, so no two rows tie.
QString ServerView::orderBy(bool descending) const
{
    QStringList parts;
    for (const QString& k : m_keyColumns)
        parts << m_server->quote(k) + (descending ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" NULLS FIRST"));
    parts << (descending ? QStringLiteral("\"_rowid\" DESC") : QStringLiteral("\"_rowid\""));
    return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
}

ServerView::Row ServerView::readRow(const server::Result& r, int i) const
{
    Row row;
    // Offsets follow m_select: with 2 key columns and 3 fields, column 0 is the id, 1 and 2 the
    // key, 3 to 5 the values.
    row.id = r.value(i, 0).toLongLong();
    const int keys = int(m_keyColumns.size());
    row.key.reserve(size_t(keys));
    for (int k = 0; k < keys; ++k) row.key.push_back(r.value(i, 1 + k));
    row.values.reserve(m_columns.size());
    for (size_t c = 0; c < m_columns.size(); ++c) row.values.push_back(r.value(i, 1 + keys + int(c)));
    return row;
}

// Reads at most limit rows that match the filters and cond. params is taken by value because
// whereClause and the offset append to it.
std::vector<ServerView::Row> ServerView::fetch(const QString& cond, QVariantList params, bool descending, int limit,
                                               qint64 offset)
{
    // cond's placeholders were numbered in params before the filters are appended, so both share
    // one numbering.
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(m_select, m_relation) + whereClause(params, cond) +
                  orderBy(descending) + QStringLiteral(" LIMIT %1").arg(limit);
    if (offset > 0) sql += QStringLiteral(" OFFSET ") + param(params, offset);
    server::Result r = m_server->exec(sql, params, m_real);
    std::vector<Row> rows;
    rows.reserve(size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i) rows.push_back(readRow(r, i));
    // Descending reads fetch the rows just before a point; reversing them keeps every block in
    // ascending view order.
    if (descending) std::reverse(rows.begin(), rows.end());
    return rows;
}

// The rows after (or, inclusive, from) a row in the view's order. Empty
// values sort first.
QString ServerView::afterCond(const Row& row, bool inclusive, QVariantList& params) const
{
    // Any NULL key rules out the single row comparison, since a comparison with NULL is never true
    // in SQL.
    bool anyNull = false;
    for (const QVariant& v : row.key) anyNull = anyNull || !v.isValid() || v.isNull();
    const QString op = inclusive ? QStringLiteral(">=") : QStringLiteral(">");
    if (!anyNull) {
        // One row comparison, which the order's index answers directly.
        QStringList cols, vals;
        // With keys (a, b) this gives (a, b, _rowid) > ($n, $n+1, $n+2), with the row's values
        // bound in that order.
        for (size_t i = 0; i < m_keyColumns.size(); ++i) {
            cols << m_server->quote(m_keyColumns[i]);
            vals << param(params, row.key[i]);
        }
        cols << QStringLiteral("\"_rowid\"");
        vals << param(params, row.id);
        return QStringLiteral("(%1) %2 (%3)").arg(cols.join(QStringLiteral(", ")), op, vals.join(QStringLiteral(", ")));
    }
    // With a NULL key the condition is built from the innermost tie-break outward. For keys (a, b)
    // with a NULL and b = 5: it starts from _rowid > id, b wraps it as b > 5 OR (b = 5 AND ...),
    // and a wraps that as a IS NOT NULL OR (a IS NULL AND ...), because every non-NULL a sorts
    // after NULL.
    QString expr = QStringLiteral("\"_rowid\" %1 %2").arg(op, param(params, row.id));
    for (int i = int(m_keyColumns.size()) - 1; i >= 0; --i) {
        const QString col = m_server->quote(m_keyColumns[size_t(i)]);
        const QVariant& v = row.key[size_t(i)];
        if (!v.isValid() || v.isNull()) {
            expr = QStringLiteral("(%1 IS NOT NULL OR (%1 IS NULL AND %2))").arg(col, expr);
        } else {
            const QString p = param(params, v);
            expr = QStringLiteral("(%1 > %2 OR (%1 = %2 AND %3))").arg(col, p, expr);
        }
    }
    return expr;
}

// Selects the rows strictly before the given row in ascending order, mirroring afterCond's nested
// form. Rows with NULL keys sort first and must be included here, which a row comparison would not
// do, so the nested form is always used.
QString ServerView::beforeCond(const Row& row, QVariantList& params) const
{
    QString expr = QStringLiteral("\"_rowid\" < %1").arg(param(params, row.id));
    for (int i = int(m_keyColumns.size()) - 1; i >= 0; --i) {
        const QString col = m_server->quote(m_keyColumns[size_t(i)]);
        const QVariant& v = row.key[size_t(i)];
        // A NULL key in the row: only rows with NULL there can come before it, decided by the
        // later keys.
        if (!v.isValid() || v.isNull()) {
            expr = QStringLiteral("(%1 IS NULL AND %2)").arg(col, expr);
        } else {
            const QString p = param(params, v);
            // A non-NULL key: rows with NULL there, smaller values, or equal values that come
            // first on the later keys. For a = 3 that reads a IS NULL OR a < 3 OR (a = 3 AND ...).
            expr = QStringLiteral("(%1 IS NULL OR %1 < %2 OR (%1 = %2 AND %3))").arg(col, p, expr);
        }
    }
    return expr;
}

// A write that fails leaves an enclosing transaction as it was, as the file
// store does: inside one, the statement runs under its own savepoint.
server::Result ServerView::write(const QString& sql, const QVariantList& params)
{
    server::Server& s = *m_server;
    // Outside a transaction the statement stands alone. Inside one, begin opens a nested level,
    // and on failure rollback undoes only this statement before the error is rethrown.
    if (s.depth() == 0) return s.exec(sql, params, m_real);
    s.begin();
    try {
        server::Result r = s.exec(sql, params, m_real);
        s.commit();
        return r;
    } catch (...) {
        s.rollback();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Cursor

void ServerView::setBlock(std::vector<Row> rows, int cur, qint64 start)
{
    // Installs a block and its current index, clamped into the block, so an empty block gives -1
    // and an index past the end lands on the last row. start is the block's position, -1 when
    // unknown. Recording the generation marks the block fresh.
    m_block = std::move(rows);
    m_cur = m_block.empty() ? -1 : std::clamp(cur, 0, int(m_block.size()) - 1);
    m_blockStart = start;
    m_blockGen = m_server->generation();
    m_forceReread = false;
}

// After writes of other views (or a refresh), the rows around the current
// one are read again; the current row stays current while it still belongs.
void ServerView::ensureFresh()
{
    if (!stale()) return;
    // No current row: reading starts over from the first block.
    if (m_cur < 0) {
        setBlock(fetch({}, {}, false, kBlock), 0, 0);
        return;
    }
    // Copied, because setBlock replaces m_block before old is used again.
    const Row old = m_block[size_t(m_cur)];
    QVariantList p;
    const QString same = QStringLiteral("\"_rowid\" = ") + param(p, old.id);
    // Re-reads the current row by id with the filters applied, so a row that no longer passes them
    // counts as gone.
    std::vector<Row> rows = fetch(same, p, false, 1);
    if (!rows.empty()) {
        QVariantList q;
        const QString after = afterCond(rows[0], false, q);
        // The current row plus up to kBlock - 1 following rows; the block's position is unknown
        // afterwards.
        std::vector<Row> more = fetch(after, q, false, kBlock - 1);
        rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        setBlock(std::move(rows), 0, -1);
        return;
    }
    // Gone: the row that followed it takes its place, else the last row.
    QVariantList q;
    // Uses the old key values, so the first row after where the current one stood becomes current.
    const QString after = afterCond(old, false, q);
    rows = fetch(after, q, false, kBlock);
    if (!rows.empty()) {
        setBlock(std::move(rows), 0, -1);
        return;
    }
    // Nothing follows: the last block is read, and its last row becomes current.
    rows = fetch({}, {}, true, kBlock);
    setBlock(std::move(rows), int(rows.size()) - 1, -1);
    // m_cur is taken from m_block, which setBlock now holds.
    const int n = int(m_block.size());
    m_cur = n - 1;
}

// Zero-based position of the current row among the filtered rows in view order; -1 when there is
// none.
qint64 ServerView::position()
{
    if (m_cur < 0) return -1;
    // Unknown start: the rows before the block's first row are counted once and kept until the
    // next setBlock. Example: 250 rows before it and m_cur 3 give position 253.
    if (m_blockStart < 0) {
        QVariantList p;
        const QString before = beforeCond(m_block[0], p);
        server::Result r = m_server->exec(QStringLiteral("SELECT count(*) FROM %1").arg(m_relation) + whereClause(p, before),
                                          p, m_real);
        m_blockStart = r.value(0, 0).toLongLong();
    }
    return m_blockStart + m_cur;
}

void ServerView::goTo(qint64 pos)
{
    // A target inside the block only moves m_cur, with no query.
    if (m_blockStart >= 0 && pos >= m_blockStart && pos < m_blockStart + qint64(m_block.size())) {
        m_cur = int(pos - m_blockStart);
        return;
    }
    // Otherwise reads by offset, starting a quarter block before the target so that nearby
    // backward moves stay inside the block: pos 1000 reads from 975 with m_cur 25, and pos 10
    // reads from 0 with m_cur 10.
    const qint64 start = std::max<qint64>(0, pos - kBlock / 4);
    std::vector<Row> rows = fetch({}, {}, false, kBlock, start);
    setBlock(std::move(rows), int(pos - start), start);
}

void ServerView::refresh()
{
    // Forces ensureFresh to reread even when the generation has not moved, and drops the cached
    // count.
    m_forceReread = true;
    m_count = -1;
    ensureFresh();
    // After a refresh both flags report only whether the view has rows.
    m_table.m_eof = m_table.m_bof = m_block.empty();
}

void ServerView::first()
{
    // The first block's position, 0, is known.
    setBlock(fetch({}, {}, false, kBlock), 0, 0);
    m_table.m_bof = true;
    m_table.m_eof = m_block.empty();
}

void ServerView::last()
{
    // The last kBlock rows, read descending and reversed, with the last one current; their
    // position is left unknown.
    std::vector<Row> rows = fetch({}, {}, true, kBlock);
    const int n = int(rows.size());
    setBlock(std::move(rows), n - 1, -1);
    m_table.m_eof = true;
    m_table.m_bof = m_block.empty();
}

void ServerView::next()
{
    ensureFresh();
    // An empty view only sets eof.
    if (m_cur < 0) {
        m_table.m_eof = true;
        return;
    }
    if (m_cur + 1 < int(m_block.size())) {
        ++m_cur;
        m_table.m_eof = m_table.m_bof = false;
        return;
    }
    // Leaving the block's end: the next block starts right after the current row's key.
    QVariantList p;
    const QString after = afterCond(m_block[size_t(m_cur)], false, p);
    std::vector<Row> more = fetch(after, p, false, kBlock);
    // Nothing follows: eof is set and the current row stays where it was.
    if (more.empty()) {
        m_table.m_eof = true;
        return;
    }
    // The new start is known only when this block's was: a block at 200 with 100 rows makes the
    // next one start at 300.
    const qint64 start = m_blockStart >= 0 ? m_blockStart + qint64(m_block.size()) : -1;
    setBlock(std::move(more), 0, start);
    m_table.m_eof = m_table.m_bof = false;
}

void ServerView::prior()
{
    ensureFresh();
    if (m_cur < 0) {
        m_table.m_bof = true;
        return;
    }
    if (m_cur > 0) {
        --m_cur;
        m_table.m_eof = m_table.m_bof = false;
        return;
    }
    // Leaving the block's start: the rows before its first row are read descending and reversed,
    // and the last of them becomes current.
    QVariantList p;
    const QString before = beforeCond(m_block[0], p);
    std::vector<Row> more = fetch(before, p, true, kBlock);
    if (more.empty()) {
        m_table.m_bof = true;
        return;
    }
    const int n = int(more.size());
    // Example: a block at 300 with 100 rows read before it makes the new block start at 200.
    const qint64 start = m_blockStart >= 0 ? m_blockStart - n : -1;
    setBlock(std::move(more), n - 1, start);
    m_table.m_eof = m_table.m_bof = false;
}

// Moves by a count of rows through positions, clamping into the view and setting eof or bof at the
// ends; returns false only for an empty view.
bool ServerView::moveBy(int distance)
{
    ensureFresh();
    if (m_cur < 0) return false;
    // Example: at position 5 in 50 rows, distance -10 gives -5, clamped to 0 with bof set;
    // distance 60 gives 65, clamped to 49 with eof set.
    qint64 target = position() + distance;
    const qint64 n = recordCount();
    m_table.m_eof = m_table.m_bof = false;
    if (target >= n) {
        target = n - 1;
        m_table.m_eof = true;
    }
    if (target < 0) {
        target = 0;
        m_table.m_bof = true;
    }
    goTo(target);
    return true;
}

bool ServerView::isEmpty()
{
    ensureFresh();
    return m_block.empty();
}

qint64 ServerView::recordCount()
{
    ensureFresh();
    // The count is reused while the server's generation matches the one it was taken at; refresh
    // drops it.
    if (m_count < 0 || m_countGen != m_server->generation()) {
        QVariantList p;
        server::Result r =
            m_server->exec(QStringLiteral("SELECT count(*) FROM %1").arg(m_relation) + whereClause(p), p, m_real);
        m_count = r.value(0, 0).toLongLong();
        m_countGen = m_server->generation();
    }
    return m_count;
}

qint64 ServerView::recNo()
{
    ensureFresh();
    // Record numbers are one-based positions.
    return position() + 1;
}

void ServerView::setRecNo(qint64 recNo)
{
    ensureFresh();
    // Numbers outside 1..count are ignored, leaving the cursor and flags as they were.
    if (recNo < 1 || recNo > recordCount()) return;
    goTo(recNo - 1);
    m_table.m_eof = m_table.m_bof = false;
}

// Finds the first row in view order whose named fields equal the values, within the view's
// filters, and makes it a one-row block of unknown position. Names match case-insensitively, and
// values are converted to the stored form as filter values are.
bool ServerView::locate(const QStringList& names, const QVariantList& values)
{
    ensureFresh();
    QVariantList all;
    QStringList conds;
    for (int i = 0; i < names.size(); ++i) {
        // names and values are walked together by index, so values needs at least as many entries
        // as names.
        const int fi = byName.value(names[i].toLower(), -1);
        if (fi < 0) throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("Field '%1' not found.").arg(names[i]));
        const FieldDef& f = fields[size_t(fi)];
        const QVariant stored = toStorage(f, values[i]);
        const QString col = m_server->quote(m_columns[size_t(fi)]);
        if (f.type == FieldType::Char && stored.toString().isEmpty())
            conds << QStringLiteral("(%1 IS NULL OR %1 = '')").arg(col);
        else if (!stored.isValid() || stored.isNull())
            conds << QStringLiteral("%1 IS NULL").arg(col);
        else
            conds << QStringLiteral("%1 = %2").arg(col, param(all, stored));
    }
    // The located fields' placeholders are numbered before the filters', although the filters come
    // first in the text; numbered placeholders make that order harmless.
    const QString where = whereClause(all, conds.join(QStringLiteral(" AND ")));
    server::Result r = m_server->exec(
        QStringLiteral("SELECT %1 FROM %2").arg(m_select, m_relation) + where + orderBy(false) + QStringLiteral(" LIMIT 1"),
        all, m_real);
    if (r.rows() == 0) return false;
    // Only the found row is held; the next move past it reads by key from there.
    setBlock({readRow(r, 0)}, 0, -1);
    m_table.m_eof = m_table.m_bof = false;
    return true;
}

// ---------------------------------------------------------------------------
// Editing

bool ServerView::edit(std::vector<QVariant>& orig)
{
    // The row the clerk stands on, not one that took its place meanwhile.
    const qint64 wanted = m_cur >= 0 ? m_block[size_t(m_cur)].id : -1;
    // ensureFresh may put another row in the current place, such as the one after a deleted row;
    // comparing ids catches that.
    ensureFresh();
    // Nothing was current and nothing is now: the view is empty.
    if (m_cur < 0 && wanted < 0) return false;
    if (m_cur < 0 || (wanted >= 0 && m_block[size_t(m_cur)].id != wanted))
        throw DatabaseError(ErrorKind::RecordChanged, QStringLiteral("Record was deleted by another user."));
    Row& row = m_block[size_t(m_cur)];
    // Read again even when the block is fresh, so orig holds the values the server has now; post's
    // update compares against them.
    server::Result r = m_server->exec(
        QStringLiteral("SELECT %1 FROM %2 WHERE \"_rowid\" = $1").arg(m_select, m_relation), {row.id}, m_real);
    if (r.rows() == 0) throw DatabaseError(ErrorKind::RecordChanged, QStringLiteral("Record was deleted by another user."));
    row = readRow(r, 0);
    orig = row.values;
    return true;
}

// Inserts or updates the current row from buf, whose stored-form values are indexed like fields.
// An update writes only the fields flagged in changed that differ from orig, and it succeeds only
// if every field still equals orig on the server.
void ServerView::post(const std::vector<QVariant>& buf, const std::vector<QVariant>& orig, const std::vector<bool>& changed)
{
    server::Server& s = *m_server;
    if (m_table.m_state == TableState::Insert) {
        QStringList cols, marks;
        QVariantList p;
        // An insert writes every field, changed or not, and RETURNING m_select gives a row readRow
        // can parse, including the new _rowid.
        for (size_t i = 0; i < fields.size(); ++i) {
            cols << s.quote(m_columns[i]);
            marks << param(p, buf[i]);
        }
        server::Result r = write(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                     .arg(m_relation, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), m_select),
                                 p);
        s.touch();
        // The new row is the only row held, at an unknown position; moving from it reads by key.
        setBlock({readRow(r, 0)}, 0, -1);
        m_table.m_state = TableState::Browse;
        m_table.m_eof = m_table.m_bof = false;
        return;
    }
    QStringList sets, same;
    QVariantList p;
    bool orderTouched = false, filterTouched = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!changed[i]) continue;
        const QVariant& v = buf[i];
        // Skips a value equal to the original: both NULL, or both non-NULL and equal.
        if (v.isNull() == orig[i].isNull() && (v.isNull() || v == orig[i])) continue;
        sets << s.quote(m_columns[i]) + QStringLiteral(" = ") + param(p, v);
        // Notes whether the change can move the row in the order or out of the filters; both
        // decide below whether the block may be kept.
        orderTouched = orderTouched || order.contains(fields[i].name);
        filterTouched = filterTouched || m_filterFields.contains(fields[i].name);
    }
    if (sets.isEmpty()) {
        m_table.m_state = TableState::Browse;
        return;
    }
    // Assumes a current row.
    const Row& row = m_block[size_t(m_cur)];
    // Written only if nobody changed the row since it was read.
    for (size_t i = 0; i < fields.size(); ++i)
        same << s.quote(m_columns[i]) + QStringLiteral(" IS NOT DISTINCT FROM ") + param(p, orig[i]);
    // The id's placeholder follows the SET values and the original values, all in one numbering.
    const QString id = param(p, row.id);
    server::Result r = write(QStringLiteral("UPDATE %1 SET %2 WHERE \"_rowid\" = %3 AND %4 RETURNING %5")
                                 .arg(m_relation, sets.join(QStringLiteral(", ")), id, same.join(QStringLiteral(" AND ")),
                                      m_select),
                             p);
    // No row updated: a second read tells whether the row is gone or was changed by someone else.
    // Either way the block is left as it was.
    if (r.rows() == 0) {
        server::Result there =
            s.exec(QStringLiteral("SELECT 1 FROM %1 WHERE \"_rowid\" = $1").arg(m_relation), {row.id}, m_real);
        if (there.rows() == 0)
            throw DatabaseError(ErrorKind::RecordChanged, QStringLiteral("Record was deleted by another user."));
        throw DatabaseError(ErrorKind::RecordChanged,
                            QStringLiteral("Record was changed by another user. Cancel and edit it again."));
    }
    // Taken before touch, which moves the generation and would make the block look stale.
    const bool fresh = !stale();
    s.touch();
    m_block[size_t(m_cur)] = readRow(r, 0);
    // The rows around stay what the table holds unless this write moved the row.
    if (fresh && !orderTouched && !filterTouched) m_blockGen = s.generation();
    // The count stays valid when it was taken at the generation just before this write's touch and
    // no filter field changed, since an update that keeps the row in the view leaves the count as
    // it was.
    if (!filterTouched && m_countGen + 1 == s.generation()) m_countGen = s.generation();
    m_table.m_state = TableState::Browse;
}

// Deletes the current row and keeps the cursor on the row that followed it, or on the new last row
// when it was the last.
void ServerView::deleteRecord()
{
    ensureFresh();
    if (m_cur < 0)
        throw DatabaseError(ErrorKind::BadState, QStringLiteral("Cannot perform this operation on an empty dataset."));
    const Row gone = m_block[size_t(m_cur)];
    write(QStringLiteral("DELETE FROM %1 WHERE \"_rowid\" = $1").arg(m_relation), {gone.id});
    // Checked before touch: a count that was current until now is decremented rather than read
    // again.
    const bool countFresh = m_count >= 0 && m_countGen == m_server->generation();
    m_server->touch();
    if (countFresh) {
        --m_count;
        m_countGen = m_server->generation();
    }
    // The deleted row's position, known only when the block's start is; the following row takes
    // that position.
    const qint64 at = m_blockStart >= 0 ? m_blockStart + m_cur : -1;
    m_block.erase(m_block.begin() + m_cur);
    m_blockGen = m_server->generation();
    m_table.m_eof = false;
    m_table.m_bof = false;
    if (m_cur < int(m_block.size())) return; // the following row moved into its place
    QVariantList p;
    const QString after = afterCond(gone, false, p);
    // The deleted row was the block's last, so the next block starts after its key, at the deleted
    // row's position.
    std::vector<Row> more = fetch(after, p, false, kBlock);
    if (!more.empty()) {
        setBlock(std::move(more), 0, at);
        return;
    }
    // It was the last row.
    m_table.m_eof = true;
    // Rows remain before it in the block, so the new last row becomes current.
    if (!m_block.empty()) {
        m_cur = int(m_block.size()) - 1;
        return;
    }
    // The block is now empty: the last block is read from the server, and bof is set only if the
    // view has no rows left.
    std::vector<Row> rows = fetch({}, {}, true, kBlock);
    const int n = int(rows.size());
    setBlock(std::move(rows), n - 1, -1);
    m_table.m_bof = m_block.empty();
}

// Value of field index of the current row, in stored form; an invalid QVariant when there is no
// current row.
QVariant ServerView::stored(int index)
{
    ensureFresh();
    if (m_cur < 0) return QVariant();
    return m_block[size_t(m_cur)].values[size_t(index)];
}

} // namespace tabledb
