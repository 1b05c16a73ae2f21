#pragma once
// Company maintenance: adds, edits, browses and deletes the dealer companies
// of Company.DB. Works on the main data module's company view; the row on
// screen is held in edit (or, for a new company, append) state, and a
// window-level changed flag decides when to ask whether to save.
//
// The company type takes part in the save question like any typed field:
// choosing a different type (with the mouse or the keyboard) counts as a
// change, so that leaving the row asks before storing it.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QLabel;
class QToolButton;
class TCompanySelector;
class TFocusLabel;

namespace tabledb {
class Table;
}

class TfrmCompany : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCompany(QWidget* parent = nullptr);
    ~TfrmCompany() override;

    // Window state.
    bool Modified = false;
    bool NewPending = false;
    bool TypeChanged = false;
    QString TypeAtEnter;
    QString LastDbError;

    // Operations.
    void SetRowMode(int mode); // 0 append, 1 edit
    void ShowRecordStatus();
    bool ConfirmSave();
    bool SaveCompany();
    bool ValidateRequired();
    int NextFreeCompanyId();
    void StartNewRow();

    // Buttons.
    void cmdNewClick();
    void cmdDeleteClick();
    void cmdFirstClick();
    void cmdPriorClick();
    void cmdNextClick();
    void cmdLastClick();
    void cmdOKClick();
    void cmdCancelClick();
    void cmdHelpClick();
    void dblcbCompanySelCloseUp(int index);
    void chkUseAutoControlClick();
    // Looks the ZIP field's text up when it is left after a change.
    void ZipExit();

    // The 29 punctuation characters refused with a beep in the fields.
    static bool IsRefusedPunctuation(QChar c);

    // Controls (object names as given).
    QGroupBox* grpCompany = nullptr;
    QLineEdit* dbeName1 = nullptr;
    QLineEdit* dbeName2 = nullptr;
    QComboBox* cbType = nullptr;
    QLineEdit* dbeAddress1 = nullptr;
    QLineEdit* dbeAddress2 = nullptr;
    QComboBox* dblcbZip = nullptr;
    QLineEdit* dbeCity = nullptr;
    QComboBox* dblcbState = nullptr;
    QLineEdit* dbeCounty = nullptr;
    QLineEdit* dbeContact = nullptr;
    QLineEdit* dbePhone = nullptr;
    QLineEdit* dbePhoneFax = nullptr;
    QCheckBox* chkUseAutoControl = nullptr;
    QLineEdit* dbeControl = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QToolButton* cmdFirst = nullptr;
    QToolButton* cmdPrior = nullptr;
    QToolButton* cmdNext = nullptr;
    QToolButton* cmdLast = nullptr;
    TCompanySelector* dblcbCompanySel = nullptr;
    QToolButton* cmdNew = nullptr;
    QToolButton* cmdDelete = nullptr;
    QToolButton* cmdHelp = nullptr;
    QLabel* sbPanel0 = nullptr;
    QLabel* sbPanel1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void reject() override; // Escape and the close box: the closing rules
    void done(int result) override;

private:
    // First and Last: the move to one end of the company list.
    void moveToEnd(bool last);
    void moveOne(bool forward);
    void buildWindow();
    void FormActivate();
    bool closeQuery();
    void releaseWindow();
    tabledb::Table& view();
    bool inEditState();
    void showRow();             // the view's row into the fields
    void storeField(QWidget* control); // a field into the view's row
    void loadStates();
    void loadZipList(const QString& prefix);
    void refreshSelector();
    void showSelectorRow();
    void setMoveButtons(bool first, bool prior, bool next, bool last);
    bool m_loading = false;
    bool m_activated = false;
    bool m_closing = false;
};

// The company window while it exists.
extern TfrmCompany* frmCompany;
