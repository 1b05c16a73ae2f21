#pragma once
// TTUtility: verifies and rebuilds a table through the table utility library
// (libtutil32.so, loaded by name when the component is created), keeps a
// backup of every rebuilt table, and reports progress to its observers and
// through events. It knows no windows: the status windows are observers
// (Verdlg.h, Rebdlg.h), and the work runs the same from a window, a program
// without windows or a test.
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tabledb {
class Table;
}
class TTUtility;
struct TUCRTblDesc;
struct TURebuildInfo;
class TuLibrary;

// Failures of the table utility; the message is the text the user sees.
class ETUtilityError : public std::runtime_error {
public:
    explicit ETUtilityError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The table utility library could not be loaded.
class EDLLLoadError : public ETUtilityError {
public:
    using ETUtilityError::ETUtilityError;
};

// A folder could not be created or a file could not be written.
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The text of a failure as the user sees it.
QString ExceptionMessage(const std::exception& e);

// An operation ended on purpose; callers end quietly.
class EAbort : public std::runtime_error {
public:
    explicit EAbort(const QString& message = {}) : std::runtime_error(message.toStdString()) {}
};

enum TVerifyOption {
    vTU_Append_Errors = 1,
    vTU_No_Secondary = 2,
    vTU_No_Warnings = 4,
    vTU_Header_Only = 8,
    vTU_Dialog_Hide = 16,
    vTU_No_Lock = 32,
};

// Progress of a verification.
struct TVerifyCBData {
    std::int16_t PercentDone = 0;
    QString Msg; // at most 82 characters
    int Process = 0;
    int CurrentIndex = 0;
    int TotalIndex = 0;
};

// Progress of a rebuild.
struct TRebuildCBData {
    std::int16_t PercentDone = 0;
    QString Msg; // at most 128 characters
};

enum TUVerRebProcess { vrVerify = 0, vrRebuild = 1 };

// What one rebuild did with the rows of the table. -1 where a figure is not
// known.
struct TRebuildTotals {
    qint64 Copied = -1;        // rows in the new table
    qint64 KeyViolations = -1; // rows set aside into the key-violation table
    qint64 Problems = -1;      // rows set aside into the problem table
    qint64 Lost = -1;          // rows of the old table found in neither
    qint64 PagesLost = 0;      // pages of rows that could not be read at all
    QString BackupName;        // the backup written by this rebuild (with ".DB")
    QString KeyViolName;       // the key-violation and problem tables (with ".DB")
    QString ProblemName;
    qint64 SetAside() const { return KeyViolations < 0 || Problems < 0 ? -1 : KeyViolations + Problems; }
    // Every row of the old table is in the new table or set aside.
    bool AllKept() const { return Lost == 0; }
};

enum TUOperation { tuVerify, tuRebuild };

// Follows the work of a TTUtility: told when a verification or a rebuild
// starts and ends (also when it fails), and of its progress in between.
// Called on the thread that does the work, which need not be the thread of
// the program's windows.
class TUtilityObserver {
public:
    virtual ~TUtilityObserver() = default;
    virtual void operationStarted(TTUtility& utility, TUOperation operation);
    virtual void verifyProgress(TTUtility& utility, const TVerifyCBData& data);
    virtual void rebuildProgress(TTUtility& utility, const TRebuildCBData& data);
    virtual void operationFinished(TTUtility& utility, TUOperation operation);
};

// What the library says about a table.
struct TTableInfo {
    QString TableType; // at most 32
    int FieldCount = 0;
    int RecordSize = 0;
    int KeySize = 0;
    int IndexCount = 0;
    int ValChecks = 0;
    int RefIntChecks = 0;
    int RestructureVersion = 0;
    int AuxPasswords = 0;
    bool Protected = false;
    QString LangDriver; // at most 32
    int BlockSize = 0;
    qint64 RecordCount = 0;
    bool Rebuildable = false;
};

// A create-table descriptor with the arrays it points to.
class TTableDesc {
public:
    TTableDesc();
    ~TTableDesc();
    TTableDesc(const TTableDesc&) = delete;
    TTableDesc& operator=(const TTableDesc&) = delete;
    TUCRTblDesc* get() { return m_desc.get(); }
    // Sizes the arrays (zeroed) for the counts given.
    void allocate(int fields, int indexes, int secs, int valChecks, int refInts, int optParams, int optDataLen);

private:
    std::unique_ptr<TUCRTblDesc> m_desc;
    std::unique_ptr<char[]> m_fields, m_indexes, m_secs, m_valChecks, m_refInts, m_optParams, m_optData;
};

class TTUtility : public QObject {
    Q_OBJECT
public:
    // Loads the table utility library; throws EDLLLoadError "Unable to Load
    // TUTIL32.DLL" when it cannot.
    explicit TTUtility(QObject* owner = nullptr);
    ~TTUtility() override;

    // --- properties
    bool CBActive() const { return m_cbActive; }
    void setCBActive(bool v) { m_cbActive = v; }
    bool Pack() const { return m_pack; }
    void setPack(bool v) { m_pack = v; }
    int Options() const { return m_options; }
    void setOptions(int bits) { m_options = bits; }
    QString Password() const { return m_password; }
    void setPassword(const QString& password);
    tabledb::Table* Table() const { return m_table; }
    void setTable(tabledb::Table* table);
    QString TableName() const { return m_tableName; }
    void setTableName(const QString& name);
    QString tErrTableName() const { return m_errTableName; }
    void settErrTableName(const QString& name);
    QString tBkUpTableName() const { return m_bkUpTableName; }
    void settBkUpTableName(const QString& name);
    QString tKeyVTableName() const { return m_keyVTableName; }
    void settKeyVTableName(const QString& name);
    QString tProbTableName() const { return m_probTableName; }
    void settProbTableName(const QString& name);
    QString AltStructName() const { return m_altStructName; }
    void setAltStructName(const QString& name);
    bool AltStructAlways() const { return m_altStructAlways; }
    void setAltStructAlways(bool v) { m_altStructAlways = v; }
    bool AlwaysRebuild() const { return m_alwaysRebuild; }
    void setAlwaysRebuild(bool v) { m_alwaysRebuild = v; }
    // The observers told of verifications and of rebuilds (the status
    // windows, TVerifyDlg and TRebuildDlg); assigning one (even none) sets
    // CBActive. An observer that is a QObject is let go of when destroyed.
    TUtilityObserver* CBVerifyDialog() const;
    void setCBVerifyDialog(TUtilityObserver* dlg);
    TUtilityObserver* CBRebuildDialog() const;
    void setCBRebuildDialog(TUtilityObserver* dlg);

    // Progress events are called on the thread that does the work.
    std::function<void(QObject*, const TVerifyCBData&)> OnInfoVerify;
    std::function<void(QObject*, const TRebuildCBData&)> OnInfoRebuild;
    std::function<void(QObject*, const QString& message, TUVerRebProcess process, bool& abort)> OnInfoVerReb;
    std::function<void(QObject*, QString& password)> OnPassWordReq;

    // --- state
    int VerifyErrorLevel() const { return m_verifyErrorLevel; }
    const TTableInfo& TableInfo() const { return m_tableInfo; }
    const TTableInfo& AltStructInfo() const { return m_altStructInfo; }
    // Versions of the utility library and of the storage engine ("Not Available"
    // when unknown).
    QString TUtilVersion() const { return m_tutilVersion; }
    QString EngineVersion() const { return m_engineVersion; }

    // What the last rebuild did.
    const TRebuildTotals& LastRebuild() const { return m_lastRebuild; }
    void ForgetLastRebuild() { m_lastRebuild = TRebuildTotals(); }

    // Asks the verification or rebuild under way to stop; safe from any
    // thread. The progress callback answers with the library's abort, the
    // operation leaves the table as it was and ends with EAbort. Each
    // operation starts with the request cleared.
    void Abort() { m_abort = true; }
    bool AbortRequested() const { return m_abort; }

    // --- operations
    void Verify();
    // A backup is never written over: when the backup's name is taken (an
    // earlier rebuild's backup), this one gets the next free name of NAME2,
    // NAME3, ... beside it; LastRebuild().BackupName says which.
    void Rebuild(TTableDesc* desc);
    void VerifyRebuild();
    TTableDesc* GetTableDesc();
    TTableDesc* GetAltStructDesc(); // null when no alternate structure is named
    void GetTableInfo(const QString& fileName, TTableInfo& info);

    // Names as handed to the library.
    QString libErrTableName() const;
    QString libKeyVTableName() const;
    QString libProbTableName() const;
    QString libBackupName() const;

    // Called by the library's progress callback.
    int progress(int cbType, const unsigned char* buffer);

private:
    TTableDesc* descFromFile(const QString& fileName);
    void deriveBackupName();
    void applyTableInfo(const QString& name);
    void registerCallback(bool on);
    QString setTableFileName(const QString& name, QString& property, const QString& emptyDefault);
    bool ensurePassword(const QString& fileName);
    void runWithProgress(TUOperation operation, const QString& entry, const std::function<void()>& work);
    TUtilityObserver* observerOf(TUOperation operation, bool evenInactive = false) const;
    QString freeBackupName() const;
    void countRebuild(qint64 keyViolBefore, qint64 problemsBefore, qint64 rowsBefore, const TURebuildInfo* info);

    std::unique_ptr<TuLibrary> m_lib;
    bool m_cbActive = false;
    bool m_pack = true;
    int m_options = 0;
    QString m_password;
    tabledb::Table* m_table = nullptr;
    QString m_tableName;
    QString m_errTableName;
    QString m_bkUpTableName;
    QString m_bkUpForTable; // the table the backup name was made for
    QString m_keyVTableName;
    QString m_probTableName;
    QString m_altStructName;
    bool m_altStructAlways = false;
    bool m_alwaysRebuild = false;
    struct ObserverSlot {
        ObserverSlot() = default;
        ObserverSlot(TUtilityObserver* o, QObject* qo) : observer(o), object(qo), isObject(qo != nullptr) {}
        TUtilityObserver* observer = nullptr;
        QPointer<QObject> object; // the observer as a QObject, when it is one
        bool isObject = false;
    };
    ObserverSlot m_verifyDlg;
    ObserverSlot m_rebuildDlg;
    int m_verifyErrorLevel = 0;
    TTableInfo m_tableInfo;
    TTableInfo m_altStructInfo;
    std::unique_ptr<TTableDesc> m_desc;
    QString m_tutilVersion;
    QString m_engineVersion;
    TRebuildTotals m_lastRebuild;
    std::atomic<bool> m_abort = false;
    unsigned char m_cbBuffer[270] = {};
};
