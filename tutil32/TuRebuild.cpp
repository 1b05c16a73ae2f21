#include "TuRebuild.h"

#include "TuImage.h"
#include "TuReader.h"
#include "TuTarget.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <strings.h>

namespace tu {

namespace {

// Two names of one file (same folder, names equal without regard to case).
bool sameFile(const std::string& a, const std::string& b)
{
    auto canonical = [](const std::string& p) {
        std::string folder = folderOf(p);
        char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
        std::string out = real ? std::string(real) + "/" : folder;
        std::free(real);
        return out + fileNameOf(p);
    };
    return strcasecmp(canonical(a).c_str(), canonical(b).c_str()) == 0;
}

std::vector<std::string> fieldNames(const Structure& s)
{
    std::vector<std::string> names;
    for (const auto& f : s.fields) names.push_back(f.name);
    return names;
}

// Copies a table file, with its journal files when they count, so that the
// copy opens as the table stood; the copy replaces an earlier file of that name only once it
// is complete.
void copyTable(const std::string& from, const std::string& to, bool withJournals)
{
    std::vector<std::pair<std::string, std::string>> done; // temporary -> final
    try {
        std::string tmp = uniqueSibling(to, "tubak");
        copyFile(from, tmp);
        done.emplace_back(tmp, to);
        for (const char* suffix : {"-wal", "-journal"})
            if (withJournals && fileExists(from + suffix)) {
                std::string t = uniqueSibling(to + suffix, "tubak");
                copyFile(from + suffix, t);
                done.emplace_back(t, to + suffix);
            }
    } catch (...) {
        for (auto& d : done) ::unlink(d.first.c_str());
        throw;
    }
    for (const auto& c : companionsOf(to)) ::unlink(c.c_str());
    for (auto& d : done) renameFile(d.first, d.second);
    syncFolder(folderOf(to));
}

// A key-violation or problem table, created when its first row comes.
class SideTable {
public:
    SideTable(std::string path, const Structure& s) : m_path(std::move(path)), m_s(s) {}
    ~SideTable()
    {
        m_target.reset();
        if (m_db.db) {
            tryExec(m_db, "ROLLBACK");
            m_db.close();
            if (m_created) removeTableFiles(m_path);
        }
    }
    void insert(sqlite3_stmt* row)
    {
        open();
        m_target->insert(row);
        ++m_rows;
    }
    void insert(const std::vector<sqlite3_value*>& values)
    {
        open();
        m_target->insert(values);
        ++m_rows;
    }
    void commit()
    {
        if (!m_db.db) return;
        m_target.reset();
        exec(m_db, "COMMIT", TUERR_IO);
        m_db.close();
        m_created = false;
    }
    long long rows() const { return m_rows; }

private:
    bool sameFields()
    {
        try {
            Db db = openFile(m_path, SQLITE_OPEN_READONLY, TUERR_IO);
            Stmt st(db, "PRAGMA table_info(data)");
            size_t i = 0;
            while (st.step() == SQLITE_ROW) {
                if (i >= m_s.fields.size() || strcasecmp(st.textAt(1).c_str(), m_s.fields[i].name.c_str()) != 0)
                    return false;
                ++i;
            }
            return i == m_s.fields.size();
        } catch (const Error&) {
            return false;
        }
    }
    void open()
    {
        if (m_db.db) return;
        bool append = fileExists(m_path) && sameFields();
        if (!append) {
            removeTableFiles(m_path);
            m_created = true;
        }
        m_db = openFile(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, TUERR_IO);
        sqlite3_busy_timeout(m_db, 2000);
        exec(m_db, "BEGIN IMMEDIATE", TUERR_IO);
        if (!append) exec(m_db, createTableSql(m_s, false), TUERR_IO);
        m_target = std::make_unique<RowTarget>(m_db, fieldNames(m_s), allFields(m_s.fields.size()));
    }

    std::string m_path;
    const Structure& m_s;
    Db m_db;
    std::unique_ptr<RowTarget> m_target;
    bool m_created = false;
    long long m_rows = 0;
};

class Copier : public RowHandler {
public:
    Copier(RowTarget& main, SideTable& kv, SideTable& prob) : m_main(main), m_kv(kv), m_prob(prob) {}
    void row(sqlite3_stmt* st) override
    {
        switch (m_main.insert(st)) {
        case Outcome::Stored: ++totals.copied; break;
        case Outcome::KeyViolation: m_kv.insert(st); ++totals.keyViolations; break;
        case Outcome::Problem: m_prob.insert(st); ++totals.problems; break;
        }
    }
    void partial(long long, const std::vector<sqlite3_value*>& values) override
    {
        m_prob.insert(values);
        ++totals.problems;
    }
    void unreadable(long long) override { ++totals.unreadable; }
    void lost(long long, long long, bool) override { ++totals.lostRanges; }
    RebuildTotals totals;

private:
    RowTarget& m_main;
    SideTable& m_kv;
    SideTable& m_prob;
};

// Gives the image a table "tu_read" over the rows' tree with the target's
// fields in order, whatever the stored definition says.
bool addReadingTable(sqlite3* db, long long root, const Structure& target)
{
    if (root <= 1) return false;
    const IndexInfo* pk = target.primary();
    int rowidField = -1;
    if (pk && pk->fields.size() == 1 && !pk->descending[0] &&
        target.fields[size_t(pk->fields[0])].type == TU_FLD_INTEGER)
        rowidField = pk->fields[0];
    std::string sql = "CREATE TABLE tu_read (";
    for (size_t i = 0; i < target.fields.size(); ++i) {
        if (i) sql += ", ";
        sql += "c" + std::to_string(i + 1);
        if (int(i) == rowidField) sql += " INTEGER PRIMARY KEY";
    }
    sql += ")";
    if (tryExec(db, "PRAGMA writable_schema=ON") != SQLITE_OK) return false;
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, "INSERT INTO sqlite_master VALUES ('table', 'tu_read', 'tu_read', ?1, ?2)", -1,
                                 &st, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int64(st, 1, root);
        sqlite3_bind_text(st, 2, sql.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    // Reload the definitions, still skipping damaged ones.
    tryExec(db, "PRAGMA writable_schema=RESET");
    tryExec(db, "PRAGMA writable_schema=ON");
    if (!ok) return false;
    st = nullptr;
    ok = sqlite3_prepare_v2(db, "SELECT rowid FROM tu_read LIMIT 0", -1, &st, nullptr) == SQLITE_OK;
    sqlite3_finalize(st);
    return ok;
}

} // namespace

Db lockTable(const std::string& path)
{
    Db db = openFile(path, SQLITE_OPEN_READWRITE, TUERR_IO);
    sqlite3_busy_timeout(db, 500);
    auto busy = [&](int rc) {
        int p = rc & 0xff;
        return p == SQLITE_BUSY || p == SQLITE_LOCKED;
    };
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=DELETE", -1, &st, nullptr);
    std::string mode;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            mode = t ? reinterpret_cast<const char*>(t) : "";
        }
    }
    sqlite3_finalize(st);
    if (busy(rc) || (rc == SQLITE_ROW && strcasecmp(mode.c_str(), "wal") == 0))
        throw Error(TUERR_TABLEBUSY, "The table is in use: " + path);
    if (rc != SQLITE_ROW) return Db(); // too damaged for SQLite to lock
    rc = tryExec(db, "BEGIN EXCLUSIVE");
    if (busy(rc)) throw Error(TUERR_TABLEBUSY, "The table is in use: " + path);
    if (rc != SQLITE_OK) return Db();
    return db;
}

RebuildTotals rebuildTable(const std::string& tablePath, const std::string& backupPath, const std::string& keyViolPath,
                           const std::string& problemPath, const Structure& target, Progress& progress)
{
    const std::string* names[] = {&tablePath, &backupPath, &keyViolPath, &problemPath};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (sameFile(*names[i], *names[j]))
                throw Error(TUERR_INVALIDPARAM, "Two of the rebuild's tables have the same name: " + *names[i]);

    Db lock = lockTable(tablePath);
    progress.rebuildMessage("Writing backup");
    // A table locked here has no journal that counts: the file alone is the table.
    copyTable(tablePath, backupPath, !lock.db);

    Image image = Image::load(backupPath, backupPath);
    HeaderCheck h = checkHeader(image);
    if (h.level >= 4) throw Error(TUERR_NOTATABLE, h.findings.empty() ? "Not a table." : h.findings.front().message);

    sqlite3* src = image.db();
    std::string readTable = "tu_read";
    std::vector<std::string> readColumns;
    if (addReadingTable(src, h.dataRoot, target)) {
        for (size_t i = 0; i < target.fields.size(); ++i) readColumns.push_back("c" + std::to_string(i + 1));
    } else if (h.level == 0) {
        readTable = "data";
        readColumns = fieldNames(h.structure);
    } else {
        throw Error(TUERR_STRUCTURE, "The rows of the table cannot be found.");
    }

    std::string newPath = uniqueSibling(tablePath, "tunew");
    struct Cleanup {
        std::string path;
        ~Cleanup()
        {
            if (!path.empty()) removeTableFiles(path);
        }
    } cleanup{newPath};
    RebuildTotals totals;
    {
        Db out = openFile(newPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, TUERR_IO);
        int pageSize = h.level == 0 ? h.structure.pageSize : 4096;
        exec(out, "PRAGMA page_size=" + std::to_string(pageSize >= 512 && pageSize <= 65536 ? pageSize : 4096));
        exec(out, "PRAGMA journal_mode=OFF");
        exec(out, "PRAGMA synchronous=OFF");
        exec(out, "PRAGMA locking_mode=EXCLUSIVE");
        exec(out, "PRAGMA cache_size=-65536");
        exec(out, "BEGIN", TUERR_IO);
        exec(out, createTableSql(target, true), TUERR_INVALIDDESC);
        for (const auto& sql : createIndexSql(target, true)) exec(out, sql, TUERR_INVALIDDESC);
        SideTable kv(keyViolPath, target), prob(problemPath, target);
        {
            RowTarget main(out, fieldNames(target), allFields(target.fields.size()));
            Copier copier(main, kv, prob);
            progress.rebuild(0);
            readRows(src, readTable, readColumns, copier, [&](int pct) { progress.rebuild(pct); });
            totals = copier.totals;
        }
        progress.rebuildMessage("Creating indexes");
        for (const auto& sql : createIndexSql(target, false)) exec(out, sql, TUERR_IO);
        exec(out, "COMMIT", TUERR_IO);
        out.close();
        kv.commit();
        prob.commit();
    }
    syncFile(newPath);
    // The journal files beside the table belong to the old file and are in the backup.
    for (const auto& c : companionsOf(tablePath)) ::unlink(c.c_str());
    renameFile(newPath, tablePath);
    cleanup.path.clear();
    syncFolder(folderOf(tablePath));
    lock.close();
    progress.rebuildMessage(std::to_string(totals.copied) + " rows copied, " + std::to_string(totals.keyViolations) +
                            " to the key-violation table, " + std::to_string(totals.problems) +
                            " to the problem table.");
    progress.rebuild(100);
    return totals;
}

} // namespace tu
