// Rows recovered by a rebuild, against what a reader of the file's leaf pages
// written here finds in the damaged file: the damage lies above the rows
// (interior and root pages, the file header, page 1) or cuts the file.
#include "TutilHelpers.h"

#include <TableDb.h>
#include <TableFixture.h>

#include <QFile>

#include <sqlite3.h>

#include <functional>
#include <map>
#include <set>

namespace {

// Rows in the big table. With bodies of 700 to 5000 characters a leaf page holds only a few rows,
// and before any damage the test asserts that the tree has at least two interior pages below its
// root, which the interior-page damages need.
constexpr int kRows = 2400;

// The test's own reader of a table file: every page of type 13 (a table
// leaf) that is not on the free list and not page 1, every cell on it whose
// record has `columns` values and reads whole, overflow pages followed.
// Rows by their first field (a text), each as its values in text form.
class LeafReader {
public:
    // Takes the page size from the two header bytes at offset 16, where 1 stands for 65536, and
    // falls back to 4096 when that is not a power of two of at least 512. Usable space drops the
    // reserved bytes counted at offset 20, and whole pages only are counted, so a cut last page is
    // never read. The free list is walked from the trunk at offset 32: each trunk holds the next
    // trunk, a count at 4 and page numbers from 8. The walk stops at 0 or 1, past the file's end,
    // or on a page already seen.
    LeafReader(const QByteArray& file, int columns) : f(file), cols(columns)
    {
        ps = u16(16) == 1 ? 65536 : u16(16);
        if (ps < 512 || (ps & (ps - 1))) ps = 4096;
        usable = ps - uint8_t(f[20]);
        pages = f.size() / ps;
        for (long long t = u32(32); t > 1 && t <= pages && !freeList.count(t);) {
            freeList.insert(t);
            const long long base = (t - 1) * ps;
            for (long long i = 0, n = u32(base + 4); i < n && i < usable / 4; ++i) freeList.insert(u32(base + 8 + 4 * i));
            t = u32(base);
        }
    }

    // Page 1 is skipped because its page header follows the 100-byte file header. On a leaf the
    // cell count sits at offset 3 and the two-byte cell pointers start at 8. A key found on two
    // pages keeps the later page's row.
    std::map<QString, QStringList> rows() const
    {
        std::map<QString, QStringList> out;
        for (long long p = 2; p <= pages; ++p) {
            const long long base = (p - 1) * ps;
            if (uint8_t(f[base]) != 0x0D || freeList.count(p)) continue;
            const int cells = u16(base + 3);
            for (int i = 0; i < cells && 8 + 2 * i + 1 < ps; ++i) {
                QStringList values;
                if (cell(base, u16(base + 8 + 2 * i), values)) out[values.value(0)] = values;
            }
        }
        return out;
    }

private:
    long long u16(long long at) const { return (uint8_t(f[at]) << 8) | uint8_t(f[at + 1]); }
    long long u32(long long at) const { return (u16(at) << 16) | u16(at + 2); }
    // SQLite's varint: while the high bit is set, up to eight bytes give seven bits each, and a
    // ninth gives all eight. The bytes 0x81 0x00 read as 128; -1 when the bytes run out first.
    long long varint(const QByteArray& b, long long& at) const
    {
        unsigned long long v = 0;
        for (int i = 0; i < 9 && at < b.size(); ++i) {
            const uint8_t c = uint8_t(b[at++]);
            if (i == 8) return (long long)((v << 8) | c);
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80)) return (long long)v;
        }
        return -1;
    }

    bool cell(long long base, long long off, QStringList& values) const
    {
        if (off < 8 || off >= usable) return false;
        const QByteArray page = f.mid(base, ps);
        long long at = off;
        const long long size = varint(page, at);
        varint(page, at); // the row number
        // SQLite's split of a long payload. With usable 4096, maxLocal is 4061 and minLocal 489,
        // so a 5020-byte payload keeps 489 + (5020 - 489) % 4092 = 928 bytes on the leaf and 4092
        // on one overflow page.
        const long long maxLocal = usable - 35, minLocal = (usable - 12) * 32 / 255 - 23;
        long long local = size;
        if (size > maxLocal) {
            local = minLocal + (size - minLocal) % (usable - 4);
            if (local > maxLocal) local = minLocal;
        }
        if (size < 0 || at + local > usable) return false;
        QByteArray payload = page.mid(at, local);
        if (local < size) {
            // The first overflow page number follows the local bytes. Each overflow page starts
            // with the next one's number and carries up to usable - 4 bytes; a number outside the
            // file rejects the cell.
            long long next = (uint8_t(page[at + local]) << 24) | (uint8_t(page[at + local + 1]) << 16) |
                             (uint8_t(page[at + local + 2]) << 8) | uint8_t(page[at + local + 3]);
            while (payload.size() < size) {
                if (next < 2 || next > pages) return false;
                payload += f.mid((next - 1) * ps + 4, std::min<long long>(usable - 4, size - payload.size()));
                next = u32((next - 1) * ps);
            }
        }
        long long h = 0;
        const long long headerSize = varint(payload, h);
        long long body = headerSize;
        while (h < headerSize) {
            const long long type = varint(payload, h);
            // Serial types 0 to 9 have fixed lengths and 10 and 11 are rejected. From 12 on, even
            // types are blobs and odd ones texts, both (type - 12) / 2 bytes long.
            long long len = type >= 12 ? (type - 12) / 2 : QList<int>{0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1}.value(int(type), -1);
            if (len < 0 || body + len > payload.size()) return false;
            const QByteArray v = payload.mid(body, len);
            if (type >= 13 && type % 2) values << QString::fromUtf8(v);
            else if (type == 0) values << QString();
            else if (type >= 1 && type <= 6) {
                // Big-endian and signed, with the first byte sign-extended: the two bytes 0xFC18
                // read as -1000.
                long long n = int8_t(v[0]);
                for (int k = 1; k < v.size(); ++k) n = (n << 8) | uint8_t(v[k]);
                values << QString::number(n);
            } else if (type == 8 || type == 9) values << QString::number(type - 8);
            else values << QString::fromUtf8(v); // a blob: the memo's text as stored
            body += len;
        }
        // A cell is kept only when its fields end exactly at the payload's end and their number
        // equals the columns given.
        return body == payload.size() && values.size() == cols;
    }

    QByteArray f;
    int cols;
    long long ps = 4096, usable = 4096, pages = 0;
    std::set<long long> freeList;
};

// Pages of the rows' tree, from SQLite's page statistics of the sound file.
struct TreePages {
    long long root = 0;
    std::vector<long long> inner; // interior pages below the root
};
// Must run on the sound file. In SQLite's dbstat table the root of the rows' tree has the path "/"
// and every other interior page a longer one.
TreePages treePages(const QString& path)
{
    TreePages t;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno, path FROM dbstat WHERE name = 'data' AND pagetype = 'internal'", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) == "/")
            t.root = sqlite3_column_int64(st, 0);
        else
            t.inner.push_back(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return t;
}

// Inverting rather than setting makes every byte change for sure; flipping the same range twice
// restores it.
void flip(const QString& path, long long offset, int count)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    QByteArray b = f.read(count);
    for (auto& c : b) c = char(~c);
    f.seek(offset);
    f.write(b);
}

void putU32(const QString& path, long long offset, uint32_t v)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    f.write(b, 4);
}

// Every fifth body is 5000 characters, past the leaf's local limit, so it spills onto overflow
// pages; the rest are 700 to 999. The letter follows n, so a row's body can be recomputed from its
// key.
QString body(int n) { return QString(n % 5 == 0 ? 5000 : 700 + n % 300, QChar('a' + n % 26)); }

// A table whose rows are large, so that the rows' tree has interior pages
// below its root, and every fifth row spills onto overflow pages.
QString makeBig(const QString& folder)
{
    tabledb::execSql(folder, "CREATE TABLE \"BIG.DB\" (Id CHAR(8), Qty INTEGER, Body MEMO, PRIMARY KEY (Id))");
    tabledb::Table t(folder, "BIG.DB");
    t.open();
    tabledb::Transaction tx(folder, "BIG.DB");
    for (int n = 0; n < kRows; ++n) {
        t.append();
        // Keys such as K0000042 for n = 42. Qty starts at -1000, so the reader meets both signs.
        t.field(0).setAsString(QStringLiteral("K%1").arg(n, 7, 10, QLatin1Char('0')));
        t.field(1).setAsInteger(n * 3 - 1000);
        t.field(2).setAsString(body(n));
        t.post();
    }
    tx.commit();
    t.close();
    return tabledb::tablePath(folder, "BIG.DB");
}

struct Damage {
    const char* name;
    std::function<void(const QString& path, const TreePages& tree, int ps)> apply;
};

// The first byte of an interior or root page is its page type, and flipping it gives a type SQLite
// does not know. Offset 100 is page 1's type byte, and the page count at offset 28 is set nine
// pages past the real size.
const Damage kDamages[] = {
    {"interior page", [](const QString& p, const TreePages& t, int ps) { flip(p, (t.inner.at(1) - 1) * ps, 1); }},
    {"root page", [](const QString& p, const TreePages& t, int ps) { flip(p, (t.root - 1) * ps, 1); }},
    {"half file",
     [](const QString& p, const TreePages&, int ps) { QFile::resize(p, QFile(p).size() / ps / 2 * ps); }},
    {"last page cut", [](const QString& p, const TreePages&, int ps) { QFile::resize(p, QFile(p).size() - ps / 2); }},
    {"page 1 type byte", [](const QString& p, const TreePages&, int) { flip(p, 100, 1); }},
    {"magic bytes", [](const QString& p, const TreePages&, int) { flip(p, 0, 4); }},
    {"header page count",
     [](const QString& p, const TreePages&, int ps) { putU32(p, 28, uint32_t(QFile(p).size() / ps + 9)); }},
    {"interior page and magic bytes",
     [](const QString& p, const TreePages& t, int ps) {
         flip(p, (t.inner.at(0) - 1) * ps, 1);
         flip(p, 0, 4);
     }},
    {"root page and page 1 type byte",
     [](const QString& p, const TreePages& t, int ps) {
         flip(p, (t.root - 1) * ps, 1);
         flip(p, 100, 1);
     }},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class Recovery : public TutilTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(Recovery, RebuildKeepsEveryRowThatALeafPageReaderFinds)
{
    const QString table = makeBig(data);
    const TreePages tree = treePages(table);
    ASSERT_GE(tree.inner.size(), 2u) << "the tree needs interior pages below its root";
    // The damage offsets take 4096-byte pages; the reader takes its page size from the header
    // instead.
    const int ps = 4096;
    GetParam().apply(table, tree, ps);
    // Read from the damaged bytes: the expected rows are the ones the intact leaves still hold, as
    // Id, Qty and Body.
    const auto expected = LeafReader(fileBytes(table), 3).rows();
    RecordProperty("rows_on_intact_leaves", int(expected.size()));

    // Verify says the table is damaged and can be rebuilt from its own structure.
    const int level = verify(data + "BIG");
    EXPECT_TRUE(level == 1 || level == 2) << level;
    EXPECT_FALSE(errorRows().empty());
    Descriptor d;
    ASSERT_EQ(descriptor(data + "BIG", d), TUERR_NONE);
    ASSERT_EQ(TURebuildTable(ses, (data + "BIG").toUtf8().constData(), "Paradox", (work + "BIG_").toUtf8().constData(),
                             (work + "KEYVIOL").toUtf8().constData(), (work + "PROBLEMS").toUtf8().constData(), &d.desc),
              TUERR_NONE);
    TURebuildInfo info{};
    ASSERT_EQ(TUGetRebuildInfo(ses, &info), TUERR_NONE);

    const auto rows = tufix::readRows(table);
    EXPECT_EQ(info.iRowsCopied, int(rows.size()));
    EXPECT_EQ(rows.size(), expected.size());
    for (const auto& [key, want] : expected) {
        auto it = rows.find(key);
        ASSERT_NE(it, rows.end()) << key.toStdString();
        ASSERT_EQ(it->second.value(1).toString(), want.value(1)) << key.toStdString();
        ASSERT_EQ(it->second.value(2).toString(), want.value(2)) << key.toStdString();
        // The key's digits give n back, so K0000042 gives 42, and the whole body read for that key
        // must equal body(42).
        const int n = key.mid(1).toInt();
        ASSERT_EQ(want.value(2), body(n)) << "the reader of the test reads the rows as written";
    }
    EXPECT_EQ(verify(data + "BIG"), 0) << "the rebuilt table is healthy";
    EXPECT_EQ(QString::fromUtf8(info.szBackupName), work + "BIG_.DB");
}

// Characters that are not letters or digits become '_', so "root page" becomes root_page.
INSTANTIATE_TEST_SUITE_P(Damages, Recovery, ::testing::ValuesIn(kDamages), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

} // namespace
