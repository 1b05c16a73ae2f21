#pragma once
// One SQLite connection per table file and process, shared by every view on
// that table, so that the views of one program see each other's posts at once.
#include "TableDb.h"

#include <sqlite3.h>

#include <QHash>
#include <memory>

namespace tabledb {

// Throws the DatabaseError that matches an SQLite result code. The text names
// the table (given, or the file of the connection) and what went wrong; the
// statement goes to the debug log only.
[[noreturn]] void throwSqlite(sqlite3* db, int rc, const QString& sql, const QString& table = {});
ErrorKind kindForSqlite(int rc);
// The name a person knows a table file by: its file name.
QString tableNameOf(const QString& path);

class Statement {
public:
    // table: the name errors of this statement give (default: the file of db).
    Statement(sqlite3* db, const QString& sql, const QString& table = {});
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    void reset();
    void bind(int index, const QVariant& v); // 1-based
    bool step(); // true while a row is available
    void run() { while (step()) {} }
    qint64 columnInt(int i) const { return sqlite3_column_int64(m_stmt, i); }
    QVariant column(int i) const;
    int columnCount() const { return sqlite3_column_count(m_stmt); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;
    QString m_table;
};

struct Schema {
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
    QHash<QString, int> byName; // lower-case name -> index
    int find(const QString& name) const { return byName.value(name.toLower(), -1); }
};

class Connection {
public:
    ~Connection();
    // immutable: a read-only connection without locks to a file that nothing
    // changes while it is open; kept apart from the writable one.
    static std::shared_ptr<Connection> acquire(const QString& path, bool mustExist = true, bool immutable = false);
    static std::shared_ptr<Connection> find(const QString& path); // only when already open
    static std::shared_ptr<Connection> create(const QString& path); // new, empty file

    sqlite3* db() const { return m_db; }
    const QString& path() const { return m_path; }
    const Schema& schema();
    void invalidateSchema() { m_schemaLoaded = false; }
    void exec(const QString& sql);
    Statement& cached(const QString& sql);

    // Write transactions: nested use maps onto savepoints.
    void begin();
    void commit();
    void rollback();
    int depth() const { return m_depth; }
    // False once the file at the table's path is no longer the file this
    // connection has open (a rebuild put a new file in its place).
    bool stillCurrent() const;
    // Bumped on every write through this connection; views re-read their rows when it moved.
    quint64 generation() const { return m_generation; }
    void touch() { ++m_generation; }

private:
    Connection() = default;
    void open(bool create, bool immutable);
    void openOnce(bool create, bool immutable);
    void reopen();
    void loadSchema();

    sqlite3* m_db = nullptr;
    QString m_path;
    bool m_immutable = false;
    unsigned long long m_dev = 0, m_ino = 0; // the file this connection has open
    Schema m_schema;
    bool m_schemaLoaded = false;
    int m_depth = 0;
    quint64 m_generation = 0;
    QHash<QString, std::shared_ptr<Statement>> m_cache;
};

// Identity (device and inode) of the file at a path; false when there is none.
bool fileIdentity(const QString& path, unsigned long long& dev, unsigned long long& ino);
// Closing a connection to a file that has been replaced must leave the new
// file's companions (write-ahead log, shared memory) alone: SQLite removes
// them by name when the last connection to its file closes.
void keepCompanionsOnClose(sqlite3* db);

// Marks a private folder in which a table is being built as this program's
// for as long as the object lives: a lock on the folder's owner file, which
// the system drops when the program ends however it ends.
class CreateFolderOwner {
public:
    explicit CreateFolderOwner(const QString& dir);
    ~CreateFolderOwner();
    CreateFolderOwner(const CreateFolderOwner&) = delete;
    CreateFolderOwner& operator=(const CreateFolderOwner&) = delete;

private:
    int m_fd = -1;
};

// Field type from a declared SQL type ("CHAR(30)", "BOOLEAN" ...).
FieldDef parseFieldType(const QString& name, const QString& declared);
// Value of a field as stored in SQLite, and back.
QVariant toStorage(const FieldDef& f, const QVariant& v);
QVariant fromStorage(const FieldDef& f, const QVariant& stored);

} // namespace tabledb
