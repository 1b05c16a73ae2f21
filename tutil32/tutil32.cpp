// Entry points of the table utility library: argument checks, sessions and
// result codes around the work of the Tu* modules.
#include "tutil32.h"

#include "TuCommon.h"
#include "TuImage.h"
#include "TuKept.h"
#include "TuRebuild.h"
#include "TuSession.h"
#include "TuStructure.h"
#include "TuVerify.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

using namespace tu;

namespace {

// Runs the body of an entry point and turns its failures into result codes.
template <typename F>
TUResult guarded(F&& body)
{
    // Every entry point runs its work here, so each call leaves exactly one last failure behind: a
    // success clears it, and a failure stores its code and message for TUGetErrorString to add to
    // the code's text.
    try {
        body();
        setLastFailure(TUERR_NONE, {});
        return TUERR_NONE;
    } catch (const Error& e) {
        setLastFailure(e.code(), e.what());
        return e.code();
    } catch (const std::bad_alloc&) {
        setLastFailure(TUERR_INTERNAL, "Out of memory.");
        return TUERR_INTERNAL;
    } catch (const std::exception& e) {
        setLastFailure(TUERR_INTERNAL, e.what());
        return TUERR_INTERNAL;
    } catch (...) {
        setLastFailure(TUERR_INTERNAL, "Unexpected failure.");
        return TUERR_INTERNAL;
    }
}

void checkSession(hTUses h)
{
    if (!isSession(h)) throw Error(TUERR_INVALIDHANDLE, "Not an open utility session.");
}

void checkDriver(const char* type)
{
    // A null or empty type is accepted. Any other type must match "Paradox" ignoring case, so
    // "paradox" passes and "dBASE" fails with TUERR_NOTSUPPORTED.
    if (type && *type && strcasecmp(type, "Paradox") != 0)
        throw Error(TUERR_NOTSUPPORTED, std::string("Unsupported table type: ") + type);
}

// The scratch place for an image's settled copy: beside the table itself.
// The structure of a table that a descriptor can be built from.
Structure ownStructure(const std::string& path)
{
    // Reads only the header and structure. Levels 0 to 2 still return the structure, because
    // damaged rows or indexes leave the definition usable; level 3 and above throw with the first
    // (most serious) finding's message.
    KeptImage kept(path, path);
    HeaderCheck h = checkHeader(kept.image());
    if (h.level >= 4) throw Error(TUERR_NOTATABLE, h.findings.front().message);
    if (h.level == 3) throw Error(TUERR_STRUCTURE, h.findings.front().message);
    return h.structure;
}

void fillProps(const char* tableName, TUCURProps* props)
{
    if (!props) throw Error(TUERR_INVALIDPARAM, "No properties record given.");
    std::string path = resolveTable(tableName);
    // Zeroing comes first, so when the structure cannot be read (level 3 or 4) the record holds
    // only the name and table type, with bValid 0. The call still succeeds.
    std::memset(props, 0, sizeof *props);
    std::snprintf(props->szName, sizeof props->szName, "%s", path.c_str());
    props->iFNameSize = uint16_t(std::strlen(props->szName));
    std::snprintf(props->szTableType, sizeof props->szTableType, "Paradox");
    KeptImage kept(path, path);
    const Image& image = kept.image();
    HeaderCheck h = checkHeader(image);
    if (h.level >= 3) return; // bValid stays 0
    const Structure& s = h.structure;
    uint32_t recSize = 0;
    // The record size is the sum of the field lengths: fields of 10 and 4 bytes give iRecBufSize
    // 14. Each field that is required or has a default counts as one validity check.
    for (const auto& f : s.fields) {
        recSize += uint32_t(f.length());
        if (f.required || f.hasDefault) ++props->iValChecks;
    }
    props->iFields = uint16_t(std::min<size_t>(s.fields.size(), 65535));
    props->iRecBufSize = recSize;
    // Only the primary key's fields add to iKeySize, clamped to 65535. A table without a primary
    // key keeps 0.
    if (const IndexInfo* pk = s.primary()) {
        int key = 0;
        for (int f : pk->fields) key += s.fields[size_t(f)].length();
        props->iKeySize = uint16_t(std::min(key, 65535));
    }
    props->iIndexes = uint16_t(std::min<size_t>(s.indexes.size(), 65535));
    props->iRestrVersion = uint16_t(s.schemaVersion);
    std::snprintf(props->szLangDriver, sizeof props->szLangDriver, "UTF-8");
    props->iBlockSize = uint32_t(s.pageSize);
    // The count stays -1 when the query cannot be prepared or gives no row. sqlite3_finalize
    // accepts the null statement left by a failed prepare.
    props->iRecCount = -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(image.db(), "SELECT count(*) FROM data", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        props->iRecCount = int32_t(std::min<sqlite3_int64>(sqlite3_column_int64(st, 0), INT32_MAX));
    sqlite3_finalize(st);
    props->bValid = 1;
}

// An index whose pages are damaged cannot be emptied by REINDEX: its entry
// is taken out of the stored definitions, the index made anew from the rows,
// and the file compacted so that the old pages are gone.
void regenDamagedIndex(sqlite3* db, const std::string& name)
{
    std::string sql;
    {
        Stmt st(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1");
        st.bindText(1, name);
        if (st.step() == SQLITE_ROW) sql = st.textAt(0);
    }
    if (sql.empty()) throw Error(TUERR_NOTATABLE, "The index " + name + " cannot be regenerated.");
    // IMMEDIATE takes the write lock before the stored definitions are touched, so another writer
    // makes this step fail before anything changes.
    exec(db, "BEGIN IMMEDIATE", TUERR_TABLEBUSY);
    try {
        // With writable_schema on, the index's row can be deleted from sqlite_master directly.
        // DROP INDEX would have to read the damaged pages.
        exec(db, "PRAGMA writable_schema=ON");
        Stmt del(db, "DELETE FROM sqlite_master WHERE type = 'index' AND name = ?1");
        del.bindText(1, name);
        if (del.step() != SQLITE_DONE) throw Error(TUERR_NOTATABLE, lastError(db));
        // On any failure up to the commit, the deletion is rolled back and the schema flag reset,
        // so the stored definitions stay as they were.
        exec(db, "COMMIT", TUERR_IO);
    } catch (...) {
        tryExec(db, "ROLLBACK");
        tryExec(db, "PRAGMA writable_schema=RESET");
        throw;
    }
    // RESET makes the connection reload its schema without the deleted entry. Without it, the
    // CREATE INDEX below would find the old index still defined.
    exec(db, "PRAGMA writable_schema=RESET");
    // Reruns the stored CREATE statement, which builds the index again from the rows. VACUUM then
    // rewrites the file, leaving out the pages the old index held.
    exec(db, sql, TUERR_IO);
    exec(db, "VACUUM", TUERR_IO);
}

const char* resultText(TUResult code)
{
    switch (code) {
    case TUERR_NONE: return "No error.";
    case TUERR_INVALIDHANDLE: return "Invalid utility session handle.";
    case TUERR_INVALIDPARAM: return "Invalid parameter.";
    case TUERR_NOSUCHTABLE: return "Table does not exist.";
    case TUERR_NOTATABLE: return "The file is not a readable table.";
    case TUERR_TABLEBUSY: return "Table is in use by another program.";
    case TUERR_IO: return "A file could not be read or written.";
    case TUERR_NOSESSIONS: return "Too many utility sessions.";
    case TUERR_ABORTED: return "Operation cancelled.";
    case TUERR_STRUCTURE: return "The table's structure is damaged.";
    case TUERR_INVALIDDESC: return "Invalid table descriptor.";
    case TUERR_NOTSUPPORTED: return "Unsupported table type.";
    case TUERR_KEYVIOL: return "Key violation.";
    case TUERR_NOSUCHINDEX: return "Index does not exist.";
    case TUERR_INTERNAL: return "Internal error of the table utility.";
    }
    // Codes outside the list, such as values an older caller passes, get this text instead of
    // failing.
    return "Unknown error.";
}

} // namespace

extern "C" {

TUResult TUInit(hTUses* phSes)
{
    return guarded([&] {
        // A null handle pointer is refused before a session is opened, so no session is left
        // without an owner.
        if (!phSes) throw Error(TUERR_INVALIDPARAM, "No session handle given.");
        *phSes = openSession();
        if (!*phSes) throw Error(TUERR_NOSESSIONS, "All utility sessions are in use.");
    });
}

TUResult TUExit(hTUses hSes)
{
    return guarded([&] {
        if (!closeSession(hSes)) throw Error(TUERR_INVALIDHANDLE, "Not an open utility session.");
    });
}

TUResult TUFillCURProps(hTUses hSes, const char* pszTableName, TUCURProps* pProps)
{
    return guarded([&] {
        checkSession(hSes);
        fillProps(pszTableName, pProps);
    });
}

TUResult TUGetExtTblProps(hTUses hSes, const char* pszTableName, TUCURProps* pProps)
{
    return TUFillCURProps(hSes, pszTableName, pProps);
}

TUResult TUVerifyTable(hTUses hSes, const char* pszTableName, const char* pszDriverType, const char* pszErrTableName,
                       const char* pszPassword, int32_t iOptions, int32_t* piErrorLevel)
{
    (void)pszPassword;
    return guarded([&] {
        checkSession(hSes);
        checkDriver(pszDriverType);
        // The level is zeroed right after the check, so any later failure reports level 0
        // alongside its result code.
        if (!piErrorLevel) throw Error(TUERR_INVALIDPARAM, "No error level given.");
        *piErrorLevel = 0;
        checkName(pszErrTableName, "error table name");
        std::string path = resolveTable(pszTableName);
        std::string errPath = outputTable(pszErrTableName);
        // File names do not depend on letter case, so "orders.db" and "ORDERS.DB" count as the
        // same file here.
        if (strcasecmp(errPath.c_str(), path.c_str()) == 0)
            throw Error(TUERR_INVALIDPARAM, "The error table cannot be the table itself.");
        Progress progress;
        KeptImage kept(path, errPath);
        VerifyResult r = verifyImage(kept.image(), iOptions, progress);
        // The rows the scan found are kept together with the column count they were read with. A
        // later TUGetIndexStatus that finds the same count there can skip scanning again.
        if (r.scan) {
            kept.kept().scan = r.scan;
            kept.kept().scanColumns = r.scanColumns;
        }
        *piErrorLevel = r.level;
        writeErrorTable(errPath, r.findings, iOptions);
    });
}

TUResult TUGetCRTblDescCount(hTUses hSes, const char* pszTableName, uint16_t* piFldCount, uint16_t* piIdxCount,
                             uint16_t* piSecRecCount, uint16_t* piValChkCount, uint16_t* piRintCount,
                             uint16_t* piOptParams, uint16_t* piOptDataLen)
{
    return guarded([&] {
        checkSession(hSes);
        // All seven outputs are checked and zeroed before the table is read, so a failure leaves
        // every count at 0. Only the field, index and validity-check counts are set afterwards;
        // the others stay 0.
        uint16_t* outs[] = {piFldCount, piIdxCount, piSecRecCount, piValChkCount, piRintCount, piOptParams, piOptDataLen};
        for (uint16_t* p : outs) {
            if (!p) throw Error(TUERR_INVALIDPARAM, "A count is missing.");
            *p = 0;
        }
        DescCounts c = descCounts(ownStructure(resolveTable(pszTableName)));
        *piFldCount = c.fields;
        *piIdxCount = c.indexes;
        *piValChkCount = c.valChecks;
    });
}

TUResult TUFillCRTblDesc(hTUses hSes, TUCRTblDesc* pDesc, const char* pszTableName, const char* pszPassword)
{
    (void)pszPassword;
    return guarded([&] {
        checkSession(hSes);
        if (!pDesc) throw Error(TUERR_INVALIDPARAM, "No descriptor given.");
        std::string path = resolveTable(pszTableName);
        Structure s = ownStructure(path);
        // Only an empty name is filled in, and a name the caller gave is kept. From "/x/ORDERS.DB"
        // the path becomes "/x/ORDERS", with the text after the last '.' removed.
        if (!pDesc->szTblName[0]) {
            std::string name = path;
            if (hasExtension(name)) name.erase(name.find_last_of('.'));
            std::snprintf(pDesc->szTblName, sizeof pDesc->szTblName, "%s", name.c_str());
        }
        fillDescriptor(s, *pDesc);
    });
}

TUResult TURebuildTable(hTUses hSes, const char* pszTableName, const char* pszDriverType, const char* pszBackupName,
                        const char* pszKeyViolName, const char* pszProblemName, TUCRTblDesc* pDesc)
{
    return guarded([&] {
        checkSession(hSes);
        checkDriver(pszDriverType);
        if (!pDesc) throw Error(TUERR_INVALIDPARAM, "No descriptor given.");
        checkName(pszBackupName, "backup name");
        checkName(pszKeyViolName, "key-violation table name");
        checkName(pszProblemName, "problem table name");
        // The descriptor is converted before the table is looked up, so a bad descriptor fails
        // with its own error even when the table is missing.
        Structure target = fromDescriptor(*pDesc);
        std::string path = resolveTable(pszTableName);
        Progress progress;
        RebuildTotals totals;
        // Copies the totals into the session's record, clamping each count to INT32_MAX. It runs
        // on success and on failure alike, so TUGetRebuildInfo shows how far a failed rebuild got.
        auto record = [&] {
            TURebuildInfo info{};
            auto clamp = [](long long n) { return int32_t(std::min<long long>(n, INT32_MAX)); };
            info.iRowsCopied = clamp(totals.copied);
            info.iRowsKeyViol = clamp(totals.keyViolations);
            info.iRowsProblem = clamp(totals.problems);
            info.iRowsLost = clamp(totals.unreadable);
            info.iPagesLost = clamp(totals.pagesLost);
            info.bReplaced = totals.replaced ? 1 : 0;
            std::snprintf(info.szBackupName, sizeof info.szBackupName, "%s", totals.backupPath.c_str());
            std::snprintf(info.szKeyViolName, sizeof info.szKeyViolName, "%s", totals.keyViolPath.c_str());
            std::snprintf(info.szProblemName, sizeof info.szProblemName, "%s", totals.problemPath.c_str());
            setRebuildInfo(hSes, info);
        };
        // The previous rebuild's record is cleared first, so a failure that throws before any
        // totals exist does not leave the old figures behind.
        setRebuildInfo(hSes, TURebuildInfo{});
        try {
            rebuildTable(path, outputTable(pszBackupName), outputTable(pszKeyViolName), outputTable(pszProblemName),
                         target, progress, totals);
        } catch (...) {
            record();
            throw;
        }
        record();
    });
}

TUResult TUGetRebuildInfo(hTUses hSes, TURebuildInfo* pInfo)
{
    return guarded([&] {
        checkSession(hSes);
        if (!pInfo) throw Error(TUERR_INVALIDPARAM, "No record given.");
        *pInfo = rebuildInfo(hSes);
    });
}

TUResult TUGetErrorString(TUResult rslt, char* pszMsg)
{
    // Not run through guarded, so asking for a message leaves the stored last failure in place.
    if (!pszMsg) return TUERR_INVALIDPARAM;
    std::string text = resultText(rslt);
    // Success (code 0) never gets details. For other codes, whatever detail lastFailure holds for
    // this code is appended after a space.
    std::string detail = rslt ? lastFailure(rslt) : std::string();
    if (!detail.empty()) text += " " + detail;
    // Writes at most TU_MAX_MSG characters plus the terminator, so the caller's buffer needs 256
    // bytes.
    std::snprintf(pszMsg, TU_MAX_MSG + 1, "%s", text.c_str());
    return TUERR_NONE;
}

TUResult TURegisterCallBack(TUCBType ecbType, uintptr_t iClientData, uint16_t iCbBufLen, void* pCbBuf,
                            pfTUCallBack pfCb)
{
    return guarded([&] {
        if (ecbType != TU_CB_GENPROGRESS) throw Error(TUERR_INVALIDPARAM, "Unknown callback type.");
        // A null callback unregisters without checking the buffer arguments.
        if (!pfCb) {
            registerCallback({});
            return;
        }
        // The buffer must hold a whole TUProgressBuf (270 bytes), because the library writes up to
        // byte 269.
        if (!pCbBuf || iCbBufLen < sizeof(TUProgressBuf))
            throw Error(TUERR_INVALIDPARAM, "The progress buffer must hold 270 bytes.");
        registerCallback({pfCb, iClientData, pCbBuf});
    });
}

TUResult TUGetIndexStatus(hTUses hSes, const char* pszTableName, TUIDXDesc* pIdxDesc, uint16_t iMax, uint16_t* piCount)
{
    return guarded([&] {
        checkSession(hSes);
        // The array may be null only when iMax is 0, in which case the call just reports how many
        // indexes there are.
        if (!piCount || (iMax && !pIdxDesc)) throw Error(TUERR_INVALIDPARAM, "No index array given.");
        *piCount = 0;
        std::string path = resolveTable(pszTableName);
        KeptImage kept(path, path);
        const Image& image = kept.image();
        HeaderCheck h = checkHeader(image);
        if (h.level >= 4) throw Error(TUERR_NOTATABLE, h.findings.front().message);
        if (h.level == 3) throw Error(TUERR_STRUCTURE, h.findings.front().message);
        const Structure& s = h.structure;
        // A scan kept by an earlier call is reused only when it was read with the structure's
        // current number of fields. Otherwise the table's pages are scanned again, with a progress
        // function that does nothing.
        if (!kept.kept().scan || kept.kept().scanColumns != int(s.fields.size())) {
            kept.kept().scan = std::make_shared<pages::ScanResult>(pages::scanTable(
                image.file(), h.dataRoot, int(s.fields.size()), h.otherRoots, [](int64_t, int64_t) {}));
            kept.kept().scanColumns = int(s.fields.size());
        }
        IndexHealth health = checkIndexes(image, h, *kept.kept().scan, true, nullptr);
        // Only the index array is passed in, with iMax as its size and a field count of 0, so
        // fillDescriptor fills indexes only.
        TUCRTblDesc desc{};
        desc.iIdxCount = iMax;
        desc.pidxDesc = pIdxDesc;
        desc.iFldCount = 0;
        fillDescriptor(s, desc);
        // The loop uses the index count fillDescriptor leaves in desc. An index without a stored
        // name (the row number) is never marked out of date.
        for (uint16_t i = 0; i < desc.iIdxCount; ++i) {
            const IndexInfo& ix = s.indexes[i];
            pIdxDesc[i].bOutOfDate = !ix.storedName.empty() && health.outOfDate.count(ix.storedName) ? 1 : 0;
        }
        *piCount = uint16_t(s.indexes.size());
    });
}

TUResult TURegenIndex(hTUses hSes, const char* pszTableName, const char* pszIndexName)
{
    return guarded([&] {
        checkSession(hSes);
        std::string path = resolveTable(pszTableName);
        std::string wanted = pszIndexName ? pszIndexName : "";
        Structure s = ownStructure(path);
        const IndexInfo* found = nullptr;
        // A null or empty name matches the primary key, and any other name is compared ignoring
        // case. When several indexes match, the last one found is used.
        for (const auto& ix : s.indexes)
            if ((wanted.empty() && ix.primary) || (!wanted.empty() && strcasecmp(ix.name.c_str(), wanted.c_str()) == 0))
                found = &ix;
        if (!found) throw Error(TUERR_NOSUCHINDEX, "The table has no index " + (wanted.empty() ? "(primary key)" : wanted));
        if (found->storedName.empty()) return; // the row number itself: nothing to rebuild
        Db db = openFile(path, SQLITE_OPEN_READWRITE, TUERR_IO);
        // Waits up to 2000 ms for another connection's lock before REINDEX reports busy.
        sqlite3_busy_timeout(db, 2000);
        int rc = tryExec(db, "REINDEX " + quoteIdent(found->storedName));
        if (rc == SQLITE_OK) return;
        std::string why = lastError(db);
        // Masking to the low byte reduces an extended result code to its primary code:
        // SQLITE_CORRUPT_INDEX (779) gives 11, which is SQLITE_CORRUPT.
        int p = rc & 0xff;
        // Damage is worked around only for a plain secondary index. A primary key or a constraint
        // index cannot be dropped this way and is reported as TUERR_NOTATABLE below.
        if ((p == SQLITE_CORRUPT || p == SQLITE_NOTADB) && !found->constraint && !found->primary) {
            regenDamagedIndex(db, found->storedName);
            return;
        }
        if (p == SQLITE_CONSTRAINT) throw Error(TUERR_KEYVIOL, why);
        if (p == SQLITE_BUSY || p == SQLITE_LOCKED) throw Error(TUERR_TABLEBUSY, why);
        if (p == SQLITE_CORRUPT || p == SQLITE_NOTADB) throw Error(TUERR_NOTATABLE, why);
        throw Error(TUERR_IO, why);
    });
}

} // extern "C"
