#pragma once
// Rebuilding a table from a descriptor (see tutil32.h, "Rebuild").
#include "TuStructure.h"

#include <string>

namespace tu {

struct RebuildTotals {
    long long copied = 0, keyViolations = 0, problems = 0, unreadable = 0, lostRanges = 0;
};

RebuildTotals rebuildTable(const std::string& tablePath, const std::string& backupPath, const std::string& keyViolPath,
                           const std::string& problemPath, const Structure& target, Progress& progress);

// Takes a table for this connection alone for as long as the connection
// stays open; an empty connection when the file is too damaged to lock.
// Throws TUERR_TABLEBUSY while another connection holds it.
Db lockTable(const std::string& path);

} // namespace tu
