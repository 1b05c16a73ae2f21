#include "TuVerify.h"

#include "TuReader.h"
#include "TuTarget.h"
#include "TuPages.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <cstring>
#include <sstream>
#include <strings.h>

namespace tu {

namespace {
constexpr int kMaxRowFindings = 50; // per kind; a summary line counts the rest

const IndexInfo* indexByStoredName(const Structure& s, const std::string& name)
{
    for (const auto& ix : s.indexes)
        if (!ix.storedName.empty() && strcasecmp(ix.storedName.c_str(), name.c_str()) == 0) return &ix;
    return nullptr;
}

std::string displayName(const IndexInfo& ix) { return ix.primary ? std::string("primary key") : "index " + ix.name; }

// The name after "index " in an integrity-check line, or "".
std::string indexNamedIn(const std::string& line)
{
    auto at = line.rfind("index ");
    if (at == std::string::npos) return {};
    std::string name = line.substr(at + 6);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\n')) name.pop_back();
    return name;
}

long long pageNamedIn(const std::string& line)
{
    for (const char* key : {"page ", "Page "}) {
        auto at = line.find(key);
        if (at != std::string::npos) return std::strtoll(line.c_str() + at + 5, nullptr, 10);
    }
    return 0;
}

// Name of the tree that holds a page, through SQLite's page statistics.
std::string treeOfPage(sqlite3* db, long long page)
{
    if (page <= 0) return {};
    sqlite3_stmt* st = nullptr;
    std::string name;
    if (sqlite3_prepare_v2(db, "SELECT name FROM dbstat WHERE pageno = ?1", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, page);
        if (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            if (t) name = reinterpret_cast<const char*>(t);
        }
    }
    sqlite3_finalize(st);
    return name;
}

// Rows that break a key or another rule of the table, found by putting the
// columns the rules concern into an in-memory table with the same rules.
class RuleCheck : public RowHandler {
public:
    RuleCheck(const Structure& s)
    {
        std::vector<bool> needed(s.fields.size(), false);
        for (const auto& ix : s.indexes)
            if (ix.unique)
                for (int f : ix.fields) needed[size_t(f)] = true;
        for (size_t i = 0; i < s.fields.size(); ++i)
            if (s.fields[i].required) needed[i] = true;
        Structure k;
        std::vector<int> map(s.fields.size(), -1);
        for (size_t i = 0; i < s.fields.size(); ++i)
            if (needed[i]) {
                map[i] = int(k.fields.size());
                FieldInfo f = s.fields[i];
                f.hasDefault = false;
                k.fields.push_back(f);
                m_sources.push_back(int(i));
                m_columns.push_back(f.name);
            }
        if (k.fields.empty()) return;
        for (const auto& ix : s.indexes) {
            if (!ix.unique) continue;
            IndexInfo c = ix;
            for (int& f : c.fields) f = map[size_t(f)];
            c.constraint = !c.primary;
            k.indexes.push_back(c);
        }
        sqlite3* db = nullptr;
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        m_db = Db(db);
        sqlite3_extended_result_codes(db, 1);
        exec(db, "PRAGMA temp_store=MEMORY");
        exec(db, createTableSql(k, true));
        exec(db, "BEGIN");
        m_target = std::make_unique<RowTarget>(db, m_columns, m_sources);
    }

    void row(sqlite3_stmt* st) override
    {
        if (m_target) count(m_target->insert(st), sqlite3_column_int64(st, 0));
    }
    void partial(long long, const std::vector<sqlite3_value*>&) override { ++m_partial; }
    void unreadable(long long) override { ++m_unreadable; }
    void lost(long long, long long, bool) override { ++m_lost; }

    std::vector<Finding> findings;
    long long keyViolations = 0, problems = 0;
    long long m_unreadable = 0, m_partial = 0, m_lost = 0;

private:
    void count(Outcome o, long long rowid)
    {
        if (o == Outcome::KeyViolation) {
            ++keyViolations;
            add(m_kv, TU_VERR_KEYVIOL, "Row " + std::to_string(rowid) + " breaks a key: " + m_target->lastProblem());
        } else if (o == Outcome::Problem) {
            ++problems;
            add(m_pr, TU_VERR_REQUIRED, "Row " + std::to_string(rowid) + " breaks a rule: " + m_target->lastProblem());
        }
    }
    void add(int& counter, int code, const std::string& msg)
    {
        if (++counter <= kMaxRowFindings) findings.push_back({code, 2, msg});
        else if (counter == kMaxRowFindings + 1) findings.push_back({code, 2, "More rows like the one above."});
    }

    Db m_db;
    std::unique_ptr<RowTarget> m_target;
    std::vector<int> m_sources;
    std::vector<std::string> m_columns;
    int m_kv = 0, m_pr = 0;
};

std::vector<std::string> fieldNames(const Structure& s)
{
    std::vector<std::string> names;
    for (const auto& f : s.fields) names.push_back(f.name);
    return names;
}
} // namespace

IndexHealth checkIndexes(sqlite3* db, const Structure& s, long long rows, bool secondary, Progress* progress)
{
    IndexHealth h;
    auto mark = [&](const IndexInfo& ix, const std::string& why) {
        if (!ix.primary && !secondary) return;
        h.outOfDate.emplace(ix.storedName, why);
    };
    if (progress) progress->verify(2, 0, "Checking pages");
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(200)", -1, &st, nullptr);
    std::vector<std::string> lines;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            std::istringstream in(t ? reinterpret_cast<const char*>(t) : "");
            std::string line;
            while (std::getline(in, line))
                if (!line.empty() && line != "ok" && line.rfind("***", 0) != 0) lines.push_back(line);
        }
    }
    if (rc != SQLITE_DONE) {
        h.checkFailed = true;
        h.checkError = lastError(db);
    }
    sqlite3_finalize(st);
    if (progress) progress->verify(2, 100);
    // The check's lines name pages and SQLite's own terms; they are grouped
    // into what is damaged: an index, the table's pages, unrecorded free space.
    long long unused = 0, freeList = 0;
    std::set<long long> damagedPages;
    long long unnamed = 0;
    for (const std::string& line : lines) {
        std::string name = indexNamedIn(line);
        if (const IndexInfo* ix = name.empty() ? nullptr : indexByStoredName(s, name)) {
            mark(*ix, "its entries disagree with the rows");
            continue;
        }
        if (line.find("NULL value in") != std::string::npos) continue; // the row check reports these
        if (line.find("never used") != std::string::npos) {
            ++unused;
            continue;
        }
        if (line.find("reelist") != std::string::npos || line.find("free") != std::string::npos) {
            ++freeList;
            continue;
        }
        long long page = pageNamedIn(line);
        std::string tree = treeOfPage(db, page);
        if (const IndexInfo* ix = tree.empty() ? nullptr : indexByStoredName(s, tree)) {
            mark(*ix, "a page of it is damaged");
            continue;
        }
        if (page > 0) damagedPages.insert(page);
        else ++unnamed;
    }
    if (unused)
        h.other.push_back({TU_VERR_FREESPACE, 1,
                           std::to_string(unused) + (unused == 1 ? " page belongs" : " pages belong") +
                               " to nothing: space the file does not use (a rebuild gives it back)."});
    if (freeList)
        h.other.push_back({TU_VERR_FREESPACE, 1, "The list of the file's free pages is damaged (a rebuild makes it anew)."});
    if (!damagedPages.empty() || unnamed) {
        std::string list;
        int shown = 0;
        for (long long p : damagedPages) {
            if (shown == 8) {
                list += " and " + std::to_string(damagedPages.size() - 8) + " more";
                break;
            }
            list += (shown++ ? ", " : " ") + std::to_string(p);
        }
        h.other.push_back({TU_VERR_DATAPAGE, 1,
                           damagedPages.empty() ? std::string("Pages of the table are damaged.")
                                                : "Pages of the table are damaged (page" +
                                                      std::string(damagedPages.size() > 1 ? "s" : "") + list + ")."});
    }
    // Reading each index finds damaged index pages and a wrong number of entries.
    int secCount = 0, sec = 0;
    for (const auto& ix : s.indexes)
        if (!ix.primary) ++secCount;
    for (const auto& ix : s.indexes) {
        if (ix.storedName.empty()) continue; // a key that is the row number itself
        if (!ix.primary) {
            ++sec;
            if (!secondary) continue;
        }
        if (progress) {
            if (ix.primary) progress->verify(1, 0, "Checking the primary key");
            else progress->verify(6, 0, "Checking index " + ix.name, sec, secCount);
        }
        std::string sql = "SELECT count(*) FROM data INDEXED BY " + quoteIdent(ix.storedName);
        sqlite3_stmt* cnt = nullptr;
        long long n = -1;
        int crc = sqlite3_prepare_v2(db, sql.c_str(), -1, &cnt, nullptr);
        if (crc == SQLITE_OK && (crc = sqlite3_step(cnt)) == SQLITE_ROW) n = sqlite3_column_int64(cnt, 0);
        std::string why = crc == SQLITE_ROW ? std::string() : lastError(db);
        sqlite3_finalize(cnt);
        (void)why;
        if (n < 0) mark(ix, "it cannot be read to its end");
        else if (rows >= 0 && n != rows)
            mark(ix, "it holds " + std::to_string(n) + " entries for " + std::to_string(rows) + " rows");
        if (progress) {
            if (ix.primary) progress->verify(1, 100);
            else progress->verify(6, 100, {}, sec, secCount);
        }
    }
    return h;
}

VerifyResult verifyImage(const Image& image, int options, Progress& progress)
{
    VerifyResult r;
    progress.verify(0, 0, "Checking the header");
    HeaderCheck h = checkHeader(image);
    progress.verify(0, 100);
    r.level = h.level;
    r.findings = h.findings;
    if (h.level >= 3 || (options & TU_VERIFY_HEADER_ONLY)) return r;

    sqlite3* db = image.db();
    const Structure& s = h.structure;
    progress.verify(3, 0, "Reading the rows");
    RuleCheck rules(s);
    ReadTotals totals = readRows(db, "data", fieldNames(s), rules, [&](int pct) { progress.verify(3, pct); });
    progress.verify(4, 100, "Checking the keys");
    for (auto& f : rules.findings) r.findings.push_back(f);
    // What a rebuild finds on the pages themselves, against what SQLite reaches.
    pages::ScanResult scan = pages::scanTable(image.file(), h.dataRoot, int(s.fields.size()), h.otherRoots,
                                              [](int64_t, int64_t) {});
    const long long onPages = (long long)scan.rows.size() - scan.partial;
    bool rowsDamaged = totals.partial || totals.unreadable || totals.lostRanges || !scan.treeIntact ||
                       scan.undecodable || scan.partial;
    auto plural = [](long long n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (rowsDamaged) {
        if (onPages > totals.rows)
            r.findings.push_back({TU_VERR_TREE, 2,
                                  "A page above the rows is damaged: " + plural(onPages - totals.rows, "row", "rows") +
                                      " cannot be reached through the table; a rebuild reads them from their pages."});
        const long long lostPages = scan.damagedPages - (h.dataRoot > 0 ? 0 : 1);
        if (lostPages > 0 || scan.undecodable)
            r.findings.push_back({TU_VERR_ROWSLOST, 2,
                                  (lostPages > 0 ? plural(lostPages, "page", "pages") + " of the table cannot be read" +
                                                       (scan.undecodable ? "; " : ": the rows on them are lost.")
                                                 : std::string()) +
                                      (scan.undecodable ? plural(scan.undecodable, "row", "rows") +
                                                              " cannot be read and will be lost."
                                                        : std::string())});
        if (scan.partial || totals.partial)
            r.findings.push_back({TU_VERR_ROWUNREADABLE, 2,
                                  plural(std::max<long long>(scan.partial, totals.partial), "row", "rows") +
                                      " can be read only in part; a rebuild moves them to the problem table."});
        if (r.findings.size() == h.findings.size() + rules.findings.size())
            r.findings.push_back({TU_VERR_ROWSLOST, 2, "Rows of the table cannot be read."});
    }

    IndexHealth ih = checkIndexes(db, s, rowsDamaged ? -1 : totals.rows,
                                  !(options & TU_VERIFY_NO_SECONDARY), &progress);
    for (const auto& ix : s.indexes) {
        auto it = ix.storedName.empty() ? ih.outOfDate.end() : ih.outOfDate.find(ix.storedName);
        if (it == ih.outOfDate.end()) continue;
        r.findings.push_back({TU_VERR_INDEX, 1,
                              "The " + displayName(ix) + " is out of date (" + it->second +
                                  "); regenerating it or a rebuild sets it right."});
    }
    progress.verify(5, 0, "Checking free space");
    for (auto f : ih.other) {
        if (f.code == TU_VERR_DATAPAGE && rowsDamaged) f.level = 2;
        r.findings.push_back(f);
    }
    if (ih.checkFailed)
        r.findings.push_back({TU_VERR_CHECKSTOPPED, rowsDamaged ? 2 : 1,
                              "The check of the table's pages could not finish: the file is damaged."});
    progress.verify(5, 100);
    for (const auto& f : r.findings) r.level = std::max(r.level, f.level);
    std::stable_sort(r.findings.begin(), r.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.level > b.level; });
    progress.verify(7, 100, r.level == 0 ? "The table is healthy." : "The table is damaged.");
    return r;
}

namespace {
bool isErrorTable(const std::string& path)
{
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(raw);
        return false;
    }
    Db db(raw);
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw, "PRAGMA table_info(data)", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    return names == std::vector<std::string>{"Error Code", "Error Level", "Error Message"};
}

// Cuts UTF-8 text to at most n characters.
std::string cutChars(const std::string& s, size_t n)
{
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == n) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}
} // namespace

void writeErrorTable(const std::string& path, const std::vector<Finding>& all, int options)
{
    std::vector<Finding> findings;
    for (const auto& f : all)
        if (!(f.level == 1 && (options & TU_VERIFY_NO_WARNINGS))) findings.push_back(f);
    bool append = options & TU_VERIFY_APPEND_ERRORS;
    bool exists = fileExists(path);
    if (exists && !isErrorTable(path))
        throw Error(TUERR_INVALIDPARAM, "The error table's name belongs to another file: " + path);
    if (findings.empty()) {
        if (exists && !append) removeTableFiles(path);
        return;
    }
    if (exists && !append) removeTableFiles(path);
    Db db = openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, TUERR_IO);
    sqlite3_busy_timeout(db, 2000);
    exec(db, "BEGIN IMMEDIATE", TUERR_IO);
    exec(db,
         "CREATE TABLE IF NOT EXISTS data (\"Error Code\" SMALLINT, \"Error Level\" SMALLINT, "
         "\"Error Message\" CHAR(150))",
         TUERR_IO);
    {
        Stmt ins(db, "INSERT INTO data VALUES (?1, ?2, ?3)");
        for (const auto& f : findings) {
            ins.bindInt(1, f.code);
            ins.bindInt(2, f.level);
            ins.bindText(3, cutChars(f.message, 150));
            if (ins.step() != SQLITE_DONE) throw Error(TUERR_IO, lastError(db));
            ins.reset();
        }
    }
    exec(db, "COMMIT", TUERR_IO);
}

} // namespace tu
