#pragma once
// The table engine: one SQLite file per table, named exactly as the table
// ("Company.DB"), addressed by folder plus file name. Views (cursors) give
// ordered, filtered, navigable access to a table's rows with the edit state
// machine that data-aware forms need.
//
// Storage inside a table file: one SQLite table named "data" holding the
// columns in table order; the primary key and the named secondary indexes are
// SQLite indexes of that file. CHAR(n) text is cut to n characters when it is
// assigned. File names are found whatever their letter case on disk.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tabledb {

// ---------------------------------------------------------------------------
// Errors

enum class ErrorKind {
    General,      // any other failure of the engine
    NotFound,     // the table file does not exist
    NotATable,    // the file exists but is not a table of this engine (damaged, truncated, foreign)
    Busy,         // the table is locked by another program and the bounded wait ran out
    KeyViolation, // a row with the same primary key (or unique index key) exists
    RecordChanged,// the row was changed or deleted by another program since it was read
    FieldNotFound,// no field of that name
    BadValue,     // a value that does not convert to the field's type
    BadState,     // an operation that the view's state does not allow
    Sql,          // a statement that the engine cannot run
    DiskFull,     // the disk (or the user's quota) has no room for the write
    ReadOnly,     // the table or its folder cannot be written
    Unavailable,  // the database server cannot be reached (or went away)
};

// The database error of the engine; every failure of this library is one.
// Its text is for the person: it names the table and what went wrong; the
// statement that failed goes to the debug log (category "lum.tabledb").
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(ErrorKind kind, const QString& message);
    ErrorKind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    ErrorKind m_kind;
};

// ---------------------------------------------------------------------------
// Schema

enum class FieldType { Char, Integer, SmallInt, Boolean, Date, Time, DateTime, Float, Money, Memo, Blob };

struct FieldDef {
    QString name;
    FieldType type = FieldType::Char;
    int size = 0; // CHAR width; 0 for other types
    QString declaredType() const; // e.g. "CHAR(30)", "INTEGER"
};

struct IndexDef {
    QString name; // empty for the primary key
    QStringList fields;
    bool primary = false;
    bool unique = false;
};

struct TableInfo {
    QString path;
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes; // primary key first, when the table has one
    qint64 recordCount = 0;
    int fieldIndex(const QString& name) const; // -1 when absent (case-insensitive)
    const IndexDef* primaryKey() const;
};

// ---------------------------------------------------------------------------
// Folder-level operations

// Path of a table: folder plus file name, matched without regard to case
// against the files on disk (the name as given when no file matches).
QString tablePath(const QString& folder, const QString& tableName);
bool tableExists(const QString& folder, const QString& tableName);

// Reads a table's fields, indexes and record count. Throws NotFound/NotATable.
TableInfo describeTable(const QString& folder, const QString& tableName);
// Opens a table's file and reads its layout, as opening a view does, but
// reads no rows: throws what opening a view would (NotFound, NotATable, Busy).
void probeTable(const QString& folder, const QString& tableName);

// Renames a table (with its companion files); fails with Busy while another
// view or program holds it, and with General when the new name exists.
void renameTable(const QString& folder, const QString& from, const QString& to);
// Deletes a table with its companion files; a missing table is not an error.
void deleteTable(const QString& folder, const QString& tableName);
// Creates a table from its CREATE TABLE statement and the CREATE INDEX
// statements that belong to it, all or nothing: the table is built under a
// private name and appears under its own name only complete, and only while
// that name is free. Returns false, deleting nothing, when the table exists,
// also when another program created it meanwhile.
bool createTableIfMissing(const QString& folder, const QString& tableName, const QStringList& statements);
// Adds a secondary index to an existing table unless the table has an index
// of that name (compared without regard to case). Returns true when it was
// created here; another program adding the same index at the same moment is
// not an error.
bool createIndexIfMissing(const QString& folder, const QString& tableName, const IndexDef& index);
// Puts a finished table into rollback-journal mode, so that it can be read
// from a read-only folder and nothing is ever written beside it (the shipped
// reference tables).
void setRollbackJournal(const QString& folder, const QString& tableName);
// Files that belong to a table besides the table file itself.
QStringList companionFiles(const QString& folder, const QString& tableName);

// A query result: column names and rows of values.
struct QueryResult {
    QStringList columns;
    std::vector<std::vector<QVariant>> rows;
    qint64 rowsAffected = 0;
};

// Runs one SQL statement against a folder in which table names are file
// names: CREATE TABLE "Company.db" (...), CREATE INDEX name ON "t.db" (cols),
// (a table is created under a private name and moved into place only while
// its name is free, so two programs creating it at once cannot spoil it),
// DROP TABLE, and SELECT / INSERT / UPDATE / DELETE naming tables as files
// (select LumCode from LumCodes.db). Values are bound to ? or :name
// placeholders, never pasted into the text.
QueryResult execSql(const QString& folder, const QString& sql, const QVariantList& params = {});

// How tables in a folder can be shared between programs, by the kind of file
// system that holds the folder. Write-ahead logging works only among programs
// of one machine; a network file system that passes locks on to its server
// gets a rollback journal instead; one that cannot lock across machines is
// refused, since tables kept there would be lost without a word.
struct FolderSharing {
    enum class Mode { Local, NetworkJournal, Refused };
    Mode mode = Mode::Local;
    QString fileSystem; // the kernel's name of the file system ("ext4", "nfs4", "fuse.sshfs")
    QString reason;     // why a folder is refused (empty otherwise)
};
// The file system of a folder: its magic number from statfs, and the type
// and options of the mount that holds it.
FolderSharing folderSharing(const QString& folder);
// The decision alone, for a file system known by its magic number, mount
// type and mount options.
FolderSharing sharingFor(const QString& folder, unsigned long magic, const QString& mountType, const QString& options);
// Throws General with the reason when tables in the folder cannot be kept safely.
void requireSharedSafely(const QString& folder);

// Removes what programs that were killed while creating a table left in the
// folder (the private folders a table is built in). A folder whose creator
// still runs, on this machine or another, is left alone. Returns how many
// were removed.
int removeCreateLeftovers(const QString& folder);

// Connection settings that the session hands down: the bounded wait for a
// lock held by another program (milliseconds).
void setBusyTimeout(int milliseconds);
int busyTimeout();

// A data folder whose tables live on a database server instead of in files
// (every table the programs address by that folder). connection: the server
// in libpq's own forms, a URI ("postgresql://host/dealer") or a service name
// ("service=dealer"); passwords come from libpq's own places, never from
// here. schema: the folder's schema on that server. Connects at once and
// throws Unavailable, naming the server, when it cannot.
void useServer(const QString& folder, const QString& connection, const QString& schema);
void stopUsingServer(const QString& folder);
bool onServer(const QString& folder);
QString serverLabel(const QString& folder); // the server as messages name it; empty for files

// One transaction on a table: every post of every view on that table while it
// lives commits together, or none does when it is not committed. The table is
// held against other programs' writes from the start (readers go on). On a
// database server the transaction covers the posts to every table of the
// folder as well.
class Transaction {
public:
    Transaction(const QString& folder, const QString& tableName);
    ~Transaction(); // rolls back unless committed
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---------------------------------------------------------------------------
// Views

class Table;

// Access to one field of a view's current row (or of the row being edited).
class Field {
public:
    Field(Table* table, int index) : m_table(table), m_index(index) {}
    const QString& name() const;
    FieldType dataType() const;
    int size() const;
    int index() const { return m_index; }

    bool isNull() const; // also true for an empty text
    QVariant value() const;
    QString asString() const;
    qint64 asInteger() const;
    bool asBoolean() const;
    double asFloat() const;
    QDate asDate() const;
    QTime asTime() const;
    QDateTime asDateTime() const;
    QByteArray asBytes() const;

    // Setting needs the view in edit or insert state.
    void setValue(const QVariant& v);
    void setAsString(const QString& s);
    void setAsInteger(qint64 v);
    void setAsBoolean(bool v);
    void setAsFloat(double v);
    void setAsDate(const QDate& d);
    void setAsTime(const QTime& t);
    void setAsDateTime(const QDateTime& dt);
    void setAsBytes(const QByteArray& b);
    void clear();

private:
    Table* m_table;
    int m_index;
};

enum class TableState { Inactive, Browse, Edit, Insert };

// A filter line: field = value. All lines of a view must hold.
struct FilterLine {
    QString field;
    QVariant value;
};

class Table {
public:
    Table();
    Table(const QString& folder, const QString& tableName);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Settings (while closed, or on an open view: index and filters re-read the rows).
    void setFolder(const QString& folder);
    void setTableName(const QString& name);
    const QString& folder() const { return m_folder; }
    const QString& tableName() const { return m_tableName; }
    QString path() const;
    void setIndexName(const QString& indexName); // empty: primary key order
    const QString& indexName() const { return m_indexName; }
    void setIndexFieldNames(const QStringList& fields); // order by these fields
    void setReadOnly(bool ro) { m_readOnly = ro; }
    bool readOnly() const { return m_readOnly; }
    // A table that nothing changes while it is open (the shipped reference
    // tables): opened read-only without locks, so that it reads from a
    // read-only folder and nothing is written beside it. Implies read-only.
    void setImmutable(bool on) { m_immutable = on; if (on) m_readOnly = true; }
    bool immutable() const { return m_immutable; }
    // The view's fields: only these, in this order (every column of the
    // table when empty). Opening fails with FieldNotFound when one is missing.
    void setFieldNames(const QStringList& names);
    const QStringList& fieldNames() const { return m_fieldNames; }
    // A calculated field: a read-only value computed from the current row,
    // found by name like a stored field (not among fieldDefs()).
    void addCalculatedField(const FieldDef& def, std::function<QVariant(Table&)> compute);
    std::vector<FieldDef> calculatedFieldDefs() const;

    void setFilters(const std::vector<FilterLine>& lines);
    // Lines such as "StateCode = 'TN'" or "CompanyCode = 12".
    void setFilterLines(const QStringList& lines);
    void clearFilters() { setFilters({}); }
    const std::vector<FilterLine>& filters() const { return m_filters; }

    // Opens the view; throws NotFound/NotATable/Busy/General.
    void open();
    void close();
    bool isOpen() const { return m_state != TableState::Inactive; }
    TableState state() const { return m_state; }
    // Re-reads the rows (after other views or programs changed the table),
    // keeping the current row when it still passes.
    void refresh();

    // Navigation.
    void first();
    void last();
    void next();
    void prior();
    bool moveBy(int distance);
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty();
    qint64 recordCount();
    qint64 recNo(); // 1-based; 0 when the view is empty
    void setRecNo(qint64 recNo);

    // Finds the row whose fields of the current order equal the values given
    // (a prefix of the order's fields may be given). Returns false and keeps
    // the position when none matches.
    bool findKey(const QVariantList& values);
    // Finds the first row whose named fields equal the values.
    bool locate(const QStringList& fields, const QVariantList& values);

    // Editing.
    void edit();
    void append();
    void insert();
    void post();
    void cancel();
    void deleteRecord(); // the cursor then stands on the following row

    // Fields.
    int fieldCount() const;
    const std::vector<FieldDef>& fieldDefs() const;
    const std::vector<IndexDef>& indexDefs() const;
    Field fieldByName(const QString& name); // stored or calculated; throws FieldNotFound
    Field field(int index);
    int findFieldIndex(const QString& name) const; // stored fields; -1 when absent, case-insensitive
    bool hasField(const QString& name) const { return findFieldIndex(name) >= 0; }
    // The definition of a stored field, or of a calculated one (index
    // fieldCount() and above).
    const FieldDef& fieldDef(int index) const;

    // --- used by Field
    QVariant rawValue(int index) const;
    void setRawValue(int index, const QVariant& v);

    struct Impl; // opaque cursor state

private:
    friend class ServerView;
    void ensureOpen() const;
    void browseMode(); // posts a pending edit before the cursor moves
    void reopen();     // applies new settings to an open view
    void takePendingSettings();
    void ensureRows();
    void loadCurrent();
    void loadCurrent(bool fresh);
    void checkWritable();

    QString m_folder;
    QString m_tableName;
    QString m_indexName;
    QStringList m_indexFields;
    std::vector<FilterLine> m_filters;
    bool m_readOnly = false;
    bool m_immutable = false;
    QStringList m_fieldNames;
    struct Calculated {
        FieldDef def;
        std::function<QVariant(Table&)> compute;
    };
    std::vector<Calculated> m_calculated;
    int findCalculated(const QString& name) const; // -1 when absent
    TableState m_state = TableState::Inactive;
    // New settings that an open view could not take yet (its database
    // server could not be reached): taken with the view's next use.
    bool m_settingsPending = false;
    bool m_eof = true;
    bool m_bof = true;
    std::unique_ptr<Impl> d;
};

} // namespace tabledb
