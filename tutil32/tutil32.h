/*
 * tutil32 - the table utility library.
 *
 * Verifies and rebuilds the tables of the suite (one SQLite file per table,
 * see tabledb/). Programs load it by name at run time (libtutil32.so) and
 * look its entry points up by name; every entry point is a plain C function
 * that returns a result code (TUResult, 0 = success; TUGetErrorString gives
 * the text of a code).
 *
 * Table names may be given with or without their extension: "C:/x/ORDERS"
 * finds "ORDERS.DB" (or "orders.db": the file name's letter case does not
 * matter). Names of tables the library writes (error, backup, key-violation
 * and problem tables) get ".DB" when they have no extension. Names are UTF-8
 * and at most TU_MAX_PATH characters.
 *
 * Error levels of TUVerifyTable
 * -----------------------------
 *   0  healthy: the file header and structure read, SQLite's integrity check
 *      reports nothing, every row reads, and no two rows share a key.
 *   1  damage limited to indexes or free space: the integrity check reports
 *      an index that disagrees with its table (missing or extra entries, a
 *      damaged index page) or pages that belong nowhere, but every row reads
 *      and every key is unique. A rebuild from the table's own structure (or
 *      TURegenIndex of the indexes concerned) repairs it; no row moves.
 *   2  damage to rows: some rows cannot be read (a damaged data page, a row
 *      whose fields cannot be decoded, part of the file cut off), or rows
 *      break the primary key or a unique index, or leave a required field
 *      empty. A rebuild from the table's own structure repairs it; rows that
 *      break a key go to the key-violation table, rows that could be read
 *      only in part (or break another rule) to the problem table.
 *   3  damage to the stored structure: the file opens and its pages can be
 *      read, but the definition of the table or of one of its indexes is
 *      damaged. Its own structure cannot be trusted; a rebuild needs the
 *      descriptor of a healthy table of the same structure (the "alternate
 *      structure"), and then recovers the rows as for level 2.
 *   4  not repairable: an empty file, a file that shows nothing of the
 *      layout of a table file, a file whose structure pages cannot be read
 *      at all, or one that holds no table of this suite. Reload the table
 *      from a backup.
 * A damaged file header (its format mark, page layout or page count, or the
 * kind of its first page) whose pages can still be read is level 2 (level 1
 * when the file only ends before its header says): a rebuild writes a sound
 * file with every row of the readable pages.
 *
 * The header-only check (TU_VERIFY_HEADER_ONLY) stops after the structure:
 * it yields 0 to 4 (1 and 2 only for a damaged file header) and is fast
 * whatever the size of the table.
 *
 * The error table
 * ---------------
 * TUVerifyTable writes what it finds into the error table named by the
 * caller ("__TUERR.DB" by convention), a table of this suite with the fields
 * "Error Code" (SMALLINT), "Error Level" (SMALLINT) and "Error Message"
 * (CHAR(150)), one row per finding, most serious first. The codes are the
 * TU_VERR_* values below. The table is written only when something was
 * found; a clean verification deletes an earlier error table of that name
 * unless TU_VERIFY_APPEND_ERRORS is given (which also appends to an
 * existing error table instead of replacing it). A name that belongs to a
 * file other than an error table is refused (TUERR_INVALIDPARAM) and the
 * file left alone. Verification never writes the table itself: it works on
 * a copy in memory.
 *
 * Rebuild
 * -------
 * TURebuildTable, in this order: takes the table for itself (fails with
 * TUERR_TABLEBUSY while another connection, of this or another program,
 * holds it); writes the backup (a copy of the table as it is); writes the
 * new table beside the old one under a temporary name from the descriptor,
 * copying every row that can be read; replaces the table with the new file
 * in one rename. Rows that break the primary key or a unique index (the
 * first row of a key stays, later ones move) go to the key-violation table,
 * rows that can be read only in part or that break another rule of the
 * descriptor go to the problem table. Both have the descriptor's fields and
 * no keys; each is created when the first row goes there, and rows are
 * appended when a table of that name with the same fields already exists
 * (one of other fields is replaced). The new table is always written
 * compactly (the descriptor's pack flag is accepted either way). A failure
 * before the rename leaves the table as it was. A table at level 4 is not
 * rebuilt (TUERR_NOTATABLE): it stays as it is for a reload from a backup.
 * The backup, key-violation and problem tables must all have names of their
 * own (TUERR_INVALIDPARAM otherwise).
 *
 * The table is held from the first read to the rename: the rebuild takes the
 * table's write lock (programs that write through the table engine wait, then
 * find the new file), and a second rebuild of the same table fails with
 * TUERR_TABLEBUSY. Rows are read from the table's pages themselves: every
 * row on a readable page of the table's rows is kept, whatever happened to
 * the pages above it or to the file's header. A backup never replaces a file:
 * when the backup name is taken, the backup gets the next free name of the
 * form NAME_2.DB, NAME_3.DB ... A table that is a symbolic link is refused
 * (TUERR_INVALIDPARAM, the message names the file it points to); the new
 * table keeps the old file's permissions. Files that a killed rebuild left
 * beside the table are removed by the next rebuild of that table.
 * TUGetRebuildInfo tells what the last rebuild of a session did.
 *
 * Progress callback
 * -----------------
 * TURegisterCallBack registers one callback of type TU_CB_GENPROGRESS with a
 * caller-owned buffer of at least 270 bytes laid out as TUProgressBuf. The
 * library fills the buffer and calls the callback on the calling thread,
 * inside TUVerifyTable and TURebuildTable. Verification phases (iProcess):
 *   0 file header and structure, 1 primary key index, 2 data pages,
 *   3 reading the rows, 4 key check, 5 free space, 6 secondary indexes
 *   (iCurSecIndex of iSecIndexCount), 7 a status message in szMsg only.
 * A rebuild reports iProcess 8: iPercentDone is the share of rows copied,
 * or negative when only szMsg counts ("Writing backup", "Creating indexes").
 * The callback answers TU_CBR_USEDEF (or TU_CBR_CONTINUE) to go on and
 * TU_CBR_ABORT to cancel: the operation then ends with TUERR_ABORTED and
 * leaves the table as it was.
 *
 * Indexes
 * -------
 * TUGetIndexStatus lists a table's indexes (the primary key first, with an
 * empty name) and marks each that the integrity check finds inconsistent
 * with its table as out of date (bOutOfDate). TURegenIndex rebuilds one
 * index from the table's rows (SQLite's REINDEX); a secondary index whose
 * pages are damaged is dropped from the stored structure, made anew and the
 * file compacted. Regenerating a primary key or unique index over rows that
 * share a key fails with TUERR_KEYVIOL; a primary key whose pages are
 * damaged needs a rebuild of the table (TUERR_NOTATABLE).
 */
#ifndef TUTIL32_H
#define TUTIL32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TUTIL32_BUILD)
#define TU_API __attribute__((visibility("default")))
#else
#define TU_API
#endif

#define TU_LIBRARY_NAME "libtutil32.so"

#define TU_MAX_PATH 260    /* characters of a table name */
#define TU_MAX_NAME 31     /* characters of a field name */
#define TU_MAX_IDXNAME 255 /* characters of an index name */
#define TU_MAX_KEYFLDS 64  /* fields of one index */
#define TU_MAX_MSG 255     /* characters of TUGetErrorString's text */

typedef uint16_t TUResult;  /* 0 = success */
typedef uint16_t hTUses;    /* utility session handle */

/* Result codes. */
#define TUERR_NONE 0
#define TUERR_INVALIDHANDLE 1 /* not an open utility session */
#define TUERR_INVALIDPARAM 2  /* a missing or malformed argument */
#define TUERR_NOSUCHTABLE 3   /* the table file does not exist */
#define TUERR_NOTATABLE 4     /* the file holds no table whose structure can be read */
#define TUERR_TABLEBUSY 5     /* another connection holds the table */
#define TUERR_IO 6            /* a file could not be read or written */
#define TUERR_NOSESSIONS 7    /* too many utility sessions are open */
#define TUERR_ABORTED 8       /* the progress callback cancelled the operation */
#define TUERR_STRUCTURE 9     /* the table's own structure is damaged (level 3) */
#define TUERR_INVALIDDESC 10  /* the table descriptor is incomplete or inconsistent */
#define TUERR_NOTSUPPORTED 11 /* a driver type other than "Paradox" */
#define TUERR_KEYVIOL 12      /* rows share the key of a unique index */
#define TUERR_NOSUCHINDEX 13  /* the table has no index of that name */
#define TUERR_INTERNAL 14     /* an unexpected failure of the storage engine */

/* Option bits of TUVerifyTable. */
#define TU_VERIFY_APPEND_ERRORS 1 /* append to an existing error table */
#define TU_VERIFY_NO_SECONDARY 2  /* leave the secondary indexes unchecked */
#define TU_VERIFY_NO_WARNINGS 4   /* write no level-1 findings into the error table */
#define TU_VERIFY_HEADER_ONLY 8   /* check the file header and structure only */
#define TU_VERIFY_DIALOG_HIDE 16  /* accepted; the library shows no windows */
#define TU_VERIFY_NO_LOCK 32      /* accepted; verification never writes the table */

/* Error codes written into the error table. */
#define TU_VERR_EMPTYFILE 1      /* level 4: the file is empty */
#define TU_VERR_NOTATABLE 2      /* level 4: not an SQLite file, or no table of this suite */
#define TU_VERR_NOSTRUCTURE 3    /* level 4: the structure pages cannot be read */
#define TU_VERR_TABLEDEF 10      /* level 3: the table's definition is damaged */
#define TU_VERR_INDEXDEF 11      /* level 3: an index definition is damaged */
#define TU_VERR_DATAPAGE 20      /* level 2: the integrity check reports a damaged data page */
#define TU_VERR_ROWUNREADABLE 21 /* level 2: a row that cannot be read in full */
#define TU_VERR_ROWSLOST 22      /* level 2: rows that cannot be reached past a damaged page */
#define TU_VERR_KEYVIOL 23       /* level 2: rows that share the key of a unique index */
#define TU_VERR_REQUIRED 24      /* level 2: a required field left empty */
#define TU_VERR_CHECKSTOPPED 25  /* level 2: the integrity check could not finish */
#define TU_VERR_FILEHEADER 26    /* level 1 or 2: the file's header is damaged; its pages can be read */
#define TU_VERR_TREE 27          /* level 2: a page above the rows is damaged; the rows below it can be read */
#define TU_VERR_INDEX 30         /* level 1: an index disagrees with its table or has damaged pages */
#define TU_VERR_FREESPACE 32     /* level 1: pages that belong nowhere, damaged free list */

#pragma pack(push, 1)

/* Table properties (427 bytes; zero it before the call). */
typedef struct TUCURProps {
    char szName[TU_MAX_PATH + 1]; /* full path of the table file */
    uint16_t iFNameSize;          /* length of szName */
    char szTableType[32];         /* "Paradox" */
    uint16_t iFields;
    uint32_t iRecBufSize;  /* record size in bytes: the sum of the fields' iLen */
    uint16_t iKeySize;     /* bytes of the primary key's fields */
    uint16_t iIndexes;     /* primary key and secondary indexes */
    uint16_t iValChecks;   /* fields with a required flag or a default */
    uint16_t iRefIntChecks;/* always 0 */
    uint16_t iRestrVersion;/* the structure's change counter */
    uint16_t iPasswords;   /* auxiliary passwords: always 0 */
    uint16_t bProtected;   /* always 0: tables carry no password */
    char szLangDriver[32]; /* text encoding, "UTF-8" */
    uint32_t iBlockSize;   /* page size in bytes */
    int32_t iRecCount;     /* rows that can be counted; -1 when counting failed */
    uint16_t bValid;       /* 1 when the structure was read; 0 leaves the fields above the name zero */
    uint8_t reserved[70];
} TUCURProps;

/* Field types (TUFLDDesc.iFldType) and the declared types they stand for. */
#define TU_FLD_CHAR 1      /* CHAR(iUnits1) */
#define TU_FLD_INTEGER 2   /* INTEGER */
#define TU_FLD_SMALLINT 3  /* SMALLINT */
#define TU_FLD_BOOLEAN 4   /* BOOLEAN */
#define TU_FLD_DATE 5      /* DATE */
#define TU_FLD_TIME 6      /* TIME */
#define TU_FLD_TIMESTAMP 7 /* TIMESTAMP */
#define TU_FLD_FLOAT 8     /* FLOAT */
#define TU_FLD_MONEY 9     /* MONEY */
#define TU_FLD_MEMO 10     /* MEMO */
#define TU_FLD_BLOB 11     /* BLOB */

/* Field descriptor (62 bytes); also the layout of an optional parameter. */
typedef struct TUFLDDesc {
    uint16_t iFldNum;             /* 1-based position in the table */
    char szName[TU_MAX_NAME + 1]; /* field name */
    uint16_t iFldType;            /* TU_FLD_* */
    uint16_t iSubType;            /* 0 */
    int16_t iUnits1;              /* CHAR width; 0 for other types */
    int16_t iUnits2;              /* 0 */
    uint16_t iOffset;             /* offset in a record of TUCURProps.iRecBufSize bytes */
    uint16_t iLen;                /* bytes of the field in that record */
    uint16_t iNullOffset;         /* 0 */
    uint16_t iFldVchk;            /* 1 when a validity check names this field */
    uint16_t iFldRights;          /* 0 */
    uint16_t bCalcField;          /* 0 */
    uint16_t iUnUsed[4];
} TUFLDDesc;

/* Collation of one key field (TUIDXDesc.aiCollation). */
#define TU_COLL_BINARY 0
#define TU_COLL_NOCASE 1
#define TU_COLL_RTRIM 2

/* Index descriptor (893 bytes). */
typedef struct TUIDXDesc {
    char szName[TU_MAX_IDXNAME + 1]; /* empty for the primary key */
    uint16_t iIndexId;               /* 0 for the primary key, then 1, 2, ... */
    uint16_t bPrimary;
    uint16_t bUnique;
    uint16_t bDescending;            /* every key field descending */
    uint16_t bMaintained;            /* always 1 */
    uint16_t bCaseInsensitive;       /* every key field compared without case */
    uint16_t bOutOfDate;             /* set by TUGetIndexStatus only */
    uint16_t iFldsInKey;
    uint16_t iKeyLen;                /* bytes of the key's fields */
    uint16_t aiKeyFld[TU_MAX_KEYFLDS];    /* 1-based field numbers */
    uint8_t abDescending[TU_MAX_KEYFLDS]; /* per key field */
    uint8_t aiCollation[TU_MAX_KEYFLDS];  /* TU_COLL_* per key field */
    uint8_t reserved[363];
} TUIDXDesc;

/* Security descriptor (1064 bytes). Tables carry no passwords: the count is
 * always 0 and a rebuild ignores any given. */
typedef struct TUSECDesc {
    uint16_t iSecNum;
    uint8_t reserved[1062];
} TUSECDesc;

/* Validity check (1219 bytes): a required field and its default. */
typedef struct TUVCHKDesc {
    uint16_t iFldNum;     /* 1-based field number */
    uint16_t bRequired;   /* the field may not be empty (NOT NULL) */
    uint16_t bHasDefVal;  /* szDefVal holds the default */
    char szDefVal[256];   /* an SQL literal: a number, a quoted text, NULL, TRUE, FALSE,
                             CURRENT_DATE, CURRENT_TIME or CURRENT_TIMESTAMP */
    uint8_t reserved[957];
} TUVCHKDesc;

/* Referential-integrity descriptor (373 bytes). Always 0 of them; ignored. */
typedef struct TURINTDesc {
    uint16_t iRintNum;
    uint8_t reserved[371];
} TURINTDesc;

/* Progress callback buffer (270 bytes). */
typedef struct TUProgressBuf {
    int16_t iPercentDone;        /* bytes 0-1 */
    char szMsg[261];             /* bytes 2-262, zero-terminated */
    uint8_t iProcess;            /* byte 263: 0-7 verification phases, 8 rebuild */
    uint8_t reserved1[3];        /* bytes 264-266 */
    uint8_t iCurSecIndex;        /* byte 267 */
    uint8_t reserved2;           /* byte 268 */
    uint8_t iSecIndexCount;      /* byte 269 */
} TUProgressBuf;

#pragma pack(pop)

#define TU_OPTDATA_UNIT 128 /* bytes of optional data per unit of iOptDataLen */

/* Create-table descriptor. The caller allocates the arrays with the counts
 * that TUGetCRTblDescCount reports; TUFillCRTblDesc fills them. */
typedef struct TUCRTblDesc {
    char szTblName[TU_MAX_PATH + 1];    /* table name without extension */
    char szTblType[32];                 /* "Paradox" */
    char szErrTblName[TU_MAX_PATH + 1]; /* error table of the caller's verification */
    char szUserName[32];
    char szPassword[32];
    uint16_t bProtected;
    uint16_t bPack;
    uint16_t iFldCount;
    TUFLDDesc* pfldDesc;
    uint16_t iIdxCount;
    TUIDXDesc* pidxDesc;
    uint16_t iSecRecCount;
    TUSECDesc* psecDesc;
    uint16_t iValChkCount;
    TUVCHKDesc* pvchkDesc;
    uint16_t iRintCount;
    TURINTDesc* printDesc;
    uint16_t iOptParams;
    TUFLDDesc* pfldOptParams;
    uint16_t iOptDataLen;
    uint8_t* pOptData; /* iOptDataLen * TU_OPTDATA_UNIT bytes */
} TUCRTblDesc;

/* What the last TURebuildTable of a session did (TUGetRebuildInfo). The
 * counts are filled as far as the rebuild got, also when it failed. */
typedef struct TURebuildInfo {
    int32_t iRowsCopied;        /* rows in the new table */
    int32_t iRowsKeyViol;       /* rows set aside in the key-violation table */
    int32_t iRowsProblem;       /* rows set aside in the problem table */
    int32_t iRowsLost;          /* rows found on the table's pages that could not be read at all */
    int32_t iPagesLost;         /* pages of the table's rows that could not be read */
    uint16_t bReplaced;         /* 1 when the table was replaced by the new file */
    char szBackupName[TU_MAX_PATH + 1];   /* the backup written ("" when none) */
    char szKeyViolName[TU_MAX_PATH + 1];  /* the key-violation table ("" when no row went there) */
    char szProblemName[TU_MAX_PATH + 1];  /* the problem table ("" when no row went there) */
    uint8_t reserved[64];
} TURebuildInfo;

/* Progress callback. */
#define TU_CB_GENPROGRESS 23
#define TU_CBR_USEDEF 0
#define TU_CBR_CONTINUE 1
#define TU_CBR_ABORT 2
typedef uint16_t TUCBType;
typedef int32_t TUCBRType;
typedef TUCBRType (*pfTUCallBack)(TUCBType ecbType, uintptr_t iClientData, void* pCbInfo);

/* The entry points. */

/* Opens a utility session. */
TU_API TUResult TUInit(hTUses* phSes);
/* Closes a utility session. */
TU_API TUResult TUExit(hTUses hSes);
/* Fills the table's properties. Any existing file succeeds: one whose
 * structure cannot be read gets bValid 0. */
TU_API TUResult TUFillCURProps(hTUses hSes, const char* pszTableName, TUCURProps* pProps);
/* Same as TUFillCURProps (kept for callers that look it up). */
TU_API TUResult TUGetExtTblProps(hTUses hSes, const char* pszTableName, TUCURProps* pProps);
/* Verifies a table: error level into *piErrorLevel, findings into the error
 * table. pszDriverType "Paradox" or empty; pszPassword ignored. */
TU_API TUResult TUVerifyTable(hTUses hSes, const char* pszTableName, const char* pszDriverType,
                              const char* pszErrTableName, const char* pszPassword, int32_t iOptions,
                              int32_t* piErrorLevel);
/* Counts for a descriptor of the table. Fails with TUERR_STRUCTURE for a
 * table whose own structure is damaged, TUERR_NOTATABLE below that. */
TU_API TUResult TUGetCRTblDescCount(hTUses hSes, const char* pszTableName, uint16_t* piFldCount,
                                    uint16_t* piIdxCount, uint16_t* piSecRecCount, uint16_t* piValChkCount,
                                    uint16_t* piRintCount, uint16_t* piOptParams, uint16_t* piOptDataLen);
/* Fills a descriptor whose counts and arrays the caller has set up (arrays
 * of at least the counts given; fewer entries are filled when the table has
 * fewer). */
TU_API TUResult TUFillCRTblDesc(hTUses hSes, TUCRTblDesc* pDesc, const char* pszTableName,
                                const char* pszPassword);
/* Rebuilds a table from a descriptor (see "Rebuild" above). */
TU_API TUResult TURebuildTable(hTUses hSes, const char* pszTableName, const char* pszDriverType,
                               const char* pszBackupName, const char* pszKeyViolName,
                               const char* pszProblemName, TUCRTblDesc* pDesc);
/* What the last TURebuildTable of this session did; all zero before one. */
TU_API TUResult TUGetRebuildInfo(hTUses hSes, TURebuildInfo* pInfo);
/* Text of a result code, at most TU_MAX_MSG characters plus the terminator.
 * When the last failure of this thread had that code, its details follow. */
TU_API TUResult TUGetErrorString(TUResult rslt, char* pszMsg);

/* Registers the progress callback (pfCb NULL unregisters). The buffer stays
 * the caller's and must outlive the registration. */
TU_API TUResult TURegisterCallBack(TUCBType ecbType, uintptr_t iClientData, uint16_t iCbBufLen, void* pCbBuf,
                                   pfTUCallBack pfCb);

/* Index maintenance. TUGetIndexStatus fills up to iMax descriptors (the
 * primary key first) and sets *piCount to the number of indexes the table
 * has; bOutOfDate marks an index the integrity check finds inconsistent. */
TU_API TUResult TUGetIndexStatus(hTUses hSes, const char* pszTableName, TUIDXDesc* pIdxDesc, uint16_t iMax,
                                 uint16_t* piCount);
/* Rebuilds one index from the table's rows; an empty or NULL name is the
 * primary key. */
TU_API TUResult TURegenIndex(hTUses hSes, const char* pszTableName, const char* pszIndexName);

#ifdef __cplusplus
}

static_assert(sizeof(TUCURProps) == 427, "table properties are 427 bytes");
static_assert(sizeof(TUFLDDesc) == 62, "field descriptors are 62 bytes");
static_assert(sizeof(TUIDXDesc) == 893, "index descriptors are 893 bytes");
static_assert(sizeof(TUSECDesc) == 1064, "security descriptors are 1064 bytes");
static_assert(sizeof(TUVCHKDesc) == 1219, "validity checks are 1219 bytes");
static_assert(sizeof(TURINTDesc) == 373, "referential-integrity descriptors are 373 bytes");
static_assert(sizeof(TUProgressBuf) == 270, "the progress buffer is 270 bytes");
#endif

#endif /* TUTIL32_H */
