#include "TuImage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tu {

namespace {
long long sizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

unsigned char* readAll(const std::string& path, long long& size)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(TUERR_IO, "Cannot read " + path + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw Error(TUERR_IO, "Cannot read " + path);
    }
    size = st.st_size;
    auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(sqlite3_uint64(size > 0 ? size : 1)));
    if (!buf) {
        ::close(fd);
        throw Error(TUERR_IO, "Not enough memory to read " + path);
    }
    long long done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buf + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    size = done;
    return buf;
}

// Copies the file with its companions and lets SQLite apply them; returns
// the settled copy's path, or "" when SQLite could not (the copy is gone).
std::string settledCopy(const std::string& path, const std::string& scratchPath)
{
    std::string copy = uniqueSibling(scratchPath, "tuimg");
    try {
        copyFile(path, copy);
        for (const char* suffix : {"-wal", "-journal"})
            if (fileExists(path + suffix)) copyFile(path + suffix, copy + suffix);
        Db db = openFile(copy, SQLITE_OPEN_READWRITE, TUERR_IO);
        if (tryExec(db, "PRAGMA journal_mode=DELETE") != SQLITE_OK) {
            db.close();
            removeTableFiles(copy);
            return {};
        }
        db.close();
        return copy;
    } catch (const Error&) {
        removeTableFiles(copy);
        return {};
    }
}
} // namespace

Image Image::load(const std::string& path, const std::string& scratchPath)
{
    Image img;
    std::string source = path;
    std::string scratch;
    if (sizeOf(path + "-wal") > 0 || sizeOf(path + "-journal") > 0) {
        scratch = settledCopy(path, scratchPath);
        if (!scratch.empty()) source = scratch;
    }
    long long size = 0;
    unsigned char* buf = nullptr;
    try {
        buf = readAll(source, size);
    } catch (...) {
        if (!scratch.empty()) removeTableFiles(scratch);
        throw;
    }
    if (!scratch.empty()) removeTableFiles(scratch);
    img.m_size = size;
    if (size == 0) {
        sqlite3_free(buf);
        img.m_openError = "The file is empty.";
        return img;
    }
    // An in-memory database cannot keep a write-ahead log: the copy is
    // marked as a rollback-journal database (bytes 18 and 19 of its header).
    if (size >= 20 && buf[18] == 2 && buf[19] == 2) buf[18] = buf[19] = 1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        sqlite3_free(buf);
        throw Error(TUERR_INTERNAL, "Cannot open an in-memory database.");
    }
    img.m_db = Db(db);
    sqlite3_extended_result_codes(db, 1);
    int rc = sqlite3_deserialize(db, "main", buf, size, size,
                                 SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK) {
        img.m_openError = lastError(db);
        img.m_db.close();
        return img;
    }
    // Stricter checks of every page as it is loaded find damage sooner.
    tryExec(db, "PRAGMA cell_size_check=ON");
    tryExec(db, "PRAGMA temp_store=MEMORY");
    return img;
}

} // namespace tu
