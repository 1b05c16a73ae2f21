// Folder-level operations: finding table files, SQL on a folder whose
// tables are files, renaming and deleting tables.
#include "Connection.h"
#include "ServerStore.h"
#include "SqlTokens.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcTableDb)

namespace tabledb {

namespace {

// Files kept beside a table file; each is removed or listed together with the table.
const char* const kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// Joins with a single separator: an empty folder gives the name alone, and a folder that already
// ends in a separator gets none added.
QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty()) return name;
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')) && !f.endsWith(QDir::separator())) f += QLatin1Char('/');
    return f + name;
}

using Token = SqlToken;

// Upper-cased text of a word token and empty otherwise, so quoted names and punctuation never
// match a keyword.
QString upper(const Token& t) { return t.kind == Token::Word ? t.text.toUpper() : QString(); }
QString nameOf(const Token& t) { return t.kind == Token::Quoted ? t.text : t.text; }

// The full statement goes only to the debug log; the error carries the short message with a period
// added.
[[noreturn]] void sqlError(const QString& what, const QString& sql)
{
    qCDebug(lcTableDb).noquote() << what << "-" << sql.simplified();
    throw DatabaseError(ErrorKind::Sql, what + QLatin1Char('.'));
}

// Resolves a table name of a statement: as given, or with ".DB" added.
QString resolveTable(const QString& folder, const QString& name)
{
    if (tableExists(folder, name)) return tablePath(folder, name);
    // The .DB suffix is tried only for names without a dot: orders resolves to orders.DB when only
    // that file exists, while orders.txt is never extended.
    if (!name.contains(QLatin1Char('.')) && tableExists(folder, name + QStringLiteral(".DB")))
        return tablePath(folder, name + QStringLiteral(".DB"));
    throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Table does not exist: %1").arg(joinPath(folder, name)));
}

// Words that end a FROM list, so that a later comma no longer introduces a table.
bool isClauseEnd(const QString& up)
{
    static const QStringList ends = {"WHERE", "GROUP", "ORDER", "HAVING", "LIMIT", "UNION", "ON", "SET",
                                     "VALUES", "SELECT", "EXCEPT", "INTERSECT", "USING", "DEFAULT"};
    return ends.contains(up);
}

// Words that may stand between a table and JOIN; they only end expectTable.
bool isJoinWord(const QString& up)
{
    static const QStringList words = {"LEFT", "RIGHT", "INNER", "OUTER", "CROSS", "NATURAL", "FULL"};
    return words.contains(up);
}

// Runs a SELECT or data change on table files. Each table reference is replaced by the data table
// of an attached database, and the statement runs on an in-memory connection that attaches each
// file. Example: SELECT * FROM orders o, items becomes SELECT * FROM t0.data o, t1.data, with
// orders and items attached as t0 and t1.
QueryResult runDml(const QString& folder, const QString& sql, const QVariantList& params)
{
    std::vector<Token> all = tokenizeSql(sql);
    // Rewrite every table reference (after FROM, JOIN, INTO, UPDATE and in
    // FROM lists) into an attached database.
    QStringList paths;
    // Each resolved file gets one alias, t followed by its index in paths, so two references to
    // the same table share one attachment.
    QHash<QString, QString> aliasOf; // path -> schema alias
    QString out;
    int last = 0;
    bool expectTable = false;
    bool inFromList = false;
    bool afterTable = false;
    // Parenthesis depth, and the depth at which the current FROM list began (-1 when there is
    // none): a comma extends the list only at that depth.
    int depth = 0;
    int fromDepth = -1;
    for (const Token& t : all) {
        QString up = upper(t);
        if (t.kind == Token::Punct) {
            if (t.text == QLatin1String("(")) ++depth;
            if (t.text == QLatin1String(")")) {
                --depth;
                // Closing the parenthesis that held the FROM ends the list, as at the end of a
                // subquery.
                if (depth < fromDepth) { inFromList = false; fromDepth = -1; }
            }
            if (t.text == QLatin1String(",") && inFromList && depth == fromDepth) expectTable = true;
            else expectTable = false;
            afterTable = false;
            continue;
        }
        // Any word or quoted name where a table is expected is taken as a table, except SELECT; a
        // name that resolves to no file throws NotFound.
        if (expectTable && (t.kind == Token::Word || t.kind == Token::Quoted) && !(t.kind == Token::Word && up == "SELECT")) {
            QString path = resolveTable(folder, nameOf(t));
            QString alias = aliasOf.value(path);
            if (alias.isEmpty()) {
                alias = QStringLiteral("t%1").arg(paths.size());
                aliasOf.insert(path, alias);
                paths << path;
            }
            // The source text between replaced names is copied unchanged, so aliases, spacing and
            // the rest of the statement survive.
            out += sql.mid(last, t.start - last) + alias + QStringLiteral(".data");
            last = t.start + t.length;
            expectTable = false;
            afterTable = true;
            continue;
        }
        expectTable = false;
        if (t.kind == Token::Word) {
            // FROM starts a list at the current depth; JOIN expects one table; INTO and UPDATE
            // expect one table and end any list.
            if (up == "FROM") { expectTable = true; inFromList = true; fromDepth = depth; }
            else if (up == "JOIN") { expectTable = true; }
            else if (up == "INTO" || up == "UPDATE") { expectTable = true; inFromList = false; }
            else if (isClauseEnd(up) || isJoinWord(up)) { if (isClauseEnd(up)) inFromList = false; }
            (void)afterTable;
            afterTable = false;
        }
    }
    // The rest of the statement after the last replaced name.
    out += sql.mid(last);

    QStringList names;
    for (const QString& p : paths) names << tableNameOf(p);
    const QString tables = names.join(QStringLiteral(", "));
    // A statement that writes runs in a transaction whose files are checked
    // once their locks are held: a file that a rebuild replaced meanwhile is
    // never written; the statement runs again on the new file.
    for (int attempt = 0;; ++attempt) {
        // Each file's identity (dev, ino) from fileIdentity is taken before the file is opened;
        // replaced compares it again later.
        std::vector<std::pair<unsigned long long, unsigned long long>> ids(size_t(paths.size()));
        for (int i = 0; i < paths.size(); ++i) fileIdentity(paths[i], ids[size_t(i)].first, ids[size_t(i)].second);
        sqlite3* db = nullptr;
        // A fresh in-memory connection for each attempt; the tables are only attached to it.
        int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db);
            throw DatabaseError(ErrorKind::General, QStringLiteral("Cannot start a query"));
        }
        // True when any file is missing or has another identity than it had when this attempt
        // began.
        auto replaced = [&] {
            for (int i = 0; i < paths.size(); ++i) {
                unsigned long long dev = 0, ino = 0;
                if (!fileIdentity(paths[i], dev, ino) || dev != ids[size_t(i)].first || ino != ids[size_t(i)].second)
                    return true;
            }
            return false;
        };
        // Closes the connection on every exit; when a file was replaced, keepCompanionsOnClose is
        // applied to the connection first.
        struct Closer {
            sqlite3* db;
            std::function<bool()> replaced;
            ~Closer()
            {
                if (replaced()) keepCompanionsOnClose(db);
                sqlite3_close_v2(db);
            }
        } closer{db, replaced};
        sqlite3_extended_result_codes(db, 1);
        // Extended result codes are turned on, and busy waits use busyTimeout().
        sqlite3_busy_timeout(db, busyTimeout());
        // Attached in paths order, so schema tN matches the alias written into the statement.
        for (int i = 0; i < paths.size(); ++i) {
            // requireSharedSafely is called on each file's folder before that file is attached.
            requireSharedSafely(QFileInfo(paths[i]).absolutePath());
            Statement attach(db, QStringLiteral("ATTACH DATABASE ? AS t%1").arg(i), tableNameOf(paths[i]));
            attach.bind(1, paths[i]);
            attach.run();
        }
        QueryResult result;
        {
            Statement st(db, out, tables);
            int expected = sqlite3_bind_parameter_count(st.get());
            // The statement's placeholder count must equal the number of values given; a mismatch
            // throws Sql before anything runs.
            if (expected != params.size())
                sqlError(QStringLiteral("Statement takes %1 parameters, %2 given").arg(expected).arg(params.size()), sql);
            // Read-only statements run without an explicit transaction, while writes take the
            // write lock at once with BEGIN IMMEDIATE.
            const bool writes = !sqlite3_stmt_readonly(st.get());
            auto run = [&](const char* what) {
                char* err = nullptr;
                int r = sqlite3_exec(db, what, nullptr, nullptr, &err);
                sqlite3_free(err);
                if (r != SQLITE_OK) throwSqlite(db, r, QString::fromLatin1(what), tables);
            };
            if (writes) {
                run("BEGIN IMMEDIATE");
                // With the lock held, a file whose identity changed is left unwritten: the
                // transaction is rolled back and a new attempt starts on fresh attachments.
                // Attempts 0 to 2 retry, and a replacement seen on the fourth attempt throws Busy.
                if (replaced()) {
                    st.reset();
                    run("ROLLBACK");
                    if (attempt == 3)
                        throw DatabaseError(ErrorKind::Busy,
                                            QStringLiteral("%1 was replaced by another program while it was being "
                                                           "written; the change was not saved")
                                                .arg(tables));
                    continue;
                }
            }
            try {
                for (int i = 0; i < params.size(); ++i) st.bind(i + 1, params[i]);
                // Column names come from the prepared statement, so a query with no rows still
                // reports its columns.
                for (int i = 0; i < st.columnCount(); ++i)
                    result.columns << QString::fromUtf8(sqlite3_column_name(st.get(), i));
                while (st.step()) {
                    std::vector<QVariant> row;
                    row.reserve(size_t(st.columnCount()));
                    for (int i = 0; i < st.columnCount(); ++i) row.push_back(st.column(i));
                    result.rows.push_back(std::move(row));
                }
                // Rows changed by the last statement on this connection, read before reset and
                // commit.
                result.rowsAffected = sqlite3_changes64(db);
                st.reset();
                if (writes) run("COMMIT");
            } catch (...) {
                // On any failure the statement is reset before ROLLBACK, whose own result is
                // ignored so that the first error is the one rethrown.
                st.reset();
                if (writes) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
            // After a commit, connections this program holds on the written files are touched, as
            // other writes here touch theirs.
            if (writes)
                for (const QString& p : paths)
                    if (auto c = Connection::find(p)) c->touch();
        }
        // Each attempt's connection is closed through Closer when the loop body is left by return,
        // continue or exception.
        return result;
    }
}

// A name beside the table's own that no other program picks: the table is
// built there and moved into place when it is complete.
QString privatePath(const QString& folder, const QString& tableName)
{
    // A dot-prefixed name in the same folder, .~table.pid.hex, tried until one is unused; staying
    // in the same folder keeps the final move on one file system.
    for (;;) {
        const QString p = joinPath(folder, QStringLiteral(".~%1.%2.%3")
                                               .arg(tableName)
                                               .arg(::getpid())
                                               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (!QFileInfo::exists(p)) return p;
    }
}

// Failures are ignored, so files that do not exist are skipped.
void removeFileAndCompanions(const QString& path)
{
    QFile::remove(path);
    for (const char* s : kCompanionSuffixes) QFile::remove(path + QLatin1String(s));
}

// Moves a finished file to its name only while that name is free; false when
// it is taken. The move is atomic: another program sees no file or the whole.
bool moveIntoPlace(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    // RENAME_NOREPLACE fails with EEXIST instead of replacing a table that appeared under the
    // name.
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // Reached only when the system lacks that flag; other errors fall through to the throw below,
    // which reports errno.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
        // File systems without that kind of move: a new link fails just as
        // well when the name is taken.
        if (::link(f.constData(), t.constData()) == 0) {
            ::unlink(f.constData());
            return true;
        }
        if (errno == EEXIST) return false;
    }
    throw DatabaseError(ErrorKind::General,
                        QStringLiteral("Cannot create table %1: %2").arg(tableNameOf(to), QString::fromLocal8Bit(strerror(errno))));
}

[[noreturn]] void alreadyExists(const QString& tableName)
{
    throw DatabaseError(ErrorKind::General, QStringLiteral("Table already exists: %1").arg(tableName));
}

void createTable(const QString& folder, const std::vector<Token>& sig, const QString& sql)
{
    // CREATE TABLE name ( ... )
    if (sig.size() < 4) sqlError(QStringLiteral("Incomplete CREATE TABLE"), sql);
    // sig[0] and sig[1] are CREATE TABLE, as checked by execSql; 2 is the name, and 3 must open
    // the column list.
    const Token& name = sig[2];
    if (name.kind != Token::Word && name.kind != Token::Quoted) sqlError(QStringLiteral("Table name expected"), sql);
    const Token& open = sig[3];
    if (open.text != QLatin1String("(")) sqlError(QStringLiteral("Column list expected"), sql);
    QString tableName = nameOf(name);
    // moveIntoPlace checks again, since another program may create the table between this check
    // and the move.
    if (tableExists(folder, tableName)) alreadyExists(tableName);
    QString path = joinPath(folder, tableName);
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Folder does not exist: %1").arg(folder));
    // Everything from the opening parenthesis on, including any clauses after the column list, is
    // kept verbatim.
    QString body = sql.mid(open.start);
    // Only the private file is ever removed here: the table's own name may
    // belong to another program's table by now.
    const QString building = privatePath(folder, tableName);
    // conn lives only inside this try, so the file is closed before it is moved.
    try {
        auto conn = Connection::create(building);
        conn->begin();
        try {
            conn->exec(QStringLiteral("CREATE TABLE data ") + body);
            conn->commit();
        } catch (...) {
            conn->rollback();
            throw;
        }
        // Reading the schema back makes a table whose schema does not load fail here, before it
        // exists under its name.
        conn->invalidateSchema();
        conn->schema();
    } catch (const DatabaseError& e) {
        removeFileAndCompanions(building);
        // Messages name the private file, so the user's table name is put in its place.
        throw DatabaseError(e.kind(), e.message().replace(tableNameOf(building), tableName));
    } catch (...) {
        removeFileAndCompanions(building);
        throw;
    }
    // The connection is closed: the file is whole, without companions.
    bool placed = false;
    try {
        placed = moveIntoPlace(building, path);
    } catch (...) {
        removeFileAndCompanions(building);
        throw;
    }
    // The name was taken meanwhile: the private file is removed and the error is the same as for
    // an existing table.
    if (!placed) {
        removeFileAndCompanions(building);
        alreadyExists(tableName);
    }
}

void createIndex(const QString& folder, const std::vector<Token>& sig, const QString& sql)
{
    // CREATE [UNIQUE] INDEX name ON table ( cols )
    size_t i = 1;
    bool unique = false;
    if (i < sig.size() && upper(sig[i]) == "UNIQUE") { unique = true; ++i; }
    if (i >= sig.size() || upper(sig[i]) != "INDEX") sqlError(QStringLiteral("INDEX expected"), sql);
    ++i;
    // Four more tokens are needed: name, ON, table and the opening parenthesis. For CREATE UNIQUE
    // INDEX ix ON t (a), i is 3 here and sig needs at least 7 tokens.
    if (i + 3 >= sig.size()) sqlError(QStringLiteral("Incomplete CREATE INDEX"), sql);
    QString indexName = nameOf(sig[i++]);
    if (upper(sig[i++]) != "ON") sqlError(QStringLiteral("ON expected"), sql);
    QString tableName = nameOf(sig[i++]);
    if (sig[i].text != QLatin1String("(")) sqlError(QStringLiteral("Column list expected"), sql);
    QString cols = sql.mid(sig[i].start);
    // The table name gets the same .DB fallback as table names in statements.
    auto conn = Connection::acquire(resolveTable(folder, tableName));
    // Double quotes in the index name are doubled inside its quoted name; the column list text is
    // passed as written, on the table named data.
    conn->exec(QStringLiteral("CREATE %1INDEX \"%2\" ON data %3")
                   .arg(unique ? QStringLiteral("UNIQUE ") : QString(), QString(indexName).replace('"', "\"\""), cols));
    // The cached schema is dropped so the next read sees the new index.
    conn->invalidateSchema();
    conn->touch();
}

// Makes sure no one else holds the table, so that its files can be moved.
void requireExclusive(const QString& path)
{
    // A table this program holds open cannot be moved, and Busy says so.
    if (Connection::find(path))
        throw DatabaseError(ErrorKind::Busy, QStringLiteral("%1 is busy: it is open in this program").arg(tableNameOf(path)));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Holds a reference to the handle, so it is closed whether or not opening succeeded.
    struct Closer {
        sqlite3*& db;
        ~Closer() { sqlite3_close_v2(db); }
    } closer{db};
    if (rc != SQLITE_OK) return; // not a table of ours: the files can go as they are
    // Waits at most 200 ms for other connections before reporting busy.
    sqlite3_busy_timeout(db, 200);
    // Leaving write-ahead mode needs every other connection gone.
    char* err = nullptr;
    rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &err);
    sqlite3_free(err);
    // The low byte is the primary result code, so extended busy and locked codes count too.
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        throw DatabaseError(ErrorKind::Busy, QStringLiteral("%1 is busy: it is locked by another program").arg(tableNameOf(path)));
    if (rc == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            QString mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
            if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
                throw DatabaseError(ErrorKind::Busy,
                                    QStringLiteral("%1 is busy: it is locked by another program").arg(tableNameOf(path)));
        } else {
            sqlite3_finalize(st);
        }
    }
}

} // namespace

// Returns the exact path when it exists. Otherwise it returns a file in that folder whose name
// matches case-insensitively, hidden and system files included; failing that, the exact path,
// which does not exist.
QString tablePath(const QString& folder, const QString& tableName)
{
    QString exact = joinPath(folder, tableName);
    if (QFileInfo::exists(exact)) return exact;
    QFileInfo fi(exact);
    QDir dir(fi.absolutePath());
    const QString want = fi.fileName();
    if (dir.exists()) {
        const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& e : entries)
            if (e.compare(want, Qt::CaseInsensitive) == 0) return joinPath(folder, e);
    }
    return exact;
}

bool tableExists(const QString& folder, const QString& tableName)
{
    // A served folder asks the server; otherwise a regular file must exist, so a folder of that
    // name does not count.
    if (auto s = server::Server::forFolder(folder)) return server::tableExists(*s, tableName);
    return QFileInfo(tablePath(folder, tableName)).isFile();
}

QStringList companionFiles(const QString& folder, const QString& tableName)
{
    // Server tables have no files beside them.
    if (onServer(folder)) return {};
    QString p = tablePath(folder, tableName);
    QStringList out;
    for (const char* s : kCompanionSuffixes)
        if (QFileInfo::exists(p + QLatin1String(s))) out << p + QLatin1String(s);
    return out;
}

// Case-insensitive and first match; -1 when absent.
int TableInfo::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// The first primary index, or nullptr for a table without one.
const IndexDef* TableInfo::primaryKey() const
{
    for (const auto& i : indexes)
        if (i.primary) return &i;
    return nullptr;
}

TableInfo describeTable(const QString& folder, const QString& tableName)
{
    if (auto s = server::Server::forFolder(folder)) return server::describeTable(*s, tableName);
    auto conn = Connection::acquire(tablePath(folder, tableName));
    TableInfo info;
    info.path = conn->path();
    info.fields = conn->schema().fields;
    info.indexes = conn->schema().indexes;
    // The cached statement is reset after use so the next caller can step it again.
    Statement& st = conn->cached(QStringLiteral("SELECT count(*) FROM data"));
    if (st.step()) info.recordCount = st.columnInt(0);
    st.reset();
    return info;
}

void probeTable(const QString& folder, const QString& tableName)
{
    // Loading the schema is the whole check: a table that cannot be opened or read throws.
    if (auto s = server::Server::forFolder(folder)) return (void)s->schema(tableName);
    auto conn = Connection::acquire(tablePath(folder, tableName));
    conn->schema();
}

void renameTable(const QString& folder, const QString& from, const QString& to)
{
    if (auto s = server::Server::forFolder(folder)) return server::renameTable(*s, from, to);
    // Only a regular file counts as the source; tablePath also finds a match in another case.
    QString src = tablePath(folder, from);
    if (!QFileInfo(src).isFile())
        throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Table does not exist: %1").arg(src));
    if (tableExists(folder, to))
        throw DatabaseError(ErrorKind::General, QStringLiteral("Table already exists: %1").arg(joinPath(folder, to)));
    // Throws Busy while any connection holds the file, and otherwise leaves the file out of
    // write-ahead mode.
    requireExclusive(src);
    QString dst = joinPath(folder, to);
    // With write-ahead mode left, the companion files are removed so that only the table file
    // moves.
    for (const char* s : kCompanionSuffixes) QFile::remove(src + QLatin1String(s));
    // QFile::rename does not replace an existing destination, so a table created under to
    // meanwhile makes it fail.
    if (!QFile::rename(src, dst))
        throw DatabaseError(ErrorKind::General, QStringLiteral("Cannot rename table %1 to %2").arg(src, dst));
}

void deleteTable(const QString& folder, const QString& tableName)
{
    if (auto s = server::Server::forFolder(folder)) return server::deleteTable(*s, tableName);
    QString p = tablePath(folder, tableName);
    // A table that does not exist leaves nothing to delete and raises no error.
    if (!QFileInfo::exists(p)) return;
    requireExclusive(p);
    for (const char* s : kCompanionSuffixes) QFile::remove(p + QLatin1String(s));
    if (!QFile::remove(p)) throw DatabaseError(ErrorKind::General, QStringLiteral("Cannot delete table %1").arg(p));
}

// Runs the statements in a private folder beside the target and moves the table they build into
// place. Returns false when the table exists, whether before starting or at the move.
bool createTableIfMissing(const QString& folder, const QString& tableName, const QStringList& statements)
{
    if (auto s = server::Server::forFolder(folder)) return server::createTableIfMissing(*s, tableName, statements);
    if (tableExists(folder, tableName)) return false;
    if (!QFileInfo(folder).isDir())
        throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Folder does not exist: %1").arg(folder));
    // requireSharedSafely is called on the target folder before anything is built in it.
    requireSharedSafely(folder);
    // A private folder beside the table: the statements name the table as it
    // will be called, and only the finished table leaves the folder.
    QTemporaryDir building(joinPath(folder, QStringLiteral(".~create-XXXXXX")));
    if (!building.isValid())
        throw DatabaseError(ErrorKind::General, QStringLiteral("Cannot create table %1: %2").arg(tableName, building.errorString()));
    // Marks the folder as this program's, so that a later start clears it
    // only when this program is gone.
    const CreateFolderOwner owner(building.path());
    // Each statement runs through execSql on the private folder, so CREATE TABLE there builds its
    // file under the final name.
    for (const QString& sql : statements) execSql(building.path(), sql);
    const QString built = tablePath(building.path(), tableName);
    if (!QFileInfo(built).isFile())
        throw DatabaseError(ErrorKind::General, QStringLiteral("Cannot create table %1: the statements create no such table").arg(tableName));
    // The built file must not be held open by this program when it moves.
    if (Connection::find(built))
        throw DatabaseError(ErrorKind::Busy, QStringLiteral("%1 is busy: it is open in this program").arg(tableName));
    for (const char* s : kCompanionSuffixes) QFile::remove(built + QLatin1String(s));
    // False when the name was taken meanwhile; the built file then goes with the private folder.
    return moveIntoPlace(built, joinPath(folder, tableName));
}

bool createIndexIfMissing(const QString& folder, const QString& tableName, const IndexDef& index)
{
    if (auto s = server::Server::forFolder(folder)) return server::createIndexIfMissing(*s, tableName, index);
    auto conn = Connection::acquire(tablePath(folder, tableName));
    for (const IndexDef& existing : conn->schema().indexes)
        if (!existing.primary && existing.name.compare(index.name, Qt::CaseInsensitive) == 0) return false;
    QStringList cols;
    for (const QString& f : index.fields) cols << QLatin1Char('"') + QString(f).replace('"', "\"\"") + QLatin1Char('"');
    // IF NOT EXISTS also covers an index that appears between the check and this statement.
    conn->exec(QStringLiteral("CREATE %1INDEX IF NOT EXISTS \"%2\" ON data (%3)")
                   .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(), QString(index.name).replace('"', "\"\""),
                        cols.join(QStringLiteral(", "))));
    conn->invalidateSchema();
    conn->touch();
    return true;
}

void setRollbackJournal(const QString& folder, const QString& tableName)
{
    // Server tables have no journal files, so there is nothing to change.
    if (onServer(folder)) return;
    const QString p = tablePath(folder, tableName);
    if (!QFileInfo(p).isFile()) throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Table does not exist: %1").arg(p));
    requireExclusive(p); // leaves write-ahead mode, or says who holds the table
}

QueryResult execSql(const QString& folder, const QString& sql, const QVariantList& params)
{
    if (auto s = server::Server::forFolder(folder)) return server::execSql(*s, sql, params);
    std::vector<Token> sig = tokenizeSql(sql);
    if (sig.empty()) sqlError(QStringLiteral("Empty statement"), sql);
    QString first = upper(sig[0]);
    // Dispatches on the leading keywords, while a served folder takes the whole statement as it
    // is.
    if (first == "CREATE" && sig.size() > 1) {
        QString second = upper(sig[1]);
        if (second == "TABLE") {
            // CREATE TABLE builds a file from the statement's own text, which leaves bound values
            // nowhere to go.
            if (!params.isEmpty()) sqlError(QStringLiteral("CREATE TABLE takes no parameters"), sql);
            createTable(folder, sig, sql);
            return {};
        }
        if (second == "INDEX" || second == "UNIQUE") {
            createIndex(folder, sig, sql);
            return {};
        }
    }
    // DROP TABLE gets the same .DB fallback as other statements, but throws NotFound for a missing
    // table where deleteTable would return quietly.
    if (first == "DROP" && sig.size() > 2 && upper(sig[1]) == "TABLE") {
        QString name = nameOf(sig[2]);
        if (!tableExists(folder, name) && !name.contains(QLatin1Char('.')) &&
            tableExists(folder, name + QStringLiteral(".DB")))
            name += QStringLiteral(".DB");
        if (!tableExists(folder, name))
            throw DatabaseError(ErrorKind::NotFound, QStringLiteral("Table does not exist: %1").arg(name));
        deleteTable(folder, name);
        return {};
    }
    if (first == "SELECT" || first == "INSERT" || first == "UPDATE" || first == "DELETE" || first == "WITH")
        return runDml(folder, sql, params);
    sqlError(QStringLiteral("Statement not supported"), sql);
}

// ---------------------------------------------------------------------------
struct Transaction::Impl {
    // Exactly one of conn and srv is set, depending on whether the folder is served.
    std::shared_ptr<Connection> conn;
    std::shared_ptr<server::Server> srv;
    // Set once committed, so the destructor does not roll back.
    bool done = false;
};

Transaction::Transaction(const QString& folder, const QString& tableName) : d(new Impl)
{
    if ((d->srv = server::Server::forFolder(folder))) {
        // One transaction covers every table of the server; the table named
        // is held against other writers, as its file's write lock holds it.
        d->srv->begin();
        try {
            // If locking the table fails, the begun transaction is undone before the error leaves
            // the constructor, because no destructor runs for a constructor that throws.
            d->srv->lockTable(tableName);
        } catch (...) {
            d->srv->rollback();
            throw;
        }
        return;
    }
    d->conn = Connection::acquire(tablePath(folder, tableName));
    d->conn->begin();
}

Transaction::~Transaction()
{
    // An uncommitted transaction is rolled back when it is destroyed, including during exception
    // unwinding.
    if (d->done) return;
    if (d->srv) d->srv->rollback();
    else d->conn->rollback();
}

void Transaction::commit()
{
    if (d->done) return;
    if (d->srv) {
        // done is set right after a successful commit, so a failing touch does not lead the
        // destructor to roll back; a failing commit leaves done false, and the destructor rolls
        // back.
        d->srv->commit();
        d->done = true;
        d->srv->touch();
        return;
    }
    d->conn->commit();
    d->done = true;
    d->conn->touch();
}

} // namespace tabledb
