/*
 * Reads a table file and any nonempty write-ahead log or rollback journal beside it, settles them
 * into one byte image and opens that image in memory with SQLite. Settling first lets SQLite do it
 * on scratch copies (settled), then falls back to the page reader's own log replay; a journal
 * SQLite could not apply leaves the bytes as read. fromBytes repairs the header, marks the bytes
 * as a rollback-journal database and deserializes them read-only, so the pages::File must outlive
 * the connection. Images built through a log or journal are marked settled, which turns asRead
 * off.
 */
#include "TuImage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tu {

void writeNewFile(const std::string& path, std::initializer_list<std::string_view> pieces, mode_t mode, bool durable)
{
    // O_EXCL makes the open fail when path already exists, so an existing file is never truncated
    // or overwritten; the mode is reduced by the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw Error(TUERR_IO, "Cannot write " + path + ": " + std::strerror(errno));
    for (std::string_view bytes : pieces) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            // A write interrupted by a signal is retried; a short write only advances done, e.g.
            // 10 of 100 bytes leaves 90 for the next call.
            if (n < 0 && errno == EINTR) continue;
            // A failing or zero-byte write removes the half-written file before raising.
            if (n <= 0) {
                ::close(fd);
                ::unlink(path.c_str());
                throw Error(TUERR_IO, "Cannot write " + path + ": " + std::strerror(errno));
            }
            done += size_t(n);
        }
    }
    if ((durable && ::fsync(fd) != 0) || ::close(fd) != 0) {
        ::unlink(path.c_str());
        throw Error(TUERR_IO, "Cannot write " + path);
    }
}

std::string readAllFd(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) throw Error(TUERR_IO, std::string("Cannot read a table file: ") + std::strerror(errno));
    // The buffer is sized from fstat; pread at explicit offsets reads from the start whatever the
    // descriptor's position, and leaves that position unchanged.
    std::string out(size_t(st.st_size), '\0');
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, &out[done], out.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error(TUERR_IO, std::string("Cannot read a table file: ") + std::strerror(errno));
        // Reaching end of file before the stat size ends the loop, and the resize keeps only the
        // bytes read.
        if (n == 0) break;
        done += size_t(n);
    }
    out.resize(done);
    return out;
}

namespace {
std::string readPath(const std::string& path, bool mustExist)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file gives an empty string only when mustExist is false; every other open
        // failure raises TUERR_IO.
        if (!mustExist && errno == ENOENT) return {};
        throw Error(TUERR_IO, "Cannot read " + path + ": " + std::strerror(errno));
    }
    // The descriptor is closed on the normal and the throwing path alike.
    try {
        std::string s = readAllFd(fd);
        ::close(fd);
        return s;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// Lets SQLite apply a log or journal to scratch copies of the file; "" when
// it could not (the copies are gone then).
std::string settled(const std::string& file, const std::string& wal, const std::string& journal,
                    const std::string& scratchPath)
{
    std::string copy = uniqueSibling(scratchPath, "tuimg");
    std::string out;
    try {
        // The copy and its -wal and -journal companions are new files beside scratchPath.
        writeNewFile(copy, {file}, 0600, false);
        if (!wal.empty()) writeNewFile(copy + "-wal", {wal}, 0600, false);
        if (!journal.empty()) writeNewFile(copy + "-journal", {journal}, 0600, false);
        // Opening read-write lets SQLite roll back a hot journal or read the log; switching to
        // DELETE journal mode checkpoints a log into the copy, so the copy alone then holds the
        // settled database.
        Db db = openFile(copy, SQLITE_OPEN_READWRITE, TUERR_IO);
        if (tryExec(db, "PRAGMA journal_mode=DELETE") == SQLITE_OK) {
            db.close();
            out = readPath(copy, true);
        }
    } catch (const Error&) {
        out.clear();
    }
    removeTableFiles(copy);
    return out;
}

Image build(std::string file, const std::string& wal, const std::string& journal, const std::string& scratchPath)
{
    bool settledByLog = false;
    if (!wal.empty() || !journal.empty()) {
        std::string s = settled(file, wal, journal, scratchPath);
        if (!s.empty()) {
            file = std::move(s);
            settledByLog = true;
        } else if (!wal.empty()) {
            pages::File f(file);
            if (f.applyWal(wal)) {
                file = f.bytes();
                settledByLog = true;
            }
        }
    }
    // The empty log keeps fromBytes from calling build again.
    Image img = Image::fromBytes(std::move(file), {}, scratchPath);
    if (settledByLog) img.markSettled();
    return img;
}

long long sizeOf(const std::string& path)
{
    struct stat st;
    // A path that cannot be stat'ed gives -1, so load skips a missing companion just as an empty
    // one.
    return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}
} // namespace

Image Image::load(const std::string& path, const std::string& scratchPath)
{
    std::string file = readPath(path, true);
    // Reading with mustExist false tolerates a companion that vanishes between the stat and the
    // open.
    std::string wal = sizeOf(path + "-wal") > 0 ? readPath(path + "-wal", false) : std::string();
    std::string journal = sizeOf(path + "-journal") > 0 ? readPath(path + "-journal", false) : std::string();
    return build(std::move(file), wal, journal, scratchPath);
}

Image Image::fromBytes(std::string file, const std::string& wal, const std::string& scratchPath)
{
    if (!wal.empty()) return build(std::move(file), wal, {}, scratchPath);
    Image img;
    img.m_size = (long long)file.size();
    img.m_file = std::make_unique<pages::File>(std::move(file));
    if (img.m_size == 0) {
        img.m_openError = "The file is empty.";
        return img;
    }
    // The header is repaired before the version bytes are changed and before deserializing, so
    // SQLite and the page reader see the same bytes.
    img.m_repair = img.m_file->repairHeader();
    // An in-memory database cannot keep a write-ahead log: the bytes are
    // marked as a rollback-journal database. SQLite reads them in place and
    // never writes them.
    img.m_file->markRollbackJournal();
    const std::string& bytes = img.m_file->bytes();
    // SQLite gets the string's own buffer; with SQLITE_DESERIALIZE_READONLY it neither writes nor
    // frees it, so the pages::File must stay alive and unchanged while m_db is open.
    auto* buf = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    const sqlite3_int64 size = sqlite3_int64(bytes.size());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        throw Error(TUERR_INTERNAL, "Cannot open an in-memory database.");
    }
    img.m_db = Db(db);
    sqlite3_extended_result_codes(db, 1);
    int rc = sqlite3_deserialize(db, "main", buf, size, size, SQLITE_DESERIALIZE_READONLY);
    // A failed deserialize is recorded in openError and the connection closed, leaving bytes but
    // no db().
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

bool Image::asRead(std::string_view& head, std::string_view& rest) const
{
    if (m_settled || !m_file) return false;
    head = m_file->originalHead();
    // rest starts where the saved header ends, capped at the current length, so bytes shorter than
    // the header give an empty rest.
    rest = std::string_view(m_file->bytes()).substr(std::min(head.size(), m_file->bytes().size()));
    return true;
}

} // namespace tu
