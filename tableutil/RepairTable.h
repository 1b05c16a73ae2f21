#pragma once
// TTableRepair: verifies and rebuilds every table of a folder in one run,
// without questions, each table from the structure of the table of the same
// name in a second folder, keeping the backups in a repair folder.
#include "Tu.h"

#include <QList>
#include <QObject>
#include <QString>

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
    // Created when missing; holds the error table and, one pair per table,
    // the key-violation and problem tables (KEYVIOL_<table>.DB,
    // PROBLEMS_<table>.DB). Nothing in it is deleted but the error table of
    // a run that went through.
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
    // them) until one fails; true when none failed. Backups and set-aside
    // rows stay where the rebuilds wrote them. A run stopped with the status
    // windows' Abort ends with EAbort.
    bool FixAll();
    // Repairs TableName; false when it cannot, never raises.
    bool RepairTable();

    // What became of each table the run rebuilt, in order, and the table
    // that failed (empty when none did).
    struct Rebuilt {
        QString TableName;
        TRebuildTotals Totals;
    };
    const QList<Rebuilt>& Results() const { return m_results; }
    QString FailedTable() const { return m_failedTable; }

    // Tables that are never repaired (compared without regard to case).
    static bool IsSkipped(const QString& fileName);

    // Makes a folder of its own for one run below root, named after the
    // clock's date and time (yyyyMMdd-hhmmss, with -2, -3, ... when taken),
    // and returns it with a trailing separator.
    static QString NewRunFolder(const QString& root);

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
    QList<Rebuilt> m_results;
    QString m_failedTable;
};

// The clerk's report of a run of RepairDataTables: the outcome ("Table Repair
// Successful." when every row of every rebuilt table was kept), what became
// of the rows, and the folder that keeps the backups and set-aside rows.
// warning is set when the report is not a plain success.
QString RepairReport(bool ok, const TTableRepair& repair, const QString& runFolder, bool* warning = nullptr);

// The Tools menu's table repair of a program's data folder: every table of
// dataDir is rebuilt from its own structure, with the status windows up and
// the work off the window thread; each run keeps its backups and set-aside
// rows in a folder of its own below dataDir + "Repair" (removed again only
// when the run wrote nothing there), and the outcome is told with
// RepairReport. A run ended on purpose (a bad folder, Abort) ends quietly;
// other failures reach the caller after the repair is freed.
void RepairDataTables(QObject* owner, const QString& dataDir);
