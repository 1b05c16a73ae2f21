// The server store: connection, errors, layouts, statements in the server's
// form and the folder-level operations.
#include "ServerStore.h"
#include "SqlTokens.h"

#include "Connection.h"

#include <libpq-fe.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

#include <poll.h>

Q_DECLARE_LOGGING_CATEGORY(lcTableDb)

namespace tabledb {

namespace {
// Records a folder bound to a server: the connection text and schema given to useServer, and the
// Server made for them. The map from folderKey to Binding is used only under g_serverMutex.
struct Binding {
    QString connection;
    QString schema;
    std::shared_ptr<server::Server> server;
};
std::mutex g_serverMutex;
QHash<QString, Binding>& bindings()
{
    static QHash<QString, Binding> b;
    return b;
}
// Returns an absolute, cleaned path, so data/./x and data/x share a key. Symbolic links are not
// resolved, so two paths to one folder make two keys.
QString folderKey(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }
} // namespace

namespace server {

namespace {

// Oids of the server's built-in types that values are read as.
enum : unsigned {
    kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
    kNumeric = 1700, kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184
};

// A connection string without any password in it, for messages.
QString labelOf(const QString& conninfo)
{
    // A password keyword's value, quoted or bare, becomes ***. In the URI form, the colon and
    // password between the user and @ are dropped, leaving the user.
    QString s = conninfo;
    s.replace(QRegularExpression(QStringLiteral("(password\\s*=\\s*)('[^']*'|\\S+)"),
                                 QRegularExpression::CaseInsensitiveOption),
              QStringLiteral("\\1***"));
    s.replace(QRegularExpression(QStringLiteral("(://[^:/@]*):[^@/]*@")), QStringLiteral("\\1@"));
    return s;
}

// Null text gives an empty string; server messages of several lines are cut to the first.
QString firstLine(const char* text)
{
    QString s = QString::fromUtf8(text ? text : "").trimmed();
    const int nl = int(s.indexOf(QLatin1Char('\n')));
    return nl >= 0 ? s.left(nl).trimmed() : s;
}

} // namespace

// ---------------------------------------------------------------------------
Result& Result::operator=(Result&& o) noexcept
{
    // Clears its own result before taking the other's, and empties the other so that only one
    // destructor clears it; moving into itself does nothing.
    if (this != &o) {
        if (res) PQclear(res);
        res = o.res;
        o.res = nullptr;
    }
    return *this;
}
Result::~Result()
{
    if (res) PQclear(res);
}
int Result::rows() const { return res ? PQntuples(res) : 0; }
int Result::columns() const { return res ? PQnfields(res) : 0; }
// isNull, text and value use res without checking it, so callers read only rows and columns below
// rows() and columns().
bool Result::isNull(int row, int col) const { return PQgetisnull(res, row, col) != 0; }
QString Result::text(int row, int col) const
{
    return QString::fromUtf8(PQgetvalue(res, row, col), PQgetlength(res, row, col));
}
qint64 Result::affected() const
{
    // libpq gives the count as text, empty for statements that report none, and that yields 0.
    const char* n = res ? PQcmdTuples(res) : nullptr;
    return n && *n ? QByteArray(n).toLongLong() : 0;
}

// Shapes each value by its column's type oid into the forms the field storage uses: booleans as
// qint64 1 or 0, integers as qint64, floating and numeric columns as double, bytea as bytes, and
// time and timestamps as the millisecond texts toStorage writes. Other types come back as UTF-8
// text.
QVariant Result::value(int row, int col) const
{
    if (PQgetisnull(res, row, col)) return QVariant();
    const char* v = PQgetvalue(res, row, col);
    const int len = PQgetlength(res, row, col);
    switch (PQftype(res, col)) {
    case kBool: return qint64(v[0] == 't' ? 1 : 0);
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: return QByteArray(v, len).toLongLong();
    case kFloat4:
    case kFloat8:
    case kNumeric: return QByteArray(v, len).toDouble();
    case kBytea: {
        size_t n = 0;
        // Results are asked for as text (the last argument of PQexecParams in exec), so bytea
        // arrives escaped and is unescaped here. libpq's buffer is copied and then freed.
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
        QByteArray out(reinterpret_cast<const char*>(raw), qsizetype(n));
        PQfreemem(raw);
        return out;
    }
    case kTime: {
        const QTime t = QTime::fromString(QString::fromLatin1(v, len), Qt::ISODateWithMs);
        return t.toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    case kTimestamp:
    case kTimestampTz: {
        // After the space between date and time becomes T, the first 23 characters are exactly
        // yyyy-MM-ddTHH:mm:ss.zzz. Digits past the milliseconds and any zone offset are dropped.
        QString s = QString::fromLatin1(v, len);
        s.replace(QLatin1Char(' '), QLatin1Char('T'));
        const QDateTime dt = QDateTime::fromString(s.left(23), Qt::ISODateWithMs);
        return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }
    default: return QString::fromUtf8(v, len);
    }
}

// Gives the text form of one parameter and sets *binary for bytes. Null gives an empty array, and
// exec then passes a null pointer. Booleans become 1 or 0, as the smallint Boolean columns hold.
// Doubles keep 17 significant digits so they read back exactly. Times and timestamps use the same
// texts value() returns.
QByteArray paramText(const QVariant& v, bool* binary)
{
    *binary = false;
    if (!v.isValid() || v.isNull()) return QByteArray();
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? "1" : "0";
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong: return QByteArray::number(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QByteArray: *binary = true; return v.toByteArray();
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8();
    default: return v.toString().toUtf8();
    }
}

// ---------------------------------------------------------------------------
std::shared_ptr<Server> connectServer(const QString& conninfo, const QString& schema)
{
    // Only records the settings and a password-free label; nothing is sent until the first
    // ensureConnected.
    std::shared_ptr<Server> s(new Server);
    s->m_conninfo = conninfo;
    s->m_schema = schema;
    s->m_label = labelOf(conninfo);
    return s;
}

Server::~Server()
{
    if (m_conn) PQfinish(m_conn);
}

// The returned shared pointer keeps the Server alive even if stopUsingServer unbinds the folder
// meanwhile.
std::shared_ptr<Server> Server::forFolder(const QString& folder)
{
    std::lock_guard<std::mutex> lock(g_serverMutex);
    if (bindings().isEmpty()) return nullptr;
    auto it = bindings().find(folderKey(folder));
    if (it == bindings().end()) return nullptr;
    return it->server;
}

// Any earlier connection is dropped first. Depth and lock timeout are reset because a new session
// has no transaction and no lock_timeout set, so the next exec sends it again.
void Server::connect()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    const QByteArray info = m_conninfo.toUtf8();
    // A timeout of our own unless the connection names one; the text given
    // may be a URI or "service=name" and its settings come last, so they win.
    const char* keys[] = {"connect_timeout", "dbname", "client_encoding", "application_name", nullptr};
    const char* values[] = {"10", info.constData(), "UTF8", "tnoxa", nullptr};
    // The final 1 makes libpq expand dbname as a full connection string or URI. The UTF8 client
    // encoding matches the UTF-8 decoding in Result and the toUtf8 texts exec sends.
    m_conn = PQconnectdbParams(keys, values, 1);
    m_depth = 0;
    m_lockTimeout = -1;
    invalidate();
    touch();
    // On failure m_conn is left null, so connectionEnded reports the connection as ended and the
    // next statement tries to connect again. The error names the label, not the connection text.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString why = firstLine(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DatabaseError(ErrorKind::Unavailable,
                            QStringLiteral("The database server %1 cannot be reached: %2").arg(m_label, why));
    }
    // Errors come back terse, and notices below warning level are not sent.
    PQsetErrorVerbosity(m_conn, PQERRORS_TERSE);
    exec(QStringLiteral("SET client_min_messages = warning"));
    Result has = exec(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = $1"), {m_schema});
    // The schema is created when it is missing. If creating fails but the schema exists by then,
    // the failure is ignored; otherwise it is rethrown.
    if (has.rows() == 0) {
        try {
            exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(quote(m_schema)));
        } catch (const DatabaseError&) {
            // Another workstation created it at the same moment.
            if (exec(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = $1"), {m_schema}).rows() == 0) throw;
        }
    }
}

// Whether the server has ended this connection since its last statement (it
// was stopped or restarted meanwhile): what it sent unasked is read without
// a round trip, and a closed connection shows as its end.
bool Server::connectionEnded()
{
    // poll with a zero timeout never waits, at most eight reads are made, and notifications read
    // on the way are discarded. A failed read or a status no longer OK counts as ended.
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) return true;
    // Its last words (a message why it ends) may come apart from the end.
    for (int reads = 0; reads < 8; ++reads) {
        pollfd p{PQsocket(m_conn), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        if (!PQconsumeInput(m_conn)) return true;
        while (PGnotify* n = PQnotifies(m_conn)) PQfreemem(n);
    }
    return PQstatus(m_conn) != CONNECTION_OK;
}

void Server::ensureConnected()
{
    // While lost levels remain, every statement fails, so the reconnect below is reached only
    // after the caller has rolled back each level. E.g. with two levels open when the server
    // restarts, m_lost becomes 2; two rollbacks bring it to 0, and the next exec connects anew.
    if (m_lost > 0) lostTransaction();
    if (!connectionEnded()) return;
    if (m_depth > 0) {
        // The transaction under way ended with the connection.
        m_lost = m_depth;
        m_depth = 0;
        touch();
        lostTransaction();
    }
    connect();
}

void Server::lostTransaction() const
{
    throw DatabaseError(ErrorKind::Unavailable,
                        QStringLiteral("The database server %1 went away during a transaction: nothing of it was saved")
                            .arg(m_label));
}

// Names are always double-quoted, so they keep their case on the server, which is why callers
// lower-case column names. libpq's escaping needs a connection; without one, quotes are doubled
// here, so a"b becomes "a""b".
QString Server::quote(const QString& identifier) const
{
    const QByteArray raw = identifier.toUtf8();
    if (m_conn) {
        char* q = PQescapeIdentifier(m_conn, raw.constData(), size_t(raw.size()));
        if (q) {
            QString out = QString::fromUtf8(q);
            PQfreemem(q);
            return out;
        }
    }
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString Server::qualified(const QString& realName) const { return quote(m_schema) + QLatin1Char('.') + quote(realName); }

// Takes ownership of res and always throws; the SQLSTATE decides the kind. No connection, class 08
// and the three 57P0 states mean the server went away, and as in ensureConnected they move the
// open depth to m_lost. 23505 becomes KeyViolation and the next four states Busy. A missing table
// or column drops cached layouts, and a missing table is reported as NotFound. Class 22 becomes
// BadValue, and everything else General.
void Server::fail(PGresult* res, const QString& sql, const QString& table)
{
    const QByteArray state = res ? QByteArray(PQresultErrorField(res, PG_DIAG_SQLSTATE)) : QByteArray();
    QString detail = firstLine(res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr);
    if (detail.isEmpty()) detail = firstLine(PQerrorMessage(m_conn));
    if (res) PQclear(res);
    qCDebug(lcTableDb).noquote() << m_label << table << state << detail << "-" << sql.simplified();
    const QString name = table.isEmpty() ? QStringLiteral("The query") : table;
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK || state.startsWith("08") || state == "57P01" ||
        state == "57P02" || state == "57P03") {
        // The server went away: whatever was not committed is gone with it,
        // and the levels of the transaction still open fail until they end.
        m_lost = m_depth;
        m_depth = 0;
        touch();
        throw DatabaseError(ErrorKind::Unavailable,
                            QStringLiteral("The database server %1 cannot be reached: %2").arg(m_label, detail));
    }
    if (state == "23505") throw DatabaseError(ErrorKind::KeyViolation, QStringLiteral("Key violation in %1").arg(name));
    if (state == "55P03" || state == "40001" || state == "40P01" || state == "57014")
        throw DatabaseError(ErrorKind::Busy, QStringLiteral("%1 is busy: it is locked by another program").arg(name));
    if (state == "42P01" || state == "42703") invalidate(); // a table or column gone: look them up again
    if (state == "42P01") throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Table does not exist: %1").arg(name));
    if (state == "42P07") throw DatabaseError(ErrorKind::General, QStringLiteral("Table already exists: %1").arg(name));
    if (state.startsWith("22")) throw DatabaseError(ErrorKind::BadValue, QStringLiteral("%1: %2").arg(name, detail));
    throw DatabaseError(ErrorKind::General, QStringLiteral("%1: %2").arg(name, detail));
}

// Connects first, then sends SET lock_timeout whenever busyTimeout() differs from the value last
// sent. 0 is raised to 1 because a lock_timeout of 0 means no limit. On failure -1 is stored so
// the next statement tries again.
Result Server::exec(const QString& sql, const QVariantList& params, const QString& table)
{
    ensureConnected();
    if (m_lockTimeout != busyTimeout()) {
        m_lockTimeout = busyTimeout();
        const QByteArray set = QByteArray("SET lock_timeout = ") + QByteArray::number(qMax(1, m_lockTimeout));
        PGresult* r = PQexec(m_conn, set.constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            m_lockTimeout = -1;
            fail(r, QString::fromUtf8(set), table);
        }
        PQclear(r);
    }
    const int n = int(params.size());
    const size_t count = size_t(n);
    std::vector<QByteArray> texts(count);
    std::vector<const char*> values(count);
    std::vector<int> lengths(count), formats(count);
    std::vector<unsigned> types(count);
    // texts keeps each parameter's bytes alive until PQexecParams returns. Nulls pass a null
    // pointer, and bytes go in binary format typed bytea. Every other parameter has type 0, so the
    // server infers it from the statement.
    for (int i = 0; i < n; ++i) {
        bool binary = false;
        texts[size_t(i)] = paramText(params[i], &binary);
        const bool null = !params[i].isValid() || params[i].isNull();
        values[size_t(i)] = null ? nullptr : texts[size_t(i)].constData();
        lengths[size_t(i)] = int(texts[size_t(i)].size());
        formats[size_t(i)] = binary ? 1 : 0;
        types[size_t(i)] = binary ? unsigned(kBytea) : 0u;
    }
    const QByteArray text = sql.toUtf8();
    PGresult* res = PQexecParams(m_conn, text.constData(), n, n ? types.data() : nullptr, n ? values.data() : nullptr,
                                 n ? lengths.data() : nullptr, n ? formats.data() : nullptr, 0);
    const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    // A null result counts as a fatal error. Anything but command OK or tuples OK goes to fail,
    // which throws.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(res, sql, table);
    return Result(res);
}

// Finds an ordinary or partitioned table of the schema, ignoring case but preferring an exact
// match. With Orders and orders both present, asking for orders finds orders, because true sorts
// first under DESC. Returns an empty name, and an empty oid, when none exists.
QString Server::resolve(const QString& name, QString* oid)
{
    Result r = exec(QStringLiteral("SELECT c.relname, c.oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                   "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') AND lower(c.relname) = lower($2) "
                                   "ORDER BY c.relname = $2 DESC LIMIT 1"),
                    {m_schema, name}, name);
    if (oid) *oid = r.rows() ? r.text(0, 1) : QString();
    return r.rows() ? r.text(0, 0) : QString();
}

const TableSchema& Server::schema(const QString& name)
{
    // A table found once is not looked up in the catalog again (a round trip
    // for every view opened and every transaction) until this program
    // changes tables itself, the connection is made anew, or a statement
    // finds a table or column gone (another program dropped or changed it).
    const auto known = m_found.constFind(name.toLower());
    // m_found maps the lower-cased name asked for to a key made of the lower-cased real name, a
    // newline and the oid; m_schemas maps that key to the layout.
    if (known != m_found.constEnd()) {
        auto it = m_schemas.find(*known);
        if (it != m_schemas.end()) return *it;
    }
    QString oid;
    const QString real = resolve(name, &oid);
    if (real.isEmpty()) throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Table does not exist: %1").arg(name));
    // Keyed by the table's identity, so that a table dropped and made anew
    // elsewhere is read again.
    const QString key = real.toLower() + QLatin1Char('\n') + oid;
    m_found.insert(name.toLower(), key);
    auto it = m_schemas.find(key);
    if (it != m_schemas.end()) return *it;
    TableSchema s;
    s.realName = real;
    Result cols = exec(QStringLiteral("SELECT a.attname, col_description(a.attrelid, a.attnum), "
                                      "format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
                                      "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped "
                                      "ORDER BY a.attnum"),
                       {oid}, real);
    QHash<QString, QString> declaredOf;
    for (int i = 0; i < cols.rows(); ++i) {
        const QString column = cols.text(i, 0);
        if (column == QLatin1String("_rowid")) continue;
        const QString comment = cols.text(i, 1);
        const int sp = int(comment.indexOf(QLatin1Char(' ')));
        ColumnInfo c;
        c.column = column;
        // A comment of the form Name TYPE, as createTableStatements writes, restores the declared
        // name and type: column custno with comment CustNo CHAR(8) becomes field CustNo, a Char of
        // 8. Otherwise the server's type text is renamed into words parseFieldType knows.
        if (sp > 0 && comment.left(sp).compare(column, Qt::CaseInsensitive) == 0) {
            c.def = parseFieldType(comment.left(sp), comment.mid(sp + 1));
        } else {
            QString type = cols.text(i, 2);
            // character varying must be replaced before character. Otherwise character varying(30)
            // would become CHAR varying(30), which parses as a CHAR of size 1.
            type.replace(QStringLiteral("character varying"), QStringLiteral("VARCHAR"))
                .replace(QStringLiteral("double precision"), QStringLiteral("FLOAT"))
                .replace(QStringLiteral("bytea"), QStringLiteral("BLOB"))
                .replace(QStringLiteral("character"), QStringLiteral("CHAR"));
            c.def = parseFieldType(column, type);
        }
        // Maps server column names to field names, so index fields are reported as they were
        // declared.
        declaredOf.insert(column, c.def.name);
        s.byName.insert(c.def.name.toLower(), int(s.columns.size()));
        s.columns.push_back(c);
    }
    Result idx = exec(QStringLiteral("SELECT ic.relname, i.indisunique, a.attname FROM pg_index i "
                                     "JOIN pg_class ic ON ic.oid = i.indexrelid "
                                     "CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, n) "
                                     "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
                                     "WHERE i.indrelid = $1::oid ORDER BY ic.relname, k.n"),
                      {oid}, real);
    std::vector<IndexDef> named;
    IndexDef primary;
    bool hasPrimary = false;
    QString current;
    IndexDef* def = nullptr;
    for (int i = 0; i < idx.rows(); ++i) {
        const QString rel = idx.text(i, 0);
        // Rows come grouped by index name and in key order. An index named table$, with nothing
        // after the last $, is the primary key; table$name gives the index name; a name with no $
        // is kept whole. The _rowid index keeps no fields and is dropped below, and the _rowid
        // that non-unique indexes end with is skipped.
        if (rel != current) {
            current = rel;
            const int dollar = int(rel.lastIndexOf(QLatin1Char('$')));
            const QString logical = dollar >= 0 ? rel.mid(dollar + 1) : rel;
            if (logical.isEmpty()) {
                hasPrimary = true;
                primary = IndexDef();
                primary.primary = true;
                primary.unique = true;
                def = &primary;
            } else {
                named.emplace_back();
                def = &named.back();
                def->name = logical;
                def->unique = idx.text(i, 1) == QLatin1String("t");
            }
        }
        const QString column = idx.text(i, 2);
        if (column != QLatin1String("_rowid")) def->fields << declaredOf.value(column, column);
    }
    std::sort(named.begin(), named.end(), [](const IndexDef& a, const IndexDef& b) { return a.name < b.name; });
    if (hasPrimary) s.indexes.push_back(primary);
    for (auto& d : named)
        if (!d.fields.isEmpty()) s.indexes.push_back(d);
    return *m_schemas.insert(key, s);
}

// The outer level starts a transaction, and each nested level a savepoint named after the depth
// before it. Two begins send BEGIN, then SAVEPOINT sp1; the two commits release sp1 and then
// COMMIT.
void Server::begin()
{
    if (m_lost > 0) lostTransaction();
    if (m_depth == 0) exec(QStringLiteral("BEGIN"));
    else exec(QStringLiteral("SAVEPOINT sp%1").arg(m_depth));
    ++m_depth;
}

// SHARE ROW EXCLUSIVE conflicts with itself and with row changes, so one holder at a time may
// change the table while reads go on. The wait is bounded by the lock_timeout exec sets.
void Server::lockTable(const QString& name)
{
    const QString real = schema(name).realName;
    exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(qualified(real)), {}, real);
}

void Server::commit()
{
    if (m_lost > 0) lostTransaction();
    if (m_depth <= 0) return;
    if (m_depth == 1) exec(QStringLiteral("COMMIT"));
    else exec(QStringLiteral("RELEASE SAVEPOINT sp%1").arg(m_depth - 1));
    --m_depth;
}

void Server::rollback()
{
    // After a lost transaction, each rollback uses up one lost level without sending a statement,
    // since the server already discarded the work.
    if (m_lost > 0) {
        --m_lost;
        return;
    }
    if (m_depth <= 0) return;
    // The server may have ended the transaction on its own (it went away).
    rollbackLevel(m_depth, [this](const QString& sql) { exec(sql); });
    // Rolled-back work may have made, dropped or changed tables, so cached layouts are looked up
    // again.
    invalidate();
    touch();
}

// ---------------------------------------------------------------------------
// Statements

namespace {

using Tok = SqlToken;

// Non-words give an empty string, so a quoted name never matches a keyword.
QString up(const Tok& t) { return t.kind == Tok::Word ? t.text.toUpper() : QString(); }
bool isName(const Tok& t) { return t.kind == Tok::Word || t.kind == Tok::Quoted; }

[[noreturn]] void notUnderstood(const QString& what, const QString& sql)
{
    qCDebug(lcTableDb).noquote() << what << "-" << sql.simplified();
    throw DatabaseError(ErrorKind::Sql, what + QLatin1Char('.'));
}

// The server's type of a field.
QString serverType(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::Char: return QStringLiteral("varchar(%1) COLLATE \"C\"").arg(f.size);
    case FieldType::Integer: return QStringLiteral("bigint");
    case FieldType::SmallInt:
    case FieldType::Boolean: return QStringLiteral("smallint");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::Time: return QStringLiteral("time(3)");
    case FieldType::DateTime: return QStringLiteral("timestamp(3)");
    case FieldType::Float:
    case FieldType::Money: return QStringLiteral("double precision");
    case FieldType::Memo:
    case FieldType::Blob: return QStringLiteral("bytea");
    }
    return QStringLiteral("text");
}

// Single quotes inside are doubled, so it's becomes 'it''s'.
QString literal(const QString& text) { return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

// The column list of an index: empty values first, as views read them.
QString indexColumns(const Server& s, const QStringList& columns, bool unique)
{
    // Columns are lower-cased like the server's and sorted with nulls first. A non-unique index
    // ends with _rowid, which makes every entry distinct and orders equal keys by row. E.g. Name,
    // non-unique, gives "name" NULLS FIRST, "_rowid".
    QStringList parts;
    for (const QString& c : columns) parts << s.quote(c.toLower()) + QStringLiteral(" NULLS FIRST");
    if (!unique) parts << QStringLiteral("\"_rowid\"");
    return parts.join(QStringLiteral(", "));
}

// Splits "( a, b (c, d), e )" at the commas of its top level; from: the
// index of the opening parenthesis. Returns the items and sets end past ")".
std::vector<std::vector<Tok>> items(const std::vector<Tok>& toks, size_t from, size_t* end, const QString& sql)
{
    // Returns the items as token lists, without the outer parentheses. Only commas at depth 1
    // split, so ( a, b (c, d), e ) gives a, b (c, d) and e. An empty last item is dropped, so ()
    // gives none. Running out of tokens before the closing parenthesis throws.
    std::vector<std::vector<Tok>> out(1);
    int depth = 0;
    for (size_t i = from; i < toks.size(); ++i) {
        const Tok& t = toks[i];
        if (t.kind == Tok::Punct && t.text == QLatin1String("(")) {
            if (depth++ == 0) continue;
        } else if (t.kind == Tok::Punct && t.text == QLatin1String(")")) {
            if (--depth == 0) {
                *end = i + 1;
                if (out.back().empty()) out.pop_back();
                return out;
            }
        } else if (depth == 1 && t.kind == Tok::Punct && t.text == QLatin1String(",")) {
            out.emplace_back();
            continue;
        }
        out.back().push_back(t);
    }
    notUnderstood(QStringLiteral("Unbalanced parentheses"), sql);
}

QStringList names(const std::vector<Tok>& list, const QString& sql)
{
    QStringList out;
    for (const Tok& t : list) {
        if (t.kind == Tok::Punct && t.text == QLatin1String(",")) continue;
        if (!isName(t)) notUnderstood(QStringLiteral("Column name expected"), sql);
        out << t.text;
    }
    return out;
}

} // namespace

// Accepts CREATE TABLE name ( column TYPE[(n[,m])] [NOT NULL] [PRIMARY KEY], ..., [PRIMARY KEY
// (columns)] ). Returns, in order: the CREATE TABLE with lower-cased column names and an added
// _rowid identity column; one COMMENT per column holding its declared name and type, for schema()
// to read back; a unique index named table$ for the primary key, if any; and a unique index
// table$_rowid. The table name keeps the case it was given.
QStringList createTableStatements(const Server& s, const QString& sql, QString* tableName)
{
    const std::vector<Tok> toks = tokenizeSql(sql);
    if (toks.size() < 4 || up(toks[0]) != QLatin1String("CREATE") || up(toks[1]) != QLatin1String("TABLE") ||
        !isName(toks[2]) || toks[3].text != QLatin1String("("))
        notUnderstood(QStringLiteral("Incomplete CREATE TABLE"), sql);
    const QString table = toks[2].text;
    *tableName = table;
    size_t end = 0;
    QStringList defs, comments, primary;
    for (const auto& item : items(toks, 3, &end, sql)) {
        if (item.empty()) notUnderstood(QStringLiteral("Empty column definition"), sql);
        if (up(item[0]) == QLatin1String("PRIMARY")) {
            if (item.size() < 4 || up(item[1]) != QLatin1String("KEY") || item[2].text != QLatin1String("("))
                notUnderstood(QStringLiteral("PRIMARY KEY expected"), sql);
            primary = names(std::vector<Tok>(item.begin() + 3, item.end() - 1), sql);
            continue;
        }
        if (!isName(item[0]) || item.size() < 2 || item[1].kind != Tok::Word)
            notUnderstood(QStringLiteral("Column definition not understood"), sql);
        // The declared type runs to the end of its size, if it has one.
        size_t i = 2;
        // In Qty NUMERIC(8, 2) NOT NULL, the type text taken by token offsets is NUMERIC(8, 2),
        // and i is left on NOT. typeEnd falls back to the end of the last token when the type ends
        // the item.
        if (i < item.size() && item[i].text == QLatin1String("(")) {
            while (i < item.size() && item[i].text != QLatin1String(")")) ++i;
            ++i;
        }
        const int typeEnd = i < item.size() ? item[i].start : item.back().start + item.back().length;
        const QString declared = sql.mid(item[1].start, typeEnd - item[1].start).simplified();
        const FieldDef f = parseFieldType(item[0].text, declared);
        QString def = s.quote(f.name.toLower()) + QLatin1Char(' ') + serverType(f);
        for (; i < item.size(); ++i) {
            const QString w = up(item[i]);
            if (w == QLatin1String("NOT") && i + 1 < item.size() && up(item[i + 1]) == QLatin1String("NULL")) {
                def += QStringLiteral(" NOT NULL");
                ++i;
            } else if (w == QLatin1String("PRIMARY") && i + 1 < item.size() && up(item[i + 1]) == QLatin1String("KEY")) {
                // A column's PRIMARY KEY replaces any key listed before it, and a later PRIMARY
                // KEY clause replaces it in turn: the last one wins.
                primary = {f.name};
                ++i;
            } else {
                notUnderstood(QStringLiteral("Column definition not understood"), sql);
            }
        }
        defs << def;
        comments << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                        .arg(s.qualified(table), s.quote(f.name.toLower()), literal(f.name + QLatin1Char(' ') + f.declaredType()));
    }
    if (end != toks.size()) notUnderstood(QStringLiteral("Text after the column list"), sql);
    if (defs.isEmpty()) notUnderstood(QStringLiteral("No columns"), sql);
    // Every row gets an identity number, which the table$_rowid index and the tail of every
    // non-unique index rely on.
    defs << QStringLiteral("\"_rowid\" bigint GENERATED BY DEFAULT AS IDENTITY");
    QStringList out;
    out << QStringLiteral("CREATE TABLE %1 (%2)").arg(s.qualified(table), defs.join(QStringLiteral(", ")));
    out << comments;
    if (!primary.isEmpty())
        out << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                   .arg(s.quote(table + QLatin1Char('$')), s.qualified(table), indexColumns(s, primary, true));
    out << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (\"_rowid\")")
               .arg(s.quote(table + QStringLiteral("$_rowid")), s.qualified(table));
    return out;
}

// Accepts CREATE [UNIQUE] INDEX name ON table (columns). The table is found ignoring case, and
// with .DB added when the name has no dot; every column must exist. The server index is named from
// the real table name, a $ and the index name, the pattern schema() splits.
QString createIndexStatement(Server& s, const QString& sql)
{
    const std::vector<Tok> toks = tokenizeSql(sql);
    size_t i = 1;
    bool unique = false;
    if (i < toks.size() && up(toks[i]) == QLatin1String("UNIQUE")) { unique = true; ++i; }
    if (i >= toks.size() || up(toks[i]) != QLatin1String("INDEX")) notUnderstood(QStringLiteral("INDEX expected"), sql);
    ++i;
    if (i + 3 >= toks.size() || !isName(toks[i])) notUnderstood(QStringLiteral("Incomplete CREATE INDEX"), sql);
    const QString indexName = toks[i++].text;
    if (up(toks[i++]) != QLatin1String("ON")) notUnderstood(QStringLiteral("ON expected"), sql);
    const QString tableName = toks[i++].text;
    if (toks[i].text != QLatin1String("(")) notUnderstood(QStringLiteral("Column list expected"), sql);
    size_t end = 0;
    QStringList columns;
    for (const auto& item : items(toks, i, &end, sql)) columns << names(item, sql);
    QString real = s.resolve(tableName);
    if (real.isEmpty() && !tableName.contains(QLatin1Char('.'))) real = s.resolve(tableName + QStringLiteral(".DB"));
    if (real.isEmpty()) throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Table does not exist: %1").arg(tableName));
    const TableSchema& schema = s.schema(real);
    for (const QString& c : columns)
        if (schema.find(c) < 0)
            throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("%1: Field '%2' not found.").arg(real, c));
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(unique ? QStringLiteral("UNIQUE ") : QString(), s.quote(real + QLatin1Char('$') + indexName),
             s.qualified(real), indexColumns(s, columns, unique));
}

// ---------------------------------------------------------------------------
// Folder-level operations

bool tableExists(Server& s, const QString& name) { return !s.resolve(name).isEmpty(); }

QStringList listTables(Server& s)
{
    Result r = s.exec(QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                     "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') ORDER BY c.relname"),
                      {s.schemaName()});
    QStringList names;
    for (int i = 0; i < r.rows(); ++i) names << r.text(i, 0);
    return names;
}

TableInfo describeTable(Server& s, const QString& name)
{
    const TableSchema& schema = s.schema(name);
    TableInfo info;
    info.path = schema.realName;
    for (const auto& c : schema.columns) info.fields.push_back(c.def);
    info.indexes = schema.indexes;
    Result n = s.exec(QStringLiteral("SELECT count(*) FROM %1").arg(s.qualified(schema.realName)), {}, schema.realName);
    info.recordCount = n.value(0, 0).toLongLong();
    return info;
}

namespace {
// Opens one transaction level on construction and rolls that level back on destruction unless
// commit was called, so an exception between the two undoes it.
struct TransactionGuard {
    Server& s;
    bool done = false;
    explicit TransactionGuard(Server& srv) : s(srv) { s.begin(); }
    ~TransactionGuard()
    {
        if (!done) s.rollback();
    }
    void commit()
    {
        s.commit();
        done = true;
    }
};
} // namespace

namespace {
void requireClosed(Server& s, const QString& real)
{
    // openViews counts only views open in this program, keyed by lower-cased real name.
    if (s.openViews.value(real.toLower()) > 0)
        throw DatabaseError(ErrorKind::Busy, QStringLiteral("%1 is busy: it is open in this program").arg(real));
}
} // namespace

// Index names that begin with the real name and $ get the new prefix, so renaming Orders to Sales
// turns Orders$ByDate into Sales$ByDate. The index list is read before the transaction. Table and
// indexes are renamed in one transaction, so either all of them change or none does.
void renameTable(Server& s, const QString& from, const QString& to)
{
    const QString real = s.resolve(from);
    if (real.isEmpty()) throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Table does not exist: %1").arg(from));
    requireClosed(s, real);
    if (!s.resolve(to).isEmpty()) throw DatabaseError(ErrorKind::General, QStringLiteral("Table already exists: %1").arg(to));
    Result idx = s.exec(QStringLiteral("SELECT ic.relname FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid "
                                       "WHERE i.indrelid = $1::regclass"),
                        {s.qualified(real)}, real);
    {
        TransactionGuard tx(s);
        s.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(s.qualified(real), s.quote(to)), {}, real);
        for (int i = 0; i < idx.rows(); ++i) {
            const QString rel = idx.text(i, 0);
            if (!rel.startsWith(real + QLatin1Char('$'))) continue;
            s.exec(QStringLiteral("ALTER INDEX %1 RENAME TO %2")
                       .arg(s.quote(s.schemaName()) + QLatin1Char('.') + s.quote(rel), s.quote(to + rel.mid(real.size()))),
                   {}, real);
        }
        tx.commit();
    }
    s.invalidate();
    s.touch();
}

void deleteTable(Server& s, const QString& name)
{
    const QString real = s.resolve(name);
    // A table that does not exist is not an error here.
    if (real.isEmpty()) return;
    requireClosed(s, real);
    s.exec(QStringLiteral("DROP TABLE %1").arg(s.qualified(real)), {}, real);
    s.invalidate();
    s.touch();
}

// Lets several workstations create the same table. The statements run through execSql inside one
// transaction level, and the check afterwards makes sure they made the named table. If they fail
// but the table exists by then, another workstation made it and false is returned. A lost server
// is rethrown, since it says nothing about the table.
bool createTableIfMissing(Server& s, const QString& name, const QStringList& statements)
{
    if (tableExists(s, name)) return false;
    try {
        TransactionGuard tx(s);
        for (const QString& sql : statements) execSql(s, sql, {});
        if (!tableExists(s, name))
            throw DatabaseError(ErrorKind::General,
                                QStringLiteral("Cannot create table %1: the statements create no such table").arg(name));
        tx.commit();
    } catch (const DatabaseError& e) {
        // Another workstation created it at the same moment.
        if (e.kind() != ErrorKind::Unavailable && tableExists(s, name)) return false;
        throw;
    }
    return true;
}

bool createIndexIfMissing(Server& s, const QString& name, const IndexDef& index)
{
    const TableSchema& schema = s.schema(name);
    // Index names are compared ignoring case, and the primary key is skipped. Field names are
    // mapped to server columns, and IF NOT EXISTS covers another program creating the same index
    // meanwhile.
    for (const IndexDef& existing : schema.indexes)
        if (!existing.primary && existing.name.compare(index.name, Qt::CaseInsensitive) == 0) return false;
    QStringList columns;
    for (const QString& f : index.fields) {
        const int i = schema.find(f);
        if (i < 0) throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("%1: Field '%2' not found.").arg(name, f));
        columns << schema.columns[size_t(i)].column;
    }
    const QString real = schema.realName;
    s.exec(QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
               .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(), s.quote(real + QLatin1Char('$') + index.name),
                    s.qualified(real), indexColumns(s, columns, index.unique)),
           {}, real);
    s.invalidate();
    s.touch();
    return true;
}

// Works through each table of the schema. It counts the rows and, when amcheck is there, checks
// every btree index with bt_index_check, including that every row is in it. It can also rebuild
// the indexes. Errors other than a lost server are noted among the table's problems rather than
// thrown, so one bad table does not stop the rest.
std::vector<TableCheck> checkTables(Server& s, bool reindex)
{
    // The checks come with the server (contrib); creating the extension needs
    // a role allowed to. Without it the indexes are still rebuilt and the
    // rows counted through each index as well as through the table.
    bool amcheck = s.exec(QStringLiteral("SELECT 1 FROM pg_extension WHERE extname = 'amcheck'")).rows() > 0;
    // Failing to create the extension is tolerated unless the server is gone; the checks then fall
    // back to counting.
    if (!amcheck) {
        try {
            s.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS amcheck"));
            amcheck = true;
        } catch (const DatabaseError& e) {
            if (e.kind() == ErrorKind::Unavailable) throw;
        }
    }
    std::vector<TableCheck> out;
    for (const QString& name : listTables(s)) {
        TableCheck c;
        c.table = name;
        const QString rel = s.qualified(name);
        Result idx = s.exec(QStringLiteral("SELECT ic.relname, am.amname FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid "
                                           "JOIN pg_am am ON am.oid = ic.relam WHERE i.indrelid = $1::regclass ORDER BY 1"),
                            {rel}, name);
        c.rows = s.exec(QStringLiteral("SELECT count(*) FROM %1").arg(rel), {}, name).value(0, 0).toLongLong();
        for (int i = 0; i < idx.rows(); ++i) {
            const QString index = s.quote(s.schemaName()) + QLatin1Char('.') + s.quote(idx.text(i, 0));
            ++c.indexes;
            try {
                if (amcheck && idx.text(i, 1) == QLatin1String("btree"))
                    s.exec(QStringLiteral("SELECT bt_index_check($1::regclass, true)"), {index}, name);
            } catch (const DatabaseError& e) {
                if (e.kind() == ErrorKind::Unavailable) throw;
                c.problems << QStringLiteral("%1: %2").arg(idx.text(i, 0), e.message());
            }
        }
        if (!amcheck) {
            // Rows counted through the primary key's index must be the rows of the table.
            TransactionGuard tx(s);
            // SET LOCAL lasts only to the end of this transaction. Turning off sequential and
            // bitmap scans steers the planner to count through an index, here the one on _rowid.
            s.exec(QStringLiteral("SET LOCAL enable_seqscan = off"));
            s.exec(QStringLiteral("SET LOCAL enable_bitmapscan = off"));
            const qint64 viaIndex =
                s.exec(QStringLiteral("SELECT count(\"_rowid\") FROM %1 WHERE \"_rowid\" IS NOT NULL").arg(rel), {}, name)
                    .value(0, 0)
                    .toLongLong();
            tx.commit();
            if (viaIndex != c.rows)
                c.problems << QStringLiteral("%1 rows in the table, %2 through its index").arg(c.rows).arg(viaIndex);
        }
        if (reindex) {
            try {
                s.exec(QStringLiteral("REINDEX TABLE %1").arg(rel), {}, name);
            } catch (const DatabaseError& e) {
                if (e.kind() == ErrorKind::Unavailable) throw;
                c.problems << e.message();
            }
        }
        out.push_back(c);
    }
    s.touch();
    return out;
}

namespace {

bool isClauseEnd(const QString& w)
{
    // Lists the words that end a FROM list, so names after them are not taken as more tables.
    static const QStringList ends = {"WHERE", "GROUP", "ORDER", "HAVING", "LIMIT", "UNION", "ON", "SET",
                                     "VALUES", "SELECT", "EXCEPT", "INTERSECT", "USING", "DEFAULT", "OFFSET"};
    return ends.contains(w);
}

// Tries the name as given, then with .DB added unless it has a dot, so orders may be stored as
// orders.DB. Errors other than NotFound pass through at once.
const TableSchema& schemaOrThrow(Server& s, const QString& name)
{
    try {
        return s.schema(name);
    } catch (const DatabaseError& e) {
        if (e.kind() != ErrorKind::NotFound || name.contains(QLatin1Char('.'))) throw;
    }
    try {
        return s.schema(name + QStringLiteral(".DB"));
    } catch (const DatabaseError& e) {
        if (e.kind() != ErrorKind::NotFound) throw;
    }
    throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Table does not exist: %1").arg(name));
}

QString resolveOrThrow(Server& s, const QString& name) { return schemaOrThrow(s, name).realName; }

// Rewrites the statement in one pass over its tokens, copying the text between them unchanged. ?
// becomes $1, $2 and so on; a named parameter takes a number at its first use and keeps it. Table
// names after FROM, JOIN, INTO and UPDATE become qualified real names, and quoted names are
// lower-cased. In a = :x OR b = ? OR c = :x, :x is $1 both times and ? is $2, so two values are
// required.
QueryResult runDml(Server& s, const QString& sql, const QVariantList& params)
{
    const std::vector<Tok> toks = tokenizeSql(sql);
    QString out;
    int last = 0;
    bool expectTable = false, inFromList = false;
    int depth = 0, fromDepth = -1;
    QStringList tables;
    QHash<QString, QString> declared; // column names as the tables declare them
    QHash<QString, int> named;
    int positional = 0;
    auto put = [&](const Tok& t, const QString& replacement) {
        out += sql.mid(last, t.start - last) + replacement;
        last = t.start + t.length;
    };
    for (const Tok& t : toks) {
        if (t.kind == Tok::Param) {
            int number = 0;
            if (t.text == QLatin1String("?")) number = ++positional;
            else {
                auto it = named.find(t.text);
                number = it != named.end() ? *it : (positional += 1, named.insert(t.text, positional), positional);
            }
            put(t, QStringLiteral("$%1").arg(number));
            expectTable = false;
            continue;
        }
        if (t.kind == Tok::Punct) {
            if (t.text == QLatin1String("(")) ++depth;
            if (t.text == QLatin1String(")")) {
                --depth;
                // Closing the parenthesis level that a FROM list began in ends the list, so a
                // comma after a subquery's closing parenthesis is not a table position.
                if (depth < fromDepth) { inFromList = false; fromDepth = -1; }
            }
            // A comma at the FROM list's own depth introduces another table, as in FROM a, b; any
            // other punctuation ends the expectation.
            expectTable = t.text == QLatin1String(",") && inFromList && depth == fromDepth;
            continue;
        }
        const QString w = up(t);
        if (expectTable && isName(t) && w != QLatin1String("SELECT")) {
            const TableSchema& schema = schemaOrThrow(s, t.text);
            const QString real = schema.realName;
            if (!tables.contains(real)) tables << real;
            for (const auto& c : schema.columns) declared.insert(c.column, c.def.name);
            put(t, s.qualified(real));
            expectTable = false;
            continue;
        }
        expectTable = false;
        if (t.kind == Tok::Quoted) {
            // A quoted column name: the server's columns are in lower case.
            put(t, s.quote(t.text.toLower()));
        } else if (t.kind == Tok::Word) {
            // FROM opens a list at the current depth, and JOIN expects one table. INTO and UPDATE
            // expect one table outside any list, and the clause words end a list.
            if (w == QLatin1String("FROM")) { expectTable = true; inFromList = true; fromDepth = depth; }
            else if (w == QLatin1String("JOIN")) expectTable = true;
            else if (w == QLatin1String("INTO") || w == QLatin1String("UPDATE")) { expectTable = true; inFromList = false; }
            else if (isClauseEnd(w)) inFromList = false;
        }
    }
    out += sql.mid(last);
    // positional counts distinct parameter numbers, which must equal the number of values given.
    if (positional != int(params.size()))
        notUnderstood(QStringLiteral("Statement takes %1 parameters, %2 given").arg(positional).arg(params.size()), sql);
    const QString label = tables.join(QStringLiteral(", "));
    Result r = s.exec(out, params, label);
    QueryResult result;
    std::vector<int> keep;
    for (int c = 0; c < r.columns(); ++c) {
        const QString name = QString::fromUtf8(PQfname(r.res, c));
        if (name == QLatin1String("_rowid")) continue;
        keep.push_back(c);
        // Result columns lose _rowid. Server column names are lower case, and declared maps those
        // of the statement's tables back to the declared spelling; others, such as aliases, keep
        // the names the server gives them.
        result.columns << declared.value(name, name);
    }
    for (int i = 0; i < r.rows(); ++i) {
        std::vector<QVariant> row;
        row.reserve(keep.size());
        for (int c : keep) row.push_back(r.value(i, c));
        result.rows.push_back(std::move(row));
    }
    result.rowsAffected = r.affected();
    if (PQresultStatus(r.res) == PGRES_COMMAND_OK) s.touch();
    return result;
}

} // namespace

// Dispatches on the first two words. CREATE TABLE refuses an existing table, then runs the
// generated statements in one transaction. CREATE [UNIQUE] INDEX goes through
// createIndexStatement. DROP TABLE resolves the name, with .DB added if needed, so unlike
// deleteTable a missing table throws NotFound. SELECT, INSERT, UPDATE, DELETE and WITH go to
// runDml, and anything else throws Sql.
QueryResult execSql(Server& s, const QString& sql, const QVariantList& params)
{
    const std::vector<Tok> toks = tokenizeSql(sql);
    if (toks.empty()) notUnderstood(QStringLiteral("Empty statement"), sql);
    const QString first = up(toks[0]);
    const QString second = toks.size() > 1 ? up(toks[1]) : QString();
    if (first == QLatin1String("CREATE") && second == QLatin1String("TABLE")) {
        if (!params.isEmpty()) notUnderstood(QStringLiteral("CREATE TABLE takes no parameters"), sql);
        QString table;
        const QStringList statements = createTableStatements(s, sql, &table);
        if (tableExists(s, table))
            throw DatabaseError(ErrorKind::General, QStringLiteral("Table already exists: %1").arg(table));
        TransactionGuard tx(s);
        for (const QString& st : statements) s.exec(st, {}, table);
        tx.commit();
        s.invalidate();
        s.touch();
        return {};
    }
    if (first == QLatin1String("CREATE") && (second == QLatin1String("INDEX") || second == QLatin1String("UNIQUE"))) {
        s.exec(createIndexStatement(s, sql));
        s.invalidate();
        s.touch();
        return {};
    }
    if (first == QLatin1String("DROP") && second == QLatin1String("TABLE") && toks.size() > 2) {
        deleteTable(s, resolveOrThrow(s, toks[2].text));
        return {};
    }
    if (first == QLatin1String("SELECT") || first == QLatin1String("INSERT") || first == QLatin1String("UPDATE") ||
        first == QLatin1String("DELETE") || first == QLatin1String("WITH"))
        return runDml(s, sql, params);
    notUnderstood(QStringLiteral("Statement not supported"), sql);
}

} // namespace server

// ---------------------------------------------------------------------------
// Which folders live on a server

void useServer(const QString& folder, const QString& connection, const QString& schema)
{
    // The folder is bound before connecting, and a later call for the same folder replaces its
    // binding. Servers already handed out stay alive through their shared pointers.
    auto s = server::connectServer(connection, schema);
    {
        std::lock_guard<std::mutex> lock(g_serverMutex);
        bindings().insert(folderKey(folder), Binding{connection, schema, s});
    }
    // A server that cannot be reached now keeps the folder's tables all the
    // same: every use of them tries again, and fails, naming the server,
    // until it answers. They never fall back to files.
    s->ensureConnected();
}

void stopUsingServer(const QString& folder)
{
    std::lock_guard<std::mutex> lock(g_serverMutex);
    bindings().remove(folderKey(folder));
}

bool onServer(const QString& folder) { return server::Server::forFolder(folder) != nullptr; }

QString serverLabel(const QString& folder)
{
    auto s = server::Server::forFolder(folder);
    return s ? s->label() : QString();
}

} // namespace tabledb
