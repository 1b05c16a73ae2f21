#pragma once
// TTUtility: verifies and rebuilds a table through the table utility library
// (libtutil32.so, loaded by name when the component is created), keeps a
// backup of every rebuilt table, and reports progress through two small
// status windows and through events.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tabledb {
class Table;
}
class TVerifyDlg;
class TRebuildDlg;
class TFormVerifyStatus;
class TFormRebuildStatus;
struct TUCRTblDesc;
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
    TVerifyDlg* CBVerifyDialog() const;
    void setCBVerifyDialog(TVerifyDlg* dlg);
    TRebuildDlg* CBRebuildDialog() const;
    void setCBRebuildDialog(TRebuildDlg* dlg);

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

    // --- operations
    void Verify();
    void Rebuild(TTableDesc* desc);
    void VerifyRebuild();
    TTableDesc* GetTableDesc();
    TTableDesc* GetAltStructDesc(); // null when no alternate structure is named
    void GetTableInfo(const QString& fileName, TTableInfo& info);

    // The status windows while an operation runs (null otherwise).
    TFormVerifyStatus* verifyWindow() const { return m_verifyForm; }
    TFormRebuildStatus* rebuildWindow() const { return m_rebuildForm; }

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
    template <typename Form>
    void runWithProgress(Form*& form, bool showForm, const QString& entry, const std::function<void()>& work);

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
    QPointer<TVerifyDlg> m_verifyDlg;
    QPointer<TRebuildDlg> m_rebuildDlg;
    int m_verifyErrorLevel = 0;
    TTableInfo m_tableInfo;
    TTableInfo m_altStructInfo;
    std::unique_ptr<TTableDesc> m_desc;
    QString m_tutilVersion;
    QString m_engineVersion;
    TFormVerifyStatus* m_verifyForm = nullptr;
    TFormRebuildStatus* m_rebuildForm = nullptr;
    unsigned char m_cbBuffer[270] = {};
};
