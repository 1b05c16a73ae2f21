// Runs the page reader of the table utility library on arbitrary bytes as a
// table file (its first bytes also give a write-ahead log and the shape of
// the rows looked for): setting the header right, reading the free list,
// walking a tree and scanning every leaf page, reading an index tree and
// accounting for every page must end, never crash, and give only rows whose
// records decode.
#include <TuPages.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const int columns = 1 + data[0] % 12;
    const int64_t root = data[1] % 8;
    const size_t walLen = size_t(data[2]) * 16 <= size - 4 ? size_t(data[2]) * 16 : 0;
    const std::string wal(reinterpret_cast<const char*>(data) + 4, walLen);
    tu::pages::File file(std::string(reinterpret_cast<const char*>(data) + 4 + walLen, size - 4 - walLen));
    file.applyWal(wal);
    file.repairHeader();
    std::set<int64_t> others{int64_t(data[3] % 8)};
    auto scan = tu::pages::scanTable(file, root, columns, others, [](int64_t, int64_t) {});
    std::vector<tu::pages::Value> values;
    for (const auto& row : scan.rows)
        if (!tu::pages::decodeRecord(row.record, values, row.partial)) __builtin_trap();
    auto entries = tu::pages::scanIndex(file, int64_t(data[3] % 8));
    auto use = tu::pages::pageUse(file, others);
    if (entries.entries < 0 || use.unused < 0 || use.unused > file.pageCount()) __builtin_trap();
    return 0;
}
