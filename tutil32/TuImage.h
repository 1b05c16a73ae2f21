#pragma once
// A table file read into memory and opened there by SQLite, so that checks
// and reads never touch the file itself (and may change the copy's stored
// definition to read past damage in it).
#include "TuCommon.h"

#include <string>

namespace tu {

class Image {
public:
    // Reads the file. When the file has companions (a write-ahead log or a
    // rollback journal), a scratch copy of the set is made beside
    // scratchPath (a file name) and settled by SQLite first. An empty file
    // gives an image with size() 0 and no connection.
    static Image load(const std::string& path, const std::string& scratchPath);

    sqlite3* db() const { return m_db.db; }
    long long size() const { return m_size; }
    const std::string& openError() const { return m_openError; } // why no connection

private:
    Db m_db;
    long long m_size = 0;
    std::string m_openError;
};

} // namespace tu
