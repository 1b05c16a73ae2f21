/*
 * verifyImage runs the header check and stops there at level 3 or above, or when only the header
 * is asked for; otherwise it scans every row page of the image once. Each decoded row goes through
 * RuleCheck for missing required values and repeated unique keys. checkIndexes then compares each
 * stored index's entry count and digest with what the rows would give and reports unused pages, a
 * damaged free list and damaged table pages. The findings are merged, the result takes the highest
 * level among them, and they are sorted most serious first; writeErrorTable stores such a list in
 * a three-column table file.
 */
#include "TuVerify.h"

#include "TuPages.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <climits>
#include <memory>
#include <cstring>
#include <strings.h>

namespace tu {

namespace {
// After 50 findings of one kind the 51st becomes one summary line and later ones are dropped, so
// 120 key breaks give 51 lines.
constexpr int kMaxRowFindings = 50; // per kind; a summary line counts the rest

std::string displayName(const IndexInfo& ix) { return ix.primary ? std::string("primary key") : "index " + ix.name; }

// Names compare without case; a stored name with no root here gives 0, which checkIndexes treats
// as a damaged index.
int64_t rootOf(const HeaderCheck& h, const std::string& storedName)
{
    for (const auto& [name, root] : h.indexRoots)
        if (strcasecmp(name.c_str(), storedName.c_str()) == 0) return root;
    return 0;
}

// A row decoded from its page with the fields the record leaves out as
// NULL, and the field that is the row number itself given its number.
// False when the record cannot be read whole.
bool decodeRow(const pages::Row& row, size_t fields, int rowidField, std::vector<pages::Value>& values, size_t& stored)
{
    // Every caller skips a row that returns false here, so such a row counts toward no rule and no
    // index digest.
    if (row.partial || !pages::decodeRecord(row.record, values)) return false;
    stored = values.size();
    values.resize(fields);
    // Only a NULL in the row-number field is replaced, so a value the record does hold there is
    // kept.
    if (rowidField >= 0 && size_t(rowidField) < fields && values[size_t(rowidField)].kind == pages::Value::Null) {
        values[size_t(rowidField)].kind = pages::Value::Integer;
        values[size_t(rowidField)].i = row.rowid;
    }
    return true;
}
// The key of a row in a unique index as the index compares it (numbers as
// numbers, texts by the field's collation); false when a field of it is NULL
// (such a row shares its key with no other).
bool keyOf(const IndexInfo& ix, const std::vector<pages::Value>& values, std::string& key)
{
    // Each part carries a tag and, for bytes, its length, so keys never run together: ("ab","c")
    // and ("a","bc") differ by their length prefixes, and text "1" differs from blob "1" by tag.
    key.clear();
    for (size_t k = 0; k < ix.fields.size(); ++k) {
        const pages::Value& v = values[size_t(ix.fields[k])];
        switch (v.kind) {
        case pages::Value::Null: return false;
        case pages::Value::Integer:
        case pages::Value::Real: {
            pages::EntryDigest d; // equal numbers give equal digests
            d.add(v);
            const uint64_t n = d.value();
            key += 'n';
            key.append(reinterpret_cast<const char*>(&n), sizeof n);
            break;
        }
        case pages::Value::Text:
        case pages::Value::Blob: {
            std::string t(v.bytes);
            // A part without a collation compares as binary.
            const int coll = k < ix.collation.size() ? ix.collation[k] : TU_COLL_BINARY;
            if (v.kind == pages::Value::Text && coll == TU_COLL_NOCASE)
                for (char& c : t)
                    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a'); // as SQLite folds: ASCII only
            if (v.kind == pages::Value::Text && coll == TU_COLL_RTRIM)
                while (!t.empty() && t.back() == ' ') t.pop_back();
            key += v.kind == pages::Value::Text ? 't' : 'b';
            const uint32_t len = uint32_t(t.size());
            key.append(reinterpret_cast<const char*>(&len), sizeof len);
            key += t;
            break;
        }
        }
    }
    return true;
}
// Rows that break a key or another rule of the table: a required field
// without a value, or a key of a unique index (the primary key among them)
// that an earlier row holds already. A row that breaks a rule takes no key.
class RuleCheck {
public:
    // rows: the table's rows as scanned; alias: the field that is the row number itself.
    RuleCheck(const Structure& s, const std::vector<pages::Row>& rows, int alias) : m_s(s), m_rows(rows), m_alias(alias)
    {
        // Only the required fields and unique indexes are listed, so each row looks at nothing
        // that cannot break a rule.
        for (size_t i = 0; i < s.fields.size(); ++i)
            if (s.fields[i].required) m_required.push_back(i);
        for (size_t k = 0; k < s.indexes.size(); ++k)
            if (s.indexes[k].unique) m_unique.push_back(k);
        m_keys.resize(m_unique.size());
        m_rowKeys.resize(m_unique.size());
        m_has.resize(m_unique.size());
    }

    // values: the fields of row `at` of the scan, of which the record held
    // the first `stored` (a field it leaves out holds its default).
    void row(const std::vector<pages::Value>& values, size_t stored, size_t at)
    {
        const long long rowid = m_rows[at].rowid;
        for (size_t f : m_required)
            if (values[f].kind == pages::Value::Null && !(f >= stored && m_s.fields[f].hasDefault)) {
                add(m_pr, TU_VERR_REQUIRED,
                    "Row " + std::to_string(rowid) + " breaks a rule: NOT NULL constraint failed: data." +
                        m_s.fields[f].name);
                return;
            }
        // The keys taken are kept by their hash, with the row that took each.
        for (size_t u = 0; u < m_unique.size(); ++u) {
            const IndexInfo& ix = m_s.indexes[m_unique[u]];
            m_has[u] = keyOf(ix, values, m_rowKeys[u]);
            if (!m_has[u]) continue;
            bool taken = false;
            // Only each key's hash is kept; a hash match is confirmed by decoding the earlier row
            // again and comparing whole keys, so two different keys with one hash never count as a
            // break.
            auto [first, last] = m_keys[u].equal_range(std::hash<std::string>()(m_rowKeys[u]));
            for (auto it = first; it != last && !taken; ++it) taken = sameKey(ix, it->second, m_rowKeys[u]);
            if (taken) {
                std::string names;
                for (int f : ix.fields) names += (names.empty() ? "data." : ", data.") + m_s.fields[size_t(f)].name;
                add(m_kv, TU_VERR_KEYVIOL,
                    "Row " + std::to_string(rowid) + " breaks a key: UNIQUE constraint failed: " + names);
                return;
            }
        }
        // Keys are stored only after every unique index has passed, so a row rejected by its
        // second index leaves no key behind in its first.
        for (size_t u = 0; u < m_unique.size(); ++u)
            if (m_has[u]) m_keys[u].emplace(std::hash<std::string>()(m_rowKeys[u]), uint32_t(at));
    }

    std::vector<Finding> findings;

private:
    void add(int& counter, int code, const std::string& msg)
    {
        if (++counter <= kMaxRowFindings) findings.push_back({code, 2, msg});
        else if (counter == kMaxRowFindings + 1) findings.push_back({code, 2, "More rows like the one above."});
    }

    // The key of the earlier row `at` in ix is key.
    bool sameKey(const IndexInfo& ix, uint32_t at, const std::string& key)
    {
        size_t stored = 0;
        std::string earlier;
        // The earlier row is rebuilt into m_other, so the values of the current row are left
        // untouched.
        return decodeRow(m_rows[at], m_s.fields.size(), m_alias, m_other, stored) && keyOf(ix, m_other, earlier) &&
               earlier == key;
    }

    const Structure& m_s;
    const std::vector<pages::Row>& m_rows;
    int m_alias;
    std::vector<pages::Value> m_other;
    std::vector<size_t> m_required, m_unique;
    // One multimap per unique index, from key hash to the scan position of the row that took the
    // key.
    std::vector<std::unordered_multimap<size_t, uint32_t>> m_keys;
    std::vector<std::string> m_rowKeys;
    std::vector<bool> m_has;
    int m_kv = 0, m_pr = 0;
};
} // namespace

// Index findings go into outOfDate under the index's stored name with their reason; page findings
// go into other.
IndexHealth checkIndexes(const Image& image, const HeaderCheck& h, const pages::ScanResult& scan, bool secondary,
                         Progress* progress)
{
    const Structure& s = h.structure;
    const pages::File& file = image.file();
    IndexHealth health;
    auto mark = [&](const IndexInfo& ix, const std::string& why) {
        // With secondary false only the primary key is marked.
        if (!ix.primary && !secondary) return;
        health.outOfDate.emplace(ix.storedName, why);
    };
    // Expected counts and digests come from the rows only when the tree was followed whole and
    // every row decoded; otherwise comparable starts false and the count test below is skipped.
    const bool rowsSound = scan.treeIntact && !scan.undecodable && !scan.partial;
    const long long rows = (long long)scan.rows.size();

    // What each index should hold: one entry a row, its key values and the
    // row number; a unique index no two rows with one key.
    std::vector<uint64_t> expected(s.indexes.size(), 0);
    std::vector<bool> comparable(s.indexes.size(), rowsSound), shared(s.indexes.size(), false);
    if (rowsSound) {
        const int alias = rowidField(s);
        std::vector<pages::Value> values;
        std::vector<std::unordered_set<std::string>> keys(s.indexes.size());
        std::string key;
        size_t stored = 0;
        for (const auto& row : scan.rows) {
            if (!decodeRow(row, s.fields.size(), alias, values, stored)) continue;
            for (size_t i = 0; i < s.indexes.size(); ++i) {
                const IndexInfo& ix = s.indexes[i];
                if (ix.storedName.empty()) continue;
                pages::EntryDigest d;
                for (int f : ix.fields) {
                    // A field the record leaves out holds its default, which is not read here.
                    if (size_t(f) >= stored && f != alias) comparable[i] = false;
                    d.add(values[size_t(f)]);
                }
                d.addInteger(row.rowid);
                // Row digests are summed with wraparound, so the total does not depend on the
                // order of rows or entries and can be compared with the digest scanIndex gives for
                // the index.
                expected[i] += d.value();
                // A unique index is flagged once two rows share a key; a key with a NULL part is
                // not added, so such rows never clash.
                if (ix.unique && !shared[i] && keyOf(ix, values, key) && !keys[i].insert(key).second) shared[i] = true;
            }
        }
    }

    if (progress) progress->verify(2, 0, "Checking pages");
    std::set<int64_t> roots = h.otherRoots;
    // pageUse is given the roots of the file's other trees plus the rows' root when it is known.
    if (h.dataRoot > 0) roots.insert(h.dataRoot);
    const pages::PageUse use = pages::pageUse(file, roots);
    if (progress) progress->verify(2, 100);

    // sec and secCount give each secondary index its place, such as 2 of 3, in the progress
    // report; sec counts skipped indexes too.
    int secCount = 0, sec = 0;
    for (const auto& ix : s.indexes)
        if (!ix.primary) ++secCount;
    bool indexPagesDamaged = false;
    for (size_t i = 0; i < s.indexes.size(); ++i) {
        const IndexInfo& ix = s.indexes[i];
        if (ix.storedName.empty()) continue; // a key that is the row number itself
        if (!ix.primary) {
            ++sec;
            if (!secondary) continue;
        }
        if (progress) {
            if (ix.primary) progress->verify(1, 0, "Checking the primary key");
            else progress->verify(6, 0, "Checking index " + ix.name, sec, secCount);
        }
        const int64_t root = rootOf(h, ix.storedName);
        const pages::IndexScan entries = root > 0 ? pages::scanIndex(file, root) : pages::IndexScan{};
        // Only the first matching reason is recorded, in this order: damaged or missing root,
        // wrong entry count, digest mismatch, repeated key; e.g. 998 entries for 1000 rows is
        // reported as the count, not the digest.
        if (root <= 0 || !entries.damagedAt.empty() || entries.undecodable) {
            indexPagesDamaged = true;
            mark(ix, "a page of it is damaged");
        } else if (rowsSound && entries.entries != rows) {
            mark(ix, "it holds " + std::to_string(entries.entries) + " entries for " + std::to_string(rows) + " rows");
        } else if (comparable[i] && entries.digest != expected[i]) {
            mark(ix, "its entries disagree with the rows");
        } else if (shared[i]) {
            mark(ix, "rows share a key of it");
        }
        if (progress) {
            if (ix.primary) progress->verify(1, 100);
            else progress->verify(6, 100, {}, sec, secCount);
        }
    }

    // Space the file holds for nothing; counted only where every tree could be followed.
    if (use.unused && rowsSound && !indexPagesDamaged)
        health.other.push_back({TU_VERR_FREESPACE, 1,
                                std::to_string(use.unused) + (use.unused == 1 ? " page belongs" : " pages belong") +
                                    " to nothing: space the file does not use (a rebuild gives it back)."});
    if (use.freeListDamaged)
        health.other.push_back(
            {TU_VERR_FREESPACE, 1, "The list of the file's free pages is damaged (a rebuild makes it anew)."});
    if (!scan.damagedAt.empty()) {
        // The set drops repeats and sorts the page numbers; at most 8 are listed, so 11 damaged
        // pages give the first eight followed by "and 3 more".
        std::set<int64_t> pagesHit(scan.damagedAt.begin(), scan.damagedAt.end());
        std::string list;
        int shown = 0;
        for (int64_t p : pagesHit) {
            if (shown == 8) {
                list += " and " + std::to_string(pagesHit.size() - 8) + " more";
                break;
            }
            list += (shown++ ? ", " : " ") + std::to_string(p);
        }
        health.other.push_back({TU_VERR_DATAPAGE, 1,
                                "Pages of the table are damaged (page" + std::string(pagesHit.size() > 1 ? "s" : "") +
                                    list + ")."});
    }
    return health;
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

    const Structure& s = h.structure;
    // One pass over the pages finds every row, reachable through the table or not.
    progress.verify(3, 0, "Reading the rows");
    // The scan is held by a shared_ptr stored in the result, so its rows outlive this call;
    // scanColumns records the field count they were read with.
    auto scanned = std::make_shared<pages::ScanResult>(pages::scanTable(
        image.file(), h.dataRoot, int(s.fields.size()), h.otherRoots,
        [&](int64_t done, int64_t total) { progress.verify(3, total ? int(done * 100 / total) : 100); }));
    const pages::ScanResult& scan = *scanned;
    r.scan = scanned;
    r.scanColumns = int(s.fields.size());
    progress.verify(4, 0, "Checking the keys");
    const int alias = rowidField(s);
    RuleCheck rules(s, scan.rows, alias);
    long long reached = 0;
    {
        std::vector<pages::Value> values;
        size_t stored = 0;
        const size_t n = scan.rows.size();
        for (size_t i = 0; i < n; ++i) {
            const pages::Row& row = scan.rows[i];
            // Progress is reported once every 4096 rows.
            if ((i & 4095) == 4095) progress.verify(4, int(i * 100 / n));
            if (!decodeRow(row, s.fields.size(), alias, values, stored)) continue;
            // reached counts only rows that decode, and is compared below with the rows found on
            // pages.
            if (row.reached) ++reached;
            rules.row(values, stored, i);
        }
    }
    progress.verify(4, 100);
    for (auto& f : rules.findings) r.findings.push_back(f);
    // Rows read only in part are not counted among the rows found on pages.
    const long long onPages = (long long)scan.rows.size() - scan.partial;
    const bool rowsDamaged = !scan.treeIntact || scan.undecodable || scan.partial;
    auto plural = [](long long n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (rowsDamaged) {
        if (onPages > reached)
            r.findings.push_back({TU_VERR_TREE, 2,
                                  "A page above the rows is damaged: " + plural(onPages - reached, "row", "rows") +
                                      " cannot be reached through the table; a rebuild reads them from their pages."});
        // When the rows' root is not known, one damaged page is left out of the count of lost
        // pages.
        const long long lostPages = scan.damagedPages - (h.dataRoot > 0 ? 0 : 1);
        if (lostPages > 0 || scan.undecodable)
            r.findings.push_back({TU_VERR_ROWSLOST, 2,
                                  (lostPages > 0 ? plural(lostPages, "page", "pages") + " of the table cannot be read" +
                                                       (scan.undecodable ? "; " : ": the rows on them are lost.")
                                                 : std::string()) +
                                      (scan.undecodable ? plural(scan.undecodable, "row", "rows") +
                                                              " cannot be read and will be lost."
                                                        : std::string())});
        if (scan.partial)
            r.findings.push_back({TU_VERR_ROWUNREADABLE, 2,
                                  plural(scan.partial, "row", "rows") +
                                      " can be read only in part; a rebuild moves them to the problem table."});
        // When none of the findings above applied, a general one is added so damaged rows are
        // always reported.
        if (r.findings.size() == h.findings.size() + rules.findings.size())
            r.findings.push_back({TU_VERR_ROWSLOST, 2, "Rows of the table cannot be read."});
    }

    IndexHealth ih = checkIndexes(image, h, scan, !(options & TU_VERIFY_NO_SECONDARY), &progress);
    for (const auto& ix : s.indexes) {
        // A key with no stored name has no index entry in outOfDate.
        auto it = ix.storedName.empty() ? ih.outOfDate.end() : ih.outOfDate.find(ix.storedName);
        if (it == ih.outOfDate.end()) continue;
        r.findings.push_back({TU_VERR_INDEX, 1,
                              "The " + displayName(ix) + " is out of date (" + it->second +
                                  "); regenerating it or a rebuild sets it right."});
    }
    progress.verify(5, 0, "Checking free space");
    for (auto f : ih.other) {
        // Damaged table pages come from checkIndexes at level 1 but count as level 2 when rows are
        // damaged.
        if (f.code == TU_VERR_DATAPAGE && rowsDamaged) f.level = 2;
        r.findings.push_back(f);
    }
    progress.verify(5, 100);
    for (const auto& f : r.findings) r.level = std::max(r.level, f.level);
    // stable_sort puts the highest level first and keeps findings of one level in the order they
    // were added.
    std::stable_sort(r.findings.begin(), r.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.level > b.level; });
    progress.verify(7, 100, r.level == 0 ? "The table is healthy." : "The table is damaged.");
    return r;
}

namespace {
// A file counts as an error table only when it opens read-only and its table data has exactly the
// columns "Error Code", "Error Level" and "Error Message" in that order; a file that does not open
// gives false.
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
    // Bytes of the form 10xxxxxx continue a character and are not counted; e.g. "aéb" with n 2
    // gives "aé", three bytes, cut before the b.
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
    // With TU_VERIFY_NO_WARNINGS, findings of level 1 are left out.
    for (const auto& f : all)
        if (!(f.level == 1 && (options & TU_VERIFY_NO_WARNINGS))) findings.push_back(f);
    bool append = options & TU_VERIFY_APPEND_ERRORS;
    bool exists = fileExists(path);
    // A file of this name that is not an error table makes the call throw before anything is
    // removed.
    if (exists && !isErrorTable(path))
        throw Error(TUERR_INVALIDPARAM, "The error table's name belongs to another file: " + path);
    if (findings.empty()) {
        // With nothing to write, an old table is removed unless appending, and no new file is
        // made.
        if (exists && !append) removeTableFiles(path);
        return;
    }
    if (exists && !append) removeTableFiles(path);
    Db db = openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, TUERR_IO);
    // The busy timeout waits up to 2000 ms for another connection, and BEGIN IMMEDIATE takes the
    // write lock before any row goes in, so all findings go in as one transaction.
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
            // Messages are cut to 150 characters to match the column's CHAR(150).
            ins.bindText(3, cutChars(f.message, 150));
            if (ins.step() != SQLITE_DONE) throw Error(TUERR_IO, lastError(db));
            ins.reset();
        }
    }
    exec(db, "COMMIT", TUERR_IO);
}

} // namespace tu
