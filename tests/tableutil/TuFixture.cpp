/*
 * Helpers that build, damage, inspect and fingerprint the table files used by the table utility
 * tests, working directly on each file through SQLite. makeOrders creates a table through tabledb
 * and then fills it through the local exec helper in one transaction. breakStructure and
 * breakIndex rewrite the stored schema text of an existing file. rowCount and tableDigest read
 * files back so tests can check that work kept or left a table unchanged.
 */
#include "TuFixture.h"

#include <TableDb.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <stdexcept>

namespace tutest {
namespace {
// Opens an existing file without creating it, runs every statement in sql, and throws
// std::runtime_error if the open fails or any statement fails.
void exec(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path.toStdString());
    }
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    // The error text is copied before sqlite3_free releases it, so the thrown message stays valid.
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(message);
}
} // namespace

// Row i holds (i, 'CUSTOMER i%7', i*10); for i = 8 that is (8, 'CUSTOMER 1', 80). With zero rows
// only BEGIN and COMMIT run, leaving an empty table that carries the full structure.
void makeOrders(const QString& folder, const QString& fileName, int rows)
{
    const QString quoted = QLatin1Char('"') + fileName + QLatin1Char('"');
    tabledb::execSql(folder, QStringLiteral("CREATE TABLE %1 (OrderNo INTEGER, Customer CHAR(30), Amount INTEGER, "
                                            "PRIMARY KEY(OrderNo))").arg(quoted));
    tabledb::execSql(folder, QStringLiteral("CREATE INDEX byCustomer ON %1 (Customer)").arg(quoted));
    const QString path = QDir(folder).filePath(fileName);
    // One transaction around all inserts keeps large tables, such as 150000 rows, from committing
    // row by row.
    QString sql = QStringLiteral("BEGIN;");
    for (int i = 1; i <= rows; ++i)
        sql += QStringLiteral("INSERT INTO data VALUES (%1, 'CUSTOMER %2', %3);").arg(i).arg(i % 7).arg(i * 10);
    sql += QStringLiteral("COMMIT;");
    exec(path, sql.toUtf8().constData());
}

// Replaces the stored table declaration with text that names only two of the three columns, which
// the tests expect the utility to report as header damage with level 3.
void breakStructure(const QString& path)
{
    exec(path, "PRAGMA writable_schema=ON;"
               "UPDATE sqlite_master SET sql='CREATE TABLE data(OrderNo INTEGER, Customer CHAR(30)' "
               "WHERE type='table' AND name='data';");
}

void breakIndex(const QString& path)
{
    // The index now claims to cover another column than the one its entries hold.
    exec(path, "PRAGMA writable_schema=ON;"
               "UPDATE sqlite_master SET sql='CREATE INDEX byCustomer ON data (Amount)' "
               "WHERE type='index' AND name='byCustomer';");
}

void writeJunk(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(QByteArray(4096, 'x'));
}

// Counts the rows of the data table; returns -1 when the file cannot be opened or the query fails.
int rowCount(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt* st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM data", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// Zeroes three fixed byte ranges before hashing, each only when the file is long enough to hold
// it, so two files that differ only there get equal SHA-1 digests. An unreadable file yields an
// empty array.
QByteArray tableDigest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    const std::pair<int, int> volatileFields[] = {{18, 2}, {24, 4}, {92, 8}};
    for (const auto& [offset, size] : volatileFields)
        if (bytes.size() >= offset + size)
            bytes.replace(offset, size, QByteArray(size, '\0'));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

QStringList filesIn(const QString& folder)
{
    // Lists regular and hidden files sorted by name; folders are left out.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    return files;
}

} // namespace tutest
