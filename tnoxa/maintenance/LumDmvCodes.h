#pragma once
// The code numbers window: the CMF number that the host knows a dealer
// company by, kept in the company's "TN" row of LumCodes.DB, and the number
// of days inquiries are kept.
#include <QDialog>

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolBar;
class TdmTNLumData;

class TfrmLumCodes : public QDialog {
    Q_OBJECT
public:
    // Works on the company and codes views of the data module; opens on the
    // current company (CurrentCompanyId).
    explicit TfrmLumCodes(TdmTNLumData& data, QWidget* parent = nullptr);
    // Opens on the given company: the inquiry list window's own.
    TfrmLumCodes(TdmTNLumData& data, QWidget* parent, int companyId);
    ~TfrmLumCodes() override;

    // The tool bar's icon size and captions from the settings.
    void UpdateButtons();

    int RememberedCompanyId() const { return m_rememberedCompanyId; }
    bool Modified() const { return m_modified; }

public slots:
    void sbSaveClick();
    void sbDeleteClick();
    // The company list has closed on a company (also when it is the same one).
    void dblcCompanyCloseUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void fillCompanies();
    int viewCompanyId();
    void openCodeRow(int companyId);
    void postCodeRow(int companyId);
    void discardCodeRow();
    void showRow();
    int askSave();

    TdmTNLumData& m_data;
    int m_rememberedCompanyId = 0;
    bool m_modified = false;
    bool m_showing = false;

    QToolBar* tbCodes = nullptr;
    QAction* sbSave = nullptr;
    QAction* sbDelete = nullptr;
    QAction* sbExit = nullptr;
    QAction* sbHelp = nullptr;
    QComboBox* dblcCompany = nullptr;
    QLineEdit* dbeLumNumber = nullptr;
    QLineEdit* dbeFID = nullptr;
    QSpinBox* tPurgeAfter = nullptr;
    QPushButton* cmdSave = nullptr;
};
