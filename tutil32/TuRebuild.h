#pragma once
// Rebuilding a table from a descriptor (see tutil32.h, "Rebuild").
#include "TuStructure.h"

#include <string>

namespace tu {

struct RebuildTotals {
    long long copied = 0, keyViolations = 0, problems = 0, unreadable = 0, pagesLost = 0;
    bool replaced = false;
    std::string backupPath, keyViolPath, problemPath; // as written ("" for none)
};

// Fills totals as far as it got, also when it throws.
void rebuildTable(const std::string& tablePath, const std::string& backupPath, const std::string& keyViolPath,
                  const std::string& problemPath, const Structure& target, Progress& progress, RebuildTotals& totals);

// The first name of NAME.DB, NAME_2.DB, NAME_3.DB ... that no file has.
std::string freeBackupName(const std::string& path);
// Removes the work files that rebuilds of a table (or writing a backup)
// left beside `path` when their process has ended.
void removeLeftovers(const std::string& path);

} // namespace tu
