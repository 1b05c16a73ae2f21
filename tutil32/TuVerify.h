#pragma once
// Verification of a table image: the header check, one pass of the page
// reader over the rows, the key check, the indexes and the file's pages
// against the rows, and the error table.
#include "TuImage.h"
#include "TuPages.h"
#include "TuStructure.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tu {

struct VerifyResult {
    int level = 0;
    std::vector<Finding> findings; // most serious first
    std::shared_ptr<const pages::ScanResult> scan; // the rows found, when they were read
    int scanColumns = 0;                            // the fields a row was read with
};

VerifyResult verifyImage(const Image& image, int options, Progress& progress);

// Indexes (by their stored names) whose pages are damaged or whose entries
// disagree with the rows found by the scan of the table's pages, and
// findings about the file's pages that name no index.
struct IndexHealth {
    std::map<std::string, std::string> outOfDate; // stored name -> first reason
    std::vector<Finding> other;                   // findings that name no index
};
IndexHealth checkIndexes(const Image& image, const HeaderCheck& h, const pages::ScanResult& scan, bool secondary,
                         Progress* progress);

// Writes findings into the error table at path (see tutil32.h).
void writeErrorTable(const std::string& path, const std::vector<Finding>& findings, int options);

} // namespace tu
