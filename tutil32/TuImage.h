#pragma once
// A table file read into memory and opened there by SQLite, so that checks
// and reads never touch the file itself (and may change the copy's stored
// definition to read past damage in it). The bytes are kept as read, with
// the committed part of a write-ahead log applied and a damaged file header
// set right where the pages show what it was, for the page reader.
#include "TuCommon.h"
#include "TuPages.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tu {

// Writes the pieces one after the other into a file that must not exist yet,
// made with the mode (less the umask); with durable, flushed to the disk
// before it counts as written. On failure the file is removed and TUERR_IO
// raised.
void writeNewFile(const std::string& path, std::initializer_list<std::string_view> pieces, mode_t mode, bool durable);

class Image {
public:
    // Reads the file with its companions (a write-ahead log or a rollback
    // journal, settled as SQLite would; scratch copies go beside
    // scratchPath, a file name). An empty file gives an image with size() 0
    // and no connection.
    static Image load(const std::string& path, const std::string& scratchPath);
    // The same from bytes already read (the file and its write-ahead log).
    static Image fromBytes(std::string file, const std::string& wal, const std::string& scratchPath);

    sqlite3* db() const { return m_db.db; }
    long long size() const { return m_size; }
    const std::string& openError() const { return m_openError; } // why no connection
    const pages::File& file() const { return *m_file; }
    const pages::HeaderRepair& headerRepair() const { return m_repair; }

    // The file's bytes as they were read (with no log to apply): the
    // header as it was, then the rest of the bytes; false when the image was
    // made from a log or journal as well.
    bool asRead(std::string_view& head, std::string_view& rest) const;
    // The bytes are the file with its log or journal applied.
    void markSettled() { m_settled = true; }

private:
    // SQLite reads the page reader's bytes in place: the connection goes first.
    std::unique_ptr<pages::File> m_file;
    Db m_db;
    long long m_size = 0;
    std::string m_openError;
    pages::HeaderRepair m_repair;
    bool m_settled = false;
};

// Reads a whole file (from its start) through an open descriptor.
std::string readAllFd(int fd); // throws TUERR_IO

} // namespace tu
