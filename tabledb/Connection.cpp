/*
 * Manages SQLite connections to table files. Each connection is kept in a process-wide registry of
 * weak pointers, keyed by absolute path, with immutable read-only connections under a separate
 * key. A file is opened by acquire or create, then open, then openOnce, which checks the file
 * identity, sets the journal mode and loads the schema from the table named data. SQLite result
 * codes become DatabaseError with readable text, Statement wraps prepared statements, and begin,
 * commit and rollback map nested write transactions onto savepoints counted by m_depth. Every
 * registry access takes g_mutex; connections themselves are used outside it.
 */
#include "Connection.h"
#include "SqlTokens.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTableDb, "lum.tabledb", QtInfoMsg)

namespace tabledb {

namespace {
// Guards only the registry; no SQLite call is made while it is held.
std::mutex g_mutex;
QHash<QString, std::weak_ptr<Connection>>& registry()
{
    // Built on first use, so it exists before any connection registers.
    static QHash<QString, std::weak_ptr<Connection>> r;
    return r;
}
// Milliseconds a new connection waits on a locked file; openOnce applies it to each connection it
// opens.
int g_busyTimeout = 5000;

// Absolute path, so "./T.db" and "T.db" in the same folder share one entry.
QString key(const QString& path) { return QFileInfo(path).absoluteFilePath(); }
// Immutable connections are kept apart from the writable one of a file.
QString registryKey(const QString& path, bool immutable)
{
    // e.g. "/d/T.db" for the writable connection and "/d/T.db\nimmutable" for the immutable one.
    return immutable ? key(path) + QStringLiteral("\nimmutable") : key(path);
}
} // namespace

QString tableNameOf(const QString& path) { return QFileInfo(path).fileName(); }

bool fileIdentity(const QString& path, unsigned long long& dev, unsigned long long& ino)
{
    struct stat st;
    // stat follows the path as given; on failure dev and ino are left untouched.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

void keepCompanionsOnClose(sqlite3* db)
{
    if (!db) return;
    int keep = 1;
    // Walks the schemas by index (main, temp, attached) until sqlite3_db_name returns null,
    // setting the persist flag on each.
    for (int i = 0;; ++i) {
        const char* schema = sqlite3_db_name(db, i);
        if (!schema) break;
        sqlite3_file_control(db, schema, SQLITE_FCNTL_PERSIST_WAL, &keep);
    }
}

void setBusyTimeout(int ms)
{
    // Negative values clamp to 0, which turns SQLite's busy wait off.
    g_busyTimeout = ms < 0 ? 0 : ms;
    // The connections already open wait as long from now on.
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const auto& weak : registry())
            if (auto c = weak.lock()) open.push_back(std::move(c));
    }
    for (const auto& c : open)
        if (c->db()) sqlite3_busy_timeout(c->db(), g_busyTimeout);
}
int busyTimeout() { return g_busyTimeout; }

ErrorKind kindForSqlite(int rc)
{
    // Masks off the extended part, e.g. SQLITE_BUSY_SNAPSHOT (517) & 0xff gives SQLITE_BUSY (5).
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrorKind::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return ErrorKind::NotATable;
    case SQLITE_CANTOPEN: return ErrorKind::NotFound;
    case SQLITE_FULL: return ErrorKind::DiskFull;
    case SQLITE_READONLY: return ErrorKind::ReadOnly;
    case SQLITE_CONSTRAINT:
        // Compares the full extended code, which openOnce enables; with plain codes every
        // constraint failure would be General.
        if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE) return ErrorKind::KeyViolation;
        return ErrorKind::General;
    default: return ErrorKind::General;
    }
}

void throwSqlite(sqlite3* db, int rc, const QString& sql, const QString& table)
{
    ErrorKind kind = kindForSqlite(rc);
    // The connection's own last message when there is a connection, otherwise the generic text for
    // the code.
    QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    QString name = table;
    QString folder;
    if (db) {
        const char* file = sqlite3_db_filename(db, "main");
        // An empty file name (temporary or in-memory database) leaves name and folder unset.
        if (file && *file) {
            const QString path = QString::fromUtf8(file);
            if (name.isEmpty()) name = tableNameOf(path);
            folder = QFileInfo(path).absolutePath();
        }
    }
    // A table that cannot be opened or written in a folder that cannot be
    // written: the folder is the cause, whatever the engine called it.
    const bool folderLocked = !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) != 0 &&
                              (kind == ErrorKind::NotFound || kind == ErrorKind::ReadOnly ||
                               (rc & 0xff) == SQLITE_IOERR);
    // e.g. SQLITE_CANTOPEN (NotFound) for a table in a folder without write access is reported as
    // ReadOnly, naming the folder.
    if (folderLocked) kind = ErrorKind::ReadOnly;
    // Used when neither a table name nor a file name is known.
    if (name.isEmpty()) name = QStringLiteral("The query");
    qCDebug(lcTableDb).noquote() << name << "-" << detail << "-" << sql;
    QString text;
    switch (kind) {
    case ErrorKind::Busy: text = QStringLiteral("%1 is busy: it is locked by another program").arg(name); break;
    case ErrorKind::NotATable: text = QStringLiteral("%1 is damaged or not a table").arg(name); break;
    case ErrorKind::KeyViolation: text = QStringLiteral("Key violation in %1").arg(name); break;
    case ErrorKind::NotFound: text = QStringLiteral("%1 cannot be opened: %2").arg(name, detail); break;
    case ErrorKind::DiskFull: text = QStringLiteral("%1 cannot be written: the disk is full").arg(name); break;
    case ErrorKind::ReadOnly:
        text = folderLocked ? QStringLiteral("%1 cannot be written: the folder %2 cannot be written")
                                  .arg(name, QDir::toNativeSeparators(folder))
                            : QStringLiteral("%1 cannot be written: it is read-only").arg(name);
        break;
    default: text = QStringLiteral("%1: %2").arg(name, detail); break;
    }
    throw DatabaseError(kind, text);
}

// ---------------------------------------------------------------------------
Statement::Statement(sqlite3* db, const QString& sql, const QString& table) : m_db(db), m_sql(sql), m_table(table)
{
    QByteArray utf8 = sql.toUtf8();
    // On failure the constructor throws, so no Statement exists with a null handle.
    int rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    if (rc != SQLITE_OK) throwSqlite(db, rc, sql, table);
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // Clearing sets every parameter back to NULL, so a statement reused from the cache carries no
    // values from its last use.
    sqlite3_clear_bindings(m_stmt);
}

void Statement::bind(int index, const QVariant& v)
{
    int rc = SQLITE_OK;
    // Invalid and null variants both store SQL NULL.
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool: rc = sqlite3_bind_int(m_stmt, index, v.toBool() ? 1 : 0); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        // Every integer kind is bound as a 64-bit value.
        case QMetaType::ULong: rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong()); break;
        case QMetaType::Double:
        case QMetaType::Float: rc = sqlite3_bind_double(m_stmt, index, v.toDouble()); break;
        case QMetaType::QByteArray: {
            QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because b is destroyed at the
            // end of this case.
            rc = sqlite3_bind_blob64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDate: {
            // Dates are stored as ISO text, yyyy-MM-dd.
            QByteArray t = v.toDate().toString(Qt::ISODate).toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: {
            // Any other type, QString included, is stored as its UTF-8 string form.
            QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK) throwSqlite(m_db, rc, m_sql, m_table);
}

bool Statement::step()
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement is reset so it can be stepped again; throwSqlite does not return, so control
    // never reaches the end of the function.
    sqlite3_reset(m_stmt);
    throwSqlite(m_db, rc, m_sql, m_table);
}

QVariant Statement::column(int i) const
{
    // Follows the storage class of the value in the current row; every integer comes back as
    // qint64.
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_NULL: return QVariant();
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(m_stmt, i);
        int n = sqlite3_column_bytes(m_stmt, i);
        return QVariant(QByteArray(static_cast<const char*>(p), n));
    }
    default: {
        const unsigned char* p = sqlite3_column_text(m_stmt, i);
        int n = sqlite3_column_bytes(m_stmt, i);
        // The byte count is passed, so text with embedded NUL characters is kept whole.
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(p), n));
    }
    }
}

// ---------------------------------------------------------------------------
Connection::~Connection()
{
    // Statements are finalized first, so close_v2 can release the handle now rather than leave it
    // pending.
    m_cache.clear();
    if (m_db) {
        // The companion files belong to the new file only when this one was replaced; an immutable
        // connection has none.
        if (!m_immutable && !stillCurrent()) keepCompanionsOnClose(m_db);
        sqlite3_close_v2(m_db);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = registry().find(registryKey(m_path, m_immutable));
    // The entry is erased only if expired: a later acquire may already have stored a live
    // connection under the same key.
    if (it != registry().end() && it->expired()) registry().erase(it);
}

std::shared_ptr<Connection> Connection::find(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Looks up only the writable key; returns null when none is open.
    return registry().value(key(path)).lock();
}

std::shared_ptr<Connection> Connection::acquire(const QString& path, bool mustExist, bool immutable)
{
    (void)mustExist;
    const QString k = registryKey(path, immutable);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (auto c = registry().value(k).lock()) return c;
    }
    // The constructor is private, so make_shared cannot be used.
    std::shared_ptr<Connection> c(new Connection);
    c->m_path = key(path);
    c->m_immutable = immutable;
    // Opens before registering, so a failed open leaves no entry behind.
    c->open(false, immutable);
    std::lock_guard<std::mutex> lock(g_mutex);
    registry().insert(k, c);
    return c;
}

std::shared_ptr<Connection> Connection::create(const QString& path)
{
    std::shared_ptr<Connection> c(new Connection);
    c->m_path = key(path);
    c->open(true, false);
    std::lock_guard<std::mutex> lock(g_mutex);
    // Replaces any entry under the writable key with the new connection.
    registry().insert(c->m_path, c);
    return c;
}

bool Connection::stillCurrent() const
{
    unsigned long long dev = 0, ino = 0;
    // False when the file is gone or its device or inode differ from those taken at open.
    return fileIdentity(m_path, dev, ino) && dev == m_dev && ino == m_ino;
}

// The file's identity is taken before and after opening it: when both agree,
// the connection has that file open (a file put in its place meanwhile has
// another identity, and the open is made again).
void Connection::open(bool create, bool immutable)
{
    // At most five opens (attempts 0 to 4). e.g. inode 100 before the open and 200 after means a
    // file was renamed into place meanwhile: the handle is closed and the open retried. On the
    // fifth attempt whatever was opened is kept.
    for (int attempt = 0;; ++attempt) {
        unsigned long long dev = 0, ino = 0;
        const bool existed = fileIdentity(m_path, dev, ino);
        openOnce(create, immutable); // takes the identity after opening
        // Without a file beforehand there is nothing to compare; openOnce has thrown unless one
        // appeared.
        if (create || !existed || (m_dev == dev && m_ino == ino) || attempt == 4) return;
        m_cache.clear();
        // The handle may be closed on a file that was replaced, so the companions of the one now
        // at the path are kept.
        keepCompanionsOnClose(m_db);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Connection::reopen()
{
    // Cached statements, schema and handle all belong to the old file and are dropped before
    // opening again.
    m_cache.clear();
    keepCompanionsOnClose(m_db);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_schemaLoaded = false;
    open(false, m_immutable);
    // Bumps the generation so views re-read their rows from the reopened file.
    touch();
}

void Connection::openOnce(bool create, bool immutable)
{
    QFileInfo fi(m_path);
    const QString name = tableNameOf(m_path);
    if (!create && !fi.exists())
        throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Table does not exist: %1").arg(m_path));
    if (!create && fi.isDir())
        throw DatabaseError(ErrorKind::NotATable, QStringLiteral("%1 is damaged or not a table").arg(name));
    // Nothing in a folder whose file system cannot keep it safely; a table
    // that nothing changes reads safely from anywhere.
    const FolderSharing sharing = immutable ? FolderSharing() : folderSharing(fi.absolutePath());
    if (sharing.mode == FolderSharing::Mode::Refused) throw DatabaseError(ErrorKind::General, sharing.reason);
    QByteArray p = QFile::encodeName(m_path);
    int rc = SQLITE_OK;
    if (immutable) {
        // No locks, no journal, nothing beside the file: it reads from a
        // read-only folder as well.
        const QByteArray uri = QUrl::fromLocalFile(m_path).toEncoded() + "?immutable=1";
        rc = sqlite3_open_v2(uri.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                             nullptr);
    } else {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        // SQLite makes a new file without write permission for its group,
        // whatever the umask; made here first (empty is a valid table file),
        // the file gets what the umask allows: group-writable in a shared
        // folder.
        if (create) {
            // O_EXCL never truncates an existing file; if creation fails, SQLite opens or creates
            // the file itself.
            const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) ::close(fd);
        }
        rc = sqlite3_open_v2(p.constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK && !create) {
            // A read-only file is still readable.
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            rc = sqlite3_open_v2(p.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        }
    }
    if (rc != SQLITE_OK) {
        // throwSqlite needs the handle to read its message, so it is closed only when the
        // exception is caught, then rethrown.
        sqlite3* db = m_db;
        m_db = nullptr;
        try {
            throwSqlite(db, rc, QStringLiteral("open"), name);
        } catch (...) {
            sqlite3_close_v2(db);
            throw;
        }
    }
    // Needed by kindForSqlite to tell key violations from other constraint failures.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, g_busyTimeout);
    try {
        // Probing the schema tells a table of ours from any other file.
        if (!create) loadSchema();
        if (!sqlite3_db_readonly(m_db, "main")) {
            // Write-ahead mode (kept in the file) only where every program
            // sharing the table runs on this machine; on a network file
            // system a rollback journal, whose locks the server holds.
            const bool local = sharing.mode == FolderSharing::Mode::Local;
            Statement mode(m_db, QStringLiteral("PRAGMA journal_mode"));
            bool wal = mode.step() && mode.column(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
            // Reset so the probe is no longer active while exec changes the mode.
            mode.reset();
            if (local && !wal) exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            if (!local && wal) exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
            exec(local ? QStringLiteral("PRAGMA synchronous=NORMAL") : QStringLiteral("PRAGMA synchronous=FULL"));
        }
        // A negative cache size is in KiB: 32768 KiB, 32 MiB per connection.
        exec(QStringLiteral("PRAGMA cache_size=-32768"));
        // The identity after opening; open compares it with the one taken before, and stillCurrent
        // with the file at the path.
        fileIdentity(m_path, m_dev, m_ino);
    } catch (...) {
        // Any failure after a successful open closes the handle again, so no half-set-up
        // connection remains.
        m_cache.clear();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

void Connection::exec(const QString& sql)
{
    char* err = nullptr;
    int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    // The message from exec is discarded; throwSqlite reads the connection's own message instead.
    sqlite3_free(err);
    if (rc != SQLITE_OK) throwSqlite(m_db, rc, sql);
}

Statement& Connection::cached(const QString& sql)
{
    auto it = m_cache.find(sql);
    // Keyed by the exact SQL text; the returned reference stays valid until the cache is cleared
    // by reopen or the destructor.
    if (it == m_cache.end()) it = m_cache.insert(sql, std::make_shared<Statement>(m_db, sql));
    (*it)->reset();
    return **it;
}

const Schema& Connection::schema()
{
    // Loaded on demand; invalidateSchema forces the next call to load it again.
    if (!m_schemaLoaded) loadSchema();
    return m_schema;
}

void Connection::loadSchema()
{
    Schema s;
    {
        // A table file keeps its rows in a table named data; an SQLite file without one is
        // reported as not a table, and a non-SQLite file fails here with NOTADB, which maps to the
        // same kind.
        Statement st(m_db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='data'"));
        if (!st.step() || st.columnInt(0) == 0)
            throw DatabaseError(ErrorKind::NotATable,
                                QStringLiteral("%1 is damaged or not a table").arg(tableNameOf(m_path)));
    }
    std::vector<std::pair<int, QString>> pk;
    {
        // In table_info, column 1 is the name, 2 the declared type and 5 the position in the
        // primary key (0 when not part of it).
        Statement st(m_db, QStringLiteral("PRAGMA table_info(data)"));
        while (st.step()) {
            QString name = st.column(1).toString();
            FieldDef f = parseFieldType(name, st.column(2).toString());
            s.byName.insert(name.toLower(), int(s.fields.size()));
            s.fields.push_back(f);
            int pkPos = int(st.columnInt(5));
            if (pkPos > 0) pk.emplace_back(pkPos, name);
        }
    }
    if (!pk.empty()) {
        // Sorted by key position, e.g. PRIMARY KEY(b, a) gives (1,b),(2,a), so fields keep the
        // key's order.
        std::sort(pk.begin(), pk.end());
        IndexDef def;
        def.primary = true;
        def.unique = true;
        for (auto& p : pk) def.fields << p.second;
        s.indexes.push_back(def);
    }
    {
        Statement st(m_db, QStringLiteral("PRAGMA index_list(data)"));
        std::vector<IndexDef> named;
        while (st.step()) {
            QString origin = st.column(3).toString();
            // Only indexes made by CREATE INDEX; the automatic ones for the primary key and unique
            // constraints are skipped.
            if (origin != QLatin1String("c")) continue;
            IndexDef def;
            def.name = st.column(1).toString();
            def.unique = st.columnInt(2) != 0;
            named.push_back(def);
        }
        for (auto& def : named) {
            Statement cols(m_db, QStringLiteral("PRAGMA index_info(\"%1\")").arg(QString(def.name).replace('"', "\"\"")));
            std::vector<std::pair<int, QString>> c;
            while (cols.step()) c.emplace_back(int(cols.columnInt(0)), cols.column(2).toString());
            std::sort(c.begin(), c.end());
            for (auto& p : c) def.fields << p.second;
        }
        // Named indexes follow the primary one in name order.
        std::sort(named.begin(), named.end(), [](const IndexDef& a, const IndexDef& b) { return a.name < b.name; });
        for (auto& def : named) s.indexes.push_back(def);
    }
    // Assigned only after every step has succeeded; a throw leaves the previous schema and flag
    // unchanged.
    m_schema = std::move(s);
    m_schemaLoaded = true;
}

void Connection::begin()
{
    if (m_depth == 0) {
        // A write goes into the file at the table's path, never into one that
        // a rebuild has replaced while this connection had it open: once the
        // lock is held (a rebuild holds it up to its rename), the file is
        // compared with the path's, and a replaced one is opened anew.
        for (int attempt = 0;; ++attempt) {
            // IMMEDIATE takes the write lock now, so the identity check below runs under it.
            exec(QStringLiteral("BEGIN IMMEDIATE"));
            if (m_immutable || stillCurrent()) break;
            exec(QStringLiteral("ROLLBACK"));
            // Four checks in all; the depth is not raised when this throws.
            if (attempt == 3)
                throw DatabaseError(ErrorKind::Busy,
                                    QStringLiteral("%1 was replaced by another program while it was being written; "
                                                   "the change was not saved")
                                        .arg(tableNameOf(m_path)));
            reopen();
        }
    } else
        exec(QStringLiteral("SAVEPOINT sp%1").arg(m_depth));
    ++m_depth;
}

void Connection::commit()
{
    // A commit without a matching begin does nothing.
    if (m_depth <= 0) return;
    --m_depth;
    if (m_depth > 0) {
        // Matches begin's numbering: depth 2 drops to 1 and releases sp1.
        exec(QStringLiteral("RELEASE sp%1").arg(m_depth));
        return;
    }
    try {
        exec(QStringLiteral("COMMIT"));
    } catch (const DatabaseError&) {
        // A commit that failed leaves SQLite's transaction open: it is rolled
        // back here, so that what the caller is told was not saved is not
        // saved by a later commit either, and the next write can begin.
        if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        // Bumped so views re-read rows the failed commit did not save.
        touch();
        throw;
    }
}

void Connection::rollback()
{
    // A rollback without an open transaction does nothing.
    if (m_depth <= 0) return;
    // SQLite may already have rolled back on its own (e.g. after a full disk).
    rollbackLevel(m_depth, [this](const QString& sql) { exec(sql); });
    // Bumped so views re-read the rows as they stand after the rollback.
    touch();
}

} // namespace tabledb
