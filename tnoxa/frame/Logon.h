#pragma once
// The logon dialog: CMF number, user ID and password. The dialog only
// collects them; the main window's UserLogon hands them to the host library.
#include <QDialog>

class QLineEdit;
class QPushButton;
class TCombo2Box;

class TLoginForm : public QDialog {
    Q_OBJECT
public:
    // Fills the CMF list with the code numbers of LumCodes.DB.
    explicit TLoginForm(QWidget* parent = nullptr);
    ~TLoginForm() override;

    QString CMF() const;
    void setCMF(const QString& cmf);
    QString UserId() const;
    void setUserId(const QString& userId);
    // The password typed; the dialog keeps it only while it is open.
    QString Password() const;
    // Empties the password field.
    void ForgetPassword();

    // "&Logon" is enabled exactly when the CMF has 2 to 8 characters, the
    // user ID 2 to 8 and the password 5 to 8. Runs when the user ID or the
    // password changes, never for a change of the CMF alone.
    void LogOnValidateChange();

    TCombo2Box* cbCMF = nullptr;
    QLineEdit* edtUserId = nullptr;
    QLineEdit* edtPassword = nullptr;
    QPushButton* LogonBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Closes with this result through Cancel.
    static constexpr int CancelResult = 7; // No

public slots:
    // Escape: as Cancel.
    void reject() override;

protected:
    // The close box closes only while "&Logon" is enabled; no logon follows.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
