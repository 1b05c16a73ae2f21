/*
 * Reads the SQLite file format straight from the bytes File holds, without SQLite: page geometry,
 * the free list, b-tree page headers, cells, overflow chains and record encoding. File can also
 * replay a write-ahead log's committed frames and repair a damaged header. scanTableImpl walks one
 * table's tree and, when the tree is broken, also collects stray leaf pages whose rows have the
 * table's shape; scanIndex digests an index's entries regardless of their order; pageUse counts
 * pages no tree or free list accounts for. Pointers and lengths are checked against page and file
 * bounds, and damage is counted rather than stopping a walk.
 */
#include "TuPages.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tu::pages {

namespace {
const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// Big-endian reads: be32 of the bytes 00 00 10 00 gives 4096.
uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
int be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
void put32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A power of two from 512 to 65536: 4096 passes, 3000 fails since 3000 & 2999 is nonzero.
bool validPageSize(int ps) { return ps >= 512 && ps <= 65536 && (ps & (ps - 1)) == 0; }

} // namespace

int64_t serialSize(int64_t t)
{
    // Bytes of content for a serial type: types 0 to 11 from the table, -1 marking 10 and 11 as
    // invalid; larger even types are blobs and odd ones text of (t-12)/2 bytes, e.g. t=19 gives 3
    // bytes of text.
    static const int fixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, -1, -1};
    if (t < 0) return -1;
    if (t < 12) return fixed[t];
    return (t - 12) / 2;
}

namespace {

// The sound b-tree header of a page: type, cell count, cell pointer array.
struct PageHeader {
    int type = 0;
    int cells = 0;
    int pointers = 0; // offset of the cell pointer array in the page
    uint32_t rightChild = 0;
};

// Page 1's header starts after the file header (headerOffset); the cell count sits 3 bytes in, the
// pointer array follows an 8-byte leaf or 12-byte interior header, and the whole array must fit
// within the usable size.
bool readHeader(const File& f, int64_t n, PageHeader& h)
{
    const unsigned char* p = f.page(n);
    if (!p) return false;
    const int off = File::headerOffset(n);
    h.type = p[off];
    if (h.type != kTableLeaf && h.type != kTableInterior && h.type != kIndexLeaf && h.type != kIndexInterior)
        return false;
    const bool interior = h.type == kTableInterior || h.type == kIndexInterior;
    h.cells = be16(p + off + 3);
    h.pointers = off + (interior ? 12 : 8);
    if (h.pointers + 2 * h.cells > f.usableSize()) return false;
    if (interior) h.rightChild = be32(p + off + 8);
    return true;
}

// Offset of cell i of a page, or -1 when it points outside the cell area.
int cellOffset(const File& f, const unsigned char* p, const PageHeader& h, int i)
{
    int c = be16(p + h.pointers + 2 * i);
    // A cell may not start inside the header or pointer array, nor at or past the usable end: with
    // pointers at 8 and 3 cells, offsets below 14 are rejected.
    if (c < h.pointers + 2 * h.cells || c >= f.usableSize()) return -1;
    return c;
}

// Number of fields of a record, -1 when it is not well formed. Checks the
// header against the payload's length (content may lie on overflow pages).
int recordFields(const unsigned char* p, int64_t localLen, int64_t payloadLen)
{
    // hsize counts its own varint, so it must be at least n and fit in both the local bytes and
    // the payload; the content sizes must then fill exactly the payload after the header.
    int64_t hsize = 0;
    int n = getVarint(p, p + localLen, hsize);
    if (!n || hsize < n || hsize > payloadLen || hsize > localLen) return -1;
    int64_t content = 0;
    int fields = 0;
    for (int64_t at = n; at < hsize;) {
        int64_t t = 0;
        int k = getVarint(p + at, p + hsize, t);
        if (!k) return -1;
        int64_t sz = serialSize(t);
        if (sz < 0) return -1;
        content += sz;
        at += k;
        ++fields;
    }
    return content == payloadLen - hsize ? fields : -1;
}

struct Cell {
    int64_t rowid = 0;
    int64_t payloadLen = 0;
    const unsigned char* local = nullptr;
    int64_t localLen = 0;
    uint32_t overflow = 0;
};

// A cell of a table leaf page.
bool leafCell(const File& f, const unsigned char* p, int off, Cell& c)
{
    const unsigned char* end = p + f.usableSize();
    const unsigned char* q = p + off;
    int k = getVarint(q, end, c.payloadLen);
    // Payloads claiming more than 2^31 bytes are refused as damage.
    if (!k || c.payloadLen < 0 || c.payloadLen > (int64_t(1) << 31)) return false;
    q += k;
    k = getVarint(q, end, c.rowid);
    if (!k) return false;
    q += k;
    const int64_t U = f.usableSize();
    // All of the payload is local when payloadLen <= U-35, else K or the minimum M. With U=4096
    // and a 5000-byte payload: X=4061, M=489, K=489+(4511%4092)=908, so 908 bytes stay local and
    // the rest overflows.
    const int64_t X = U - 35;
    if (c.payloadLen <= X) {
        c.localLen = c.payloadLen;
    } else {
        const int64_t M = ((U - 12) * 32 / 255) - 23;
        const int64_t K = M + ((c.payloadLen - M) % (U - 4));
        c.localLen = K <= X ? K : M;
    }
    // The local bytes, plus the 4-byte first overflow page number when there is one, must end
    // within the usable area.
    if (q + c.localLen + (c.localLen < c.payloadLen ? 4 : 0) > end) return false;
    c.local = q;
    if (c.localLen < c.payloadLen) c.overflow = be32(q + c.localLen);
    return true;
}

// The whole payload of a cell, following its overflow chain.
bool payloadOf(const File& f, const Cell& c, std::string& out)
{
    out.assign(reinterpret_cast<const char*>(c.local), size_t(c.localLen));
    int64_t left = c.payloadLen - c.localLen;
    uint32_t next = c.overflow;
    int64_t steps = 0;
    while (left > 0) {
        // Page numbers outside 2..pageCount end the read, and more steps than there are pages
        // means a loop in the chain.
        if (next < 2 || next > f.pageCount() || ++steps > f.pageCount()) return false;
        const unsigned char* p = f.page(next);
        if (!p) return false;
        // An overflow page holds a 4-byte next pointer, then up to usable-4 bytes; the last page
        // supplies only what is left.
        int64_t take = std::min<int64_t>(left, f.usableSize() - 4);
        out.append(reinterpret_cast<const char*>(p + 4), size_t(take));
        left -= take;
        next = be32(p);
    }
    return true;
}

// A record the file's own definitions table would hold: its rows have five
// fields, the first one of the words below, the fourth a page number.
bool looksLikeDefinition(const std::string& payload)
{
    std::vector<Value> v;
    if (!decodeRecord(payload, v) || v.size() != 5 || v[0].kind != Value::Text || v[3].kind != Value::Integer)
        return false;
    return v[0].bytes == "table" || v[0].bytes == "index" || v[0].bytes == "view" || v[0].bytes == "trigger";
}

// Marks every b-tree page of the tree below root (any kind of tree).
void markTree(const File& f, int64_t root, std::set<int64_t>& marked)
{
    // Iterative depth-first walk; the insert into marked doubles as the visited set, so cycles
    // stop, and a page is marked even when its header turns out not to be a b-tree header.
    std::vector<int64_t> stack{root};
    while (!stack.empty()) {
        int64_t n = stack.back();
        stack.pop_back();
        if (n < 1 || n > f.pageCount() || !marked.insert(n).second) continue;
        PageHeader h;
        if (!readHeader(f, n, h)) continue;
        if (h.type != kTableInterior && h.type != kIndexInterior) continue;
        const unsigned char* p = f.page(n);
        for (int i = 0; i < h.cells; ++i) {
            int c = cellOffset(f, p, h, i);
            // A child page number is the first 4 bytes of each interior cell; the right child is
            // pushed after them.
            if (c >= 0 && c + 4 <= f.usableSize()) stack.push_back(be32(p + c));
        }
        stack.push_back(h.rightChild);
    }
}
} // namespace

int getVarint(const unsigned char* p, const unsigned char* end, int64_t& v)
{
    uint64_t x = 0;
    for (int i = 0; i < 9; ++i) {
        // Each of the first eight bytes gives 7 bits and ends the number when its high bit is
        // clear; a ninth byte gives all 8 bits. E.g. 81 00 gives 128 in 2 bytes; running into end
        // returns 0.
        if (p + i >= end) return 0;
        const unsigned char c = p[i];
        if (i == 8) {
            x = (x << 8) | c;
            v = int64_t(x);
            return 9;
        }
        x = (x << 7) | (c & 0x7F);
        if (!(c & 0x80)) {
            v = int64_t(x);
            return i + 1;
        }
    }
    return 0;
}

Value valueOf(int64_t t, const unsigned char* b)
{
    Value v;
    const int64_t sz = serialSize(t);
    // Serial type 0 and the invalid types 10 and 11 become Null.
    if (t == 0 || sz < 0) {
        v.kind = Value::Null;
    } else if (t <= 6) {
        v.kind = Value::Integer;
        // Integers are sign-extended from the first byte: type 1 with byte FF starts from all ones
        // and gives -1.
        uint64_t x = (b[0] & 0x80) ? ~uint64_t(0) : 0; // sign
        for (int64_t i = 0; i < sz; ++i) x = (x << 8) | b[i];
        v.i = int64_t(x);
    } else if (t == 7) {
        v.kind = Value::Real;
        uint64_t x = 0;
        for (int i = 0; i < 8; ++i) x = (x << 8) | b[i];
        // Type 7 is a big-endian double whose bits are copied into v.r.
        std::memcpy(&v.r, &x, 8);
    } else if (t == 8 || t == 9) {
        v.kind = Value::Integer;
        // Types 8 and 9 are the constants 0 and 1 and take no content bytes.
        v.i = t - 8;
    } else {
        v.kind = (t & 1) ? Value::Text : Value::Blob;
        // Text and blob values point into the payload, which must outlive them.
        v.bytes = std::string_view(reinterpret_cast<const char*>(b), size_t(sz));
    }
    return v;
}

bool decodeRecord(std::string_view payload, std::vector<Value>& out, bool partial)
{
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    const int64_t len = int64_t(payload.size());
    int64_t hsize = 0;
    int n = getVarint(p, p + len, hsize);
    if (!n || hsize < n || hsize > len) return false;
    int64_t body = hsize;
    for (int64_t at = n; at < hsize;) {
        int64_t t = 0;
        int k = getVarint(p + at, p + hsize, t);
        // With partial, a value running past the payload ends decoding with the values read so
        // far; an unreadable serial-type varint also needs at least one value already decoded.
        if (!k) return partial && !out.empty();
        at += k;
        int64_t sz = serialSize(t);
        if (sz < 0 || body + sz > len) return partial;
        Value v = valueOf(t, p + body);
        body += sz;
        out.push_back(std::move(v));
    }
    // Without partial, the content must end exactly at the payload's end.
    return body == len || partial;
}

namespace {
// Fields named by a record's header, -1 when the header cannot be read.
int headerFields(std::string_view payload)
{
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    const int64_t len = int64_t(payload.size());
    int64_t hsize = 0;
    int n = getVarint(p, p + len, hsize);
    if (!n || hsize < n || hsize > len) return -1;
    int fields = 0;
    // Counts serial types only, without checking that their sizes add up, so it still answers for
    // records whose content is damaged.
    for (int64_t at = n; at < hsize; ++fields) {
        int64_t t = 0;
        int k = getVarint(p + at, p + hsize, t);
        if (!k) return -1;
        at += k;
    }
    return fields;
}
} // namespace

// ---------------------------------------------------------------------------
File::File(std::string bytes) : m_bytes(std::move(bytes)), m_head(m_bytes.substr(0, 101)) { geometry(); }

void File::markRollbackJournal()
{
    // Versions 2 and 2 at bytes 18 and 19 mark a write-ahead-log database; they become 1 and 1 so
    // SQLite treats the image as a rollback-journal database. Other values are left alone.
    if (m_bytes.size() >= 20 && m_bytes[18] == 2 && m_bytes[19] == 2) m_bytes[18] = m_bytes[19] = 1;
}

void File::geometry()
{
    const auto* b = reinterpret_cast<const unsigned char*>(m_bytes.data());
    if (m_bytes.size() >= 100) {
        int ps = be16(b + 16);
        // The stored value 1 stands for 65536, which does not fit in two bytes; an invalid size
        // keeps m_pageSize's earlier value.
        if (ps == 1) ps = 65536;
        if (validPageSize(ps)) m_pageSize = ps;
        // Byte 20 is the reserved space at each page's end; a usable size under 480 is ignored and
        // the full page used.
        m_usable = m_pageSize - b[20];
        if (m_usable < 480) m_usable = m_pageSize;
    }
    // Only whole pages count: a 10000-byte file with 4096-byte pages has 2 pages, and the trailing
    // bytes are not reachable through page().
    m_pages = int64_t(m_bytes.size()) / m_pageSize;
}

const unsigned char* File::page(int64_t n) const
{
    if (n < 1 || n > m_pages) return nullptr;
    return reinterpret_cast<const unsigned char*>(m_bytes.data()) + (n - 1) * m_pageSize;
}

int File::pageType(int64_t n) const
{
    const unsigned char* p = page(n);
    return p ? p[headerOffset(n)] : -1;
}

std::set<int64_t> File::freePages() const
{
    std::set<int64_t> free;
    const unsigned char* h = page(1);
    if (!h) return free;
    // The first trunk page number is at offset 32 of the file header; a trunk holds the next
    // trunk, a leaf count and the leaf page numbers.
    int64_t trunk = be32(h + 32);
    const int64_t perTrunk = m_usable / 4 - 2;
    // A trunk seen before ends the walk, as does a leaf count beyond what fits on a trunk
    // (usable/4-2, 1022 for usable 4096).
    while (trunk >= 2 && trunk <= m_pages && free.insert(trunk).second) {
        const unsigned char* p = page(trunk);
        int64_t k = be32(p + 4);
        if (k > perTrunk) break;
        for (int64_t i = 0; i < k; ++i) {
            int64_t leaf = be32(p + 8 + 4 * i);
            if (leaf >= 2 && leaf <= m_pages) free.insert(leaf);
        }
        trunk = be32(p);
    }
    return free;
}

bool File::applyWal(std::string_view wal)
{
    if (wal.size() < 32) return false;
    const auto* w = reinterpret_cast<const unsigned char*>(wal.data());
    const uint32_t magic = be32(w);
    // The low bit of the magic selects the checksum's byte order; the header's checksum over its
    // first 24 bytes must match before any frame is read.
    if ((magic & 0xFFFFFFFE) != 0x377F0682) return false;
    const bool bigEndian = magic & 1;
    const int ps = int(be32(w + 8));
    if (!validPageSize(ps)) return false;
    auto word = [&](const unsigned char* p) {
        return bigEndian ? be32(p) : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    };
    auto sum = [&](const unsigned char* p, size_t n, uint32_t& s0, uint32_t& s1) {
        // Sums 8 bytes at a time, each running sum feeding the other; s0 and s1 carry on from
        // frame to frame.
        for (size_t i = 0; i + 8 <= n; i += 8) {
            s0 += word(p + i) + s1;
            s1 += word(p + i + 4) + s0;
        }
    };
    uint32_t s0 = 0, s1 = 0;
    sum(w, 24, s0, s1);
    if (s0 != be32(w + 24) || s1 != be32(w + 28)) return false;
    const uint32_t salt1 = be32(w + 16), salt2 = be32(w + 20);
    std::map<uint32_t, size_t> committed, pending; // page -> frame offset
    uint32_t dbSize = 0;
    const size_t frame = 24 + size_t(ps);
    // A frame is 24 header bytes plus one page; the first frame whose salts or running checksum
    // fail ends the log, as does page number 0.
    for (size_t at = 32; at + frame <= wal.size(); at += frame) {
        const unsigned char* fh = w + at;
        if (be32(fh + 8) != salt1 || be32(fh + 12) != salt2) break;
        sum(fh, 8, s0, s1);
        sum(fh + 24, size_t(ps), s0, s1);
        if (s0 != be32(fh + 16) || s1 != be32(fh + 20)) break;
        const uint32_t pg = be32(fh);
        if (pg == 0) break;
        pending[pg] = at + 24;
        // Frames count only once a commit frame (nonzero database size) follows them; frames after
        // the last commit are dropped. E.g. frames for pages 3, 5 (commit), 3 apply page 5 and the
        // first page 3.
        if (be32(fh + 4)) { // a commit: the pages so far count
            for (auto& [k, v] : pending) committed[k] = v;
            pending.clear();
            dbSize = be32(fh + 4);
        }
    }
    if (committed.empty()) return false;
    // A log whose page size differs from a valid page size stated by the file is refused.
    if (m_bytes.size() >= 18 && be16(reinterpret_cast<const unsigned char*>(m_bytes.data()) + 16) != (ps == 65536 ? 1 : ps) &&
        validPageSize(m_pageSize) && m_pageSize != ps)
        return false; // a log of another page size than the file's
    m_pageSize = ps;
    // The image takes the last commit's size in pages: shorter bytes are zero-filled, longer ones
    // cut, and committed pages beyond that size are not copied.
    m_bytes.resize(size_t(dbSize) * size_t(ps), '\0');
    for (auto& [pg, off] : committed)
        if (pg <= dbSize) std::memcpy(&m_bytes[size_t(pg - 1) * size_t(ps)], wal.data() + off, size_t(ps));
    // geometry rereads the page size from the new page 1, and the page count.
    geometry();
    return true;
}

HeaderRepair File::repairHeader()
{
    HeaderRepair r;
    if (m_bytes.size() < 512) return r;
    auto* b = reinterpret_cast<unsigned char*>(&m_bytes[0]);
    // Only a file that still shows the format's layout is set right: its
    // fixed header values, or pages that start as b-tree pages do.
    {
        int ps0 = be16(b + 16) == 1 ? 65536 : be16(b + 16);
        bool fixedValues = validPageSize(ps0) && b[21] == 64 && b[22] == 32 && b[23] == 32;
        int64_t pagesSeen = 0, btree = 0;
        const int ps1 = validPageSize(ps0) ? ps0 : 4096;
        // Pages 2..64 at the stated size, or 4096 when it is invalid, are sampled; when the fixed
        // values are wrong and fewer than half the sampled pages start with a b-tree type, e.g. 4
        // of 10, the header is left alone.
        for (int64_t n = 2; n <= 64 && int64_t(n * ps1) <= int64_t(m_bytes.size()); ++n, ++pagesSeen) {
            int t = b[(n - 1) * ps1];
            if (t == kTableLeaf || t == kTableInterior || t == kIndexLeaf || t == kIndexInterior) ++btree;
        }
        if (!fixedValues && (pagesSeen == 0 || btree * 2 < pagesSeen)) return r;
    }
    if (std::memcmp(b, kMagic, 16) != 0) {
        std::memcpy(b, kMagic, 16);
        r.magic = true;
    }
    int ps = be16(b + 16);
    if (ps == 1) ps = 65536;
    if (!validPageSize(ps)) {
        // The size whose pages start with a b-tree page type most often.
        int best = 4096, bestHits = -1;
        // Each size from 512 to 65536 scores the pages 2..200 that start with a b-tree type; only
        // a strictly higher score replaces the best, so ties go to the smaller size.
        for (int cand = 512; cand <= 65536; cand *= 2) {
            int hits = 0;
            for (int64_t n = 2; n <= 200 && int64_t(n * cand) <= int64_t(m_bytes.size()); ++n) {
                int t = b[(n - 1) * cand];
                if (t == kTableLeaf || t == kTableInterior || t == kIndexLeaf || t == kIndexInterior) ++hits;
            }
            if (hits > bestHits) {
                best = cand;
                bestHits = hits;
            }
        }
        b[16] = uint8_t((best == 65536 ? 1 : best) >> 8);
        b[17] = uint8_t(best == 65536 ? 1 : best);
        r.pageSize = true;
    }
    // Fixed values of the format: versions, reserved space, payload fractions.
    if (b[18] < 1 || b[18] > 2 || b[19] < 1 || b[19] > 2) {
        b[18] = b[19] = 1;
        r.pageSize = true;
    }
    if (b[21] != 64 || b[22] != 32 || b[23] != 32) {
        b[21] = 64;
        b[22] = b[23] = 32;
        r.pageSize = true;
    }
    geometry();
    // geometry ignored a reserved space that left under 480 usable bytes; the reserved byte is
    // then cleared to agree.
    if (m_usable != m_pageSize - b[20]) {
        b[20] = 0;
        r.pageSize = true;
    }
    // The stored page count is replaced by the file's only when its validity counter at offset 92
    // equals the change counter at 24; the old and new counts are recorded.
    if (be32(b + 92) == be32(b + 24) && int64_t(be32(b + 28)) != m_pages) {
        r.headerPages = be32(b + 28);
        r.filePages = m_pages;
        put32(b + 28, uint32_t(m_pages));
        put32(b + 92, be32(b + 24)); // the count is valid for this change counter
        r.pageCount = true;
    }
    // Byte 100 is page 1's b-tree type and must be a table page. It becomes a leaf when page 1 has
    // cells and each decodes as a five-field record, as definition rows do; otherwise interior.
    int t = b[100];
    if (t != kTableLeaf && t != kTableInterior) {
        // A leaf whose cells are definitions, or else an interior page.
        b[100] = kTableLeaf;
        PageHeader h;
        bool leaf = readHeader(*this, 1, h) && h.cells > 0;
        for (int i = 0; leaf && i < h.cells; ++i) {
            int off = cellOffset(*this, b, h, i);
            Cell c;
            leaf = off >= 0 && leafCell(*this, b, off, c) && recordFields(c.local, c.localLen, c.payloadLen) == 5;
        }
        if (!leaf) b[100] = kTableInterior;
        r.page1Type = true;
    }
    return r;
}

// ---------------------------------------------------------------------------
ScanResult scanTableImpl(const File& f, int64_t root, int columns, const std::set<int64_t>& otherRoots,
                         void (*progress)(void*, int64_t, int64_t), void* ctx)
{
    ScanResult r;
    const int64_t total = f.pageCount();
    // Excluded are the free pages, page 1 and each page reachable from the other roots, so rows of
    // other tables or indexes are not taken for this table's.
    std::set<int64_t> excluded = f.freePages();
    excluded.insert(1);
    for (int64_t other : otherRoots)
        if (other != root) markTree(f, other, excluded);

    // The tree from its root.
    std::set<int64_t> reached, seen;
    // A root outside 2..total is itself damage and leaves nothing to walk.
    r.treeIntact = root >= 2 && root <= total;
    if (!r.treeIntact) ++r.damagedPages;
    std::vector<int64_t> stack;
    if (r.treeIntact) stack.push_back(root);
    while (!stack.empty()) {
        int64_t n = stack.back();
        stack.pop_back();
        if (!seen.insert(n).second) continue;
        PageHeader h;
        // A revisited page is skipped silently; one out of range, free, owned by another tree or
        // not a table b-tree page counts as damaged and breaks the tree.
        if (n < 2 || n > total || excluded.count(n) || !readHeader(f, n, h) ||
            (h.type != kTableInterior && h.type != kTableLeaf)) {
            ++r.damagedPages;
            if (n >= 2 && n <= total) r.damagedAt.push_back(n);
            r.treeIntact = false;
            continue;
        }
        if (h.type == kTableLeaf) {
            reached.insert(n);
            continue;
        }
        const unsigned char* p = f.page(n);
        for (int i = 0; i < h.cells; ++i) {
            int c = cellOffset(f, p, h, i);
            if (c < 0 || c + 4 > f.usableSize()) {
                ++r.damagedPages; // a child that cannot be found
                r.treeIntact = false;
                continue;
            }
            stack.push_back(be32(p + c));
        }
        stack.push_back(h.rightChild);
    }

    // A leaf's rows: those whose records have the table's shape. A page found
    // outside the tree counts only when most of its cells have that shape.
    std::string payload;
    // A cell whose whole record has 1..columns fields is a row, counted exact when it has exactly
    // columns; in a five-column table, records that look like definitions are not rows.
    auto readLeaf = [&](int64_t n, bool fromTree) {
        PageHeader h;
        if (!readHeader(f, n, h) || h.type != kTableLeaf) return;
        const unsigned char* p = f.page(n);
        std::vector<Row> rows;
        int64_t bad = 0, exact = 0;
        for (int i = 0; i < h.cells; ++i) {
            Cell c;
            int off = cellOffset(f, p, h, i);
            int fields = -1;
            bool cell = off >= 0 && leafCell(f, p, off, c) && payloadOf(f, c, payload);
            if (cell)
                fields = recordFields(reinterpret_cast<const unsigned char*>(payload.data()), int64_t(payload.size()),
                                      int64_t(payload.size()));
            if (fields < 1 || fields > columns || (columns == 5 && looksLikeDefinition(payload))) {
                // A record of the table's shape whose values do not add up:
                // its first values may still be read.
                std::vector<Value> first;
                // A cell whose header names exactly columns types but whose content does not add
                // up is kept as a partial row when its first values decode.
                if (cell && fields < 0 && headerFields(payload) == columns && decodeRecord(payload, first, true) &&
                    !first.empty()) {
                    rows.push_back({c.rowid, fromTree, true, payload});
                    continue;
                }
                ++bad;
                continue;
            }
            if (fields == columns) ++exact;
            rows.push_back({c.rowid, fromTree, false, payload});
        }
        // A leaf found outside the tree is taken only when its exact rows outnumber the other
        // cells: 6 exact of 10 cells passes, 5 of 10 does not.
        if (!fromTree && (exact == 0 || exact <= int64_t(h.cells) - exact)) return;
        r.undecodable += bad;
        ++r.leaves;
        for (auto& row : rows) {
            if (row.partial) ++r.partial;
            r.rows.push_back(std::move(row));
        }
    };
    int64_t done = 0;
    for (int64_t n : reached) {
        readLeaf(n, true);
        // Progress is reported every 256 pages, and once more at the end with total.
        if ((++done & 255) == 0 && progress) progress(ctx, done, total);
    }
    // Only a broken tree makes the whole file be searched for table leaves the walk did not reach.
    if (!r.treeIntact)
        for (int64_t n = 2; n <= total; ++n) {
            if ((++done & 255) == 0 && progress) progress(ctx, std::min(done, total), total);
            if (reached.count(n) || excluded.count(n) || f.pageType(n) != kTableLeaf) continue;
            readLeaf(n, false);
        }
    // Rows are ordered by rowid; for equal rowids rows from the tree come before stray ones, and
    // the stable sort keeps reading order otherwise.
    std::stable_sort(r.rows.begin(), r.rows.end(), [](const Row& a, const Row& b) {
        return a.rowid != b.rowid ? a.rowid < b.rowid : (a.reached && !b.reached);
    });
    if (progress) progress(ctx, total, total);
    return r;
}

// ---------------------------------------------------------------------------
namespace {
uint64_t mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

void step(uint64_t& h, uint64_t v) { h = mix(h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2))); }

uint64_t bytesHash(std::string_view b)
{
    uint64_t h = 0xcbf29ce484222325ull;
    // Xor-then-multiply per byte; the digest folds in the length beside this hash.
    for (unsigned char c : b) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// Bytes of a cell's payload kept on an index page; the rest overflows.
int64_t indexLocal(int64_t usable, int64_t payload)
{
    // All of a payload up to X stays on the page, else K or M. With usable 4096: X=1002, M=489; a
    // 1500-byte payload gives K=489+1011=1500, above X, so 489 bytes stay local.
    const int64_t X = ((usable - 12) * 64 / 255) - 23;
    if (payload <= X) return payload;
    const int64_t M = ((usable - 12) * 32 / 255) - 23;
    const int64_t K = M + ((payload - M) % (usable - 4));
    return K <= X ? K : M;
}

// A cell of an index page (after the child page number on interior pages).
bool indexCell(const File& f, const unsigned char* p, int off, bool interior, Cell& c)
{
    const unsigned char* end = p + f.usableSize();
    // Interior index cells start with a 4-byte child page number, skipped here.
    const unsigned char* q = p + off + (interior ? 4 : 0);
    if (q >= end) return false;
    int k = getVarint(q, end, c.payloadLen);
    if (!k || c.payloadLen < 0 || c.payloadLen > (int64_t(1) << 31)) return false;
    q += k;
    c.localLen = indexLocal(f.usableSize(), c.payloadLen);
    if (q + c.localLen + (c.localLen < c.payloadLen ? 4 : 0) > end) return false;
    c.local = q;
    if (c.localLen < c.payloadLen) c.overflow = be32(q + c.localLen);
    return true;
}

// Marks the overflow pages of a cell.
void markOverflow(const File& f, const Cell& c, std::vector<char>& used)
{
    int64_t left = c.payloadLen - c.localLen;
    uint32_t next = c.overflow;
    // Marks the chain until the remaining length is covered, a page is out of range, or a page is
    // already marked, which also stops loops.
    while (left > 0 && next >= 2 && next <= f.pageCount() && !used[next]) {
        used[next] = 1;
        left -= f.usableSize() - 4;
        next = be32(f.page(next));
    }
}
} // namespace

void EntryDigest::addInteger(int64_t i)
{
    // Each value folds a kind tag and then its content, so an integer and another kind with the
    // same bits digest differently.
    step(m_h, 0xA1);
    step(m_h, uint64_t(i));
}

void EntryDigest::add(const Value& v)
{
    switch (v.kind) {
    case Value::Null: step(m_h, 0xA0); break;
    case Value::Integer: addInteger(v.i); break;
    case Value::Real:
        // A real holding an exact integer in int64 range digests as that integer, so 3.0 and 3
        // give the same digest.
        if (v.r >= -9.2e18 && v.r <= 9.2e18 && double(int64_t(v.r)) == v.r) {
            addInteger(int64_t(v.r));
        } else {
            uint64_t bits = 0;
            std::memcpy(&bits, &v.r, 8);
            step(m_h, 0xA2);
            step(m_h, bits);
        }
        break;
    case Value::Text:
    case Value::Blob:
        step(m_h, v.kind == Value::Text ? 0xA3 : 0xA4);
        // Text and blob fold in the length and a hash of the bytes.
        step(m_h, v.bytes.size());
        step(m_h, bytesHash(v.bytes));
        break;
    }
}

uint64_t EntryDigest::value() const { return mix(m_h); }

IndexScan scanIndex(const File& f, int64_t root)
{
    IndexScan r;
    const int64_t total = f.pageCount();
    std::vector<char> seen(size_t(total) + 1, 0);
    std::vector<int64_t> stack{root};
    std::string payload;
    std::vector<Value> values;
    while (!stack.empty()) {
        const int64_t n = stack.back();
        stack.pop_back();
        // Pages out of range are recorded as 0 and pages met twice by their number; both count as
        // damage without stopping the walk.
        if (n < 2 || n > total || seen[size_t(n)]) {
            r.damagedAt.push_back(n >= 2 && n <= total ? n : 0);
            continue;
        }
        seen[size_t(n)] = 1;
        PageHeader h;
        if (!readHeader(f, n, h) || (h.type != kIndexLeaf && h.type != kIndexInterior)) {
            r.damagedAt.push_back(n);
            continue;
        }
        const bool interior = h.type == kIndexInterior;
        const unsigned char* p = f.page(n);
        for (int i = 0; i < h.cells; ++i) {
            const int off = cellOffset(f, p, h, i);
            if (off < 0 || off + 4 > f.usableSize()) {
                if (interior) r.damagedAt.push_back(0);
                ++r.undecodable;
                continue;
            }
            // An interior index cell holds both a child pointer and an entry, so both are used.
            if (interior) stack.push_back(be32(p + off));
            Cell c;
            if (!indexCell(f, p, off, interior, c) || !payloadOf(f, c, payload) || !decodeRecord(payload, values) ||
                values.empty()) {
                ++r.undecodable;
                continue;
            }
            EntryDigest d;
            for (const Value& v : values) d.add(v);
            // Entry digests are summed, so the total does not depend on the order entries are met;
            // uint64_t addition wraps.
            r.digest += d.value();
            ++r.entries;
        }
        if (interior) stack.push_back(h.rightChild);
    }
    return r;
}

PageUse pageUse(const File& f, const std::set<int64_t>& roots)
{
    PageUse r;
    const int64_t total = f.pageCount();
    const unsigned char* first = f.page(1);
    if (!first) return r;
    std::vector<char> used(size_t(total) + 1, 0);
    // Page 1 is always in use.
    used[1] = 1;
    // The free list: trunk pages, each naming leaf pages; the header counts them all.
    {
        const int64_t perTrunk = f.usableSize() / 4 - 2;
        int64_t count = 0;
        // Walks trunks from the header's first until a next pointer of 0; a trunk or leaf out of
        // range or met twice, or an oversized leaf count, marks the free list damaged.
        for (int64_t trunk = be32(first + 32); trunk != 0;) {
            if (trunk < 2 || trunk > total || used[size_t(trunk)]) {
                r.freeListDamaged = true;
                break;
            }
            used[size_t(trunk)] = 1;
            ++count;
            const unsigned char* p = f.page(trunk);
            const int64_t k = be32(p + 4);
            if (k > perTrunk) {
                r.freeListDamaged = true;
                break;
            }
            for (int64_t i = 0; i < k; ++i) {
                const int64_t leaf = be32(p + 8 + 4 * i);
                if (leaf < 2 || leaf > total || used[size_t(leaf)]) {
                    r.freeListDamaged = true;
                    continue;
                }
                used[size_t(leaf)] = 1;
                ++count;
            }
            trunk = be32(p);
        }
        // The pages counted must equal the header's free-page count at offset 36.
        if (count != int64_t(be32(first + 36))) r.freeListDamaged = true;
    }
    if (be32(first + 52) != 0) return r; // pointer-map pages: not accounted here
    // The page holding byte offset 2^30 belongs to no tree but is in use: with 4096-byte pages it
    // is page 262145.
    const int64_t lockPage = int64_t(0x40000000) / f.pageSize() + 1;
    if (lockPage <= total) used[size_t(lockPage)] = 1;

    std::vector<char> visited(size_t(total) + 1, 0);
    std::vector<int64_t> stack(roots.begin(), roots.end());
    // Page 1 is walked along with the roots, so the definitions tree and its overflow pages count
    // as used.
    stack.push_back(1);
    while (!stack.empty()) {
        const int64_t n = stack.back();
        stack.pop_back();
        if (n < 1 || n > total || visited[size_t(n)]) continue;
        // A page reached is used even when its header is not a b-tree header.
        visited[size_t(n)] = used[size_t(n)] = 1;
        PageHeader h;
        if (!readHeader(f, n, h)) continue;
        const unsigned char* p = f.page(n);
        const bool interior = h.type == kTableInterior || h.type == kIndexInterior;
        for (int i = 0; i < h.cells; ++i) {
            const int off = cellOffset(f, p, h, i);
            if (off < 0 || off + 4 > f.usableSize()) continue;
            if (interior) stack.push_back(be32(p + off));
            Cell c;
            // Table leaf and index cells can overflow; table interior cells hold only a child and
            // a key, so they are skipped.
            if (h.type == kTableLeaf ? leafCell(f, p, off, c)
                                     : h.type != kTableInterior && indexCell(f, p, off, interior, c))
                markOverflow(f, c, used);
        }
        if (interior) stack.push_back(h.rightChild);
    }
    // Pages 2..total that nothing marked are counted as unused.
    for (int64_t n = 2; n <= total; ++n)
        if (!used[size_t(n)]) ++r.unused;
    return r;
}

} // namespace tu::pages
