#include "TuBulk.h"

#include "TuCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <fcntl.h>
#include <numeric>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace tu::bulk {

using pages::Value;

namespace {

// ---------------------------------------------------------------------------
// Values as SQLite stores and orders them

enum class Affinity { Text, Numeric, Integer, Real, Blob };

// SQLite's rule for the affinity of a declared type.
Affinity affinityOf(std::string declared)
{
    for (char& c : declared) c = char(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&](const char* s) { return declared.find(s) != std::string::npos; };
    if (has("INT")) return Affinity::Integer;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::Text;
    if (has("BLOB") || declared.empty()) return Affinity::Blob;
    if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::Real;
    return Affinity::Numeric;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when a text would be taken for a number by a numeric affinity (a
// decimal literal with blanks around it); errs towards true.
bool looksNumeric(std::string_view s)
{
    size_t i = 0, n = s.size();
    while (i < n && isSpace(s[i])) ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    int digits = 0;
    while (i < n && isDigit(s[i])) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && isDigit(s[i])) ++i, ++digits;
    }
    if (!digits) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        int exp = 0;
        while (j < n && isDigit(s[j])) ++j, ++exp;
        if (!exp) return false;
        i = j;
    }
    while (i < n && isSpace(s[i])) ++i;
    return i == n;
}

bool integral(double r) { return std::isfinite(r) && r == std::floor(r) && r > -9.2e18 && r < 9.2e18; }

// True when SQLite stores the value in a field of this affinity as it is.
bool storedAsIs(const Value& v, Affinity a)
{
    switch (v.kind) {
    case Value::Null:
    case Value::Blob: return true;
    case Value::Integer: return a != Affinity::Text;
    case Value::Real: return a == Affinity::Real || a == Affinity::Blob || (a != Affinity::Text && !integral(v.r));
    case Value::Text:
        return a == Affinity::Text || a == Affinity::Blob || !looksNumeric(v.bytes);
    }
    return false;
}

int compareIntReal(int64_t i, double r)
{
    if (std::isnan(r)) return 1;
    if (r < -9223372036854775808.0) return 1;
    if (r >= 9223372036854775808.0) return -1;
    const int64_t y = int64_t(r);
    if (i < y) return -1;
    if (i > y) return 1;
    const double s = double(i);
    return s < r ? -1 : (s > r ? 1 : 0);
}

int typeRank(const Value& v)
{
    switch (v.kind) {
    case Value::Null: return 0;
    case Value::Integer:
    case Value::Real: return 1;
    case Value::Text: return 2;
    case Value::Blob: return 3;
    }
    return 0;
}

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

int compareBytes(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    const int r = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (r) return r;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string_view rtrimmed(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

int compareText(std::string_view a, std::string_view b, int collation)
{
    if (collation == TU_COLL_NOCASE) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const int d = int(lower(static_cast<unsigned char>(a[i]))) - int(lower(static_cast<unsigned char>(b[i])));
            if (d) return d;
        }
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    if (collation == TU_COLL_RTRIM) return compareBytes(rtrimmed(a), rtrimmed(b));
    return compareBytes(a, b);
}

// The bytes that two values equal under a collation have in common (the
// value of a unique key).
void appendKey(std::string& out, const Value& v, int collation)
{
    int64_t i = v.i;
    bool asInteger = v.kind == Value::Integer || (v.kind == Value::Real && integral(v.r));
    if (v.kind == Value::Real && asInteger) i = int64_t(v.r);
    if (asInteger) {
        out += 'i';
        out.append(reinterpret_cast<const char*>(&i), sizeof i);
    } else if (v.kind == Value::Real) {
        out += 'r';
        out.append(reinterpret_cast<const char*>(&v.r), sizeof v.r);
    } else {
        std::string_view s = v.bytes;
        out += v.kind == Value::Text ? 't' : 'b';
        if (v.kind == Value::Text && collation == TU_COLL_RTRIM) s = rtrimmed(s);
        const uint64_t n = s.size();
        out.append(reinterpret_cast<const char*>(&n), sizeof n);
        if (v.kind == Value::Text && collation == TU_COLL_NOCASE)
            for (char c : s) out += char(lower(static_cast<unsigned char>(c)));
        else out.append(s);
    }
}

// ---------------------------------------------------------------------------
// Records

int varintLength(uint64_t v)
{
    if (v > 0x00ffffffffffffffull) return 9;
    int n = 1;
    while (v >>= 7) ++n;
    return n;
}

void appendVarint(std::string& out, uint64_t v)
{
    unsigned char buf[9];
    if (v > 0x00ffffffffffffffull) {
        buf[8] = static_cast<unsigned char>(v);
        v >>= 8;
        for (int i = 7; i >= 0; --i) {
            buf[i] = static_cast<unsigned char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        out.append(reinterpret_cast<const char*>(buf), 9);
        return;
    }
    int n = 0;
    do {
        buf[n++] = static_cast<unsigned char>((v & 0x7f) | 0x80);
        v >>= 7;
    } while (v);
    buf[0] &= 0x7f;
    std::reverse(buf, buf + n);
    out.append(reinterpret_cast<const char*>(buf), size_t(n));
}

int64_t serialType(const Value& v, int& bytes)
{
    switch (v.kind) {
    case Value::Null: bytes = 0; return 0;
    case Value::Integer: {
        const int64_t i = v.i;
        if (i == 0 || i == 1) { bytes = 0; return 8 + i; }
        const uint64_t u = i < 0 ? ~uint64_t(i) : uint64_t(i);
        if (u <= 127) { bytes = 1; return 1; }
        if (u <= 32767) { bytes = 2; return 2; }
        if (u <= 8388607) { bytes = 3; return 3; }
        if (u <= 2147483647) { bytes = 4; return 4; }
        if (u <= 0x00007fffffffffffull) { bytes = 6; return 5; }
        bytes = 8;
        return 6;
    }
    case Value::Real: bytes = 8; return 7;
    case Value::Text: bytes = int(v.bytes.size()); return 13 + 2 * int64_t(v.bytes.size());
    case Value::Blob: bytes = int(v.bytes.size()); return 12 + 2 * int64_t(v.bytes.size());
    }
    bytes = 0;
    return 0;
}

void appendBigEndian(std::string& out, uint64_t x, int bytes)
{
    for (int k = bytes - 1; k >= 0; --k) out += char((x >> (8 * k)) & 0xff);
}

// A record of the values (and, with rowid, the row number after them).
void appendRecord(std::string& out, const Value* values, size_t count, const int64_t* rowid)
{
    Value rid;
    if (rowid) {
        rid.kind = Value::Integer;
        rid.i = *rowid;
    }
    const size_t total = count + (rowid ? 1 : 0);
    auto at = [&](size_t k) -> const Value& { return k < count ? values[k] : rid; };
    uint64_t typesLength = 0;
    for (size_t k = 0; k < total; ++k) {
        int bytes = 0;
        typesLength += uint64_t(varintLength(uint64_t(serialType(at(k), bytes))));
    }
    uint64_t header = typesLength + 1;
    while (uint64_t(varintLength(header)) + typesLength != header) header = uint64_t(varintLength(header)) + typesLength;
    appendVarint(out, header);
    for (size_t k = 0; k < total; ++k) {
        int bytes = 0;
        appendVarint(out, uint64_t(serialType(at(k), bytes)));
    }
    for (size_t k = 0; k < total; ++k) {
        const Value& v = at(k);
        int bytes = 0;
        serialType(v, bytes);
        if (v.kind == Value::Integer) appendBigEndian(out, uint64_t(v.i), bytes);
        else if (v.kind == Value::Real) {
            uint64_t x;
            std::memcpy(&x, &v.r, 8);
            appendBigEndian(out, x, 8);
        } else if (v.kind == Value::Text || v.kind == Value::Blob) out.append(v.bytes);
    }
}

// A field of a record: its serial type and where its value starts.
struct Field {
    int64_t type = 0;
    size_t at = 0;
};

// The fields of a record (as many as its header names); false when the
// record is not well formed.
bool readFields(std::string_view record, std::vector<Field>& out)
{
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(record.data());
    const auto* end = p + record.size();
    int64_t header = 0;
    const int n = pages::getVarint(p, end, header);
    if (!n || header < n || header > int64_t(record.size())) return false;
    size_t body = size_t(header);
    for (const unsigned char* q = p + n; q < p + header;) {
        Field f;
        const int k = pages::getVarint(q, p + header, f.type);
        const int64_t bytes = pages::serialSize(f.type);
        if (!k || bytes < 0) return false;
        q += k;
        f.at = body;
        body += size_t(bytes);
        out.push_back(f);
    }
    return body == record.size();
}

Value valueOf(std::string_view record, const Field& f)
{
    return pages::valueOf(f.type, reinterpret_cast<const unsigned char*>(record.data()) + f.at);
}

// True when SQLite stores the field's value in a field of this affinity as
// it is (types alone decide, but for texts in number fields and reals).
bool storedAsIs(std::string_view record, const Field& f, Affinity a)
{
    const int64_t t = f.type;
    if (t == 0 || a == Affinity::Blob) return true;
    const bool text = t >= 13 && (t & 1);
    const bool blob = t >= 12 && !(t & 1);
    if (blob) return true;
    if (a == Affinity::Text) return text;
    if (text) return !looksNumeric(record.substr(f.at, size_t(pages::serialSize(t))));
    if (t == 7) return storedAsIs(valueOf(record, f), a);
    return true;
}

void appendEscaped(std::string& out, std::string_view s)
{
    for (char c : s) {
        out += c;
        if (c == '\0') out += '\xff';
    }
    out.append(2, '\0');
}

// Bytes whose order is the index's order of its entries (the key values
// under their collations and directions, then the row number): false when
// a real number is among the values (the entries are then compared value by
// value).
bool sortKeys(const std::vector<Value>& values, size_t width, const std::vector<int>& collations,
              const std::vector<bool>& descending, const std::vector<int64_t>& rowids, std::string& out,
              std::vector<size_t>& at, std::vector<bool>& hasNull)
{
    const size_t m = rowids.size();
    at.resize(m + 1);
    hasNull.assign(m, false);
    std::string folded;
    for (size_t k = 0; k < m; ++k) {
        at[k] = out.size();
        for (size_t c = 0; c < width; ++c) {
            const size_t begin = out.size();
            const Value& v = values[k * width + c];
            switch (v.kind) {
            case Value::Null:
                out += '\x01';
                hasNull[k] = true;
                break;
            case Value::Integer:
                out += '\x02';
                appendBigEndian(out, uint64_t(v.i) ^ (uint64_t(1) << 63), 8);
                break;
            case Value::Real: return false;
            case Value::Text:
                out += '\x03';
                if (collations[c] == TU_COLL_NOCASE) {
                    folded.assign(v.bytes);
                    for (char& ch : folded) ch = char(lower(static_cast<unsigned char>(ch)));
                    appendEscaped(out, folded);
                } else {
                    appendEscaped(out, collations[c] == TU_COLL_RTRIM ? rtrimmed(v.bytes) : v.bytes);
                }
                break;
            case Value::Blob:
                out += '\x04';
                appendEscaped(out, v.bytes);
                break;
            }
            if (descending[c])
                for (size_t i = begin; i < out.size(); ++i) out[i] = char(~static_cast<unsigned char>(out[i]));
        }
        appendBigEndian(out, uint64_t(rowids[k]) ^ (uint64_t(1) << 63), 8);
    }
    at[m] = out.size();
    return true;
}

// ---------------------------------------------------------------------------
// Pages

void writeAll(int fd, const char* data, size_t n, off_t at, const std::string& path)
{
    while (n) {
        const ssize_t w = ::pwrite(fd, data, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw Error(TUERR_IO, "Cannot write " + path + ": " + std::strerror(errno));
        data += w;
        n -= size_t(w);
        at += w;
    }
}


// The pages of the new file beyond those SQLite wrote: appended in order,
// and the roots' new contents.
class Pages {
public:
    Pages(int fd, const std::string& path, int pageSize, int usable, int64_t firstNew)
        : m_fd(fd), m_path(path), m_size(pageSize), m_usable(usable), m_bufferFirst(firstNew), m_next(firstNew)
    {
        m_buffer.reserve(kFlushAt + size_t(pageSize));
    }
    int usable() const { return m_usable; }
    int64_t allocate()
    {
        m_buffer.append(size_t(m_size), '\0');
        return m_next++;
    }
    // A page allocated since the last flush.
    unsigned char* page(int64_t n)
    {
        return reinterpret_cast<unsigned char*>(&m_buffer[size_t(n - m_bufferFirst) * size_t(m_size)]);
    }
    unsigned char* root(int64_t n)
    {
        m_roots.emplace_back(n, std::string(size_t(m_size), '\0'));
        return reinterpret_cast<unsigned char*>(m_roots.back().second.data());
    }
    // Writes the pages allocated so far (all of them complete) to the file
    // once enough have come together, and always with `now`.
    void flush(bool now = false)
    {
        if (m_buffer.empty() || (!now && m_buffer.size() < kFlushAt)) return;
        writeAll(m_fd, m_buffer.data(), m_buffer.size(), off_t(m_bufferFirst - 1) * m_size, m_path);
        m_bufferFirst = m_next;
        m_buffer.clear();
    }
    int64_t pageCount() const { return m_next - 1; }
    const std::deque<std::pair<int64_t, std::string>>& roots() const { return m_roots; }

    // How much of a payload of P bytes stays on a b-tree page.
    int64_t local(int64_t P, bool tableLeaf) const
    {
        const int64_t U = m_usable;
        const int64_t X = tableLeaf ? U - 35 : (U - 12) * 64 / 255 - 23;
        const int64_t M = (U - 12) * 32 / 255 - 23;
        if (P <= X) return P;
        const int64_t K = M + (P - M) % (U - 4);
        return K <= X ? K : M;
    }
    // The payload's part on the page (what stays, then the first overflow
    // page's number when some does not): the rest goes to overflow pages.
    void appendPayload(std::string& cell, std::string_view payload, bool tableLeaf)
    {
        const int64_t P = int64_t(payload.size());
        const int64_t L = local(P, tableLeaf);
        cell.append(payload.substr(0, size_t(L)));
        if (L == P) return;
        const size_t chunk = size_t(m_usable - 4);
        std::string_view rest = payload.substr(size_t(L));
        int64_t first = allocate(), current = first;
        for (;;) {
            const size_t n = std::min(chunk, rest.size());
            std::memcpy(page(current) + 4, rest.data(), n);
            rest.remove_prefix(n);
            if (rest.empty()) break;
            const int64_t next = allocate();
            put32(page(current), uint32_t(next));
            current = next;
        }
        std::string ptr;
        appendBigEndian(ptr, uint64_t(first), 4);
        cell += ptr;
    }
    static void put16(unsigned char* p, unsigned v)
    {
        p[0] = static_cast<unsigned char>(v >> 8);
        p[1] = static_cast<unsigned char>(v);
    }
    static void put32(unsigned char* p, uint32_t v)
    {
        for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (24 - 8 * k));
    }

private:
    static constexpr size_t kFlushAt = size_t(8) << 20;
    int m_fd;
    const std::string& m_path;
    int m_size, m_usable;
    int64_t m_bufferFirst, m_next;
    std::string m_buffer;
    std::deque<std::pair<int64_t, std::string>> m_roots;
};

// Room a cell takes on a page (SQLite never gives a cell less than 4 bytes).
int64_t cellRoom(int64_t bytes) { return std::max<int64_t>(bytes, 4) + 2; }

// The cells of one page, one after the other.
struct Cells {
    std::string bytes;
    std::vector<size_t> ends;
    void clear()
    {
        bytes.clear();
        ends.clear();
    }
    void close() { ends.push_back(bytes.size()); }
};

// Lays cells out on page p: type, cells in order, right child for interior pages.
void fillPage(unsigned char* p, int usable, int type, const Cells& cells, int64_t right)
{
    const bool interior = type == pages::kTableInterior || type == pages::kIndexInterior;
    const int header = interior ? 12 : 8;
    int content = usable;
    size_t begin = 0;
    for (size_t k = 0; k < cells.ends.size(); ++k) {
        const size_t size = cells.ends[k] - begin;
        content -= int(std::max<size_t>(size, 4));
        std::memcpy(p + content, cells.bytes.data() + begin, size);
        Pages::put16(p + header + 2 * k, unsigned(content));
        begin = cells.ends[k];
    }
    p[0] = static_cast<unsigned char>(type);
    Pages::put16(p + 3, unsigned(cells.ends.size()));
    Pages::put16(p + 5, unsigned(content == 65536 ? 0 : content));
    if (interior) Pages::put32(p + 8, uint32_t(right));
}

// One level of a tree being built: the pages below, and between each two
// the separator (a row number of a table tree, an entry of an index tree).
struct Level {
    std::vector<int64_t> children;
    std::vector<int64_t> separators; // children.size() - 1
};

// Cuts n items into pages: each page [begin, end) of the items, cut
// greedily by the room each item takes. With separators, the item after a
// page goes up as the separator; a page never ends up empty.
std::vector<std::pair<size_t, size_t>> cut(size_t n, int64_t room, bool separators,
                                           const std::function<int64_t(size_t)>& size)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t a = 0;
    while (a < n) {
        int64_t used = 0;
        size_t b = a;
        while (b < n && (b == a || used + size(b) <= room)) used += size(b++);
        if (separators && b < n && b + 1 == n) {
            // The last item would go up with nothing after it: this page
            // gives up its last item as the separator instead.
            if (b - a >= 2) --b;
            else {
                out.emplace_back(a, b);
                out.emplace_back(b, b + 1); // cannot happen with items of at most a quarter page
                return out;
            }
        }
        out.emplace_back(a, b);
        a = separators ? b + 1 : b;
    }
    return out;
}

// Writes the leaves of a tree, the cells [a, b) of each part on a page of
// its own (the root when there is one), and gives the level they make.
Level placeLeaves(Pages& pages, const std::vector<std::pair<size_t, size_t>>& parts, int type, int64_t root,
                  const std::function<void(std::string&, size_t)>& appendCell,
                  const std::function<int64_t(size_t)>& separatorAfter)
{
    Level level;
    Cells cells;
    for (size_t pi = 0; pi < parts.size(); ++pi) {
        const auto [a, b] = parts[pi];
        cells.clear();
        for (size_t k = a; k < b; ++k) {
            appendCell(cells.bytes, k);
            cells.close();
        }
        const bool top = parts.size() == 1;
        const int64_t page = top ? root : pages.allocate();
        fillPage(top ? pages.root(page) : pages.page(page), pages.usable(), type, cells, 0);
        pages.flush();
        level.children.push_back(page);
        if (pi + 1 < parts.size()) level.separators.push_back(separatorAfter(b));
    }
    return level;
}

// Builds the levels above `level` up to the root, placed at rootPage.
// cellBytes(child, separator) gives an interior cell.
void buildInterior(Pages& pages, Level level, int type, int64_t rootPage,
                   const std::function<int64_t(int64_t)>& separatorRoom,
                   const std::function<void(std::string&, int64_t)>& appendSeparator)
{
    const int64_t room = pages.usable() - 12;
    while (level.children.size() > 1) {
        // Items: cells (child k, separator k); the last child is the right one.
        const size_t cells = level.separators.size();
        auto parts = cut(cells, room, true, [&](size_t k) { return cellRoom(4 + separatorRoom(level.separators[k])); });
        Level up;
        const bool top = parts.size() == 1;
        Cells bytes;
        for (size_t pi = 0; pi < parts.size(); ++pi) {
            const auto [a, b] = parts[pi];
            bytes.clear();
            for (size_t k = a; k < b; ++k) {
                appendBigEndian(bytes.bytes, uint64_t(level.children[k]), 4);
                appendSeparator(bytes.bytes, level.separators[k]);
                bytes.close();
            }
            const int64_t right = level.children[b];
            const int64_t at = top ? rootPage : pages.allocate();
            unsigned char* p = top ? pages.root(at) : pages.page(at);
            fillPage(p, pages.usable(), type, bytes, right);
            pages.flush();
            up.children.push_back(at);
            if (pi + 1 < parts.size()) up.separators.push_back(level.separators[b]);
        }
        level = std::move(up);
    }
}

// ---------------------------------------------------------------------------
// The new file's trees as SQLite made them

struct IndexTree {
    std::string name;
    int64_t root = 0;
    bool unique = false;
    std::vector<int> columns, collations;
    std::vector<bool> descending;
};

int collationCode(const std::string& name, bool& known)
{
    known = true;
    if (strcasecmp(name.c_str(), "BINARY") == 0) return TU_COLL_BINARY;
    if (strcasecmp(name.c_str(), "NOCASE") == 0) return TU_COLL_NOCASE;
    if (strcasecmp(name.c_str(), "RTRIM") == 0) return TU_COLL_RTRIM;
    known = false;
    return TU_COLL_BINARY;
}

struct NewFile {
    int64_t tableRoot = 0;
    std::vector<IndexTree> indexes;
    std::vector<Affinity> affinity;
    bool understood = true;
};

NewFile describe(sqlite3* db)
{
    NewFile f;
    {
        Stmt st(db, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = 'data'");
        if (st.step() == SQLITE_ROW) f.tableRoot = st.intAt(0);
    }
    {
        Stmt st(db, "PRAGMA table_info(data)");
        while (st.step() == SQLITE_ROW) f.affinity.push_back(affinityOf(st.textAt(2)));
    }
    Stmt list(db, "PRAGMA index_list(data)");
    while (list.step() == SQLITE_ROW) {
        IndexTree ix;
        ix.name = list.textAt(1);
        ix.unique = list.intAt(2) != 0;
        if (list.intAt(4) != 0) f.understood = false; // partial index
        Stmt root(db, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND name = ?");
        root.bindText(1, ix.name);
        if (root.step() == SQLITE_ROW) ix.root = root.intAt(0);
        Stmt cols(db, "SELECT cid, desc, coll, key FROM pragma_index_xinfo(?) ORDER BY seqno");
        cols.bindText(1, ix.name);
        while (cols.step() == SQLITE_ROW) {
            if (cols.intAt(3) == 0) continue; // the row number after the key
            const int cid = int(cols.intAt(0));
            bool known = false;
            ix.collations.push_back(collationCode(cols.textAt(2), known));
            if (!known || cid < 0) f.understood = false;
            ix.columns.push_back(cid);
            ix.descending.push_back(cols.intAt(1) != 0);
        }
        if (ix.root <= 0 || ix.columns.empty()) f.understood = false;
        f.indexes.push_back(std::move(ix));
    }
    if (f.tableRoot <= 0) f.understood = false;
    return f;
}

uint32_t get32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// SQLite's order of two values of an index field under a collation.
int compareValues(const Value& a, const Value& b, int collation)
{
    const int ra = typeRank(a), rb = typeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (a.kind) {
    case Value::Null: return 0;
    case Value::Integer:
        if (b.kind == Value::Integer) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
        return compareIntReal(a.i, b.r);
    case Value::Real:
        if (b.kind == Value::Integer) return -compareIntReal(b.i, a.r);
        return a.r < b.r ? -1 : (a.r > b.r ? 1 : 0);
    case Value::Text: return compareText(a.bytes, b.bytes, collation);
    case Value::Blob: return compareBytes(a.bytes, b.bytes);
    }
    return 0;
}

} // namespace

bool writeTable(const std::string& newPath, int pageSize, const Structure& target, int keyField,
                const pages::ScanResult& scan, Outcome& outcome, const std::function<void(int)>& progress)
{
    struct Cleanup {
        const std::string& path;
        bool keep = false;
        ~Cleanup()
        {
            if (!keep) removeTableFiles(path);
        }
    } cleanup{newPath};

    // SQLite makes the file: header, definitions, an empty tree at each root.
    NewFile nf;
    {
        Db out = openFile(newPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, TUERR_IO);
        exec(out, "PRAGMA page_size=" + std::to_string(pageSize));
        exec(out, "PRAGMA journal_mode=OFF");
        exec(out, "PRAGMA synchronous=OFF");
        exec(out, "BEGIN", TUERR_IO);
        exec(out, createTableSql(target, true), TUERR_INVALIDDESC);
        for (bool unique : {true, false})
            for (const auto& sql : createIndexSql(target, unique)) exec(out, sql, TUERR_INVALIDDESC);
        exec(out, "COMMIT", TUERR_IO);
        nf = describe(out);
        Stmt enc(out, "PRAGMA encoding");
        if (enc.step() != SQLITE_ROW || enc.textAt(0) != "UTF-8") nf.understood = false;
        Stmt vac(out, "PRAGMA auto_vacuum");
        if (vac.step() != SQLITE_ROW || vac.intAt(0) != 0) nf.understood = false;
        Stmt ps(out, "PRAGMA page_size");
        if (ps.step() == SQLITE_ROW) pageSize = int(ps.intAt(0));
    }
    const size_t fields = target.fields.size();
    if (!nf.understood || nf.affinity.size() != fields) return false;

    // The fields the indexes hold (the row-number field holds the row number).
    std::vector<int> slot(fields, -1);
    std::vector<int> used;
    for (const auto& ix : nf.indexes)
        for (int c : ix.columns)
            if (c != keyField && slot[size_t(c)] < 0) {
                slot[size_t(c)] = int(used.size());
                used.push_back(c);
            }
    const size_t width = used.size();

    // First each row on its own: what cannot be read, what breaks a NOT NULL
    // field. A row that SQLite would store otherwise than it stands sends the
    // whole table through SQLite.
    const size_t n = scan.rows.size();
    outcome.places.assign(n, Place::None);
    std::vector<uint32_t> rows; // the others, in the order of the scan
    rows.reserve(n);
    struct Ref {
        uint32_t type, at;
    };
    std::vector<Ref> refs; // per row, where the index fields stand in its record
    refs.reserve(n * width);
    std::deque<std::string> rewritten; // records that had more or fewer fields than the table
    std::vector<std::string_view> payload;
    payload.reserve(n);
    std::vector<bool> required(fields);
    for (size_t k = 0; k < fields; ++k) required[k] = target.fields[k].required;
    std::vector<Field> fieldsOf;
    std::vector<Value> padded;
    bool sameRowid = false;
    for (size_t r = 0; r < n; ++r) {
        const pages::Row& row = scan.rows[r];
        if ((r & 4095) == 0) progress(int(r * 20 / (n ? n : 1)));
        if (row.partial) {
            outcome.places[r] = Place::Problem; // only its first fields can be read
            continue;
        }
        if (!readFields(row.record, fieldsOf)) continue; // counted by the scan
        const std::string_view record = row.record;
        const size_t had = fieldsOf.size();
        fieldsOf.resize(fields); // fields the record does not hold are NULL
        bool problem = false;
        for (size_t k = 0; k < fields; ++k) {
            const Field& f = fieldsOf[k];
            if (int(k) == keyField) {
                if (f.type != 0) return false; // the row number held twice
                continue;
            }
            if (f.type == 0 && required[k]) problem = true;
            if (!storedAsIs(record, f, nf.affinity[k])) return false;
        }
        if (problem) {
            outcome.places[r] = Place::Problem;
            continue;
        }
        if (!rows.empty()) {
            const int64_t last = scan.rows[rows.back()].rowid;
            if (row.rowid < last) return false; // not in row-number order
            sameRowid = sameRowid || row.rowid == last;
        }
        for (int c : used) refs.push_back(Ref{uint32_t(fieldsOf[size_t(c)].type), uint32_t(fieldsOf[size_t(c)].at)});
        if (had == fields) payload.push_back(record);
        else {
            padded.clear();
            for (size_t k = 0; k < fields; ++k) padded.push_back(valueOf(record, fieldsOf[k]));
            rewritten.emplace_back();
            appendRecord(rewritten.back(), padded.data(), fields, nullptr);
            payload.push_back(rewritten.back());
        }
        rows.push_back(uint32_t(r));
    }

    // A field of one of those rows, by its place in `rows`.
    auto fieldOf = [&](size_t k, int c) {
        if (c == keyField) {
            Value v;
            v.kind = Value::Integer;
            v.i = scan.rows[rows[k]].rowid;
            return v;
        }
        const Ref& ref = refs[k * width + size_t(slot[size_t(c)])];
        return valueOf(scan.rows[rows[k]].record, Field{ref.type, ref.at});
    };

    // Then the rows against each other, as inserting them one by one in the
    // order of the scan decides: a row whose row number or unique key a row
    // stored before it holds is a key violation. With at most one unique
    // index and no row number found twice, that index's sorted entries show
    // them (the first of equal keys is the first in the scan); otherwise the
    // rows are taken one by one.
    std::vector<bool> keep(rows.size(), true);
    size_t uniques = 0, sortedUnique = SIZE_MAX;
    for (size_t x = 0; x < nf.indexes.size(); ++x)
        if (nf.indexes[x].unique) ++uniques, sortedUnique = x;
    if (uniques > 1 || (uniques == 1 && sameRowid)) {
        sortedUnique = SIZE_MAX;
        std::vector<std::unordered_set<std::string>> taken(nf.indexes.size());
        std::vector<std::string> rowKeys(nf.indexes.size());
        int64_t lastStored = 0;
        bool anyStored = false;
        for (size_t k = 0; k < rows.size(); ++k) {
            const int64_t rowid = scan.rows[rows[k]].rowid;
            bool violation = anyStored && rowid == lastStored;
            for (size_t x = 0; x < nf.indexes.size() && !violation; ++x) {
                rowKeys[x].clear();
                const IndexTree& ix = nf.indexes[x];
                if (!ix.unique) continue;
                bool hasNull = false;
                for (size_t c = 0; c < ix.columns.size(); ++c) {
                    const Value v = fieldOf(k, ix.columns[c]);
                    hasNull = hasNull || v.kind == Value::Null;
                    appendKey(rowKeys[x], v, ix.collations[c]);
                }
                if (hasNull) rowKeys[x].clear(); // NULLs never clash
                else if (taken[x].count(rowKeys[x])) violation = true;
            }
            if (violation) {
                keep[k] = false;
                continue;
            }
            for (size_t x = 0; x < nf.indexes.size(); ++x)
                if (!rowKeys[x].empty()) taken[x].insert(std::move(rowKeys[x]));
            lastStored = rowid;
            anyStored = true;
        }
    } else if (sameRowid) {
        for (size_t k = 1; k < rows.size(); ++k)
            if (scan.rows[rows[k]].rowid == scan.rows[rows[k - 1]].rowid) keep[k] = false;
    }

    const int fd = ::open(newPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw Error(TUERR_IO, "Cannot open " + newPath + ": " + std::strerror(errno));
    struct Fd {
        int fd;
        ~Fd() { ::close(fd); }
    } guard{fd};
    unsigned char head[100];
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)) throw Error(TUERR_IO, "Cannot read " + newPath);
    const int usable = pageSize - head[20];
    struct stat st;
    if (::fstat(fd, &st) != 0) throw Error(TUERR_IO, "Cannot read " + newPath);
    const int64_t existing = int64_t(st.st_size) / pageSize;
    if (usable < 480 || existing != int64_t(get32(head + 28))) return false;
    Pages pages(fd, newPath, pageSize, usable, existing + 1);

    // Each index's entries in its order, sorted beside each other (one task
    // per index); the pages are written here, one tree after the other.
    struct Sorted {
        std::vector<uint32_t> order; // places in `rows`, in the index's order
        std::string records;         // the entries' records, in that order
        std::vector<size_t> at;      // where each record starts (and the end)
        std::vector<uint32_t> repeated; // places in `rows` of rows whose unique key a row before them holds
    };
    std::vector<uint32_t> candidates; // places in `rows` of the rows kept so far (read by the tasks)
    for (size_t k = 0; k < rows.size(); ++k)
        if (keep[k]) candidates.push_back(uint32_t(k));
    auto sortIndex = [&](const IndexTree& ix, bool findRepeated) {
        Sorted out;
        const size_t w = ix.columns.size(), count = candidates.size();
        std::vector<Value> values;
        values.reserve(count * w);
        std::vector<int64_t> rowids;
        rowids.reserve(count);
        for (uint32_t k : candidates) {
            for (int c : ix.columns) values.push_back(fieldOf(k, c));
            rowids.push_back(scan.rows[rows[k]].rowid);
        }
        std::vector<uint32_t> order(count);
        std::iota(order.begin(), order.end(), 0u);
        std::string sortable;
        std::vector<size_t> from;
        std::vector<bool> hasNull;
        const bool bytewise = sortKeys(values, w, ix.collations, ix.descending, rowids, sortable, from, hasNull);
        const std::string_view all(sortable);
        if (bytewise) {
            std::sort(order.begin(), order.end(), [&](uint32_t p, uint32_t q) {
                return all.substr(from[p], from[p + 1] - from[p]) < all.substr(from[q], from[q + 1] - from[q]);
            });
        } else {
            std::sort(order.begin(), order.end(), [&](uint32_t p, uint32_t q) {
                for (size_t c = 0; c < w; ++c) {
                    const int d = compareValues(values[p * w + c], values[q * w + c], ix.collations[c]);
                    if (d) return ix.descending[c] ? d > 0 : d < 0;
                }
                return rowids[p] < rowids[q];
            });
        }
        if (findRepeated) {
            // Equal keys (no NULL among them) stand side by side, the row
            // first found first (the row number ends the order).
            std::string previous, current;
            bool havePrevious = false;
            for (uint32_t p : order) {
                bool null = false;
                if (bytewise) {
                    null = hasNull[p];
                    current.assign(all.substr(from[p], from[p + 1] - from[p] - 8)); // without the row number
                } else {
                    current.clear();
                    for (size_t c = 0; c < w; ++c) {
                        null = null || values[p * w + c].kind == Value::Null;
                        appendKey(current, values[p * w + c], ix.collations[c]);
                    }
                }
                if (!null && havePrevious && current == previous) {
                    out.repeated.push_back(candidates[p]);
                    continue;
                }
                previous.swap(current);
                havePrevious = !null;
            }
        }
        std::string().swap(sortable);
        out.at.resize(count + 1);
        for (size_t k = 0; k < count; ++k) {
            out.at[k] = out.records.size();
            appendRecord(out.records, &values[size_t(order[k]) * w], w, &rowids[order[k]]);
        }
        out.at[count] = out.records.size();
        for (uint32_t& o : order) o = candidates[o];
        out.order = std::move(order);
        return out;
    };
    auto writeIndex = [&](const IndexTree& ix, const Sorted& sorted) {
        std::vector<uint32_t> entries; // the records of rows kept, in order
        entries.reserve(sorted.order.size());
        for (size_t k = 0; k < sorted.order.size(); ++k)
            if (keep[sorted.order[k]]) entries.push_back(uint32_t(k));
        const size_t m = entries.size();
        if (!m) return;
        auto entry = [&](size_t k) {
            const size_t e = entries[k];
            return std::string_view(sorted.records).substr(sorted.at[e], sorted.at[e + 1] - sorted.at[e]);
        };
        auto body = [&](size_t k) {
            const int64_t P = int64_t(entry(k).size());
            const int64_t L = pages.local(P, false);
            return varintLength(uint64_t(P)) + L + (L < P ? 4 : 0);
        };
        auto appendEntry = [&](std::string& cell, int64_t k) {
            const std::string_view e = entry(size_t(k));
            appendVarint(cell, uint64_t(e.size()));
            pages.appendPayload(cell, e, false);
        };
        auto parts = cut(m, usable - 8, true, [&](size_t k) { return cellRoom(body(k)); });
        Level level = placeLeaves(
            pages, parts, pages::kIndexLeaf, ix.root, [&](std::string& cell, size_t k) { appendEntry(cell, int64_t(k)); },
            [](size_t b) { return int64_t(b); }); // the entry after a page goes up
        buildInterior(pages, std::move(level), pages::kIndexInterior, ix.root,
                      [&](int64_t k) { return int64_t(body(size_t(k))); }, appendEntry);
    };

    // At most `workers` tasks run at once: the first ones now, one more as
    // each one's result is taken, in the order the results are taken (the
    // unique index first, then the others as they come).
    std::vector<size_t> sequence;
    if (sortedUnique != SIZE_MAX) sequence.push_back(sortedUnique);
    for (size_t x = 0; x < nf.indexes.size(); ++x)
        if (x != sortedUnique) sequence.push_back(x);
    // (one core is left to this thread, which writes the pages meanwhile)
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t workers = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
    std::vector<std::future<Sorted>> sorting(nf.indexes.size());
    size_t launched = 0, taken = 0;
    auto launch = [&] {
        for (; launched < sequence.size() && launched - taken < workers; ++launched) {
            const size_t x = sequence[launched];
            sorting[x] = std::async(std::launch::async, sortIndex, std::cref(nf.indexes[x]), x == sortedUnique);
        }
    };
    auto take = [&](size_t x) {
        Sorted s = sorting[x].get();
        ++taken;
        launch();
        return s;
    };
    launch();
    std::vector<Sorted> done(nf.indexes.size());
    if (sortedUnique != SIZE_MAX) {
        done[sortedUnique] = take(sortedUnique);
        for (uint32_t k : done[sortedUnique].repeated) keep[k] = false;
    }
    for (size_t k = 0; k < rows.size(); ++k)
        outcome.places[rows[k]] = keep[k] ? Place::Table : Place::KeyViolation;

    int steps = 0;
    const int stepCount = int(nf.indexes.size()) + 1;
    auto step = [&] { progress(20 + ++steps * 75 / stepCount); };
    std::vector<uint32_t> members; // places in `rows` of the rows stored
    for (uint32_t k : candidates)
        if (keep[k]) members.push_back(k);
    const size_t m = members.size();
    if (m) {
        // The rows' tree: leaves in row-number order, then the levels above.
        auto rowid = [&](size_t k) { return scan.rows[rows[members[k]]].rowid; };
        auto data = [&](size_t k) { return payload[members[k]]; };
        auto leafCell = [&](size_t k) {
            const int64_t P = int64_t(data(k).size());
            const int64_t L = pages.local(P, true);
            return varintLength(uint64_t(P)) + varintLength(uint64_t(rowid(k))) + L + (L < P ? 4 : 0);
        };
        auto leaves = cut(m, usable - 8, false, [&](size_t k) { return cellRoom(leafCell(k)); });
        Level level = placeLeaves(
            pages, leaves, pages::kTableLeaf, nf.tableRoot,
            [&](std::string& cell, size_t k) {
                appendVarint(cell, uint64_t(data(k).size()));
                appendVarint(cell, uint64_t(rowid(k)));
                pages.appendPayload(cell, data(k), true);
            },
            [&](size_t b) { return rowid(b - 1); }); // a page's last row number
        buildInterior(
            pages, std::move(level), pages::kTableInterior, nf.tableRoot,
            [](int64_t sep) { return int64_t(varintLength(uint64_t(sep))); },
            [](std::string& cell, int64_t sep) { appendVarint(cell, uint64_t(sep)); });
    }
    step();
    for (size_t x = 0; x < nf.indexes.size(); ++x) {
        if (x != sortedUnique) done[x] = take(x);
        writeIndex(nf.indexes[x], done[x]);
        done[x] = Sorted();
        step();
    }

    // Into the file: the last new pages, the roots over the empty ones, and
    // the page count in the header.
    pages.flush(true);
    for (const auto& [number, bytes] : pages.roots())
        writeAll(fd, bytes.data(), bytes.size(), off_t(number - 1) * pageSize, newPath);
    unsigned char count[4];
    Pages::put32(count, uint32_t(pages.pageCount()));
    writeAll(fd, reinterpret_cast<const char*>(count), 4, 28, newPath);

    // SQLite reads the whole file once: its structure and every record.
    {
        Db check = openFile(newPath, SQLITE_OPEN_READWRITE, TUERR_IO);
        Stmt st(check, "PRAGMA quick_check");
        if (st.step() != SQLITE_ROW || st.textAt(0) != "ok") return false;
    }
    cleanup.keep = true;
    return true;
}

} // namespace tu::bulk
