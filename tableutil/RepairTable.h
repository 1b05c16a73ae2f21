#pragma once
// TTableRepair: verifies and rebuilds every table of a folder in one run,
// without questions, each table from the structure of the table of the same
// name in a second folder, keeping the backups in a repair folder.
#include <QObject>
#include <QString>

class TTUtility;
class TVerifyDlg;
class TRebuildDlg;

class TTableRepair : public QObject {
    Q_OBJECT
public:
    // Creates the table utility too; throws EDLLLoadError when the utility
    // library cannot be loaded.
    explicit TTableRepair(QObject* owner = nullptr);
    ~TTableRepair() override;

    // Folders end with a separator. Source and alternate source must exist
    // (EAbort otherwise); setting the source also sets the default backup
    // folder ("Repair/" below it) when none is set.
    QString SourceDirectory() const { return m_sourceDir; }
    void setSourceDirectory(const QString& folder);
    QString AltSourceDirectory() const { return m_altSourceDir; }
    void setAltSourceDirectory(const QString& folder);
    QString BackupDirectory() const { return m_backupDir; }
    void setBackupDirectory(const QString& folder);
    // Emptied (or created) when set; holds the error, key-violation and
    // problem tables.
    QString RepairTempPath() const { return m_repairTempPath; }
    void setRepairTempPath(const QString& folder);
    QString TableName() const { return m_tableName; }
    void setTableName(const QString& name) { m_tableName = name; }
    QString AltTableName() const { return m_altTableName; }
    void setAltTableName(const QString& name) { m_altTableName = name; }
    bool VerifyDialog() const { return m_verifyDlg != nullptr; }
    void setVerifyDialog(bool on);
    bool RebuildDialog() const { return m_rebuildDlg != nullptr; }
    void setRebuildDialog(bool on);

    TTUtility* utility() const { return m_utility; }

    // Repairs every table of the source folder (in the order the folder lists
    // them) until one fails; true when none failed. After a clean run the
    // repair folder is emptied.
    bool FixAll();
    // Repairs TableName; false when it cannot, never raises.
    bool RepairTable();

    // Tables that are never repaired (compared without regard to case).
    static bool IsSkipped(const QString& fileName);

private:
    QString checkedFolder(const QString& folder, const char* setter) const;
    TTUtility* m_utility = nullptr;
    TVerifyDlg* m_verifyDlg = nullptr;
    TRebuildDlg* m_rebuildDlg = nullptr;
    QString m_sourceDir;
    QString m_altSourceDir;
    QString m_backupDir;
    QString m_repairTempPath;
    QString m_tableName;
    QString m_altTableName;
};

// The Tools menu's table repair of a program's data folder: every table of
// dataDir is rebuilt from its own structure, backups and scratch tables go to
// dataDir + "Repair", and the outcome is told with "Table Repair Successful."
// or "Table Repair Failed.". A run ended on purpose (a bad folder) ends
// quietly; other failures reach the caller after the repair is freed.
void RepairDataTables(QObject* owner, const QString& dataDir);
