#pragma once
// The structure of a table file: its fields and indexes as read from an
// image, the header check that decides whether they can be trusted, the
// descriptor built from them and the statements that create a table from a
// descriptor.
#include "TuCommon.h"
#include "TuImage.h"

#include <set>
#include <string>
#include <vector>

namespace tu {

struct FieldInfo {
    std::string name;
    int type = TU_FLD_CHAR; // TU_FLD_*
    int size = 0;           // CHAR width
    bool required = false;  // NOT NULL
    bool hasDefault = false;
    std::string defaultSql; // a checked literal
    std::string declaredType() const;
    int length() const; // bytes in a record buffer
};

struct IndexInfo {
    std::string name;       // "" for the primary key
    std::string storedName; // the index's name in the file ("" for a key held by the table itself)
    bool primary = false;
    bool unique = false;
    bool constraint = false; // a UNIQUE constraint of the table's definition
    std::vector<int> fields; // 0-based field numbers
    std::vector<bool> descending;
    std::vector<int> collation; // TU_COLL_*
};

struct Structure {
    std::vector<FieldInfo> fields;
    std::vector<IndexInfo> indexes; // the primary key first when there is one
    int pageSize = 4096;
    int schemaVersion = 0;
    const IndexInfo* primary() const;
};

struct Finding {
    int code = 0;
    int level = 0;
    std::string message;
};

// The outcome of the header check of an image.
struct HeaderCheck {
    int level = 0;                 // 0, 2 (a damaged file header set right), 3 or 4
    std::vector<Finding> findings; // empty at level 0
    Structure structure;           // complete at level 0
    long long dataRoot = 0;        // root page of the rows, when known (also at level 3)
    std::set<int64_t> otherRoots;  // roots of the file's other trees, as far as they are known
    std::vector<std::pair<std::string, int64_t>> indexRoots; // stored index name -> root page
};

HeaderCheck checkHeader(const Image& image);

// The field that is the row number itself (an INTEGER primary key of one
// field, which the records hold as NULL), or -1.
int rowidField(const Structure& s);

// Declared type of a field from an SQL type name, as the table engine reads it.
FieldInfo fieldFromDeclared(const std::string& name, const std::string& declared);
// True when text is an SQL literal a default may hold.
bool isLiteral(const std::string& text);

// Descriptor arrays from a structure and back. fromDescriptor checks the
// descriptor and throws TUERR_INVALIDDESC.
struct DescCounts {
    uint16_t fields = 0, indexes = 0, valChecks = 0;
};
DescCounts descCounts(const Structure& s); // throws TUERR_INVALIDDESC when a name does not fit
void fillDescriptor(const Structure& s, TUCRTblDesc& desc);
Structure fromDescriptor(const TUCRTblDesc& desc);

// Statements that create the table "data" of a structure. The table
// statement holds the primary key and the UNIQUE constraints; the index
// statements come in two lists, unique indexes (made before the rows go in)
// and the others (made after).
std::string createTableSql(const Structure& s, bool withKeys);
std::vector<std::string> createIndexSql(const Structure& s, bool unique);

} // namespace tu
