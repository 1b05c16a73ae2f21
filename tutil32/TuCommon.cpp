/*
 * Implements the library's shared helpers: it resolves table names with a case-blind folder lookup
 * and a ".DB" default, copies, syncs and renames files with POSIX calls, wraps SQLite statements
 * and connections so they release themselves, and sends progress to the registered callback.
 * resolveTable and outputTable both fall back on findWithoutCase, which scans one folder. Failures
 * leave as tu::Error with a result code. Each progress report can throw TUERR_ABORTED, so any loop
 * that reports can be cancelled at that point.
 */
#include "TuCommon.h"

#include "TuSession.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tu {

// ---------------------------------------------------------------------------
// Files

bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    // The folder keeps its trailing slash so folder + name is a path again: "a/b.db" gives "a/",
    // and "b.db" gives "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool hasExtension(const std::string& path)
{
    std::string name = fileNameOf(path);
    auto dot = name.find_last_of('.');
    // dot > 0 means a name that only starts with a dot, such as ".hidden", has no extension, while
    // "x.DB" has one.
    return dot != std::string::npos && dot > 0;
}

void checkName(const char* name, const char* what)
{
    if (!name || !*name) throw Error(TUERR_INVALIDPARAM, std::string("No ") + what + " given.");
    if (std::strlen(name) > TU_MAX_PATH) throw Error(TUERR_INVALIDPARAM, std::string("The ") + what + " is too long.");
}

namespace {
// The entry of folder whose name equals name without regard to case.
std::string findWithoutCase(const std::string& folder, const std::string& name)
{
    // An empty folder means the current one, and a hit is then the bare entry name.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        // A case-blind match is kept but the scan goes on, so an exact match anywhere in the
        // folder wins; otherwise the last case-blind entry in readdir order is returned.
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = folder + e->d_name;
            if (name == e->d_name) break; // an exact match wins
        }
    }
    ::closedir(dir);
    return found;
}
} // namespace

std::string resolveTable(const char* name)
{
    checkName(name, "table name");
    std::string path(name);
    if (fileExists(path)) return path;
    std::string folder = folderOf(path);
    std::string file = fileNameOf(path);
    std::string hit = findWithoutCase(folder, file);
    // The hit is checked again because an entry with a matching name may be a folder rather than a
    // regular file.
    if (!hit.empty() && fileExists(hit)) return hit;
    if (!hasExtension(path)) {
        // ".DB" is matched without regard to case, so "orders" finds "Orders.db".
        hit = findWithoutCase(folder, file + ".DB");
        if (!hit.empty() && fileExists(hit)) return hit;
    }
    throw Error(TUERR_NOSUCHTABLE, "Table does not exist: " + path);
}

std::string outputTable(const char* name)
{
    std::string path(name);
    if (!hasExtension(path)) path += ".DB";
    std::string folder = folderOf(path);
    struct stat st;
    // The folder is checked only when the name has one; an empty folder stands for the current
    // one.
    if (!folder.empty() && !(::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        throw Error(TUERR_IO, "The folder does not exist: " + folder);
    if (fileExists(path)) return path;
    std::string hit = findWithoutCase(folder, fileNameOf(path));
    // When no file matches yet, the new table keeps the spelling the caller gave.
    return hit.empty() ? path : hit;
}

std::vector<std::string> companionsOf(const std::string& path)
{
    return {path + "-wal", path + "-shm", path + "-journal"};
}

void removeTableFiles(const std::string& path)
{
    ::unlink(path.c_str());
    // Unlink failures are ignored, so a missing file or companion is not an error.
    for (const auto& c : companionsOf(path)) ::unlink(c.c_str());
}

void copyFile(const std::string& from, const std::string& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw Error(TUERR_IO, "Cannot read " + from + ": " + std::strerror(errno));
    // The copy gets what the umask allows (group-writable in a shared folder).
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        int e = errno;
        ::close(in);
        throw Error(TUERR_IO, "Cannot write " + to + ": " + std::strerror(e));
    }
    std::vector<char> buf(1 << 20);
    bool ok = true;
    std::string why;
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { ok = false; why = std::strerror(errno); break; }
        if (n == 0) break;
        // Writes may be short, so this loop resumes at done until the whole chunk is out; EINTR
        // retries the same write.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) { ok = false; why = std::strerror(errno); break; }
            done += w;
        }
        if (!ok) break;
    }
    // fsync runs only after a clean copy. A failing close also counts as a failure, since a write
    // error can first show there.
    if (ok && ::fsync(out) != 0) { ok = false; why = std::strerror(errno); }
    ::close(in);
    if (::close(out) != 0 && ok) { ok = false; why = std::strerror(errno); }
    if (!ok) {
        ::unlink(to.c_str());
        throw Error(TUERR_IO, "Cannot copy " + from + " to " + to + ": " + why);
    }
}

void syncFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(TUERR_IO, "Cannot open " + path + ": " + std::strerror(errno));
    int rc = ::fsync(fd);
    // errno is saved before close, which could overwrite it.
    int e = errno;
    ::close(fd);
    if (rc != 0) throw Error(TUERR_IO, "Cannot write " + path + ": " + std::strerror(e));
}

void syncFolder(const std::string& folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder is best effort: failures to open it or to fsync it are ignored.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void renameFile(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw Error(TUERR_IO, "Cannot rename " + from + " to " + to + ": " + std::strerror(errno));
}

std::string uniqueSibling(const std::string& path, const char* tag)
{
    for (int i = 0;; ++i) {
        // Names run "path.tag<pid>", then "path.tag<pid>-1", and so on. lstat makes a dangling
        // symlink count as taken.
        std::string name = path + "." + tag + std::to_string(::getpid()) + (i ? "-" + std::to_string(i) : "");
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0) return name;
    }
}

// ---------------------------------------------------------------------------
// SQLite

Stmt::Stmt(sqlite3* db, const std::string& sql)
{
    int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &m_st, nullptr);
    if (rc != SQLITE_OK) {
        // Finalizing a null statement is a no-op in SQLite, so this is harmless when prepare
        // produced none.
        sqlite3_finalize(m_st);
        m_st = nullptr;
        // Corruption-type codes map to TUERR_NOTATABLE, so a damaged file is reported as not being
        // a table.
        throw Error(isCorruption(rc) ? TUERR_NOTATABLE : TUERR_INTERNAL, lastError(db));
    }
}

Stmt::~Stmt() { sqlite3_finalize(m_st); }

std::string Stmt::textAt(int i) const
{
    const unsigned char* t = sqlite3_column_text(m_st, i);
    // The length comes from sqlite3_column_bytes, read after sqlite3_column_text, so embedded NULs
    // are kept.
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(m_st, i))) : std::string();
}

void exec(sqlite3* db, const std::string& sql, TUResult code)
{
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The message is copied before sqlite3_free releases it.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    if (rc != SQLITE_OK) throw Error(code, msg.empty() ? sqlite3_errstr(rc) : msg);
}

int tryExec(sqlite3* db, const std::string& sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string quoteIdent(const std::string& name)
{
    std::string q = "\"";
    for (char c : name) {
        // Each inner quote is doubled: a"b becomes "a""b".
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string lastError(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

bool isCorruption(int rc)
{
    // With extended codes on (set in openFile), the low byte holds the primary code. For example,
    // SQLITE_IOERR_SHORT_READ & 0xff equals SQLITE_IOERR.
    int p = rc & 0xff;
    return p == SQLITE_CORRUPT || p == SQLITE_NOTADB || p == SQLITE_IOERR || p == SQLITE_FORMAT;
}

Db& Db::operator=(Db&& o) noexcept
{
    if (this != &o) {
        // This connection is closed before it takes over the other's handle.
        close();
        db = o.db;
        o.db = nullptr;
    }
    return *this;
}

void Db::close()
{
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

Db openFile(const std::string& path, int flags, TUResult code)
{
    sqlite3* db = nullptr;
    // SQLite makes a new file without write permission for its group,
    // whatever the umask; made here first (empty is a valid table file), the
    // file gets what the umask allows: group-writable in a shared folder.
    if (flags & SQLITE_OPEN_CREATE) {
        // O_EXCL leaves an existing file untouched. A failure here is ignored, and sqlite3_open_v2
        // then reports the problem.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) ::close(fd);
    }
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is wrapped before the check because SQLite may return one even on failure; the
    // throw then closes it as it unwinds.
    Db d(db);
    if (rc != SQLITE_OK) throw Error(code, "Cannot open " + path + ": " + lastError(db));
    sqlite3_extended_result_codes(db, 1);
    // Sorting for indexes stays in memory: nothing is written outside the table's folders.
    sqlite3_exec(db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
    return d;
}

// ---------------------------------------------------------------------------
// Progress

namespace {
void send(int process, int percent, const std::string& msg, int curSec, int secCount)
{
    Callback cb = registeredCallback();
    if (!cb.fn || !cb.buffer) return;
    auto* buf = static_cast<TUProgressBuf*>(cb.buffer);
    // The buffer is zeroed first so fields not set here, and the tail of szMsg, are never stale.
    std::memset(buf, 0, sizeof(TUProgressBuf));
    // Percent -1 means a message without a share, and values past 100 are held at 100.
    buf->iPercentDone = int16_t(std::clamp(percent, -1, 100));
    // snprintf cuts an overlong message to fit the buffer and always ends it with a NUL.
    std::snprintf(buf->szMsg, sizeof buf->szMsg, "%s", msg.c_str());
    buf->iProcess = uint8_t(process);
    buf->iCurSecIndex = uint8_t(std::clamp(curSec, 0, 255));
    buf->iSecIndexCount = uint8_t(std::clamp(secCount, 0, 255));
    TUCBRType answer = cb.fn(TU_CB_GENPROGRESS, cb.clientData, buf);
    if (answer == TU_CBR_ABORT) throw Error(TUERR_ABORTED, "Cancelled.");
}
} // namespace

void Progress::verify(int process, int percent, const std::string& msg, int curSec, int secCount)
{
    send(process, percent, msg, curSec, secCount);
}

// Process 8 is used for every rebuild report. A message is sent with percent -1, so no share is
// shown with it.
void Progress::rebuild(int percent) { send(8, percent, {}, 0, 0); }

void Progress::rebuildMessage(const std::string& msg) { send(8, -1, msg, 0, 0); }

} // namespace tu
