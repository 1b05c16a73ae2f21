/*
 * Wraps a table utility library for Paradox-type tables: TTUtility keeps the table, backup, error
 * and set-aside table names, checks them as they are set, and hands them to the library in native
 * form without extension. Setting the table (setTableName or setTable) must come first, since it
 * reads the table's info and derives the backup name that Verify and Rebuild use. Each library
 * call runs in a session under runWithProgress, which registers progressCallback so the library's
 * progress buffer reaches progress(), which informs observers and handlers and answers abort
 * requests. VerifyRebuild picks, from the verify level, whether to skip, rebuild from the table's
 * own structure or from the alternate one.
 */
#include "Tu.h"

#include "TuLibrary.h"
#include "TuSession.h"
#include "TuWorker.h"

#include <MessageBox.h>
#include <TableDb.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLibrary>

#include <sqlite3.h>

#include <cstring>

namespace {

// progress reads bytes up to index 269 of the buffer, so it must hold at least 270 bytes.
constexpr int cbBufferSize = 270;
// Passed as the table type to every library call, and compared, without regard to case, with the
// type the library reports.
const char* const szPARADOX = "Paradox";

// Texts of the component.
const QString sTrying = QStringLiteral("Trying");
const QString sTUGetCrTblDescCount = QStringLiteral("TUGetCrTblDescCount");
const QString sTUVerifyTable = QStringLiteral("TUVerifyTable");
const QString sTURebuildTable = QStringLiteral("TURebuildTable");
const QString sKeyViol = QStringLiteral("KEYVIOL");
const QString sProblems = QStringLiteral("PROBLEMS");
// A name without a folder is placed in the private folder when handed over (see inPrivateDir).
const QString sDefaultErrTable = QStringLiteral("__TUERR.DB");
const QString sInvalidDirectory = QStringLiteral("Invalid directory path");
const QString sTableNotFound = QStringLiteral("Table not found.");
const QString sOnlyParadox = QStringLiteral("TUtility only currently supports the ttParadox table type.");
const QString sInvalidVerifyParams = QStringLiteral("Invalid TUVerify parameters");
const QString sInvalidRebuildParams = QStringLiteral("Invalid TURebuild parameters");
const QString sInvalidDescPointer = QStringLiteral("Invalid table description pointer parameter");
const QString sAltAlways = QStringLiteral("If GetStructAlways is true then GetStructName must be specified");
const QString sAltMissing = QStringLiteral("Invalid file name or file does not exist;");

// Step messages of VerifyRebuild (the blanks line the colons up).
const QString sVerifyingTable = QStringLiteral("VERIFYING TABLE            :");
const QString sNoRebuild = QStringLiteral("NO REBUILD REQUIRED");
const QString sVerifyStatus = QStringLiteral("Verify status was          :");
const QString sStructureUsed = QStringLiteral("Structure used for rebuild :");
const QString sRebuilding = QStringLiteral("REBUILDING TABLE . . .");
const QString sRebuildDone = QStringLiteral("REBUILD COMPLETED SUCCESSFULLY");
const QString sNoAltStruct = QStringLiteral(" Can't be rebuild due to header damage and no alt structure specified");
const QString sCannotRebuild = QStringLiteral("Can not rebuild, status was:");

// Rows of a table file as SQLite counts them: 0 for no file, -1 when they
// cannot be counted.
qint64 countRows(const QString& path)
{
    // A missing file counts as 0 rows, so a set-aside table that was never written counts as
    // nothing set aside.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return 0;
    sqlite3* db = nullptr;
    // Stays -1 when opening, preparing or stepping fails, for example on a file without a data
    // table.
    qint64 n = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to two seconds on a locked file instead of failing at once.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM data", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        // Both calls also run after a failed open; SQLite accepts a null statement or connection
        // here, and a connection returned by a failed open must still be closed.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

ETUtilityError wrapped(const EDBEngineError& e, const QString& entry)
{
    // For example, a message "X" from TUVerifyTable becomes "X", a line break, then "Trying
    // TUVerifyTable".
    return ETUtilityError(e.message() + QStringLiteral("\r\n") + sTrying + QLatin1Char(' ') + entry);
}

QByteArray native(const QString& s)
{
    // Names are cut to at most 260 bytes before they are copied into the library's fixed fields.
    return QDir::toNativeSeparators(s).toLocal8Bit().left(260);
}

void copyText(char* dest, std::size_t size, const QByteArray& text)
{
    // The whole buffer is zeroed and at most size - 1 bytes are copied, so the text always ends
    // with a NUL: with size 8 and 10 bytes of text, 7 bytes are kept. size must be at least 1.
    std::memset(dest, 0, size);
    std::memcpy(dest, text.constData(), qMin<std::size_t>(size - 1, std::size_t(text.size())));
}

QString fixedText(const char* text, std::size_t size)
{
    // Stops at the first NUL or at size bytes, so a field filled to its end without a terminator
    // is not read past.
    return QString::fromLocal8Bit(text, int(qstrnlen(text, size)));
}

bool isParadox(const QString& type)
{
    return type.compare(QLatin1String(szPARADOX), Qt::CaseInsensitive) == 0;
}

QString versionOf(const char* text)
{
    QStringList parts = QString::fromLatin1(text).split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.first().isEmpty())
        return QStringLiteral("Not Available");
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

} // namespace

ETUtilityError::ETUtilityError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}

QString ExceptionMessage(const std::exception& e)
{
    // Types that carry their own QString message give that text; any other exception falls back to
    // what(), read as UTF-8.
    if (const auto* u = dynamic_cast<const ETUtilityError*>(&e))
        return u->message();
    if (const auto* d = dynamic_cast<const EDBEngineError*>(&e))
        return d->message();
    if (const auto* t = dynamic_cast<const tabledb::DatabaseError*>(&e))
        return t->message();
    return QString::fromUtf8(e.what());
}

static TUCBRType progressCallback(TUCBType cbType, std::uintptr_t clientData, void* buffer)
{
    // clientData is the TTUtility that registerCallback passed in; without a utility or a buffer,
    // the library's default answer goes back.
    auto* utility = reinterpret_cast<TTUtility*>(clientData);
    if (utility && buffer)
        return utility->progress(cbType, static_cast<const unsigned char*>(buffer));
    return TU_CBR_USEDEF;
}

// ---------------------------------------------------------------------------
// Descriptor

TTableDesc::TTableDesc() : m_desc(std::make_unique<TUCRTblDesc>())
{
    // Counts start at 0 and pointers at null until allocate is called.
    std::memset(m_desc.get(), 0, sizeof(TUCRTblDesc));
}

TTableDesc::~TTableDesc() = default;

void TTableDesc::allocate(int fields, int indexes, int secs, int valChecks, int refInts, int optParams,
                          int optDataLen)
{
    // A count of zero or less frees the block and gives a null pointer; otherwise the block holds
    // count * size zeroed bytes owned by this descriptor. The descriptor's pointers stay valid
    // until the next allocate or its destruction.
    auto zeroed = [](std::unique_ptr<char[]>& block, int count, std::size_t size) -> void* {
        if (count <= 0) {
            block.reset();
            return nullptr;
        }
        block = std::make_unique<char[]>(std::size_t(count) * size); // value-initialised
        return block.get();
    };
    TUCRTblDesc& d = *m_desc;
    d.iFldCount = std::uint16_t(fields);
    d.pfldDesc = static_cast<TUFLDDesc*>(zeroed(m_fields, fields, sizeof(TUFLDDesc)));
    d.iIdxCount = std::uint16_t(indexes);
    d.pidxDesc = static_cast<TUIDXDesc*>(zeroed(m_indexes, indexes, sizeof(TUIDXDesc)));
    d.iSecRecCount = std::uint16_t(secs);
    d.psecDesc = static_cast<TUSECDesc*>(zeroed(m_secs, secs, sizeof(TUSECDesc)));
    d.iValChkCount = std::uint16_t(valChecks);
    d.pvchkDesc = static_cast<TUVCHKDesc*>(zeroed(m_valChecks, valChecks, sizeof(TUVCHKDesc)));
    d.iRintCount = std::uint16_t(refInts);
    d.printDesc = static_cast<TURINTDesc*>(zeroed(m_refInts, refInts, sizeof(TURINTDesc)));
    d.iOptParams = std::uint16_t(optParams);
    d.pfldOptParams = static_cast<TUFLDDesc*>(zeroed(m_optParams, optParams, sizeof(TUFLDDesc)));
    d.iOptDataLen = std::uint16_t(optDataLen);
    // The optional data is sized in units of TU_OPTDATA_UNIT bytes, not in entries.
    d.pOptData = reinterpret_cast<std::uint8_t*>(zeroed(m_optData, optDataLen, TU_OPTDATA_UNIT));
}

// ---------------------------------------------------------------------------
// Creation

TTUtility::TTUtility(QObject* owner) : QObject(owner), m_lib(std::make_unique<TuLibrary>())
{
    // Without a folder part, these three names are placed in the private folder when they are
    // handed to the library.
    m_errTableName = sDefaultErrTable;
    m_keyVTableName = sKeyViol + QStringLiteral(".DB");
    m_probTableName = sProblems + QStringLiteral(".DB");

    m_tutilVersion = QStringLiteral("Not Available");
    // The engine version is taken from the linked SQLite library, padded to four parts.
    m_engineVersion = versionOf(sqlite3_libversion());
}

TTUtility::~TTUtility()
{
    tableutil::removePassword(m_password);
}

void TUtilityObserver::operationStarted(TTUtility&, TUOperation) {}
void TUtilityObserver::verifyProgress(TTUtility&, const TVerifyCBData&) {}
void TUtilityObserver::rebuildProgress(TTUtility&, const TRebuildCBData&) {}
void TUtilityObserver::operationFinished(TTUtility&, TUOperation) {}

// ---------------------------------------------------------------------------
// Properties

void TTUtility::setPassword(const QString& password)
{
    tableutil::removePassword(m_password);
    m_password = password;
    tableutil::addPassword(m_password);
}

// An empty name stores the default; otherwise the extension becomes .DB and separators become
// forward slashes, so "C:\\d\\ERR.txt" becomes "C:/d/ERR.DB". A folder part that is not an
// existing folder clears the property and throws. Returns the stored value.
QString TTUtility::setTableFileName(const QString& name, QString& property, const QString& emptyDefault)
{
    if (name.isEmpty()) {
        property = emptyDefault;
        return property;
    }
    const QString result = tableutil::withoutExtension(QDir::fromNativeSeparators(name)) + QStringLiteral(".DB");
    const QString folder = tableutil::folderOf(result);
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        property.clear();
        throw ETUtilityError(sInvalidDirectory);
    }
    property = result;
    return property;
}

void TTUtility::settErrTableName(const QString& name)
{
    setTableFileName(name, m_errTableName, sDefaultErrTable);
}

void TTUtility::settKeyVTableName(const QString& name)
{
    // An empty name falls back to KEYVIOL.DB in the private folder.
    setTableFileName(name, m_keyVTableName, tableutil::privateDir() + QLatin1Char('/') + sKeyViol + ".DB");
}

void TTUtility::settProbTableName(const QString& name)
{
    setTableFileName(name, m_probTableName, tableutil::privateDir() + QLatin1Char('/') + sProblems + ".DB");
}

void TTUtility::settBkUpTableName(const QString& name)
{
    if (name.isEmpty() && m_tableName.isEmpty()) {
        m_bkUpTableName.clear();
        return;
    }
    if (name.isEmpty()) {
        m_bkUpTableName.clear();
        // With a table set, an empty name gives the backup name derived from that table.
        deriveBackupName();
        return;
    }
    setTableFileName(name, m_bkUpTableName, QString());
    // Recorded so that deriveBackupName can tell when the table has changed since this name was
    // set.
    m_bkUpForTable = m_tableName;
}

// The backup of the current table: a name without a folder goes into the
// table's folder with "_" after it; no name gives the table's own name with
// "_". A backup name that was made for another table is made again for this
// one in the same folder, so that no rebuild overwrites another table's backup.
void TTUtility::deriveBackupName()
{
    if (m_tableName.isEmpty())
        return;
    const QString tableFolder = tableutil::folderOf(QDir::fromNativeSeparators(m_tableName));
    const QString tableBase = tableutil::baseNameOf(QDir::fromNativeSeparators(m_tableName));
    QString backup;
    // No backup name: table CUST.DB gives CUST_ (stored as CUST_.DB) in the table's folder. A name
    // BK without a folder gives BK_ in the table's folder.
    if (!m_bkUpTableName.isEmpty()) {
        backup = tableutil::withoutExtension(m_bkUpTableName);
        if (!tableutil::hasFolderPart(backup)) {
            backup = tableFolder + backup + QLatin1Char('_');
        } else if (!m_bkUpForTable.isEmpty() && m_bkUpForTable.compare(m_tableName, Qt::CaseInsensitive) != 0) {
            // A backup that lay in the old table's own folder moves to the new table's folder; one
            // kept in another folder stays there, under the new table's name plus "_".
            const QString folder = tableutil::folderOf(backup) == tableutil::folderOf(m_bkUpForTable)
                ? tableFolder
                : tableutil::folderOf(backup);
            backup = folder + tableBase + QLatin1Char('_');
        }
    } else {
        backup = tableFolder + tableBase + QLatin1Char('_');
    }
    setTableFileName(backup, m_bkUpTableName, QString());
    m_bkUpForTable = m_tableName;
}

void TTUtility::applyTableInfo(const QString& name)
{
    // The info is read first; a non-Paradox type throws before the backup name is derived again
    // for this table.
    GetTableInfo(name, m_tableInfo);
    if (!isParadox(m_tableInfo.TableType))
        throw ETUtilityError(sOnlyParadox);
    deriveBackupName();
}

void TTUtility::setTableName(const QString& name)
{
    m_tableName = QDir::fromNativeSeparators(name);
    if (m_tableName.isEmpty()) {
        m_bkUpTableName.clear();
        return;
    }
    // Drops any Table object set earlier, so this file name is what the later calls use.
    m_table = nullptr;
    const QString existing = tableutil::existingFile(m_tableName);
    // The name is cleared before the throw, so no missing table stays set.
    if (existing.isEmpty()) {
        m_tableName.clear();
        throw ETUtilityError(sTableNotFound);
    }
    m_tableName = existing;
    applyTableInfo(m_tableName);
}

void TTUtility::setTable(tabledb::Table* table)
{
    m_table = table;
    if (!table)
        return;
    // A table whose file cannot be found keeps the earlier name and info.
    const QString existing = tableutil::existingFile(tableutil::pathOfTable(*table));
    if (existing.isEmpty())
        return;
    m_tableName = existing;
    applyTableInfo(m_tableName);
}

void TTUtility::setAltStructName(const QString& name)
{
    // The name is cleared even when the throw follows.
    if (name.isEmpty()) {
        m_altStructName.clear();
        if (m_altStructAlways)
            throw ETUtilityError(sAltAlways);
        return;
    }
    // As with the table, the extension becomes .DB and the file must exist; the structure's info
    // must also be of the Paradox type.
    const QString wanted = tableutil::withoutExtension(QDir::fromNativeSeparators(name)) + QStringLiteral(".DB");
    const QString existing = tableutil::existingFile(wanted);
    if (existing.isEmpty()) {
        m_altStructName.clear();
        throw ETUtilityError(sAltMissing);
    }
    m_altStructName = existing;
    GetTableInfo(m_altStructName, m_altStructInfo);
    if (!isParadox(m_altStructInfo.TableType))
        throw ETUtilityError(sOnlyParadox);
}

TUtilityObserver* TTUtility::CBVerifyDialog() const
{
    return observerOf(tuVerify, true);
}

TUtilityObserver* TTUtility::CBRebuildDialog() const
{
    return observerOf(tuRebuild, true);
}

void TTUtility::setCBVerifyDialog(TUtilityObserver* dlg)
{
    // Setting a dialog also turns progress callbacks on for the following operations.
    m_verifyDlg = {dlg, dynamic_cast<QObject*>(dlg)};
    m_cbActive = true;
}

void TTUtility::setCBRebuildDialog(TUtilityObserver* dlg)
{
    m_rebuildDlg = {dlg, dynamic_cast<QObject*>(dlg)};
    m_cbActive = true;
}

// An observer that is a QObject is watched, so that one destroyed is told
// nothing more; any other is the caller's to keep alive.
TUtilityObserver* TTUtility::observerOf(TUOperation operation, bool evenInactive) const
{
    // evenInactive lets the dialog getters report an observer while callbacks are off.
    if (!m_cbActive && !evenInactive)
        return nullptr;
    const ObserverSlot& slot = operation == tuVerify ? m_verifyDlg : m_rebuildDlg;
    // A QObject observer that has since been destroyed gives null instead of a dangling pointer.
    if (slot.isObject && !slot.object)
        return nullptr;
    return slot.observer;
}

// ---------------------------------------------------------------------------
// Names handed to the library

static QString inPrivateDir(const QString& name)
{
    return tableutil::hasFolderPart(name) ? name : tableutil::privateDir() + QLatin1Char('/') + name;
}

QString TTUtility::libErrTableName() const
{
    return inPrivateDir(m_errTableName);
}

QString TTUtility::libKeyVTableName() const
{
    // The key-violation and problem tables go to the library without their extension.
    return inPrivateDir(tableutil::withoutExtension(m_keyVTableName));
}

QString TTUtility::libProbTableName() const
{
    return inPrivateDir(tableutil::withoutExtension(m_probTableName));
}

QString TTUtility::libBackupName() const
{
    // The backup is handed over as it is stored, without being moved to the private folder.
    return tableutil::withoutExtension(m_bkUpTableName);
}

// Table names go to the library without their extension.
static QByteArray libTableName(const QString& path)
{
    return native(tableutil::withoutExtension(path));
}

// ---------------------------------------------------------------------------
// Operations

bool TTUtility::ensurePassword(const QString& fileName)
{
    Q_UNUSED(fileName);
    // A known password is used without asking again.
    if (!m_password.isEmpty())
        return true;
    QString answer;
    // The question is asked on the window thread, whichever thread works.
    tableutil::onWindowThread([&] {
        if (OnPassWordReq) {
            OnPassWordReq(this, answer);
        } else {
            answer = QInputDialog::getText(nullptr, QStringLiteral("Table Password"),
                                           QStringLiteral("Enter Master Password"), QLineEdit::Password);
        }
    });
    // An empty answer, as from a cancelled dialog, registers no password.
    if (answer.isEmpty())
        return false;
    setPassword(answer);
    return true;
}

void TTUtility::GetTableInfo(const QString& fileName, TTableInfo& info)
{
    // Reset first, so a throw leaves the defaults instead of the previous table's figures.
    info = TTableInfo();
    if (fileName.isEmpty())
        throw ETUtilityError(sInvalidVerifyParams);
    const QByteArray name = libTableName(fileName);

    TUCURProps props;
    {
        std::memset(&props, 0, sizeof props);
        // The properties are read in a session of their own, closed before the header check opens
        // another.
        TuSessionHandle session(*m_lib);
        m_lib->check(m_lib->TUFillCURProps(session.handle(), name.constData(), &props));
    }
    info.TableType = fixedText(props.szTableType, sizeof props.szTableType);
    info.FieldCount = props.iFields;
    info.RecordSize = props.iRecBufSize;
    info.KeySize = props.iKeySize;
    info.IndexCount = props.iIndexes;
    info.ValChecks = props.iValChecks;
    info.RefIntChecks = props.iRefIntChecks;
    info.RestructureVersion = props.iRestrVersion;
    info.AuxPasswords = props.iPasswords;
    info.Protected = props.bProtected != 0;
    info.LangDriver = fixedText(props.szLangDriver, sizeof props.szLangDriver);
    info.BlockSize = props.iBlockSize;

    // Header check, into a scratch error table of the session.
    m_verifyErrorLevel = 0;
    const QString scratch = tableutil::privateDir() + QStringLiteral("/__TMP.DB");
    {
        TuSessionHandle session(*m_lib);
        std::int32_t level = 0;
        const TUResult rc = m_lib->TUVerifyTable(session.handle(), name.constData(), szPARADOX,
                                                 native(scratch).constData(), nullptr,
                                                 vTU_Header_Only | vTU_No_Lock, &level);
        // The scratch table is removed before the result is checked, so it is removed on failure
        // too.
        QFile::remove(scratch);
        m_lib->check(rc);
        m_verifyErrorLevel = level;
    }

    // A protected table without a password is reported with 0 rows and as not rebuildable.
    if (info.Protected && !ensurePassword(fileName)) {
        info.RecordCount = 0;
        info.Rebuildable = false;
        return;
    }
    info.RecordCount = qMax<qint64>(props.iRecCount, 0);
    // Needs valid properties and a header level below 3: level 2 is rebuildable, level 3 is not.
    info.Rebuildable = props.bValid != 0 && m_verifyErrorLevel < 3;
}

void TTUtility::registerCallback(bool on)
{
    // A library without this entry point gives no progress, and no error either.
    if (!m_lib->TURegisterCallBack)
        return;
    const TUResult rc = m_lib->TURegisterCallBack(TU_CB_GENPROGRESS, reinterpret_cast<std::uintptr_t>(this),
                                                  cbBufferSize, m_cbBuffer, on ? &progressCallback : nullptr);
    if (rc == 0)
        return;
    // A failure to register throws here, before any work starts.
    if (on)
        m_lib->check(rc);
    // A failure to unregister is shown, not raised.
    try {
        m_lib->check(rc);
    } catch (const EDBEngineError& e) {
        // The message box is shown on the window thread, since the work may run on another thread.
        tableutil::onWindowThread([&] { lum::showMessage(lum::MsgType::Error, e.message()); });
    }
}

// Runs one call of the library with the progress callback registered and
// the operation's observer told of its start and end; the callback is gone
// afterwards in all cases, a cancelled call ends with EAbort, and the
// library's other failures come back wrapped with the entry point.
void TTUtility::runWithProgress(TUOperation operation, const QString& entry, const std::function<void()>& work)
{
    // Cleared so that an Abort from an earlier operation does not cancel this one.
    m_abort = false;
    TUtilityObserver* observer = observerOf(operation);
    if (m_cbActive)
        registerCallback(true);
    if (observer)
        observer->operationStarted(*this, operation);
    auto finish = [&] {
        // Only the observer told of the start is told of the end, and only while it is still the
        // current one and not destroyed.
        if (observer && observerOf(operation) == observer)
            observer->operationFinished(*this, operation);
        if (m_cbActive)
            registerCallback(false);
    };
    try {
        work();
    } catch (const EDBEngineError& e) {
        // The window closes and the callback is unregistered before the error goes on.
        finish();
        if (e.code() == TUERR_ABORTED)
            throw EAbort(e.message());
        throw wrapped(e, entry);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TTUtility::Verify()
{
    if (m_tableName.isEmpty())
        throw ETUtilityError(sInvalidVerifyParams);
    runWithProgress(tuVerify, sTUVerifyTable, [this] {
        // If the call throws, the level stays 0.
        m_verifyErrorLevel = 0;
        TuSessionHandle session(*m_lib);
        std::int32_t level = 0;
        m_lib->check(m_lib->TUVerifyTable(session.handle(), libTableName(m_tableName).constData(), szPARADOX,
                                          native(libErrTableName()).constData(), nullptr, m_options, &level));
        m_verifyErrorLevel = level;
    });
}

// The backup's name, or the first of NAME2, NAME3, ... that no file has yet
// (journal files of an earlier backup count as taken too).
QString TTUtility::freeBackupName() const
{
    // With CUST_.DB and CUST_2.DB present the result is CUST_3; a CUST_.DB-journal or -wal file
    // alone also makes CUST_ taken.
    const QString base = libBackupName();
    auto taken = [](const QString& name) {
        const QString file = name + QStringLiteral(".DB");
        return !tableutil::existingFile(file).isEmpty() || QFileInfo::exists(file + QStringLiteral("-journal"))
            || QFileInfo::exists(file + QStringLiteral("-wal"));
    };
    QString name = base;
    for (int n = 2; taken(name); ++n)
        name = base + QString::number(n);
    return name;
}

// The figures of the rebuild just done. The library says what it copied,
// set aside and could not read, and which files it wrote; where it does not
// (an older library), the new table and the set-aside tables are counted.
// Rows lost are also those the old table held (as far as they could be
// counted beforehand) that are found nowhere now: a page of rows that could
// not be read at all hides how many it held.
void TTUtility::countRebuild(qint64 keyViolBefore, qint64 problemsBefore, qint64 rowsBefore,
                             const TURebuildInfo* info)
{
    TRebuildTotals& t = m_lastRebuild;
    // Rows this rebuild added to a set-aside table: before 5, after 8 gives 3; before 5, after 2
    // (the table was replaced) gives 2; after -1 gives -1.
    auto added = [](qint64 before, qint64 after) {
        if (after < 0)
            return qint64(-1);
        return after >= before && before >= 0 ? after - before : after; // a replaced table starts afresh
    };
    qint64 libraryLost = -1;
    if (info) {
        t.Copied = info->iRowsCopied;
        t.KeyViolations = info->iRowsKeyViol;
        t.Problems = info->iRowsProblem;
        t.PagesLost = info->iPagesLost;
        libraryLost = info->iRowsLost;
        if (info->szBackupName[0])
            t.BackupName = QDir::fromNativeSeparators(fixedText(info->szBackupName, sizeof info->szBackupName));
        if (info->szKeyViolName[0])
            t.KeyViolName = QDir::fromNativeSeparators(fixedText(info->szKeyViolName, sizeof info->szKeyViolName));
        if (info->szProblemName[0])
            t.ProblemName = QDir::fromNativeSeparators(fixedText(info->szProblemName, sizeof info->szProblemName));
    } else {
        // Without library figures, the rebuilt table's own rows count as copied.
        t.Copied = countRows(tableutil::existingFile(m_tableName));
        t.KeyViolations = added(keyViolBefore, countRows(t.KeyViolName));
        t.Problems = added(problemsBefore, countRows(t.ProblemName));
    }
    qint64 counted = -1;
    // rowsBefore 100, copied 90 and 6 set aside give 4 lost; a negative result is raised to 0, and
    // any unknown figure leaves the count at -1.
    if (rowsBefore >= 0 && t.Copied >= 0 && t.SetAside() >= 0)
        counted = qMax<qint64>(0, rowsBefore - t.Copied - t.SetAside());
    // The larger of the library's figure and the count; -1 only when neither is known.
    t.Lost = qMax(libraryLost, counted);
    if (t.Lost == 0 && t.PagesLost > 0 && counted < 0)
        t.Lost = -1; // rows of the unreadable pages cannot be counted
}

void TTUtility::Rebuild(TTableDesc* desc)
{
    if (!desc)
        throw ETUtilityError(sInvalidDescPointer);
    // The descriptor becomes owned by this utility unless it is already the held one, as from
    // GetTableDesc.
    if (desc != m_desc.get())
        m_desc.reset(desc);
    if (m_tableName.isEmpty())
        throw ETUtilityError(sInvalidRebuildParams);
    // Totals are reset, so a failed rebuild leaves none from an earlier one.
    m_lastRebuild = TRebuildTotals();
    // A free name is chosen, so an earlier backup is never overwritten.
    const QString backup = freeBackupName();
    m_lastRebuild.BackupName = backup + QStringLiteral(".DB");
    m_lastRebuild.KeyViolName = libKeyVTableName() + QStringLiteral(".DB");
    m_lastRebuild.ProblemName = libProbTableName() + QStringLiteral(".DB");
    // Counted beforehand, so that rows set aside by earlier runs into the same tables are not
    // counted again.
    const qint64 keyViolBefore = countRows(tableutil::existingFile(m_lastRebuild.KeyViolName));
    const qint64 problemsBefore = countRows(tableutil::existingFile(m_lastRebuild.ProblemName));
    // Stays -1 when the properties cannot be read or are not valid; such a failure does not stop
    // the rebuild.
    qint64 rowsBefore = -1;
    try {
        TUCURProps props;
        std::memset(&props, 0, sizeof props);
        TuSessionHandle session(*m_lib);
        if (m_lib->TUFillCURProps(session.handle(), libTableName(m_tableName).constData(), &props) == TUERR_NONE
            && props.bValid)
            rowsBefore = props.iRecCount;
    } catch (const EDBEngineError&) {
    }
    TURebuildInfo info;
    std::memset(&info, 0, sizeof info);
    bool haveInfo = false;
    runWithProgress(tuRebuild, sTURebuildTable, [&] {
        TuSessionHandle session(*m_lib);
        const TUResult rc = m_lib->TURebuildTable(session.handle(), libTableName(m_tableName).constData(),
                                                  szPARADOX, native(backup).constData(),
                                                  native(libKeyVTableName()).constData(),
                                                  native(libProbTableName()).constData(), m_desc->get());
        // The rebuild figures are read in the same session, before the result is checked.
        if (m_lib->TUGetRebuildInfo)
            haveInfo = m_lib->TUGetRebuildInfo(session.handle(), &info) == TUERR_NONE;
        m_lib->check(rc);
    });
    // Reached only when the rebuild did not throw.
    countRebuild(keyViolBefore, problemsBefore, rowsBefore, haveInfo ? &info : nullptr);
}

TTableDesc* TTUtility::descFromFile(const QString& fileName)
{
    const QByteArray name = libTableName(fileName);
    try {
        TuSessionHandle session(*m_lib);
        std::uint16_t fields = 0, indexes = 0, secs = 0, valChecks = 0, refInts = 0, optParams = 0, optLen = 0;
        m_lib->check(m_lib->TUGetCRTblDescCount(session.handle(), name.constData(), &fields, &indexes, &secs,
                                                &valChecks, &refInts, &optParams, &optLen));
        // What follows is not reported: the descriptor goes back as far as
        // it was filled.
        try {
            // Replacing the held descriptor frees any descriptor returned earlier.
            m_desc = std::make_unique<TTableDesc>();
            TUCRTblDesc& d = *m_desc->get();
            copyText(d.szTblName, sizeof d.szTblName, name);
            copyText(d.szTblType, sizeof d.szTblType, szPARADOX);
            copyText(d.szErrTblName, sizeof d.szErrTblName, native(libErrTableName()));
            d.bPack = m_pack ? 1 : 0;
            m_desc->allocate(fields, indexes, secs, valChecks, refInts, optParams, optLen);
            m_lib->TUFillCRTblDesc(session.handle(), &d, name.constData(),
                                   m_password.isEmpty() ? nullptr : m_password.toLocal8Bit().constData());
        } catch (const std::bad_alloc&) {
        }
    } catch (const EDBEngineError& e) {
        // Only a failure of the count is reported, wrapped with the entry point's name.
        throw wrapped(e, sTUGetCrTblDescCount);
    }
    return m_desc.get();
}

TTableDesc* TTUtility::GetTableDesc()
{
    return descFromFile(m_tableName);
}

TTableDesc* TTUtility::GetAltStructDesc()
{
    // Without an alternate structure this gives null, and a Rebuild with it throws the descriptor
    // error.
    if (m_altStructName.isEmpty())
        return nullptr;
    return descFromFile(m_altStructName);
}

void TTUtility::VerifyRebuild()
{
    bool abort = false;
    // Returns true once a handler sets abort; a false answer goes on. Without a handler nothing is
    // said and nothing stops.
    auto say = [&](const QString& message, TUVerRebProcess process) {
        if (OnInfoVerReb)
            OnInfoVerReb(this, message, process, abort);
        return abort;
    };

    if (say(sVerifyingTable + m_tableName, vrVerify))
        return;
    // While a session is open the library keeps what the verification read
    // of the table, so that the rebuild need not read and scan it again.
    TuSessionHandle holding(*m_lib);
    Verify();
    const int level = m_verifyErrorLevel;
    const QString levelText = QString::number(level);
    // Level 0 on a rebuildable table needs nothing, unless AlwaysRebuild forces a rebuild.
    if (m_tableInfo.Rebuildable && level == 0 && !m_alwaysRebuild) {
        say(sNoRebuild, vrVerify);
        return;
    }
    // A rebuildable table at level 1 or 2 (or 0 when forced) is rebuilt from its own structure,
    // unless the alternate structure is always to be used.
    if (m_tableInfo.Rebuildable && level < 3 && !m_altStructAlways) {
        if (say(sVerifyStatus + levelText, vrVerify) || say(sStructureUsed + m_tableName, vrVerify)
            || say(sRebuilding, vrRebuild))
            return;
        Rebuild(GetTableDesc());
        say(sRebuildDone, vrRebuild);
        return;
    }
    // Other cases below level 4, such as level 3 or a table that is not rebuildable, use the
    // alternate structure; level 4 and up is only reported.
    if (level < 4) {
        if (say(sVerifyStatus + levelText, vrVerify) || say(sStructureUsed + m_altStructName, vrVerify)
            || say(sRebuilding, vrRebuild))
            return;
        if (m_altStructName.isEmpty()) {
            say(m_tableName + sNoAltStruct, vrRebuild);
            return;
        }
        Rebuild(GetAltStructDesc());
        say(sRebuildDone, vrRebuild);
        return;
    }
    say(m_tableName + sCannotRebuild + levelText, vrRebuild);
}

// ---------------------------------------------------------------------------
// Progress

int TTUtility::progress(int cbType, const unsigned char* buffer)
{
    // Other callback kinds get the default answer.
    if (cbType != TU_CB_GENPROGRESS)
        return TU_CBR_USEDEF;
    // An Abort is answered even when callbacks are off.
    const int answer = m_abort ? TU_CBR_ABORT : TU_CBR_USEDEF;
    if (!m_cbActive)
        return answer;
    std::int16_t percent = 0;
    // Buffer layout: the percent in the first two bytes (copied out, since they may not be
    // aligned), text from byte 2 of at most 261 bytes, the kind at byte 263, and the index figures
    // at bytes 267 and 269.
    std::memcpy(&percent, buffer, sizeof percent);
    const char* text = reinterpret_cast<const char*>(buffer + 2);
    const QString message = QString::fromLocal8Bit(text, int(qstrnlen(text, 261)));
    const int kind = buffer[263];

    // Kind 8 goes out as rebuild progress; every other kind goes out as verify progress.
    if (kind == 8) {
        TRebuildCBData data;
        data.PercentDone = percent;
        // The message is passed on only with a negative percent.
        if (percent < 0)
            data.Msg = message.left(128);
        if (TUtilityObserver* observer = observerOf(tuRebuild))
            observer->rebuildProgress(*this, data);
        if (OnInfoRebuild)
            OnInfoRebuild(this, data);
        // m_abort is read again after the observer and handler ran, so an Abort pressed meanwhile
        // takes effect on this callback.
        return m_abort ? TU_CBR_ABORT : answer;
    }

    TVerifyCBData data;
    data.PercentDone = percent;
    data.Msg = message.left(82);
    data.Process = kind;
    data.CurrentIndex = buffer[267];
    data.TotalIndex = buffer[269];
    if (TUtilityObserver* observer = observerOf(tuVerify))
        observer->verifyProgress(*this, data);
    if (OnInfoVerify)
        OnInfoVerify(this, data);
    return m_abort ? TU_CBR_ABORT : answer;
}
