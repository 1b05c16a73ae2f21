#include "TuStructure.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <strings.h>

namespace tu {

namespace {
std::string upper(std::string s)
{
    // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values,
    // which is undefined.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const char* collationName(int c)
{
    switch (c) {
    case TU_COLL_NOCASE: return " COLLATE NOCASE";
    case TU_COLL_RTRIM: return " COLLATE RTRIM";
    // Binary collation yields no suffix, so SQLite's default collation applies.
    default: return "";
    }
}

int collationOf(const std::string& name)
{
    std::string u = upper(name);
    if (u == "NOCASE") return TU_COLL_NOCASE;
    if (u == "RTRIM") return TU_COLL_RTRIM;
    // Empty names, BINARY and any unknown name all map to binary.
    return TU_COLL_BINARY;
}

std::string keyList(const Structure& s, const IndexInfo& ix)
{
    // Assumes fields, collation and descending have the same length; each entry becomes its quoted
    // field name, then an optional COLLATE suffix, then an optional DESC, joined by commas.
    std::string out;
    for (size_t i = 0; i < ix.fields.size(); ++i) {
        if (i) out += ", ";
        out += quoteIdent(s.fields[size_t(ix.fields[i])].name);
        out += collationName(ix.collation[i]);
        if (ix.descending[i]) out += " DESC";
    }
    return out;
}

// Copies text into a fixed field, cut to fit and zero-terminated.
template <size_t N>
void put(char (&dst)[N], const std::string& src)
{
    // With N = 8, a 10-character source copies 7 bytes and zeroes 1; a 3-character source copies 3
    // and zeroes 5. Zeroing the whole rest leaves no stale bytes behind the text.
    size_t n = std::min(src.size(), N - 1);
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, N - n);
}

// Text of a fixed field of a caller's record (which need not be terminated).
template <size_t N>
std::string get(const char (&src)[N], bool& terminated)
{
    // When no zero byte occurs within N, terminated is false and all N bytes are taken as the
    // text.
    const void* end = std::memchr(src, 0, N);
    terminated = end != nullptr;
    return std::string(src, end ? static_cast<const char*>(end) - src : N);
}

struct MasterEntry {
    std::string type, name, tableName, sql;
    long long root = 0;
};

// Returns the SQLite code of the first failure; rows read before a stepping error stay in out.
// Columns that are NULL become empty strings.
int readMaster(sqlite3* db, std::vector<MasterEntry>& out)
{
    out.clear();
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return rc;
    }
    auto text = [&](int i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        out.push_back({text(0), text(1), text(2), text(4), sqlite3_column_int64(st, 3)});
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int rowCountOf(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return -1;
    }
    int n = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) ++n;
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? n : -1;
}

Structure readStructure(sqlite3* db)
{
    Structure s;
    // table_info column 5 gives a field's 1-based position in the primary key, or 0 when it is not
    // part of it.
    std::vector<std::pair<int, int>> pk; // position in key, field number
    {
        Stmt st(db, "PRAGMA table_info(data)");
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            FieldInfo f = fieldFromDeclared(st.textAt(1), st.textAt(2));
            f.required = st.intAt(3) != 0;
            if (sqlite3_column_type(st.get(), 4) != SQLITE_NULL) {
                std::string def = st.textAt(4);
                if (isLiteral(def)) {
                    f.hasDefault = true;
                    f.defaultSql = def;
                }
            }
            if (st.intAt(5) > 0) pk.emplace_back(int(st.intAt(5)), int(s.fields.size()));
            s.fields.push_back(f);
        }
        // A failure while stepping throws, so a partly read field list is never returned.
        if (rc != SQLITE_DONE) throw Error(TUERR_STRUCTURE, lastError(db));
    }
    // Names match without regard to case, as SQLite identifiers do; -1 means no field has the
    // name.
    auto fieldNumber = [&](const std::string& name) {
        for (size_t i = 0; i < s.fields.size(); ++i)
            if (strcasecmp(s.fields[i].name.c_str(), name.c_str()) == 0) return int(i);
        return -1;
    };
    struct Listed {
        std::string name, origin;
        bool unique;
    };
    std::vector<Listed> listed;
    {
        Stmt st(db, "PRAGMA index_list(data)");
        while (st.step() == SQLITE_ROW) listed.push_back({st.textAt(1), st.textAt(3), st.intAt(2) != 0});
    }
    std::vector<IndexInfo> named;
    bool havePrimary = false;
    for (const Listed& l : listed) {
        IndexInfo ix;
        ix.storedName = l.name;
        ix.unique = l.unique;
        ix.primary = l.origin == "pk";
        ix.constraint = l.origin == "u";
        ix.name = ix.primary ? std::string() : l.name;
        Stmt cols(db, "PRAGMA index_xinfo(" + quoteIdent(l.name) + ")");
        while (cols.step() == SQLITE_ROW) {
            if (cols.intAt(5) == 0) continue; // the row number that ends every entry
            // index_xinfo gives column 1 as the field number, negative for the row number or an
            // expression; the field is found again by its name in column 2.
            int field = cols.intAt(1) >= 0 ? fieldNumber(cols.textAt(2)) : -1;
            if (field < 0) throw Error(TUERR_INVALIDDESC, "The index " + l.name + " holds an expression.");
            ix.fields.push_back(field);
            ix.descending.push_back(cols.intAt(3) != 0);
            ix.collation.push_back(collationOf(cols.textAt(4)));
        }
        if (ix.primary) {
            havePrimary = true;
            // The primary key is placed first because Structure::primary only looks at
            // indexes.front().
            s.indexes.insert(s.indexes.begin(), ix);
        } else {
            named.push_back(ix);
        }
    }
    if (!havePrimary && !pk.empty()) {
        // An INTEGER primary key is the table's own row number: no index of its own.
        std::sort(pk.begin(), pk.end());
        IndexInfo ix;
        ix.primary = ix.unique = true;
        for (auto& p : pk) {
            ix.fields.push_back(p.second);
            ix.descending.push_back(false);
            ix.collation.push_back(TU_COLL_BINARY);
        }
        s.indexes.insert(s.indexes.begin(), ix);
    }
    std::sort(named.begin(), named.end(), [](const IndexInfo& a, const IndexInfo& b) { return a.name < b.name; });
    for (auto& ix : named) s.indexes.push_back(ix);
    {
        Stmt st(db, "PRAGMA page_size");
        if (st.step() == SQLITE_ROW) s.pageSize = int(st.intAt(0));
    }
    {
        Stmt st(db, "PRAGMA schema_version");
        if (st.step() == SQLITE_ROW) s.schemaVersion = int(st.intAt(0));
    }
    return s;
}

void fail(HeaderCheck& h, int level, int code, const std::string& message)
{
    // The check's level is the worst level of all its findings; the findings themselves stay in
    // the order they were reported.
    h.level = std::max(h.level, level);
    h.findings.push_back({code, level, message});
}
} // namespace

const IndexInfo* Structure::primary() const
{
    // Gives nullptr for a table with no indexes or with no primary key in front.
    return !indexes.empty() && indexes.front().primary ? &indexes.front() : nullptr;
}

std::string FieldInfo::declaredType() const
{
    // Unknown type codes fall back to CHAR(255), the same type fieldFromDeclared gives an unknown
    // declaration, so the two round-trip.
    switch (type) {
    case TU_FLD_CHAR: return "CHAR(" + std::to_string(size) + ")";
    case TU_FLD_INTEGER: return "INTEGER";
    case TU_FLD_SMALLINT: return "SMALLINT";
    case TU_FLD_BOOLEAN: return "BOOLEAN";
    case TU_FLD_DATE: return "DATE";
    case TU_FLD_TIME: return "TIME";
    case TU_FLD_TIMESTAMP: return "TIMESTAMP";
    case TU_FLD_FLOAT: return "FLOAT";
    case TU_FLD_MONEY: return "MONEY";
    case TU_FLD_MEMO: return "MEMO";
    case TU_FLD_BLOB: return "BLOB";
    }
    return "CHAR(255)";
}

int FieldInfo::length() const
{
    // The byte widths here are summed into record offsets and key lengths by fillDescriptor.
    switch (type) {
    case TU_FLD_CHAR: return size;
    case TU_FLD_INTEGER: return 4;
    case TU_FLD_SMALLINT: return 2;
    case TU_FLD_BOOLEAN: return 1;
    case TU_FLD_DATE:
    case TU_FLD_TIME: return 4;
    case TU_FLD_TIMESTAMP:
    case TU_FLD_FLOAT:
    case TU_FLD_MONEY: return 8;
    default: return 10; // memo and blob: the reference kept in the record
    }
}

FieldInfo fieldFromDeclared(const std::string& name, const std::string& declared)
{
    FieldInfo f;
    f.name = name;
    // Only the leading alphabetic word counts as the type name. The first number after a '('
    // becomes a and the number after the next comma becomes b.
    size_t i = 0;
    while (i < declared.size() && std::isspace(static_cast<unsigned char>(declared[i]))) ++i;
    size_t start = i;
    while (i < declared.size() && std::isalpha(static_cast<unsigned char>(declared[i]))) ++i;
    std::string t = upper(declared.substr(start, i - start));
    long a = 0, b = 0;
    size_t open = declared.find('(', i);
    if (open != std::string::npos) {
        a = std::strtol(declared.c_str() + open + 1, nullptr, 10);
        size_t comma = declared.find(',', open);
        if (comma != std::string::npos) b = std::strtol(declared.c_str() + comma + 1, nullptr, 10);
    }
    if (t == "CHAR" || t == "VARCHAR" || t == "ALPHA" || t == "CHARACTER") {
        f.type = TU_FLD_CHAR;
        // "VARCHAR(40)" gives width 40, a bare "CHAR" gives 1 and "CHAR(99999)" is capped at
        // 32767.
        f.size = a > 0 ? int(std::min<long>(a, 32767)) : 1;
    } else if (t == "INTEGER" || t == "INT" || t == "LONG" || t == "AUTOINC" || t == "BIGINT") {
        f.type = TU_FLD_INTEGER;
    } else if (t == "SMALLINT" || t == "SHORT") {
        f.type = TU_FLD_SMALLINT;
    } else if (t == "BOOLEAN" || t == "LOGICAL" || t == "BOOL") {
        f.type = TU_FLD_BOOLEAN;
    } else if (t == "DATE") {
        f.type = TU_FLD_DATE;
    } else if (t == "TIME") {
        f.type = TU_FLD_TIME;
    } else if (t == "TIMESTAMP" || t == "DATETIME") {
        f.type = TU_FLD_TIMESTAMP;
    } else if (t == "MONEY" || t == "CURRENCY") {
        f.type = TU_FLD_MONEY;
    } else if (t == "FLOAT" || t == "NUMERIC" || t == "DECIMAL" || t == "REAL" || t == "DOUBLE" || t == "NUMBER") {
        f.type = TU_FLD_FLOAT;
    } else if (t == "MEMO" || t == "TEXT" || (t == "BLOB" && (b == 1 || b == 3))) {
        f.type = TU_FLD_MEMO;
    } else if (t == "BLOB" || t == "BINARY" || t == "GRAPHIC") {
        f.type = TU_FLD_BLOB;
    } else {
        f.type = TU_FLD_CHAR;
        f.size = 255;
    }
    return f;
}

bool isLiteral(const std::string& text)
{
    // Accepts only constants: NULL, TRUE, FALSE, the CURRENT_ date and time keywords, quoted text,
    // X'hex' and decimal numbers. Surrounding spaces are ignored and letter case does not matter
    // for the keywords.
    std::string t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    size_t i = 0;
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
    t = t.substr(i);
    if (t.empty()) return false;
    std::string u = upper(t);
    if (u == "NULL" || u == "TRUE" || u == "FALSE" || u == "CURRENT_DATE" || u == "CURRENT_TIME" ||
        u == "CURRENT_TIMESTAMP")
        return true;
    if (t[0] == '\'') { // 'text' with doubled inner quotes
        for (size_t k = 1; k < t.size(); ++k) {
            if (t[k] != '\'') continue;
            // A doubled quote inside the text stands for one quote, so "'it''s'" passes.
            if (k + 1 < t.size() && t[k + 1] == '\'') { ++k; continue; }
            // The first lone quote must also be the last character: "'a'b" fails because its
            // closing quote is at position 2.
            return k + 1 == t.size();
        }
        return false;
    }
    // u is tested so that a lowercase x is also accepted; "X''" is the shortest form and has no
    // digits.
    if ((u[0] == 'X') && t.size() >= 3 && t[1] == '\'' && t.back() == '\'') {
        for (size_t k = 2; k + 1 < t.size(); ++k)
            if (!std::isxdigit(static_cast<unsigned char>(t[k]))) return false;
        // The digits between the quotes must come in pairs: "X'0A1'" has three and fails.
        return (t.size() - 3) % 2 == 0;
    }
    size_t k = 0;
    if (t[k] == '+' || t[k] == '-') ++k;
    size_t digits = 0;
    while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) { ++k; ++digits; }
    if (k < t.size() && t[k] == '.') {
        ++k;
        while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) { ++k; ++digits; }
    }
    // At least one digit is needed on either side of the point, so ".5" and "5." pass while "-"
    // and "." fail.
    if (digits == 0) return false;
    if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
        ++k;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
        size_t exp = 0;
        while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) { ++k; ++exp; }
        // An exponent needs digits: "1e" and "1e+" fail.
        if (exp == 0) return false;
    }
    // Anything left over, as in "12abc", rejects the text.
    return k == t.size();
}

namespace {
// A file header that was set right in the image: the table's pages read, a
// rebuild writes a sound header.
void reportHeaderRepair(const Image& image, HeaderCheck& h)
{
    const pages::HeaderRepair& r = image.headerRepair();
    if (!r.any()) return;
    // When the only repair is a page count larger than the file, as with a 10-page file whose
    // header says 12, this is a level-1 finding. Any other repair is level 2.
    if (!r.magic && !r.pageSize && !r.page1Type && r.headerPages > r.filePages) {
        // The file ends before its header says: cut, or a count that is
        // wrong. Rows lost with the missing end are found by reading them.
        h.findings.insert(h.findings.begin(),
                          {TU_VERR_FILEHEADER, 1,
                           "The file holds " + std::to_string(r.filePages) + " pages where its header gives " +
                               std::to_string(r.headerPages) + "."});
        // The header finding is inserted first so that it precedes the definition findings, while
        // the level stays the worst of all.
        h.level = std::max(h.level, 1);
        return;
    }
    std::string what;
    auto add = [&](const char* t) { what += (what.empty() ? "" : ", ") + std::string(t); };
    if (r.magic) add("its format mark");
    if (r.pageSize) add("its page layout");
    if (r.pageCount) add("its page count");
    if (r.page1Type) add("the first page's kind");
    int level = std::max(h.level, 2);
    h.findings.insert(h.findings.begin(), {TU_VERR_FILEHEADER, 2,
                                           "The file header is damaged (" + what +
                                               "); the table's pages can still be read."});
    h.level = level;
}
} // namespace

HeaderCheck checkHeader(const Image& image)
{
    // Levels: 4 means the file is not a usable table, 3 a damaged definition, 2 a damaged header
    // and 1 a file shorter than its header. Each fatal case returns at once with its single
    // finding.
    HeaderCheck h;
    if (image.size() == 0) {
        fail(h, 4, TU_VERR_EMPTYFILE, "The table file is empty.");
        return h;
    }
    sqlite3* db = image.db();
    if (!db) {
        fail(h, 4, TU_VERR_NOTATABLE, "The file is not a table: " + image.openError());
        return h;
    }
    // The image's connection is left as it was found: a later check of the
    // same image must meet the damage again.
    struct Reset {
        sqlite3* db;
        bool on = false;
        ~Reset()
        {
            if (on) tryExec(db, "PRAGMA writable_schema=RESET");
        }
    } reset{db};
    std::vector<MasterEntry> entries;
    int rc = readMaster(db, entries);
    bool damaged = false;
    std::string why;
    if (rc != SQLITE_OK) {
        why = lastError(db);
        // Masking with 0xff takes the primary code out of an extended result code.
        if ((rc & 0xff) == SQLITE_NOTADB) {
            fail(h, 4, TU_VERR_NOTATABLE, "The file is not a table: " + why);
            return h;
        }
        // Read the stored definitions as they are, skipping those that do not parse.
        tryExec(db, "PRAGMA writable_schema=ON");
        reset.on = true;
        rc = readMaster(db, entries);
        if (rc != SQLITE_OK) {
            fail(h, 4, TU_VERR_NOSTRUCTURE, "The table's structure cannot be read: " + lastError(db));
            return h;
        }
        damaged = true;
    }
    const MasterEntry* data = nullptr;
    std::vector<const MasterEntry*> tables;
    // The root page of every other object is recorded for callers, and index roots also keep their
    // names.
    for (const auto& e : entries)
        if (e.root > 0 && strcasecmp(e.name.c_str(), "data") != 0) {
            h.otherRoots.insert(e.root);
            if (e.type == "index") h.indexRoots.emplace_back(e.name, e.root);
        }
    for (const auto& e : entries) {
        if (e.type != "table") continue;
        if (strcasecmp(e.name.c_str(), "data") == 0) data = &e;
        else if (strncasecmp(e.name.c_str(), "sqlite_", 7) != 0 && e.root > 1) tables.push_back(&e);
    }
    if (!data) {
        // When the definitions are damaged and exactly one other table remains, its root is taken
        // as the data table's, at level 3 rather than 4.
        if (damaged && tables.size() == 1) {
            h.dataRoot = tables.front()->root;
            fail(h, 3, TU_VERR_TABLEDEF, "The table's definition is damaged: " + why);
        } else {
            fail(h, 4, TU_VERR_NOTATABLE, "The file holds no table of this suite.");
        }
        return h;
    }
    h.dataRoot = data->root;
    if (damaged) {
        // SQLite also refuses the definitions of a file shorter than its
        // header says; then they all read here and the damage lies elsewhere.
        if (rowCountOf(db, "PRAGMA table_info(data)") <= 0)
            fail(h, 3, TU_VERR_TABLEDEF, "The table's definition is damaged: " + why);
        // Indexes with empty SQL are created by SQLite itself and are skipped.
        for (const auto& e : entries)
            if (e.type == "index" && !e.sql.empty() && strcasecmp(e.tableName.c_str(), "data") == 0 &&
                rowCountOf(db, "PRAGMA index_info(" + quoteIdent(e.name) + ")") <= 0)
                fail(h, 3, TU_VERR_INDEXDEF, "The definition of index " + e.name + " is damaged.");
        if (!h.findings.empty()) return h;
    }
    // LIMIT 0 tests that the table can be queried without reading any row.
    if (rowCountOf(db, "SELECT rowid FROM data LIMIT 0") < 0) {
        fail(h, 4, TU_VERR_NOTATABLE, "The file holds no table of this suite.");
        return h;
    }
    try {
        h.structure = readStructure(db);
    } catch (const Error& e) {
        fail(h, 3, TU_VERR_TABLEDEF, "The table's definition cannot be read: " + std::string(e.what()));
        return h;
    }
    // The structure is kept even when it has no fields, but the finding raises the level to 3.
    if (h.structure.fields.empty()) fail(h, 3, TU_VERR_TABLEDEF, "The table's definition holds no fields.");
    // The header report runs last so that it sits at the front of the findings.
    reportHeaderRepair(image, h);
    return h;
}

int rowidField(const Structure& s)
{
    // Only a single-field, ascending INTEGER primary key is returned; every other table gives -1.
    const IndexInfo* pk = s.primary();
    if (pk && pk->fields.size() == 1 && !pk->descending[0] && s.fields[size_t(pk->fields[0])].type == TU_FLD_INTEGER)
        return pk->fields[0];
    return -1;
}

DescCounts descCounts(const Structure& s)
{
    DescCounts c;
    // The limit of 65535 lets both counts fit the uint16_t fields below.
    if (s.fields.size() > 65535 || s.indexes.size() > 65535)
        throw Error(TUERR_INVALIDDESC, "The table has too many fields or indexes.");
    for (const auto& f : s.fields) {
        if (f.name.empty() || f.name.size() > TU_MAX_NAME)
            throw Error(TUERR_INVALIDDESC, "The field name " + f.name + " does not fit a descriptor.");
        // A field needs one validity check when it is required, has a default, or both.
        if (f.required || f.hasDefault) ++c.valChecks;
    }
    for (const auto& ix : s.indexes)
        if (ix.name.size() > TU_MAX_IDXNAME || ix.fields.size() > TU_MAX_KEYFLDS || ix.fields.empty())
            throw Error(TUERR_INVALIDDESC, "The index " + ix.name + " does not fit a descriptor.");
    c.fields = uint16_t(s.fields.size());
    c.indexes = uint16_t(s.indexes.size());
    return c;
}

void fillDescriptor(const Structure& s, TUCRTblDesc& desc)
{
    // On entry, the caller's counts give the capacity of its arrays. At most that many entries are
    // written and each count is set to the number written; a count of 0 with a null array writes
    // nothing.
    DescCounts c = descCounts(s);
    if ((desc.iFldCount && !desc.pfldDesc) || (desc.iIdxCount && !desc.pidxDesc) ||
        (desc.iValChkCount && !desc.pvchkDesc))
        throw Error(TUERR_INVALIDPARAM, "A descriptor array is missing.");
    // A table type that is already set is kept.
    if (!desc.szTblType[0]) put(desc.szTblType, "Paradox");
    std::vector<int> offsets;
    // Offsets are running sums of field lengths: CHAR(20), INTEGER, DATE give 0, 20, 24.
    int offset = 0;
    for (const auto& f : s.fields) {
        offsets.push_back(offset);
        offset += f.length();
    }
    int n = std::min<int>(desc.iFldCount, c.fields);
    for (int i = 0; i < n; ++i) {
        const FieldInfo& f = s.fields[size_t(i)];
        TUFLDDesc& d = desc.pfldDesc[i];
        std::memset(&d, 0, sizeof d);
        d.iFldNum = uint16_t(i + 1);
        put(d.szName, f.name);
        d.iFldType = uint16_t(f.type);
        d.iUnits1 = int16_t(f.type == TU_FLD_CHAR ? f.size : 0);
        d.iOffset = uint16_t(std::min(offsets[size_t(i)], 65535));
        d.iLen = uint16_t(std::min(f.length(), 65535));
        d.iFldVchk = (f.required || f.hasDefault) ? 1 : 0;
    }
    desc.iFldCount = uint16_t(n);
    n = std::min<int>(desc.iIdxCount, c.indexes);
    for (int i = 0; i < n; ++i) {
        const IndexInfo& ix = s.indexes[size_t(i)];
        TUIDXDesc& d = desc.pidxDesc[i];
        std::memset(&d, 0, sizeof d);
        put(d.szName, ix.name);
        // Secondary indexes are numbered from 1 either way: with a primary key it gets 0, and
        // without one the first index gets 1.
        d.iIndexId = uint16_t(i + (s.primary() ? 0 : 1));
        d.bPrimary = ix.primary;
        d.bUnique = ix.unique;
        d.bMaintained = 1;
        d.iFldsInKey = uint16_t(ix.fields.size());
        // The whole-index flags are set only when every key field agrees. fromDescriptor applies
        // them to all fields, so setting them for a mix would change the key when read back.
        bool allDesc = true, allNoCase = true;
        int keyLen = 0;
        for (size_t k = 0; k < ix.fields.size(); ++k) {
            d.aiKeyFld[k] = uint16_t(ix.fields[k] + 1);
            d.abDescending[k] = ix.descending[k];
            d.aiCollation[k] = uint8_t(ix.collation[k]);
            allDesc = allDesc && ix.descending[k];
            allNoCase = allNoCase && ix.collation[k] == TU_COLL_NOCASE;
            keyLen += s.fields[size_t(ix.fields[k])].length();
        }
        d.bDescending = allDesc;
        d.bCaseInsensitive = allNoCase;
        d.iKeyLen = uint16_t(std::min(keyLen, 65535));
    }
    desc.iIdxCount = uint16_t(n);
    int v = 0;
    for (size_t i = 0; i < s.fields.size() && v < desc.iValChkCount; ++i) {
        const FieldInfo& f = s.fields[i];
        if (!f.required && !f.hasDefault) continue;
        TUVCHKDesc& d = desc.pvchkDesc[v++];
        std::memset(&d, 0, sizeof d);
        d.iFldNum = uint16_t(i + 1);
        d.bRequired = f.required;
        // A default that would not fit szDefVal with its terminating zero is left out, while
        // bRequired is still written.
        d.bHasDefVal = f.hasDefault && f.defaultSql.size() < sizeof d.szDefVal;
        if (d.bHasDefVal) put(d.szDefVal, f.defaultSql);
    }
    desc.iValChkCount = uint16_t(v);
    // The remaining counts are cleared because nothing here fills their arrays.
    desc.iSecRecCount = 0;
    desc.iRintCount = 0;
    desc.iOptParams = 0;
    desc.iOptDataLen = 0;
}

Structure fromDescriptor(const TUCRTblDesc& desc)
{
    auto bad = [](const std::string& why) { return Error(TUERR_INVALIDDESC, why); };
    Structure s;
    // Every rejection throws TUERR_INVALIDDESC. Field and index names are compared in upper case,
    // so "Name" and "NAME" count as duplicates.
    if (desc.iFldCount == 0 || !desc.pfldDesc) throw bad("The descriptor has no fields.");
    if (desc.iIdxCount && !desc.pidxDesc) throw bad("The descriptor's index array is missing.");
    if (desc.iValChkCount && !desc.pvchkDesc) throw bad("The descriptor's validity checks are missing.");
    std::set<std::string> names;
    for (int i = 0; i < desc.iFldCount; ++i) {
        const TUFLDDesc& d = desc.pfldDesc[i];
        bool ok = false;
        std::string name = get(d.szName, ok);
        if (!ok || name.empty()) throw bad("Field " + std::to_string(i + 1) + " has no valid name.");
        if (!names.insert(upper(name)).second) throw bad("The field " + name + " appears twice.");
        if (d.iFldType < TU_FLD_CHAR || d.iFldType > TU_FLD_BLOB) throw bad("The field " + name + " has no valid type.");
        if (d.iFldType == TU_FLD_CHAR && d.iUnits1 <= 0) throw bad("The field " + name + " has no valid width.");
        FieldInfo f;
        f.name = name;
        f.type = d.iFldType;
        f.size = d.iFldType == TU_FLD_CHAR ? d.iUnits1 : 0;
        s.fields.push_back(f);
    }
    // A field may appear in several checks: required flags accumulate, and a later default
    // replaces an earlier one.
    for (int i = 0; i < desc.iValChkCount; ++i) {
        const TUVCHKDesc& d = desc.pvchkDesc[i];
        if (d.iFldNum < 1 || d.iFldNum > s.fields.size()) throw bad("A validity check names no field.");
        FieldInfo& f = s.fields[d.iFldNum - 1u];
        f.required = f.required || d.bRequired;
        if (d.bHasDefVal) {
            bool ok = false;
            std::string def = get(d.szDefVal, ok);
            if (!ok || !isLiteral(def)) throw bad("The default of field " + f.name + " is not a plain value.");
            f.hasDefault = true;
            f.defaultSql = def;
        }
    }
    std::set<std::string> indexNames;
    bool havePrimary = false;
    for (int i = 0; i < desc.iIdxCount; ++i) {
        const TUIDXDesc& d = desc.pidxDesc[i];
        bool ok = false;
        IndexInfo ix;
        ix.name = get(d.szName, ok);
        if (!ok) throw bad("Index " + std::to_string(i + 1) + " has no valid name.");
        ix.primary = d.bPrimary != 0;
        // A primary key is always unique, and its name is dropped below.
        ix.unique = ix.primary || d.bUnique != 0;
        if (ix.primary) {
            if (havePrimary) throw bad("The descriptor has two primary keys.");
            havePrimary = true;
            ix.name.clear();
        } else {
            if (ix.name.empty()) throw bad("A secondary index has no name.");
            if (!indexNames.insert(upper(ix.name)).second) throw bad("The index " + ix.name + " appears twice.");
            // A name starting with sqlite_ marks the index as a constraint, which createTableSql
            // writes as a UNIQUE clause; such a name is rejected unless the index is unique.
            ix.constraint = strncasecmp(ix.name.c_str(), "sqlite_", 7) == 0;
            if (ix.constraint && !ix.unique) throw bad("The index name " + ix.name + " is reserved.");
        }
        if (d.iFldsInKey < 1 || d.iFldsInKey > TU_MAX_KEYFLDS) throw bad("The index " + ix.name + " has no valid key.");
        for (int k = 0; k < d.iFldsInKey; ++k) {
            if (d.aiKeyFld[k] < 1 || d.aiKeyFld[k] > s.fields.size())
                throw bad("The index " + ix.name + " names a field that does not exist.");
            ix.fields.push_back(d.aiKeyFld[k] - 1);
            // A key field is descending when its own flag or the whole-index flag is set.
            ix.descending.push_back(d.abDescending[k] != 0 || d.bDescending != 0);
            int coll = d.aiCollation[k];
            // The case-insensitive flag overrides each field's own collation.
            if (d.bCaseInsensitive) coll = TU_COLL_NOCASE;
            if (coll > TU_COLL_RTRIM) throw bad("The index " + ix.name + " has no valid collation.");
            ix.collation.push_back(coll);
        }
        // As in readStructure, the primary key goes first and other indexes keep descriptor order.
        if (ix.primary) s.indexes.insert(s.indexes.begin(), ix);
        else s.indexes.push_back(ix);
    }
    return s;
}

std::string createTableSql(const Structure& s, bool withKeys)
{
    // With withKeys false, NOT NULL and the key clauses are left out and only the columns and
    // their defaults remain. A required field A CHAR(10), a field B INTEGER with default 0 and a
    // primary key on A give CREATE TABLE data (A CHAR(10) NOT NULL, B INTEGER DEFAULT 0, PRIMARY
    // KEY (A)), with the names as quoteIdent writes them.
    std::string sql = "CREATE TABLE data (";
    for (size_t i = 0; i < s.fields.size(); ++i) {
        const FieldInfo& f = s.fields[i];
        if (i) sql += ", ";
        sql += quoteIdent(f.name) + " " + f.declaredType();
        if (withKeys && f.required) sql += " NOT NULL";
        if (f.hasDefault) sql += " DEFAULT " + f.defaultSql;
    }
    if (withKeys)
        for (const auto& ix : s.indexes) {
            if (ix.primary) sql += ", PRIMARY KEY (" + keyList(s, ix) + ")";
            else if (ix.constraint) sql += ", UNIQUE (" + keyList(s, ix) + ")";
        }
    return sql + ")";
}

std::vector<std::string> createIndexSql(const Structure& s, bool unique)
{
    std::vector<std::string> out;
    for (const auto& ix : s.indexes) {
        // Primary keys and constraints belong to createTableSql; each call yields only the unique
        // or only the non-unique remaining indexes, so the two sets can be created separately.
        if (ix.primary || ix.constraint || ix.unique != unique) continue;
        out.push_back(std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " + quoteIdent(ix.name) +
                      " ON data (" + keyList(s, ix) + ")");
    }
    return out;
}

} // namespace tu
