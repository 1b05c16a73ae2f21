#pragma once
// Shared pieces of the table utility library: its error type, file names,
// SQLite statement handles and the progress reporter.
#include "tutil32.h"

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tu {

// A failure that ends an entry point with a result code.
class Error : public std::runtime_error {
public:
    Error(TUResult code, const std::string& detail) : std::runtime_error(detail), m_code(code) {}
    TUResult code() const { return m_code; }

private:
    TUResult m_code;
};

// ---------------------------------------------------------------------------
// Files

bool fileExists(const std::string& path); // a regular file
std::string folderOf(const std::string& path);    // "" when the name has no folder
std::string fileNameOf(const std::string& path);
bool hasExtension(const std::string& path);
// A table name handed in by a caller, as the path of its file: the name as
// given when that file exists, else the name with ".DB" (without regard to
// case) found in its folder. Throws TUERR_NOSUCHTABLE.
std::string resolveTable(const char* name);
// The path of a table the library writes: ".DB" added when the name has no
// extension; an existing file whose name differs only in case is reused.
std::string outputTable(const char* name);
// Checks a caller's name argument: present, not empty, not too long.
void checkName(const char* name, const char* what);
// The files SQLite keeps beside a database file.
std::vector<std::string> companionsOf(const std::string& path);
void removeTableFiles(const std::string& path); // the file and its companions; missing ones are fine
void copyFile(const std::string& from, const std::string& to); // throws TUERR_IO
void syncFile(const std::string& path);
void syncFolder(const std::string& folder);
void renameFile(const std::string& from, const std::string& to); // throws TUERR_IO
std::string uniqueSibling(const std::string& path, const char* tag); // an unused name beside path

// ---------------------------------------------------------------------------
// SQLite

// A prepared statement that finalizes itself.
class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql); // throws Error(TUERR_INTERNAL)
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return m_st; }
    // SQLITE_ROW, SQLITE_DONE or an error code (never throws).
    int step() { return sqlite3_step(m_st); }
    void reset() { sqlite3_reset(m_st); }
    void bindInt(int i, sqlite3_int64 v) { sqlite3_bind_int64(m_st, i, v); }
    void bindText(int i, const std::string& s) { sqlite3_bind_text(m_st, i, s.data(), int(s.size()), SQLITE_TRANSIENT); }
    sqlite3_int64 intAt(int i) const { return sqlite3_column_int64(m_st, i); }
    std::string textAt(int i) const;

private:
    sqlite3_stmt* m_st = nullptr;
};

// Runs statements without results; throws Error(code) with SQLite's message.
void exec(sqlite3* db, const std::string& sql, TUResult code = TUERR_INTERNAL);
// Runs a statement, returns its result code (no throw).
int tryExec(sqlite3* db, const std::string& sql);
std::string quoteIdent(const std::string& name); // "name" with inner quotes doubled
std::string lastError(sqlite3* db);
bool isCorruption(int rc); // damage reported by SQLite (corrupt, not a database, short read)

// A connection that closes itself.
struct Db {
    sqlite3* db = nullptr;
    Db() = default;
    explicit Db(sqlite3* d) : db(d) {}
    ~Db() { close(); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    Db(Db&& o) noexcept : db(o.db) { o.db = nullptr; }
    Db& operator=(Db&& o) noexcept;
    void close();
    operator sqlite3*() const { return db; }
};

// Opens a file connection (SQLITE_OPEN_* flags); throws with code on failure.
Db openFile(const std::string& path, int flags, TUResult code);

// ---------------------------------------------------------------------------
// Progress

// Fills the caller's progress buffer and calls the registered callback.
// Throws Error(TUERR_ABORTED) when the callback asks to stop.
class Progress {
public:
    void verify(int process, int percent, const std::string& msg = {}, int curSec = 0, int secCount = 0);
    void rebuild(int percent);              // share of rows copied
    void rebuildMessage(const std::string& msg); // only the message counts
};

} // namespace tu
