// A rebuild writes the new table's pages itself. Whatever the table holds
// (keys under every collation and direction, numbers of both kinds, texts
// and keys too long for a page, trees of several levels, rows whose key
// another row took), the new file passes SQLite's full integrity check
// (every row found again through every index) and holds exactly the rows
// that inserting the old ones into a table of the same definitions, in the
// order of their row numbers, keeps.
#include "TutilHelpers.h"

#include <QFile>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db); }
    ~Raw() { sqlite3_close_v2(db); }
    void exec(const std::string& sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (err ? err : "");
            sqlite3_free(err);
        }
    }
    // The first value of the first row, as text.
    std::string value(const std::string& sql)
    {
        std::string out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        else if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return out;
    }
    // Every row, each as its values with their kinds.
    std::vector<std::string> rows(const std::string& sql)
    {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                row += std::to_string(sqlite3_column_type(st, i)) + ":" + (t ? std::string(t, size_t(sqlite3_column_bytes(st, i))) : "") + "|";
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }
};

struct Shape {
    const char* name;
    std::vector<std::string> schema; // the table "data" and its indexes
    // Fills the table (inside a transaction).
    std::function<void(Raw&)> fill;
    // Rows that go in past the key check (a damaged file can hold them).
    std::vector<std::string> pastKeyCheck;
};

std::string text(int n, int width, char fill = 'x') { return std::to_string(n) + std::string(size_t(width), fill); }

const Shape kShapes[] = {
    {"keys of every collation and direction, long texts and blobs",
     {"CREATE TABLE data (Id CHAR(12) NOT NULL, Name CHAR(250) COLLATE NOCASE, Code CHAR(10) COLLATE RTRIM, "
      "Amount FLOAT, Qty INTEGER, Note CHAR(4000), Pic BLOB, PRIMARY KEY (Id))",
      "CREATE INDEX ByName ON data (Name, Qty DESC)", "CREATE INDEX ByCode ON data (Code DESC, Id)",
      "CREATE INDEX ByAmount ON data (Amount)", "CREATE UNIQUE INDEX ByNote ON data (Note)"},
     [](Raw& r) {
         sqlite3_stmt* st = nullptr;
         sqlite3_prepare_v2(r.db, "INSERT INTO data VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
         for (int i = 0; i < 12000; ++i) {
             const std::string id = "K" + std::to_string(1000000 + (i * 7919) % 12000);
             // Names that differ only in case, long names (past a page's share), none.
             std::string name = (i % 3 ? "Customer " : "CUSTOMER ") + std::to_string(i % 900) + std::string(size_t(i % 150), 'n');
             if (i % 97 == 0) name = text(i, 1500, 'L');
             const std::string code = std::to_string(i % 50) + std::string(size_t(i % 4), ' ');
             sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
             if (i % 11 == 0) sqlite3_bind_null(st, 2);
             else sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
             sqlite3_bind_text(st, 3, code.c_str(), -1, SQLITE_TRANSIENT);
             // Whole and broken numbers mixed, negative ones, none.
             if (i % 13 == 0) sqlite3_bind_null(st, 4);
             else if (i % 2) sqlite3_bind_double(st, 4, (i % 200) - 100.5);
             else sqlite3_bind_int64(st, 4, (i % 200) - 100);
             sqlite3_bind_int64(st, 5, i % 3 ? (int64_t(i) << 33) : i % 7);
             const std::string note = i % 5 == 0 ? text(i, 3000) : (i % 5 == 1 ? std::string() : text(i, 20));
             if (i % 5 == 1) sqlite3_bind_null(st, 6);
             else sqlite3_bind_text(st, 6, note.c_str(), -1, SQLITE_TRANSIENT);
             const std::string pic(size_t(i % 17), char(i % 256));
             if (i % 4) sqlite3_bind_blob(st, 7, pic.data(), int(pic.size()), SQLITE_TRANSIENT);
             else sqlite3_bind_null(st, 7);
             if (sqlite3_step(st) != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(r.db);
             sqlite3_reset(st);
         }
         sqlite3_finalize(st);
     },
     {"INSERT INTO data VALUES ('K1000007', 'second of a key', '1', 1.0, 1, 'n1', NULL)",
      "INSERT INTO data VALUES ('K9999999', 'a note another row has', '1', 1.0, 1, '1xxxxxxxxxxxxxxxxxxxx', NULL)",
      "INSERT INTO data VALUES ('K9999998', 'first of a new key', '1', 2, 2, 'unique note', NULL)",
      "INSERT INTO data VALUES ('K9999998', 'second of the new key', '1', 2, 2, 'other note', NULL)"}},
    {"the row number as the key",
     {"CREATE TABLE data (Nr INTEGER PRIMARY KEY, Name CHAR(40), Stamp DATE)",
      "CREATE INDEX ByStamp ON data (Stamp, Nr)"},
     [](Raw& r) {
         r.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                "INSERT INTO data SELECT i * 3, 'Name ' || i, '2026-03-' || (i % 28 + 10) FROM n");
     },
     {}},
    {"one row", {"CREATE TABLE data (Id CHAR(8), Name CHAR(20), PRIMARY KEY (Id))", "CREATE INDEX ByName ON data (Name)"},
     [](Raw& r) { r.exec("INSERT INTO data VALUES ('A', 'only')"); }, {}},
    {"no rows", {"CREATE TABLE data (Id CHAR(8), Name CHAR(20), PRIMARY KEY (Id))", "CREATE INDEX ByName ON data (Name)"},
     [](Raw&) {}, {}},
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

// Adds rows that break the primary key: the key's index is made an ordinary
// one for the time they go in, as damage can leave a file.
void addPastKeyCheck(Raw& r, const std::vector<std::string>& rows)
{
    if (rows.empty()) return;
    const std::string table = r.value("SELECT sql FROM sqlite_master WHERE name = 'data'");
    const std::string key = r.value("SELECT name FROM sqlite_master WHERE name LIKE 'sqlite_autoindex_data_%'");
    const std::string cols = r.value("SELECT group_concat(name, ', ') FROM pragma_index_info('" + key + "')");
    std::string tableSql = table;
    tableSql = tableSql.substr(0, tableSql.rfind(", PRIMARY KEY")) + ")";
    auto quote = [](std::string s) {
        std::string out;
        for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out;
    };
    r.exec("PRAGMA writable_schema=ON");
    r.exec("UPDATE sqlite_master SET sql = '" + quote(tableSql) + "' WHERE name = 'data'");
    r.exec("UPDATE sqlite_master SET name = 'tu_key', sql = 'CREATE INDEX tu_key ON data (" + cols +
           ")' WHERE name = '" + key + "'");
    r.exec("PRAGMA schema_version=" + std::to_string(std::stoi(r.value("PRAGMA schema_version")) + 1));
    r.exec("PRAGMA writable_schema=RESET");
    r.exec("DROP INDEX IF EXISTS ByNote"); // its rows would clash too
    for (const auto& row : rows) r.exec(row);
    r.exec("CREATE INDEX ByNote ON data (Note)");
    // Back to the key as it was, now over rows that break it.
    r.exec("PRAGMA writable_schema=ON");
    r.exec("UPDATE sqlite_master SET sql = '" + quote(table) + "' WHERE name = 'data'");
    r.exec("UPDATE sqlite_master SET name = '" + key + "', sql = NULL WHERE name = 'tu_key'");
    r.exec("UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX ByNote ON data (Note)' WHERE name = 'ByNote'");
    r.exec("PRAGMA schema_version=" + std::to_string(std::stoi(r.value("PRAGMA schema_version")) + 1));
    r.exec("PRAGMA writable_schema=RESET");
}

class RebuildPages : public TutilTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(RebuildPages, NewFileIsSoundAndKeepsWhatInsertingKeeps)
{
    const Shape& shape = GetParam();
    const QString table = data + "ORDERS.DB";
    {
        Raw r(table);
        r.exec("BEGIN");
        for (const auto& sql : shape.schema) r.exec(sql);
        shape.fill(r);
        r.exec("COMMIT");
        addPastKeyCheck(r, shape.pastKeyCheck);
    }
    // What inserting the rows one by one keeps, in a table of the same definitions.
    const QString expected = work + "EXPECTED.DB";
    {
        Raw r(expected);
        for (const auto& sql : shape.schema) r.exec(sql);
        r.exec("ATTACH '" + table.toStdString() + "' AS old");
        r.exec("INSERT OR IGNORE INTO main.data (rowid, " +
               Raw(table).value("SELECT group_concat(name, ', ') FROM pragma_table_info('data')") +
               ") SELECT rowid, * FROM old.data ORDER BY rowid");
    }
    const std::string columns = Raw(table).value("SELECT group_concat(name, ', ') FROM pragma_table_info('data')");
    const auto before = Raw(expected).rows("SELECT rowid, " + columns + " FROM data ORDER BY rowid");
    const long long all = std::stoll(Raw(table).value("SELECT count(*) FROM data NOT INDEXED"));

    Descriptor d;
    ASSERT_EQ(descriptor(table, d), TUERR_NONE);
    ASSERT_EQ(rebuild(table, d), TUERR_NONE);
    TURebuildInfo info{};
    ASSERT_EQ(TUGetRebuildInfo(ses, &info), TUERR_NONE);

    Raw rebuilt(table);
    EXPECT_EQ(rebuilt.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(rebuilt.rows("SELECT rowid, " + columns + " FROM data ORDER BY rowid"), before);
    EXPECT_EQ(info.iRowsCopied, long(before.size()));
    EXPECT_EQ(info.iRowsKeyViol, all - long(before.size()));
    EXPECT_EQ(info.iRowsKeyViol > 0, !shape.pastKeyCheck.empty());
    EXPECT_EQ(info.iRowsProblem, 0);
    // Each index gives the rows in its order, as SQLite orders them.
    for (const auto& ix : rebuilt.rows("SELECT name FROM sqlite_master WHERE type = 'index'")) {
        const std::string name = ix.substr(2, ix.size() - 3);
        const std::string order =
            rebuilt.value("SELECT group_concat(name || ' COLLATE ' || coll || CASE desc WHEN 1 THEN ' DESC' ELSE '' END, ', ') "
                          "FROM pragma_index_xinfo('" + name + "') WHERE key = 1") + ", rowid";
        EXPECT_EQ(rebuilt.rows("SELECT rowid FROM data INDEXED BY \"" + name + "\" ORDER BY " + order),
                  rebuilt.rows("SELECT rowid FROM data NOT INDEXED ORDER BY " + order))
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RebuildPages, ::testing::ValuesIn(kShapes), [](const auto& info) {
    std::string n;
    for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

} // namespace
