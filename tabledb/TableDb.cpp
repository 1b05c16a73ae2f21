/*
 * Presents one table, either from an SQLite file whose rows live in a table named data, or from a
 * ServerView that the same calls forward to when the folder belongs to a server. open turns the
 * settings (fields, order, filters) into an Impl and its queries, and ensureRows reads the
 * matching rowids in view order. The cursor is a position in that list, and the current row's
 * values are read lazily by loadCurrent; a forward walk reads many rows per statement. Edits go
 * through a buffer in stored form: edit or append fill it, setRawValue changes it, and post writes
 * it after checking the row on disk against what was read. Row lists and rows read ahead count
 * only while the connection's generation equals the one they were read at. Field pairs a table
 * with a field index and converts values for callers.
 */
#include "TableDb.h"

#include "Connection.h"
#include "ServerView.h"

#include <sqlite3.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tabledb {

namespace {
// Embedded double quotes are doubled, so a field named a"b becomes "a""b" and cannot end the
// identifier early.
QString quoteName(const QString& n) { return QLatin1Char('"') + QString(n).replace('"', "\"\"") + QLatin1Char('"'); }

// Puts a cached statement back to its start, however the block is left.
struct ResetOnExit {
    Statement& statement;
    // Resetting lets the connection's cached statement be bound and stepped again. The destructor
    // also runs when step or run throws.
    ~ResetOnExit() { statement.reset(); }
};

// The condition "field = value" with the value bound; blank text matches
// blank or null text.
void addCondition(const FieldDef& f, const QVariant& value, QStringList& conds, QVariantList& params)
{
    // The value is compared in stored form, the same form toStorage produces for the edit buffer
    // that post writes.
    const QVariant stored = toStorage(f, value);
    const QString col = quoteName(f.name);
    // This branch and the IS NULL branch bind nothing, so params grows only alongside the ? marks
    // added here and the two lists stay in step.
    if (f.type == FieldType::Char && stored.toString().isEmpty())
        conds << QStringLiteral("(%1 IS NULL OR %1 = '')").arg(col);
    else if (!stored.isValid() || stored.isNull())
        conds << QStringLiteral("%1 IS NULL").arg(col);
    else {
        conds << QStringLiteral("%1 = ?").arg(col);
        params << stored;
    }
}
} // namespace

// Holds everything tied to one open cursor. open builds a new Impl and swaps it in, and close
// replaces it with an empty one, so nothing of an old cursor survives a reopen.
struct Table::Impl {
    // Shared connection to the table file; empty for a server view and for a closed table.
    std::shared_ptr<Connection> conn;
    std::unique_ptr<ServerView> remote; // the table lives on a database server
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
    // Maps the lower-cased field name to its index in fields; findFieldIndex lowers its argument
    // the same way.
    QHash<QString, int> byName;

    QStringList order;     // fields of the current order
    QString where;         // " WHERE ..." or empty
    // Values for the ? marks in where, in order; locate copies them before adding its own key
    // values.
    QVariantList whereParams;
    // Fields named by filters. post rereads the row list when one of these, or an order field,
    // changes.
    QStringList filterFields;

    // Rowids of the matching rows in view order; pos is an index into this list.
    std::vector<qint64> rows;
    bool rowsValid = false;
    // Generation at which rows was read; the list is reused only while it is valid and this still
    // matches.
    quint64 rowsGen = 0;
    // Maps rowid to position, built on demand by buildPositions; posValid is cleared whenever rows
    // changes.
    QHash<qint64, qint64> posOf;
    bool posValid = false;

    // -1 means no current row. curRowid is the rowid at pos, and curLoaded says whether cur holds
    // that row's values.
    qint64 pos = -1;
    qint64 curRowid = -1;
    bool curLoaded = false;
    // The current row as read: one buffer for all text and bytes, values
    // converted only when a field is asked for.
    struct Slot {
        // Type of the column as SQLite reported it; only the member matching that type, or the
        // offset and length into the shared buffer, is meaningful.
        int type = SQLITE_NULL;
        qint64 i = 0;
        double f = 0;
        int offset = 0;
        int length = 0;
    };
    std::vector<Slot> cur;
    QByteArray curBytes;
    // Rows read ahead during a forward walk: one statement for many rows.
    struct RowData {
        qint64 rowid = -1;
        std::vector<Slot> cells;
        QByteArray bytes;
    };
    // Number of ? marks in selectAhead and number of entries in ahead.
    static constexpr int kReadAhead = 32;
    std::vector<RowData> ahead;
    // Entries in ahead are used only while this equals the connection's generation.
    quint64 aheadGen = 0;
    // Starts at -2 so that the first load, even at position 0, does not count as a step forward;
    // the second row of a walk starts the read-ahead.
    qint64 lastLoadedPos = -2;
    QString selectAhead;

    // Reads fields.size() columns starting at column first, which is 1 in the read-ahead query
    // because its column 0 is the rowid. Text and blob bytes are appended to one buffer with their
    // offset and length; empty values append nothing.
    void readSlots(sqlite3_stmt* h, int first, std::vector<Slot>& cells, QByteArray& bytes) const
    {
        cells.assign(fields.size(), Slot());
        bytes.resize(0);
        for (size_t i = 0; i < fields.size(); ++i) {
            Slot& slot = cells[i];
            const int c = first + int(i);
            slot.type = sqlite3_column_type(h, c);
            if (slot.type == SQLITE_INTEGER) slot.i = sqlite3_column_int64(h, c);
            else if (slot.type == SQLITE_FLOAT) slot.f = sqlite3_column_double(h, c);
            else if (slot.type == SQLITE_TEXT || slot.type == SQLITE_BLOB) {
                const char* p = slot.type == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_column_text(h, c))
                                                         : static_cast<const char*>(sqlite3_column_blob(h, c));
                slot.length = sqlite3_column_bytes(h, c);
                slot.offset = int(bytes.size());
                // The bytes are copied now because the pointers SQLite returns are good only until
                // the statement steps again or is reset.
                if (slot.length > 0) bytes.append(p, slot.length);
            }
        }
    }

    std::vector<QVariant> orig; // stored values of the row when editing began
    std::vector<QVariant> buf;  // edit buffer, stored form
    // Set by setRawValue; post writes only the fields flagged here.
    std::vector<bool> changed;

    // Builds a QVariant from cur only when asked. Text is decoded as UTF-8, and a NULL column
    // gives an invalid QVariant.
    QVariant stored(size_t i) const
    {
        const Slot& s = cur[i];
        switch (s.type) {
        case SQLITE_INTEGER: return QVariant(s.i);
        case SQLITE_FLOAT: return QVariant(s.f);
        case SQLITE_TEXT: return QVariant(QString::fromUtf8(curBytes.constData() + s.offset, s.length));
        case SQLITE_BLOB: return QVariant(curBytes.mid(s.offset, s.length));
        default: return QVariant();
        }
    }

    QString selectRow;
    QString insertSql;

    // rowid is always the last key, so rows equal in the order fields still come in one fixed
    // order. For example, order [Name] gives ' ORDER BY "Name", rowid', and an empty order gives '
    // ORDER BY rowid'.
    QString orderBy() const
    {
        QStringList parts;
        for (const QString& f : order) parts << quoteName(f);
        parts << QStringLiteral("rowid");
        return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
    }

    // Records a write of this view to one row: the other rows read ahead
    // are still what the table holds, so a walk that edits or deletes row
    // by row keeps reading many rows per statement.
    void keepReadAheadAcrossOwnWrite(qint64 rowid)
    {
        // This is read before touch so that it compares the generation at which the rows were
        // read. After touch the rows are stamped with the new generation, and only the written row
        // is dropped.
        const bool aheadCurrent = aheadGen == conn->generation();
        conn->touch();
        if (!aheadCurrent) return;
        aheadGen = conn->generation();
        for (auto& r : ahead)
            if (r.rowid == rowid) r.rowid = -1;
    }

    void buildPositions()
    {
        // Repeat calls cost nothing; the map is rebuilt in one pass only after rows has changed.
        if (posValid) return;
        posOf.clear();
        posOf.reserve(qsizetype(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i) posOf.insert(rows[i], qint64(i));
        posValid = true;
    }
};

Table::Table() : d(new Impl) {}

Table::Table(const QString& folder, const QString& tableName) : m_folder(folder), m_tableName(tableName), d(new Impl) {}

Table::~Table()
{
    // close can throw, and an exception must not leave a destructor.
    try {
        close();
    } catch (...) {
    }
}

void Table::setFolder(const QString& folder)
{
    if (isOpen()) throw DatabaseError(ErrorKind::BadState, QStringLiteral("Cannot change the folder of an open table."));
    m_folder = folder;
}

void Table::setTableName(const QString& name)
{
    if (isOpen()) throw DatabaseError(ErrorKind::BadState, QStringLiteral("Cannot change the name of an open table."));
    m_tableName = name;
}

QString Table::path() const { return tablePath(m_folder, m_tableName); }

void Table::reopen()
{
    // A closed table just keeps the new settings for its next open.
    if (!isOpen()) return;
    browseMode();
    // The flag is set before open. If a server view cannot be opened, the settings stay pending,
    // and later calls that go through takePendingSettings try again.
    m_settingsPending = true;
    open();
}

void Table::takePendingSettings()
{
    // open clears the flag, so the settings are applied once.
    if (m_settingsPending) open();
}

void Table::browseMode()
{
    takePendingSettings();
    ensureOpen();
    // Leaving Edit or Insert goes through post. If post throws, the state stays as it was and the
    // caller's move does not happen.
    if (m_state != TableState::Browse) post();
}

void Table::setIndexName(const QString& indexName)
{
    m_indexName = indexName;
    // Choosing an index by name clears any list of order fields, and setIndexFieldNames does the
    // reverse. open looks at the field list first.
    m_indexFields.clear();
    reopen();
}

void Table::setIndexFieldNames(const QStringList& fields)
{
    m_indexFields = fields;
    m_indexName.clear();
    reopen();
}

void Table::setFilters(const std::vector<FilterLine>& lines)
{
    m_filters = lines;
    reopen();
}

void Table::setFilterLines(const QStringList& lines)
{
    // Each line reads Field = value. The field name may be in double quotes. The value may be in
    // single quotes with '' for a quote, in double quotes, or bare and trimmed.
    static const QRegularExpression re(
        QStringLiteral("^\\s*\"?([A-Za-z0-9_ ]+?)\"?\\s*=\\s*(?:'((?:[^']|'')*)'|\"([^\"]*)\"|(.*?))\\s*$"));
    std::vector<FilterLine> out;
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) continue;
        auto m = re.match(line);
        if (!m.hasMatch())
            throw DatabaseError(ErrorKind::Sql, QStringLiteral("Filter line not understood: %1").arg(line));
        FilterLine f;
        f.field = m.captured(1).trimmed();
        // capturedStart tells which form matched, even for an empty quoted value. For example,
        // Name = 'O''Brien' gives the field Name and the value O'Brien.
        if (m.capturedStart(2) >= 0) f.value = m.captured(2).replace(QStringLiteral("''"), QStringLiteral("'"));
        else if (m.capturedStart(3) >= 0) f.value = m.captured(3);
        else f.value = m.captured(4);
        out.push_back(f);
    }
    // Replaces every filter, so an empty list removes all filtering.
    setFilters(out);
}

void Table::open()
{
    if (m_tableName.isEmpty()) throw DatabaseError(ErrorKind::BadState, QStringLiteral("Table name is empty."));
    if (auto srv = server::Server::forFolder(m_folder)) {
        // An open view that cannot be opened anew (the server gone) keeps
        // its cursor; its new settings stay pending.
        auto fresh = std::make_unique<Impl>();
        // The server view is moved to its first row. The Impl copies its fields, indexes and order
        // so that local lookups such as findFieldIndex work the same as for a file.
        fresh->remote = std::make_unique<ServerView>(*this, srv);
        fresh->remote->first();
        fresh->fields = fresh->remote->fields;
        fresh->byName = fresh->remote->byName;
        fresh->indexes = fresh->remote->indexes;
        fresh->order = fresh->remote->order;
        d = std::move(fresh);
        m_state = TableState::Browse;
        m_settingsPending = false;
        return;
    }
    m_settingsPending = false;
    if (isOpen()) {
        // Re-opening applies new settings; keep nothing of the old cursor.
        d->conn.reset();
        m_state = TableState::Inactive;
    }
    auto conn = Connection::acquire(path(), true, m_immutable);
    const Schema& s = conn->schema();
    auto fresh = std::make_unique<Impl>();
    fresh->conn = conn;
    // An empty field list takes every schema field. Otherwise only the named fields are taken, in
    // the given order, so field indexes in this view can differ from the schema's.
    if (m_fieldNames.isEmpty()) {
        fresh->fields = s.fields;
        fresh->byName = s.byName;
    } else {
        for (const QString& name : m_fieldNames) {
            const int i = s.find(name);
            if (i < 0)
                throw DatabaseError(ErrorKind::FieldNotFound,
                                    QStringLiteral("%1: Field '%2' not found.").arg(m_tableName, name));
            fresh->byName.insert(s.fields[size_t(i)].name.toLower(), int(fresh->fields.size()));
            fresh->fields.push_back(s.fields[size_t(i)]);
        }
    }
    fresh->indexes = s.indexes;

    // Order.
    if (!m_indexFields.isEmpty()) {
        for (const QString& f : m_indexFields) {
            int i = s.find(f);
            if (i < 0) throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("Field '%1' not found.").arg(f));
            fresh->order << s.fields[size_t(i)].name;
        }
    } else if (!m_indexName.isEmpty()) {
        const IndexDef* found = nullptr;
        for (const auto& idx : s.indexes)
            if (!idx.primary && idx.name.compare(m_indexName, Qt::CaseInsensitive) == 0) found = &idx;
        if (!found && (m_indexName.compare(QLatin1String("primary"), Qt::CaseInsensitive) == 0))
            for (const auto& idx : s.indexes)
                if (idx.primary) found = &idx;
        if (!found)
            throw DatabaseError(ErrorKind::General,
                                QStringLiteral("Index '%1' not found in table %2.").arg(m_indexName, m_tableName));
        fresh->order = found->fields;
    } else {
        for (const auto& idx : s.indexes)
            if (idx.primary) fresh->order = idx.fields;
    }

    // Filters.
    QStringList conds;
    for (const FilterLine& line : m_filters) {
        // Filters are looked up in the whole schema, not just the chosen fields, so a filter can
        // use a field this view does not show.
        int i = s.find(line.field);
        if (i < 0)
            throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("Field '%1' not found.").arg(line.field));
        const FieldDef& f = s.fields[size_t(i)];
        fresh->filterFields << f.name;
        addCondition(f, line.value, conds, fresh->whereParams);
    }
    if (!conds.isEmpty()) fresh->where = QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));

    QStringList cols, marks;
    for (const auto& f : fresh->fields) {
        cols << quoteName(f.name);
        marks << QStringLiteral("?");
    }
    // Columns follow the order of fields, so column i of a result matches fields[i] and Slot i.
    fresh->selectRow = QStringLiteral("SELECT %1 FROM data WHERE rowid = ?").arg(cols.join(QStringLiteral(", ")));
    {
        QStringList marks;
        // The query always has 32 marks. Marks that are not needed get NULL, which matches no row.
        // Rows can come back in any order, so loadCurrent matches them by rowid.
        for (int i = 0; i < Impl::kReadAhead; ++i) marks << QStringLiteral("?");
        fresh->selectAhead = QStringLiteral("SELECT rowid, %1 FROM data WHERE rowid IN (%2)")
                                 .arg(cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }
    fresh->insertSql =
        QStringLiteral("INSERT INTO data (%1) VALUES (%2)").arg(cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));

    // d is replaced only after every query was built. ensureRows and first then read the list and
    // put the cursor on the first row.
    d = std::move(fresh);
    m_state = TableState::Browse;
    ensureRows();
    first();
}

void Table::close()
{
    // Clearing the flag stops a later read from reopening the table on its own.
    m_settingsPending = false;
    if (!isOpen()) return;
    // The empty Impl releases the connection or server view. Any unposted edit buffer goes with
    // it.
    d = std::make_unique<Impl>();
    m_state = TableState::Inactive;
    m_eof = m_bof = true;
}

void Table::ensureOpen() const
{
    if (!isOpen()) throw DatabaseError(ErrorKind::BadState, QStringLiteral("Cannot perform this operation on a closed dataset."));
}

void Table::ensureRows()
{
    takePendingSettings();
    ensureOpen();
    if (d->remote) return;
    // The list is kept while it is valid and the connection's generation has not moved since it
    // was read.
    if (d->rowsValid && d->rowsGen == d->conn->generation()) return;
    Statement& st = d->conn->cached(QStringLiteral("SELECT rowid FROM data") + d->where + d->orderBy());
    // Filter values bind to marks 1 to n, in the same order addCondition wrote them into where.
    for (int i = 0; i < d->whereParams.size(); ++i) st.bind(i + 1, d->whereParams[i]);
    std::vector<qint64> rows;
    {
        const ResetOnExit done{st};
        while (st.step()) rows.push_back(st.columnInt(0));
    }
    d->rows = std::move(rows);
    d->rowsValid = true;
    d->rowsGen = d->conn->generation();
    d->posValid = false;
    const qint64 n = qint64(d->rows.size());
    if (n == 0) {
        d->pos = -1;
    } else if (d->curRowid >= 0) {
        d->buildPositions();
        auto it = d->posOf.find(d->curRowid);
        if (it != d->posOf.end()) d->pos = *it;
        else d->pos = std::clamp<qint64>(d->pos, 0, n - 1);
    } else {
        d->pos = std::clamp<qint64>(d->pos, 0, n - 1);
    }
    qint64 newRowid = d->pos >= 0 ? d->rows[size_t(d->pos)] : -1;
    // curLoaded is cleared only when the row itself changes, so the values already read stay
    // usable.
    if (newRowid != d->curRowid) d->curLoaded = false;
    d->curRowid = newRowid;
}

void Table::refresh()
{
    // In Edit or Insert, refresh does nothing, so the buffer is kept.
    if (m_state == TableState::Browse) takePendingSettings();
    ensureOpen();
    if (m_state != TableState::Browse) return;
    if (d->remote) return d->remote->refresh();
    // Forces both the list and the current row to be read again, even when the generation has not
    // moved.
    d->rowsValid = false;
    d->curLoaded = false;
    ensureRows();
    m_eof = m_bof = d->rows.empty();
}

void Table::loadCurrent() { loadCurrent(false); }

void Table::loadCurrent(bool fresh)
{
    if (d->curLoaded && !fresh) return;
    d->curBytes.reserve(4096);
    // With no current row, cur becomes all NULL slots, so stored() returns an invalid value for
    // every field.
    if (d->curRowid < 0) {
        d->cur.assign(d->fields.size(), Impl::Slot());
        d->curBytes.resize(0);
        d->curLoaded = true;
        return;
    }
    // Measured before lastLoadedPos is updated, so sequential means this load is exactly one row
    // after the previous one.
    const bool sequential = d->pos == d->lastLoadedPos + 1;
    d->lastLoadedPos = d->pos;
    if (!fresh && d->aheadGen == d->conn->generation()) {
        for (auto& r : d->ahead)
            if (r.rowid == d->curRowid) {
                // Swapping hands the row's buffers to cur without copying and leaves cur's old
                // buffers in the entry for reuse. Setting the rowid to -1 keeps the entry from
                // being used twice.
                d->cur.swap(r.cells);
                d->curBytes.swap(r.bytes);
                r.rowid = -1;
                d->curLoaded = true;
                return;
            }
    }
    bool found = false;
    // Reading ahead needs a step forward and at least one row after this one. For example, at pos
    // 10 of 100 rows it binds the rowids at positions 10 to 41; positions past the end bind NULL.
    if (!fresh && sequential && d->pos + 1 < qint64(d->rows.size())) {
        // A forward walk: read this row and the next ones in one go.
        Statement& st = d->conn->cached(d->selectAhead);
        for (int i = 0; i < Impl::kReadAhead; ++i) {
            const qint64 p = d->pos + i;
            st.bind(i + 1, p < qint64(d->rows.size()) ? QVariant(d->rows[size_t(p)]) : QVariant());
        }
        d->ahead.resize(Impl::kReadAhead);
        size_t n = 0;
        {
            const ResetOnExit done{st};
            while (st.step() && n < d->ahead.size()) {
                Impl::RowData& r = d->ahead[n++];
                r.rowid = st.columnInt(0);
                d->readSlots(st.get(), 1, r.cells, r.bytes);
            }
        }
        // Entries not filled by this read are marked empty so that rows from an earlier read
        // cannot match.
        for (size_t i = n; i < d->ahead.size(); ++i) d->ahead[i].rowid = -1;
        d->aheadGen = d->conn->generation();
        for (auto& r : d->ahead)
            if (r.rowid == d->curRowid) {
                d->cur.swap(r.cells);
                d->curBytes.swap(r.bytes);
                r.rowid = -1;
                found = true;
                break;
            }
    } else {
        // A fresh read replaces what was read ahead for this row only: the
        // rows after it stay read for the walk that goes on.
        if (fresh)
            for (auto& r : d->ahead)
                if (r.rowid == d->curRowid) r.rowid = -1;
        Statement& st = d->conn->cached(d->selectRow);
        st.bind(1, d->curRowid);
        {
            const ResetOnExit done{st};
            found = st.step();
            if (found) d->readSlots(st.get(), 0, d->cur, d->curBytes);
        }
    }
    // A missing row leaves cur as all NULL slots, so a read that follows sees empty values.
    if (!found) {
        d->cur.assign(d->fields.size(), Impl::Slot());
        d->curBytes.resize(0);
    }
    d->curLoaded = true;
    if (!found) {
        // Deleted by another program: read the rows again, once. A row that
        // the index lists but the table lacks means a damaged table.
        d->rowsValid = false;
        // ensureRows rereads the list. If the vanished rowid is still at the cursor, the list
        // names a row the table lacks; otherwise the cursor moved to another row, and that row is
        // loaded.
        const qint64 missing = d->curRowid;
        ensureRows();
        if (d->curRowid == missing) {
            d->curLoaded = false;
            throw DatabaseError(ErrorKind::NotATable,
                                QStringLiteral("Table is damaged: a row listed by its index is missing. %1").arg(path()));
        }
        if (d->curRowid >= 0) {
            d->curLoaded = false;
            loadCurrent();
        }
    }
}

namespace {
// A position outside the list gives rowid -1. curLoaded is cleared only when the rowid changes.
void setPos(Table::Impl* d, qint64 pos)
{
    d->pos = pos;
    qint64 rowid = (pos >= 0 && pos < qint64(d->rows.size())) ? d->rows[size_t(pos)] : -1;
    if (rowid != d->curRowid) d->curLoaded = false;
    d->curRowid = rowid;
}
} // namespace

void Table::first()
{
    browseMode();
    if (d->remote) return d->remote->first();
    ensureRows();
    setPos(d.get(), d->rows.empty() ? -1 : 0);
    // first always sets bof, and sets eof only when the view is empty.
    m_bof = true;
    m_eof = d->rows.empty();
}

void Table::last()
{
    browseMode();
    if (d->remote) return d->remote->last();
    ensureRows();
    setPos(d.get(), qint64(d->rows.size()) - 1);
    m_eof = true;
    m_bof = d->rows.empty();
}

void Table::next()
{
    browseMode();
    if (d->remote) return d->remote->next();
    ensureRows();
    if (d->pos + 1 < qint64(d->rows.size())) {
        setPos(d.get(), d->pos + 1);
        m_eof = m_bof = false;
    } else {
        // At the last row, next only sets eof; the cursor stays where it is.
        m_eof = true;
    }
}

void Table::prior()
{
    browseMode();
    if (d->remote) return d->remote->prior();
    ensureRows();
    if (d->pos > 0) {
        setPos(d.get(), d->pos - 1);
        m_eof = m_bof = false;
    } else {
        m_bof = true;
    }
}

bool Table::moveBy(int distance)
{
    browseMode();
    if (d->remote) return d->remote->moveBy(distance);
    ensureRows();
    if (d->rows.empty()) return false;
    // The target is clamped to the list, and the flag is set on the side that was hit. For
    // example, with 5 rows, pos 3 and a distance of 4, the target 7 becomes 4 and eof is set. The
    // method returns false only for an empty view.
    qint64 target = d->pos + distance;
    const qint64 n = qint64(d->rows.size());
    m_eof = m_bof = false;
    if (target >= n) { target = n - 1; m_eof = true; }
    if (target < 0) { target = 0; m_bof = true; }
    setPos(d.get(), target);
    return true;
}

bool Table::isEmpty()
{
    // For a server view, ensureRows only applies pending settings and returns before the remote
    // check below.
    ensureRows();
    if (d->remote) return d->remote->isEmpty();
    return d->rows.empty();
}

qint64 Table::recordCount()
{
    ensureRows();
    if (d->remote) return d->remote->recordCount();
    return qint64(d->rows.size());
}

qint64 Table::recNo()
{
    ensureRows();
    if (d->remote) return d->remote->recNo();
    // Record numbers start at 1; an empty view gives 0 because pos is -1.
    return d->pos + 1;
}

void Table::setRecNo(qint64 recNo)
{
    browseMode();
    if (d->remote) return d->remote->setRecNo(recNo);
    ensureRows();
    // Numbers outside 1 to the row count leave the cursor where it is.
    if (recNo < 1 || recNo > qint64(d->rows.size())) return;
    setPos(d.get(), recNo - 1);
    m_eof = m_bof = false;
}

bool Table::findKey(const QVariantList& values)
{
    ensureOpen();
    if (values.isEmpty()) return false;
    if (values.size() > d->order.size())
        throw DatabaseError(ErrorKind::General, QStringLiteral("More key values than index fields."));
    // Values match the leading order fields. With order Name, City and one value, only Name is
    // compared.
    return locate(d->order.mid(0, values.size()), values);
}

bool Table::locate(const QStringList& fields, const QVariantList& values)
{
    browseMode();
    if (fields.size() != values.size() || fields.isEmpty())
        throw DatabaseError(ErrorKind::General, QStringLiteral("Field and value lists differ in length."));
    if (d->remote) return d->remote->locate(fields, values);
    QStringList conds;
    // The view's filter values come first because the query repeats the view's WHERE before adding
    // the key conditions.
    QVariantList params = d->whereParams;
    for (int i = 0; i < fields.size(); ++i) {
        int fi = findFieldIndex(fields[i]);
        if (fi < 0) throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("Field '%1' not found.").arg(fields[i]));
        addCondition(d->fields[size_t(fi)], values[i], conds, params);
    }
    QString where = d->where.isEmpty() ? QStringLiteral(" WHERE ") : d->where + QStringLiteral(" AND ");
    Statement& st =
        d->conn->cached(QStringLiteral("SELECT rowid FROM data") + where + conds.join(QStringLiteral(" AND ")) + d->orderBy() +
                        QStringLiteral(" LIMIT 1"));
    for (int i = 0; i < params.size(); ++i) st.bind(i + 1, params[i]);
    qint64 rowid = -1;
    {
        const ResetOnExit done{st};
        if (st.step()) rowid = st.columnInt(0);
    }
    if (rowid < 0) return false;
    // The rowid found is mapped to a position in the current list. If the list does not hold it,
    // locate fails and the cursor stays where it was.
    ensureRows();
    d->buildPositions();
    auto it = d->posOf.find(rowid);
    if (it == d->posOf.end()) return false;
    setPos(d.get(), *it);
    m_eof = m_bof = false;
    return true;
}

void Table::checkWritable()
{
    if (m_readOnly) throw DatabaseError(ErrorKind::BadState, QStringLiteral("Cannot modify a read-only dataset."));
}

void Table::edit()
{
    ensureOpen();
    // A call during Edit or Insert keeps the buffer as it is.
    if (m_state == TableState::Edit || m_state == TableState::Insert) return;
    checkWritable();
    if (d->remote) {
        // A false result from the server view means it has no row, and a new row is started
        // instead.
        if (!d->remote->edit(d->orig)) return append(); // editing an empty view starts a new row
        d->buf = d->orig;
        d->changed.assign(d->fields.size(), false);
        m_state = TableState::Edit;
        return;
    }
    // Taken before ensureRows, which may move the cursor if the row list has changed since the
    // last read.
    qint64 wanted = d->curRowid;
    ensureRows();
    if (d->rows.empty() && wanted < 0) {
        append(); // editing an empty view starts a new row
        return;
    }
    if (wanted < 0) wanted = d->curRowid;
    loadCurrent(true); // what is on disk now, not what was read ahead
    // If the row vanished, loadCurrent moved the cursor to another row, so the rowid no longer
    // matches and editing is refused.
    if (d->curRowid != wanted || wanted < 0)
        throw DatabaseError(ErrorKind::RecordChanged, QStringLiteral("Record was deleted by another user."));
    d->orig.clear();
    // orig keeps the stored values as they were on disk when editing began; post compares them
    // with the row on disk before writing.
    for (size_t i = 0; i < d->fields.size(); ++i) d->orig.push_back(d->stored(i));
    d->buf = d->orig;
    d->changed.assign(d->fields.size(), false);
    m_state = TableState::Edit;
}

void Table::append()
{
    browseMode();
    checkWritable();
    d->buf.clear();
    // The buffer starts with each field's stored form of an empty value. post inserts every buffer
    // value whether it was changed or not.
    for (const auto& f : d->fields) d->buf.push_back(toStorage(f, QVariant()));
    d->changed.assign(d->fields.size(), false);
    m_state = TableState::Insert;
}

void Table::insert() { append(); }

void Table::post()
{
    ensureOpen();
    if (m_state == TableState::Browse) return;
    if (d->remote) return d->remote->post(d->buf, d->orig, d->changed);
    Connection& c = *d->conn;
    if (m_state == TableState::Insert) {
        // A write of its own is a transaction of its own, so that it goes
        // into the table's current file (see Connection::begin).
        const bool own = c.depth() == 0;
        // Only when no transaction is already open. Inside an outer transaction, its owner commits
        // or rolls back.
        if (own) c.begin();
        try {
            Statement& st = c.cached(d->insertSql);
            for (size_t i = 0; i < d->fields.size(); ++i) st.bind(int(i) + 1, d->buf[i]);
            {
                const ResetOnExit done{st};
                st.run();
            }
            // The new row becomes current. Once the list is reread, ensureRows finds this rowid in
            // it and puts the cursor on the new row.
            d->curRowid = sqlite3_last_insert_rowid(c.db());
            if (own) c.commit();
        } catch (...) {
            if (own) c.rollback();
            throw;
        }
        d->curLoaded = false;
        d->rowsValid = false;
        c.touch();
        m_state = TableState::Browse;
        m_eof = m_bof = false;
        return;
    }
    // Edit: write only what changed, and only if nobody changed the row meanwhile.
    QStringList sets;
    QVariantList params;
    bool orderTouched = false;
    for (size_t i = 0; i < d->fields.size(); ++i) {
        if (!d->changed[i]) continue;
        const QVariant& stored = d->buf[i];
        // A changed flag with an equal value is skipped, so setting a field to what it held, or
        // NULL to NULL, writes nothing.
        if (stored.isNull() == d->orig[i].isNull() && (stored.isNull() || stored == d->orig[i])) continue;
        sets << quoteName(d->fields[i].name) + QStringLiteral(" = ?");
        params << stored;
        // Changing an order or filter field can move the row or take it out of the view, so the
        // row list has to be read again.
        if (d->order.contains(d->fields[i].name) || d->filterFields.contains(d->fields[i].name)) orderTouched = true;
    }
    if (sets.isEmpty()) {
        m_state = TableState::Browse;
        return;
    }
    // Inside the transaction the row is read once more and every column is compared with orig. Any
    // difference stops the update.
    c.begin();
    try {
        Statement& check = c.cached(d->selectRow);
        check.bind(1, d->curRowid);
        bool found = check.step();
        bool same = found;
        if (found)
            for (size_t i = 0; i < d->fields.size() && same; ++i) {
                QVariant now = check.column(int(i));
                const QVariant& was = d->orig[i];
                if (now.isNull() != was.isNull() || (!now.isNull() && now != was)) same = false;
            }
        // The statement is reset before the throws below so it is ready for its next use.
        check.reset();
        if (!found)
            throw DatabaseError(ErrorKind::RecordChanged, QStringLiteral("Record was deleted by another user."));
        if (!same)
            throw DatabaseError(ErrorKind::RecordChanged,
                                QStringLiteral("Record was changed by another user. Cancel and edit it again."));
        Statement& upd = c.cached(QStringLiteral("UPDATE data SET %1 WHERE rowid = ?").arg(sets.join(QStringLiteral(", "))));
        for (int i = 0; i < params.size(); ++i) upd.bind(i + 1, params[i]);
        // The rowid's mark comes after the SET values, so it binds last.
        upd.bind(int(params.size()) + 1, d->curRowid);
        {
            const ResetOnExit done{upd};
            upd.run();
        }
        c.commit();
    } catch (...) {
        // Any failure, a changed record included, rolls back and rethrows with the state still
        // Edit, so the caller can cancel or try again.
        c.rollback();
        throw;
    }
    d->keepReadAheadAcrossOwnWrite(d->curRowid);
    if (orderTouched) d->rowsValid = false;
    else d->rowsGen = c.generation();
    d->curLoaded = false;
    m_state = TableState::Browse;
}

void Table::cancel()
{
    ensureOpen();
    if (m_state == TableState::Browse) return;
    d->buf.clear();
    m_state = TableState::Browse;
    // The next read loads the row from disk, dropping any values shown from the buffer.
    d->curLoaded = false;
}

void Table::deleteRecord()
{
    ensureOpen();
    // Deleting during Insert only throws away the unposted new row.
    if (m_state == TableState::Insert) {
        cancel();
        return;
    }
    // Pending edits are dropped, not posted, before the row is deleted.
    if (m_state == TableState::Edit) cancel();
    checkWritable();
    if (d->remote) return d->remote->deleteRecord();
    ensureRows();
    if (d->rows.empty() || d->pos < 0)
        throw DatabaseError(ErrorKind::BadState, QStringLiteral("Cannot perform this operation on an empty dataset."));
    Connection& c = *d->conn;
    const bool own = c.depth() == 0;
    if (own) c.begin();
    try {
        Statement& st = c.cached(QStringLiteral("DELETE FROM data WHERE rowid = ?"));
        st.bind(1, d->curRowid);
        {
            const ResetOnExit done{st};
            st.run();
        }
        if (own) c.commit();
    } catch (...) {
        if (own) c.rollback();
        throw;
    }
    d->keepReadAheadAcrossOwnWrite(d->curRowid);
    // The row is removed from the list in memory instead of reading the whole list again, and the
    // list is stamped with the new generation.
    d->rows.erase(d->rows.begin() + d->pos);
    d->posValid = false;
    d->rowsGen = d->conn->generation();
    const qint64 n = qint64(d->rows.size());
    // After the erase, pos at or past the end means the last row was deleted. For example, with 3
    // rows and pos 2, n becomes 2, the cursor moves to position 1 and eof is set.
    bool wasLast = d->pos >= n;
    setPos(d.get(), n == 0 ? -1 : std::min(d->pos, n - 1));
    m_eof = wasLast || n == 0;
    m_bof = n == 0;
    // The row that moved up into this place continues a forward walk.
    d->lastLoadedPos = d->pos - 1;
}

int Table::fieldCount() const { return int(d->fields.size()); }
const std::vector<FieldDef>& Table::fieldDefs() const { return d->fields; }
const std::vector<IndexDef>& Table::indexDefs() const { return d->indexes; }

// Lookup ignores case; -1 means no stored field has that name.
int Table::findFieldIndex(const QString& name) const { return d->byName.value(name.toLower(), -1); }

void Table::setFieldNames(const QStringList& names)
{
    if (isOpen()) throw DatabaseError(ErrorKind::BadState, QStringLiteral("Cannot change the fields of an open table."));
    m_fieldNames = names;
}

void Table::addCalculatedField(const FieldDef& def, std::function<QVariant(Table&)> compute)
{
    if (isOpen()) throw DatabaseError(ErrorKind::BadState, QStringLiteral("Cannot add a field to an open table."));
    // Calculated fields get indexes after the stored fields, in the order they were added.
    m_calculated.push_back({def, std::move(compute)});
}

std::vector<FieldDef> Table::calculatedFieldDefs() const
{
    std::vector<FieldDef> out;
    for (const auto& c : m_calculated) out.push_back(c.def);
    return out;
}

int Table::findCalculated(const QString& name) const
{
    for (size_t i = 0; i < m_calculated.size(); ++i)
        if (m_calculated[i].def.name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

const FieldDef& Table::fieldDef(int index) const
{
    const int stored = fieldCount();
    // Indexes from fieldCount() up refer to calculated fields. With 5 stored fields and 2
    // calculated ones, index 6 gives the second calculated field. Any other index goes to
    // fields.at, which throws when out of range.
    if (index >= stored && index - stored < int(m_calculated.size())) return m_calculated[size_t(index - stored)].def;
    return d->fields.at(size_t(index));
}

Field Table::fieldByName(const QString& name)
{
    ensureOpen();
    int i = findFieldIndex(name);
    if (i < 0) {
        const int c = findCalculated(name);
        if (c >= 0) return Field(this, fieldCount() + c);
        throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("%1: Field '%2' not found.").arg(m_tableName, name));
    }
    return Field(this, i);
}

Field Table::field(int index)
{
    ensureOpen();
    // Only stored fields can be reached by index here; calculated ones are reached by name.
    if (index < 0 || index >= fieldCount())
        throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("Field index out of range."));
    return Field(this, index);
}

QVariant Table::rawValue(int index) const
{
    if (isOpen() && index >= int(d->fields.size()) && index - int(d->fields.size()) < int(m_calculated.size())) {
        // A calculated value is computed anew on every read, by passing the table to its function.
        return m_calculated[size_t(index) - d->fields.size()].compute(*const_cast<Table*>(this));
    }
    if (!isOpen() || index < 0 || index >= int(d->fields.size())) return {};
    const FieldDef& f = d->fields[size_t(index)];
    // In Edit or Insert the value comes from the buffer, so unposted changes show.
    if (m_state == TableState::Edit || m_state == TableState::Insert) return fromStorage(f, d->buf[size_t(index)]);
    if (d->remote) return fromStorage(f, d->remote->stored(index));
    // A read may reread the row list and load the current row, which changes the cursor's caches.
    auto* self = const_cast<Table*>(this);
    self->ensureRows();
    self->loadCurrent();
    return fromStorage(f, d->stored(size_t(index)));
}

void Table::setRawValue(int index, const QVariant& v)
{
    ensureOpen();
    if (m_state != TableState::Edit && m_state != TableState::Insert)
        throw DatabaseError(ErrorKind::BadState, QStringLiteral("Dataset not in edit or insert mode."));
    if (index < 0 || index >= int(d->fields.size()))
        throw DatabaseError(ErrorKind::BadState, QStringLiteral("Field '%1' cannot be modified.").arg(fieldDef(index).name));
    const FieldDef& f = d->fields[size_t(index)];
    // The value is kept in stored form, the same form that post writes and compares.
    d->buf[size_t(index)] = toStorage(f, v);
    d->changed[size_t(index)] = true;
}

// ---------------------------------------------------------------------------
const QString& Field::name() const { return m_table->fieldDef(m_index).name; }
FieldType Field::dataType() const { return m_table->fieldDef(m_index).type; }
int Field::size() const { return m_table->fieldDef(m_index).size; }

QVariant Field::value() const { return m_table->rawValue(m_index); }

bool Field::isNull() const
{
    QVariant v = value();
    // A Char field counts as null when its text is empty, matching how addCondition treats blank
    // text.
    if (dataType() == FieldType::Char) return v.toString().isEmpty();
    return !v.isValid() || v.isNull();
}

QString Field::asString() const
{
    QVariant v = value();
    if (!v.isValid() || v.isNull()) return QString();
    switch (dataType()) {
    case FieldType::Char: return v.toString();
    case FieldType::Integer:
    case FieldType::SmallInt: return QString::number(v.toLongLong());
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Fixed formats are used, independent of the locale.
    case FieldType::Date: return v.toDate().toString(QStringLiteral("MM/dd/yyyy"));
    case FieldType::Time: return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case FieldType::DateTime: return v.toDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    case FieldType::Float:
    // 15 significant digits with 'g', so whole numbers print without a fraction.
    case FieldType::Money: return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Memo:
    // Each byte becomes one character as Latin-1.
    case FieldType::Blob: return QString::fromLatin1(v.toByteArray());
    }
    return v.toString();
}

qint64 Field::asInteger() const
{
    QVariant v = value();
    if (!v.isValid() || v.isNull()) return 0;
    if (dataType() == FieldType::Char) {
        bool ok = false;
        // Text is trimmed and then parsed. Blank text gives 0, and any other text that is not a
        // number throws.
        qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (!ok && !v.toString().trimmed().isEmpty())
            throw DatabaseError(ErrorKind::BadValue, QStringLiteral("'%1' is not a valid integer value.").arg(v.toString()));
        return n;
    }
    // llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    if (dataType() == FieldType::Float || dataType() == FieldType::Money) return qint64(std::llround(v.toDouble()));
    return v.toLongLong();
}

bool Field::asBoolean() const
{
    QVariant v = value();
    if (!v.isValid() || v.isNull()) return false;
    if (dataType() == FieldType::Char) {
        QString s = v.toString().trimmed().toLower();
        // Only these words, after trimming and ignoring case, count as true; any other text gives
        // false.
        return s == "true" || s == "t" || s == "yes" || s == "y" || s == "1";
    }
    return v.toBool();
}

double Field::asFloat() const
{
    QVariant v = value();
    if (!v.isValid() || v.isNull()) return 0.0;
    return v.toDouble();
}

QDate Field::asDate() const
{
    QVariant v = value();
    // Only date and date-time values are converted; text is not parsed and gives an invalid date.
    if (v.typeId() == QMetaType::QDate) return v.toDate();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
    return {};
}

QTime Field::asTime() const
{
    QVariant v = value();
    if (v.typeId() == QMetaType::QTime) return v.toTime();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().time();
    return {};
}

QDateTime Field::asDateTime() const
{
    QVariant v = value();
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
    return {};
}

QByteArray Field::asBytes() const
{
    QVariant v = value();
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    // Values that are not bytes go through asString and are encoded as Latin-1.
    return asString().toLatin1();
}

void Field::setValue(const QVariant& v) { m_table->setRawValue(m_index, v); }
void Field::setAsString(const QString& s) { setValue(s); }
void Field::setAsInteger(qint64 v) { setValue(v); }
void Field::setAsBoolean(bool v) { setValue(v); }
void Field::setAsFloat(double v) { setValue(v); }
// An invalid date is stored as an empty value, the same as clear.
void Field::setAsDate(const QDate& d) { setValue(d.isValid() ? QVariant(d) : QVariant()); }
void Field::setAsTime(const QTime& t) { setValue(t.isValid() ? QVariant(t) : QVariant()); }
void Field::setAsDateTime(const QDateTime& dt) { setValue(dt.isValid() ? QVariant(dt) : QVariant()); }
void Field::setAsBytes(const QByteArray& b) { setValue(b); }
void Field::clear() { setValue(QVariant()); }

} // namespace tabledb
