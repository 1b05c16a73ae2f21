#include "TuRebuild.h"

#include "TuBulk.h"
#include "TuImage.h"
#include "TuKept.h"
#include "TuPages.h"
#include "TuTarget.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string_view>
#include <cstdlib>
#include <memory>
#include <strings.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tu {

namespace {

// Two names of one file (same folder, names equal without regard to case).
bool sameFile(const std::string& a, const std::string& b)
{
    auto canonical = [](const std::string& p) {
        std::string folder = folderOf(p);
        char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
        std::string out = real ? std::string(real) + "/" : folder;
        std::free(real);
        return out + fileNameOf(p);
    };
    return strcasecmp(canonical(a).c_str(), canonical(b).c_str()) == 0;
}

// The file keeps its text as UTF-8 (as every table of the suite does).
bool utf8(const Image& image)
{
    const std::string& b = image.file().bytes();
    if (b.size() < 60) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + 56;
    const uint32_t encoding = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return encoding == 1 || encoding == 0;
}

std::vector<std::string> fieldNames(const Structure& s)
{
    std::vector<std::string> names;
    for (const auto& f : s.fields) names.push_back(f.name);
    return names;
}

// A key-violation or problem table, created when its first row comes.
class SideTable {
public:
    SideTable(std::string path, const Structure& s) : m_path(std::move(path)), m_s(s) {}
    ~SideTable()
    {
        m_target.reset();
        if (m_db.db) {
            tryExec(m_db, "ROLLBACK");
            m_db.close();
            if (m_created) removeTableFiles(m_path);
        }
    }
    void insert(sqlite3_stmt* row)
    {
        open();
        m_target->insert(row);
        ++m_rows;
    }
    void insert(const std::vector<sqlite3_value*>& values)
    {
        open();
        m_target->insert(values);
        ++m_rows;
    }
    void insert(const std::vector<pages::Value>& values)
    {
        open();
        m_target->insert(values, nullptr);
        ++m_rows;
    }
    const std::string& path() const { return m_path; }
    void commit()
    {
        if (!m_db.db) return;
        m_target.reset();
        exec(m_db, "COMMIT", TUERR_IO);
        m_db.close();
        m_created = false;
    }
    long long rows() const { return m_rows; }

private:
    bool sameFields()
    {
        try {
            Db db = openFile(m_path, SQLITE_OPEN_READONLY, TUERR_IO);
            Stmt st(db, "PRAGMA table_info(data)");
            size_t i = 0;
            while (st.step() == SQLITE_ROW) {
                if (i >= m_s.fields.size() || strcasecmp(st.textAt(1).c_str(), m_s.fields[i].name.c_str()) != 0)
                    return false;
                ++i;
            }
            return i == m_s.fields.size();
        } catch (const Error&) {
            return false;
        }
    }
    void open()
    {
        if (m_db.db) return;
        bool append = fileExists(m_path) && sameFields();
        if (!append) {
            removeTableFiles(m_path);
            m_created = true;
        }
        m_db = openFile(m_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, TUERR_IO);
        sqlite3_busy_timeout(m_db, 2000);
        exec(m_db, "BEGIN IMMEDIATE", TUERR_IO);
        if (!append) exec(m_db, createTableSql(m_s, false), TUERR_IO);
        m_target = std::make_unique<RowTarget>(m_db, fieldNames(m_s), allFields(m_s.fields.size()));
    }

    std::string m_path;
    const Structure& m_s;
    Db m_db;
    std::unique_ptr<RowTarget> m_target;
    bool m_created = false;
    long long m_rows = 0;
};

// Holds a table from the first read to the rename: a descriptor opened
// before anything else (every read goes through it, and it is closed only
// after the locks are given up, since closing any descriptor of a file drops
// the process's locks on it), an exclusive lock between rebuilds, and
// SQLite's write lock, which the programs that write the table wait for.
class TableLock {
public:
    explicit TableLock(const std::string& path) : m_path(path)
    {
        for (const char* s : {"-wal", "-shm", "-journal"}) m_hadCompanion.push_back(fileExists(path + s));
        for (int attempt = 0;; ++attempt) {
            try {
                take();
            } catch (...) {
                release(true);
                throw;
            }
            struct stat now;
            if (::stat(m_path.c_str(), &now) == 0 && now.st_dev == m_stat.st_dev && now.st_ino == m_stat.st_ino) break;
            release(false); // replaced while waiting for the lock: take the new file
            if (attempt == 3) throw Error(TUERR_TABLEBUSY, "The table was replaced while the rebuild waited for it: " + path);
        }
    }
    ~TableLock() { release(!m_done); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    int fd() const { return m_fd; }
    int walFd() const { return m_walFd; }
    const struct stat& fileStat() const { return m_stat; }
    // The table's file is still the one held.
    bool current() const
    {
        struct stat now;
        return ::stat(m_path.c_str(), &now) == 0 && now.st_dev == m_stat.st_dev && now.st_ino == m_stat.st_ino;
    }
    // The rename is done: SQLite must leave the new file's companions alone
    // when the held connection closes.
    void replaced() { m_done = true; }

private:
    void take()
    {
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) throw Error(TUERR_IO, "Cannot read " + m_path + ": " + std::strerror(errno));
        if (::fstat(m_fd, &m_stat) != 0) throw Error(TUERR_IO, "Cannot read " + m_path);
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            throw Error(TUERR_TABLEBUSY, "Another rebuild of the table is running: " + m_path);
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        Db db(raw);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(raw, 1);
            sqlite3_busy_timeout(raw, 3000);
            rc = tryExec(raw, "BEGIN IMMEDIATE");
        }
        int p = rc & 0xff;
        if (p == SQLITE_BUSY || p == SQLITE_LOCKED)
            throw Error(TUERR_TABLEBUSY, "The table is in use by another program: " + m_path);
        if (rc == SQLITE_OK) {
            m_db = std::move(db);
        } else {
            // Too damaged for SQLite to lock (no program of the suite can open
            // it either); the rebuilds' own lock holds it.
            db.close();
            removeNewCompanions();
        }
        m_walFd = ::open((m_path + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
    }

    void release(bool failed)
    {
        if (m_db.db) {
            if (m_done) keepCompanions(m_db);
            tryExec(m_db, "ROLLBACK");
            m_db.close();
        }
        if (m_walFd >= 0) ::close(m_walFd);
        if (m_fd >= 0) ::close(m_fd); // also ends the rebuilds' lock
        m_walFd = m_fd = -1;
        if (failed) removeNewCompanions();
    }

    static void keepCompanions(sqlite3* db)
    {
        int keep = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    }

    // Companions that only this rebuild's opening made (an empty log and its
    // shared memory beside a file that SQLite could not read).
    void removeNewCompanions()
    {
        if (m_done) return;
        struct stat st;
        const std::string wal = m_path + "-wal";
        bool walEmpty = ::stat(wal.c_str(), &st) != 0 || st.st_size == 0;
        if (!m_hadCompanion[0] && walEmpty) {
            ::unlink(wal.c_str());
            if (!m_hadCompanion[1]) ::unlink((m_path + "-shm").c_str());
        }
    }

    std::string m_path;
    int m_fd = -1, m_walFd = -1;
    struct stat m_stat {};
    Db m_db;
    bool m_done = false;
    std::vector<bool> m_hadCompanion;
};

// Writes the backup (the file's bytes: head, then rest) under a name no file
// has (with the log beside it, so that it opens as the table stood);
// returns the name.
std::string writeBackup(const std::string& wanted, std::string_view head, std::string_view rest,
                        const std::string& wal)
{
    for (int attempt = 0;; ++attempt) {
        std::string name = freeBackupName(wanted);
        std::string tmp = uniqueSibling(name, "tubak");
        // The backup gets what the umask allows (group-writable in a shared folder).
        writeNewFile(tmp, {head, rest}, 0666, true);
        std::string tmpWal;
        if (!wal.empty()) {
            tmpWal = uniqueSibling(name + "-wal", "tubak");
            try {
                writeNewFile(tmpWal, {wal}, 0666, true);
            } catch (...) {
                ::unlink(tmp.c_str());
                throw;
            }
        }
        // Into place only while the name is free: a backup never replaces a file.
        if (::link(tmp.c_str(), name.c_str()) == 0) {
            ::unlink(tmp.c_str());
            if (!tmpWal.empty()) renameFile(tmpWal, name + "-wal");
            syncFolder(folderOf(name));
            return name;
        }
        int err = errno;
        ::unlink(tmp.c_str());
        if (!tmpWal.empty()) ::unlink(tmpWal.c_str());
        if (err != EEXIST || attempt > 20) throw Error(TUERR_IO, "Cannot write the backup " + name + ": " + std::strerror(err));
    }
}

bool isOurLeftover(const std::string& name, const std::string& base)
{
    if (name.size() <= base.size() + 1 || name.compare(0, base.size() + 1, base + ".") != 0) return false;
    for (const char* tag : {"tunew", "tubak", "tuimg"}) {
        std::string rest = name.substr(base.size() + 1);
        if (rest.compare(0, std::strlen(tag), tag) != 0) continue;
        rest = rest.substr(std::strlen(tag));
        size_t digits = 0;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
        if (!digits) return false;
        long pid = std::strtol(rest.substr(0, digits).c_str(), nullptr, 10);
        return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
    }
    return false;
}
// True when the file behind fd holds exactly head followed by rest.
bool sameBytes(int fd, std::string_view head, std::string_view rest)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || size_t(st.st_size) != head.size() + rest.size()) return false;
    std::vector<char> buf(size_t(1) << 20);
    size_t at = 0;
    const size_t total = head.size() + rest.size();
    while (at < total) {
        ssize_t n = ::pread(fd, buf.data(), std::min(buf.size(), total - at), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (size_t i = 0; i < size_t(n);) {
            const size_t pos = at + i;
            const std::string_view part = pos < head.size() ? head.substr(pos) : rest.substr(pos - head.size());
            const size_t k = std::min(part.size(), size_t(n) - i);
            if (std::memcmp(buf.data() + i, part.data(), k) != 0) return false;
            i += k;
        }
        at += size_t(n);
    }
    return true;
}
} // namespace

std::string freeBackupName(const std::string& path)
{
    std::string stem = path, ext;
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = path.substr(0, dot);
        ext = path.substr(dot);
    }
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? path : stem + "_" + std::to_string(n) + ext;
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0 && ::lstat((name + "-wal").c_str(), &st) != 0) return name;
    }
}

void removeLeftovers(const std::string& path)
{
    std::string folder = folderOf(path);
    std::string base = fileNameOf(path);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (isOurLeftover(name, base) || isOurLeftover(name, base + "-wal"))
            stale.push_back((folder.empty() ? "" : folder + "/") + name);
    }
    ::closedir(dir);
    for (const auto& s : stale) removeTableFiles(s);
}

void rebuildTable(const std::string& tablePath, const std::string& backupPath, const std::string& keyViolPath,
                  const std::string& problemPath, const Structure& target, Progress& progress, RebuildTotals& totals)
{
    const std::string* names[] = {&tablePath, &backupPath, &keyViolPath, &problemPath};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (sameFile(*names[i], *names[j]))
                throw Error(TUERR_INVALIDPARAM, "Two of the rebuild's tables have the same name: " + *names[i]);
    struct stat ls;
    if (::lstat(tablePath.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) {
        char* real = ::realpath(tablePath.c_str(), nullptr);
        std::string to = real ? real : "a missing file";
        std::free(real);
        throw Error(TUERR_INVALIDPARAM, "The table " + tablePath + " is a link to " + to +
                                            "; it is not rebuilt through the link. Rebuild " + to + " itself.");
    }
    removeLeftovers(tablePath);
    removeLeftovers(backupPath);

    TableLock lock(tablePath);
    std::string wal = lock.walFd() >= 0 ? readAllFd(lock.walFd()) : std::string();
    // What a verification just read of the table serves when the file still
    // holds those very bytes (and no log): the table is then read once.
    Kept kept = takeKept(tablePath);
    std::string_view head, rest;
    const bool reuse = wal.empty() && kept.image && kept.image->asRead(head, rest) &&
                       sameBytes(lock.fd(), head, rest);
    std::string file;
    if (!reuse) {
        kept = Kept{};
        file = readAllFd(lock.fd());
        // With a log, the image holds the log applied, the backup the file and log as they are.
        kept.image = std::make_unique<Image>(wal.empty() ? Image::fromBytes(std::move(file), wal, tablePath)
                                                         : Image::fromBytes(file, wal, tablePath));
        if (wal.empty()) kept.image->asRead(head, rest);
        else head = file;
    }
    const Image& image = *kept.image;
    HeaderCheck h = checkHeader(image);
    if (h.level >= 4) throw Error(TUERR_NOTATABLE, h.findings.empty() ? "Not a table." : h.findings.front().message);

    progress.rebuildMessage("Writing backup");
    totals.backupPath = writeBackup(backupPath, head, rest, wal);
    file.clear();
    file.shrink_to_fit();

    // The rows: every readable leaf page of the table's tree.
    progress.rebuild(0);
    std::shared_ptr<const pages::ScanResult> scanned = kept.scan;
    if (!scanned || kept.scanColumns != int(target.fields.size()))
        scanned = std::make_shared<pages::ScanResult>(
            pages::scanTable(image.file(), h.dataRoot, int(target.fields.size()), h.otherRoots,
                             [&](int64_t done, int64_t total) { progress.rebuild(total ? int(done * 40 / total) : 40); }));
    const pages::ScanResult& scan = *scanned;
    totals.unreadable = scan.undecodable;
    totals.pagesLost = scan.damagedPages;

    std::string newPath = uniqueSibling(tablePath, "tunew");
    struct Cleanup {
        std::string path;
        ~Cleanup()
        {
            if (!path.empty()) removeTableFiles(path);
        }
    } cleanup{newPath};
    const int keyField = rowidField(target);
    // A row's values as the table takes them (the row-number field, which
    // the record holds as NULL, given the row number); false when the scan
    // found the row but cannot read it.
    std::vector<pages::Value> values;
    auto decode = [&](const pages::Row& row) {
        if (!pages::decodeRecord(row.record, values, row.partial)) return false; // checked by the scan
        values.resize(target.fields.size());
        if (keyField >= 0 && size_t(keyField) < values.size() && values[size_t(keyField)].kind == pages::Value::Null) {
            values[size_t(keyField)].kind = pages::Value::Integer;
            values[size_t(keyField)].i = row.rowid;
        }
        return true;
    };
    int pageSize = image.file().pageSize();
    pageSize = pageSize >= 512 && pageSize <= 65536 ? pageSize : 4096;
    SideTable kv(keyViolPath, target), prob(problemPath, target);
    bulk::Outcome placed;
    if (utf8(image) && bulk::writeTable(newPath, pageSize, target, keyField, scan, placed,
                                        [&](int share) { progress.rebuild(40 + share * 55 / 100); })) {
        // The rows are in the new table's pages; the others go beside it.
        for (size_t i = 0; i < scan.rows.size(); ++i) {
            switch (placed.places[i]) {
            case bulk::Place::None: break;
            case bulk::Place::Table: ++totals.copied; break;
            case bulk::Place::KeyViolation:
                if (decode(scan.rows[i])) kv.insert(values), ++totals.keyViolations;
                break;
            case bulk::Place::Problem:
                if (decode(scan.rows[i])) prob.insert(values), ++totals.problems;
                break;
            }
        }
    } else {
        // Row by row through SQLite.
        Db out = openFile(newPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, TUERR_IO);
        exec(out, "PRAGMA page_size=" + std::to_string(pageSize));
        exec(out, "PRAGMA journal_mode=OFF");
        exec(out, "PRAGMA synchronous=OFF");
        exec(out, "PRAGMA locking_mode=EXCLUSIVE");
        exec(out, "PRAGMA cache_size=-65536");
        exec(out, "BEGIN", TUERR_IO);
        exec(out, createTableSql(target, true), TUERR_INVALIDDESC);
        for (const auto& sql : createIndexSql(target, true)) exec(out, sql, TUERR_INVALIDDESC);
        {
            RowTarget main(out, fieldNames(target), allFields(target.fields.size()), keyField < 0);
            const size_t n = scan.rows.size();
            for (size_t i = 0; i < n; ++i) {
                const pages::Row& row = scan.rows[i];
                if (!decode(row)) continue;
                if (row.partial) {
                    prob.insert(values);
                    ++totals.problems;
                } else {
                    switch (main.insert(values, keyField < 0 ? &row.rowid : nullptr)) {
                    case Outcome::Stored: ++totals.copied; break;
                    case Outcome::KeyViolation: kv.insert(values); ++totals.keyViolations; break;
                    case Outcome::Problem: prob.insert(values); ++totals.problems; break;
                    }
                }
                if ((i & 1023) == 0) progress.rebuild(40 + int(i * 55 / (n ? n : 1)));
            }
        }
        progress.rebuildMessage("Creating indexes");
        for (const auto& sql : createIndexSql(target, false)) exec(out, sql, TUERR_IO);
        exec(out, "COMMIT", TUERR_IO);
    }
    kv.commit();
    prob.commit();
    if (kv.rows()) totals.keyViolPath = kv.path();
    if (prob.rows()) totals.problemPath = prob.path();
    // The new table keeps the old file's permissions (and owner, where allowed).
    ::chmod(newPath.c_str(), lock.fileStat().st_mode & 07777);
    if (::chown(newPath.c_str(), lock.fileStat().st_uid, lock.fileStat().st_gid) != 0) {
        // Only the owner's own files can be given away; the mode still holds.
    }
    syncFile(newPath);
    if (!lock.current()) throw Error(TUERR_TABLEBUSY, "The table was replaced during the rebuild: " + tablePath);
    // The log and shared memory beside the table belong to the old file (its
    // rows are in the backup and the new table); a new file must not meet them.
    for (const auto& c : companionsOf(tablePath)) ::unlink(c.c_str());
    renameFile(newPath, tablePath);
    lock.replaced();
    totals.replaced = true;
    cleanup.path.clear();
    syncFolder(folderOf(tablePath));
    progress.rebuildMessage(std::to_string(totals.copied) + " rows copied, " + std::to_string(totals.keyViolations) +
                            " to the key-violation table, " + std::to_string(totals.problems) +
                            " to the problem table, " + std::to_string(totals.unreadable) + " could not be read.");
    progress.rebuild(100);
}

} // namespace tu
