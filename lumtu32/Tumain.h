#pragma once
// The table maintenance window ("Lum - Table Maintenance Utility"): choose a
// table, see its figures, verify it, look at its errors, borrow a healthy
// copy's structure, rebuild it and check its indexes.
#include <QDialog>
#include <Tu.h>

class QLabel;
class QLineEdit;
class QPushButton;
class TTUtility;
class TVerifyDlg;
class TRebuildDlg;
class TfrmVwErr;

class TfrmTUMain : public QDialog {
    Q_OBJECT
public:
    // Throws EDLLLoadError when the table utility library cannot be loaded.
    explicit TfrmTUMain(QWidget* parent = nullptr);
    ~TfrmTUMain() override;

    // Both folders get a trailing separator.
    void setFolders(const QString& tableDir, const QString& workDir);
    void setErrorList(TfrmVwErr* errorList) { m_errorList = errorList; }
    QString TableDir() const { return m_tableDir; }
    QString WorkDir() const { return m_workDir; }
    TTUtility* TUtility1() const { return m_utility; }
    bool StructureBorrowed() const { return m_structureBorrowed; }

    void cmdBrowseClick();
    void edtTableNameExit();
    void cmdBorrowClick();
    void cmdVerifyClick();
    void cmdRebuildClick();
    void cmdVerifyIdxClick();
    void cmdCloseClick();

    // What the clerk is told after a rebuild: "Table %s successfully
    // rebuilt." when every row was kept, else how many were lost; then the
    // rows copied, set aside and lost, where the set-aside rows went and
    // where the backup is. warning is set when rows may be missing.
    static QString RebuildReport(const QString& tableName, const TRebuildTotals& totals, bool* warning = nullptr);

protected:
    // However the window closes (Close, the system menu, Escape), the error
    // table goes with it.
    void done(int result) override;

private:
    void clearErrorTable();
    void setNamesForTable();
    void showTableInfo(const TTableInfo& info);
    void setChosenButtons(bool chosen);
    void showException(const std::exception& e);
    QString chooseTableFile();

    TTUtility* m_utility = nullptr;
    TVerifyDlg* m_verifyDlg = nullptr;
    TRebuildDlg* m_rebuildDlg = nullptr;
    TfrmVwErr* m_errorList = nullptr;
    QString m_tableDir;
    QString m_workDir;
    QString m_dialogFileName; // the file dialog's current file name
    bool m_structureBorrowed = false;
    TTableInfo m_tableInfoAfterRebuild;

    QLineEdit* edtTableName = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QLabel* lblRecords = nullptr;
    QLabel* lblFields = nullptr;
    QLabel* lblRecSize = nullptr;
    QLabel* lblPassword = nullptr;
    QLabel* lblAuxPasswords = nullptr;
    QPushButton* cmdBorrow = nullptr;
    QPushButton* cmdVerify = nullptr;
    QPushButton* cmdRebuild = nullptr;
    QPushButton* cmdVerifyIdx = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdHelp = nullptr;
};
