#pragma once
// Reads a table file page by page, as the file format lays it out, without
// SQLite: the file header, b-tree pages (header, cell pointers, cells),
// records (varints, header of serial types, values), overflow chains, the
// free list and a write-ahead log. Used where SQLite stops at damage: the
// rows of every readable leaf page of a table's tree are found whatever
// happened to the pages above them or to the file header.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tu::pages {

// Page types of the b-tree pages.
constexpr int kIndexInterior = 0x02;
constexpr int kTableInterior = 0x05;
constexpr int kIndexLeaf = 0x0A;
constexpr int kTableLeaf = 0x0D;

// Reads a varint at p (at most end - p bytes); returns its length, 0 when
// it runs past end.
int getVarint(const unsigned char* p, const unsigned char* end, int64_t& v);

// One value of a record.
struct Value {
    enum Kind { Null, Integer, Real, Text, Blob } kind = Null;
    int64_t i = 0;
    double r = 0;
    std::string_view bytes; // text (UTF-8) or blob, inside the record decoded
};

struct Row {
    int64_t rowid = 0;
    bool reached = false; // found through the tree from its root
    bool partial = false; // the record is damaged: only its first values can be read
    std::string record;   // the row's whole payload: a record of the table's shape
};

// Bytes of a value of serial type t; -1 for a type no record holds.
int64_t serialSize(int64_t t);
// The value of serial type t whose serialSize(t) bytes start at b.
Value valueOf(int64_t t, const unsigned char* b);

// Decodes a record; false when it is not a well-formed record. The values'
// bytes point into payload.
// With partial, a damaged record gives the values before the first one that
// cannot be read (true when its header could be read).
bool decodeRecord(std::string_view payload, std::vector<Value>& out, bool partial = false);

// What was wrong with a file header and has been set right in the bytes.
struct HeaderRepair {
    bool magic = false;     // the first 16 bytes were not the format's text
    bool pageSize = false;  // the page size was not a power of two; guessed
    bool pageCount = false; // the page count disagreed with the file's length
    bool page1Type = false; // page 1's b-tree type byte was damaged
    int64_t headerPages = 0, filePages = 0; // the counts when pageCount
    bool any() const { return magic || pageSize || pageCount || page1Type; }
};

// A file's bytes with its page geometry.
class File {
public:
    explicit File(std::string bytes);
    // Applies the committed frames of a write-ahead log; false when the log
    // holds none that can be trusted (the file is unchanged then).
    bool applyWal(std::string_view wal);
    // Sets a damaged file header right where the pages show what it was.
    HeaderRepair repairHeader();
    // Marks the file as one kept with a rollback journal (header bytes 18
    // and 19, which the reader does not use), as a copy in memory must be.
    void markRollbackJournal();
    // The first bytes of the file as it was given: the header and the first
    // page's kind, the only bytes repairHeader and markRollbackJournal change.
    const std::string& originalHead() const { return m_head; }

    const std::string& bytes() const { return m_bytes; }
    int pageSize() const { return m_pageSize; }
    int usableSize() const { return m_usable; }
    int64_t pageCount() const { return m_pages; }
    // Page n (1-based), or nullptr when the file does not hold it whole.
    const unsigned char* page(int64_t n) const;
    // The b-tree page header of page n starts at this offset in its page.
    static int headerOffset(int64_t n) { return n == 1 ? 100 : 0; }
    int pageType(int64_t n) const; // -1 when the page is not there
    std::set<int64_t> freePages() const;

private:
    void geometry();
    std::string m_bytes;
    std::string m_head;
    int m_pageSize = 4096;
    int m_usable = 4096;
    int64_t m_pages = 0;
};

struct ScanResult {
    std::vector<Row> rows;  // by row number; a number found twice comes twice, the reached one first
    int64_t undecodable = 0; // cells on the table's leaf pages that could not be read at all
    int64_t partial = 0;     // rows of which only the first fields could be read
    int64_t damagedPages = 0; // pages of the table's tree that could not be read
    std::vector<int64_t> damagedAt; // their numbers, where the tree names them
    int64_t leaves = 0;       // leaf pages whose rows were read
    bool treeIntact = false;  // the tree from the root reached only sound pages
};

// The rows of the table whose tree starts at root (0 when unknown) and whose
// rows have `columns` fields. otherRoots: roots of the file's other trees,
// whose pages are never taken for the table's. When the tree is not intact,
// every table leaf page of the file that belongs to no other tree, is not
// free and holds rows of the table's shape is read as well.
// progress(done, total) is called now and then.
template <typename F>
ScanResult scanTable(const File& f, int64_t root, int columns, const std::set<int64_t>& otherRoots, F&& progress);

ScanResult scanTableImpl(const File& f, int64_t root, int columns, const std::set<int64_t>& otherRoots,
                         void (*progress)(void*, int64_t, int64_t), void* ctx);

template <typename F>
ScanResult scanTable(const File& f, int64_t root, int columns, const std::set<int64_t>& otherRoots, F&& progress)
{
    return scanTableImpl(
        f, root, columns, otherRoots,
        [](void* c, int64_t done, int64_t total) { (*static_cast<std::remove_reference_t<F>*>(c))(done, total); },
        &progress);
}

// An order-free digest of index entries: each entry's values (its key
// values, then the row number) give one number, and the numbers of a set of
// entries add up. Numbers compare as numbers (3 and 3.0 are one value).
class EntryDigest {
public:
    void add(const Value& v);
    void addInteger(int64_t i);
    uint64_t value() const; // the entry's number
private:
    uint64_t m_h = 0x9E3779B97F4A7C15ull;
};

struct IndexScan {
    int64_t entries = 0;
    uint64_t digest = 0;            // sum of the entries' EntryDigest values
    std::vector<int64_t> damagedAt; // pages of the tree that cannot be read (0: a child that cannot be found)
    int64_t undecodable = 0;        // entries whose records cannot be read
};
// The entries of the index whose tree starts at root.
IndexScan scanIndex(const File& f, int64_t root);

struct PageUse {
    int64_t unused = 0;         // pages that belong to no tree, overflow chain or the free list
    bool freeListDamaged = false;
};
// Accounts for every page of the file from the roots of all its trees
// (page 1, the definitions, is added). unused is 0 for files that keep
// pointer-map pages.
PageUse pageUse(const File& f, const std::set<int64_t>& roots);

} // namespace tu::pages
