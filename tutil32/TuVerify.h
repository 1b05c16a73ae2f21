#pragma once
// Verification of a table image: the header check, SQLite's integrity
// check, a read of every row, the key check, and the error table.
#include "TuImage.h"
#include "TuStructure.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tu {

struct VerifyResult {
    int level = 0;
    std::vector<Finding> findings; // most serious first
};

VerifyResult verifyImage(const Image& image, int options, Progress& progress);

// Indexes (by their stored names) that disagree with their table or whose
// pages are damaged, from the integrity check and from reading each index;
// rows = the rows of the table, or -1 when they could not all be read.
struct IndexHealth {
    std::map<std::string, std::string> outOfDate; // stored name -> first reason
    std::vector<Finding> other;                   // findings that name no index
    bool checkFailed = false;
    std::string checkError;
};
IndexHealth checkIndexes(sqlite3* db, const Structure& s, long long rows, bool secondary, Progress* progress);

// Writes findings into the error table at path (see tutil32.h).
void writeErrorTable(const std::string& path, const std::vector<Finding>& findings, int options);

} // namespace tu
