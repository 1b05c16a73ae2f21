#pragma once
// The server store: the tables of a data folder kept as tables of one schema
// of a PostgreSQL database, reached through libpq. One connection per server
// and process, shared by every view, as the file store shares one connection
// per table file.
//
// Layout on the server, for a table "LumInquiry.DB" of the folder's schema:
// - the table "LumInquiry.DB" with a hidden row number "_rowid" (an identity
//   column) first, then the columns in table order. Column names are the
//   declared names in lower case (so that statements naming them without
//   quotes find them); each column's comment keeps the declared name and type
//   ("Name1 CHAR(30)").
// - CHAR(n) is varchar(n) in byte order (collation "C"), INTEGER bigint,
//   SMALLINT smallint, BOOLEAN smallint (0/1, as the file store keeps it),
//   DATE date, TIME time(3), TIMESTAMP timestamp(3), FLOAT and MONEY double
//   precision, MEMO and BLOB bytea.
// - the primary key is the unique index "LumInquiry.DB$", a secondary index
//   "ByCompany" the index "LumInquiry.DB$ByCompany"; every index ends with
//   "_rowid" (unless unique) and sorts empty values first, so that a view's
//   order is read straight from an index.
#include "TableDb.h"

#include <QHash>
#include <QVariant>

#include <memory>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace tabledb::server {

struct Result {
    PGresult* res = nullptr;
    Result() = default;
    explicit Result(PGresult* r) : res(r) {}
    Result(Result&& o) noexcept : res(o.res) { o.res = nullptr; }
    Result& operator=(Result&& o) noexcept;
    ~Result();
    int rows() const;
    int columns() const;
    bool isNull(int row, int col) const;
    QString text(int row, int col) const;
    // The value in the form the file store keeps it (text, integer, double, bytes).
    QVariant value(int row, int col) const;
    qint64 affected() const;
};

struct ColumnInfo {
    FieldDef def;    // declared name and type
    QString column;  // name of the column on the server
};

struct TableSchema {
    QString realName; // the table's name on the server
    std::vector<ColumnInfo> columns;
    std::vector<IndexDef> indexes; // primary key first
    QHash<QString, int> byName;    // lower-case declared name -> index
    int find(const QString& name) const { return byName.value(name.toLower(), -1); }
};

class Server {
public:
    ~Server();
    // The server a folder's tables live on; null when they are files.
    static std::shared_ptr<Server> forFolder(const QString& folder);

    const QString& label() const { return m_label; }
    const QString& schemaName() const { return m_schema; }
    // "schema"."name", quoted.
    QString qualified(const QString& realName) const;
    QString quote(const QString& identifier) const;

    // Runs one statement with its values bound ($1, $2 ...). table: the name
    // errors give. Throws DatabaseError of the matching kind.
    Result exec(const QString& sql, const QVariantList& params = {}, const QString& table = {});

    // The table's name on the server (found without regard to case), empty when absent.
    QString resolve(const QString& name, QString* oid = nullptr);
    // The layout of an existing table; throws NotFound.
    const TableSchema& schema(const QString& name);
    void invalidate()
    {
        m_schemas.clear();
        m_found.clear();
    }

    // Transactions: nested use maps onto savepoints.
    void begin();
    // Holds a table against every other writer until the transaction ends
    // (readers go on), as a transaction on a table file does; throws Busy
    // when another program holds it past the bounded wait.
    void lockTable(const QString& name);
    void commit();
    void rollback();
    int depth() const { return m_depth; }
    quint64 generation() const { return m_generation; }
    void touch() { ++m_generation; }

    // Views of this program open on each table (by lower-case name): such a
    // table is not renamed or dropped under them.
    QHash<QString, int> openViews;

    // Connects (again) when the connection is not up or the server has
    // ended it; throws Unavailable, and throws it too for every statement of
    // a transaction whose connection ended, until its levels have ended.
    void ensureConnected();

private:
    friend std::shared_ptr<Server> connectServer(const QString&, const QString&);
    Server() = default;
    void connect();
    [[noreturn]] void fail(PGresult* res, const QString& sql, const QString& table);
    bool connectionEnded();
    [[noreturn]] void lostTransaction() const;

    PGconn* m_conn = nullptr;
    QString m_conninfo;
    QString m_schema;
    QString m_label;
    int m_lockTimeout = -1;
    int m_depth = 0;
    int m_lost = 0; // levels of a transaction whose connection ended, still to be ended
    quint64 m_generation = 0;
    QHash<QString, TableSchema> m_schemas; // by lower-case real name and identity
    QHash<QString, QString> m_found;       // lower-case name asked for -> key of m_schemas
};

// The CREATE TABLE / CREATE INDEX statements of the system in the server's
// form. Throws Sql when a statement is not understood.
QStringList createTableStatements(const Server& s, const QString& sql, QString* tableName);
QString createIndexStatement(Server& s, const QString& sql);

// Folder-level operations on a server folder.
bool tableExists(Server& s, const QString& name);
QStringList listTables(Server& s);
TableInfo describeTable(Server& s, const QString& name);
void renameTable(Server& s, const QString& from, const QString& to);
void deleteTable(Server& s, const QString& name);
bool createTableIfMissing(Server& s, const QString& name, const QStringList& statements);
bool createIndexIfMissing(Server& s, const QString& name, const IndexDef& index);
QueryResult execSql(Server& s, const QString& sql, const QVariantList& params);

// Table repair on a server folder: every table is checked with the server's
// own checks (each B-tree index against its table with amcheck's
// bt_index_check, the rows counted) and, when reindex is set, its indexes are
// built anew (REINDEX). Nothing is ever rebuilt through table files.
struct TableCheck {
    QString table;
    qint64 rows = 0;
    int indexes = 0;
    QStringList problems; // empty: sound
};
std::vector<TableCheck> checkTables(Server& s, bool reindex);

// A value in the text form the server reads; null for a null value.
QByteArray paramText(const QVariant& v, bool* binary);

} // namespace tabledb::server
