/*
 * Builds the modal logon dialog: an editable CMF list filled from the shared settings' code
 * numbers, a user ID field and a masked password field. Logon stays disabled until
 * LogOnValidateChange finds all three lengths in range. Cancel and Escape end with CancelResult,
 * while the close box ends with Rejected and works only while Logon is enabled. The caller reads
 * CMF, UserId and Password after exec, and the destructor empties the password field.
 */
#include "Logon.h"

#include "Combo2Box.h"
#include "TN_GLob.h"
#include "UpperCaseEdit.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {
// Makes a label whose mnemonic moves the focus to the buddy widget.
QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// Puts the same hint in the tooltip and the status tip, so it shows on hover and wherever status
// tips are displayed.
void setHint(QWidget* w, const QString& hint)
{
    w->setToolTip(hint);
    w->setStatusTip(hint);
}
} // namespace

TLoginForm::TLoginForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("User Logon"));
    // A title bar with a close box only: no minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    cbCMF = new TCombo2Box(this);
    cbCMF->setObjectName(QStringLiteral("cbCMF"));
    SetUpperCase(cbCMF->lineEdit(), 8);
    setHint(cbCMF, QStringLiteral("Enter Vehicle Make Code"));

    edtUserId = new QLineEdit(this);
    edtUserId->setObjectName(QStringLiteral("edtUserId"));
    SetUpperCase(edtUserId, 8);
    setHint(edtUserId, QStringLiteral("Enter user ID"));

    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    SetUpperCase(edtPassword, 8);
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    setHint(edtPassword, QStringLiteral("Enter password"));

    LogonBtn = new QPushButton(QStringLiteral("&Logon"), this);
    LogonBtn->setObjectName(QStringLiteral("LogonBtn"));
    // As the default button, Return in any field presses Logon; the click handler accepts only
    // while the button is enabled.
    LogonBtn->setDefault(true);
    LogonBtn->setAutoDefault(true);
    // Starts disabled because the fields start empty; only a change of the user ID or the password
    // checks it again.
    LogonBtn->setEnabled(false);
    setHint(LogonBtn, QStringLiteral("Accept user ID"));

    CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    setHint(CancelBtn, QStringLiteral("Skip logon - functionality disabled"));

    auto* grid = new QGridLayout;
    grid->addWidget(caption(QStringLiteral("CMF:"), cbCMF, this), 0, 0);
    grid->addWidget(cbCMF, 0, 1);
    grid->addWidget(caption(QStringLiteral("User ID:"), edtUserId, this), 1, 0);
    grid->addWidget(edtUserId, 1, 1);
    grid->addWidget(caption(QStringLiteral("Password:"), edtPassword, this), 2, 0);
    grid->addWidget(edtPassword, 2, 1);
    grid->setColumnMinimumWidth(1, 140);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(LogonBtn);
    buttons->addWidget(CancelBtn);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addSpacing(6);
    top->addLayout(buttons);
    setLayout(top);
    setTabOrder(cbCMF, edtUserId);
    setTabOrder(edtUserId, edtPassword);
    setTabOrder(edtPassword, LogonBtn);
    setTabOrder(LogonBtn, CancelBtn);

    connect(edtUserId, &QLineEdit::textChanged, this, &TLoginForm::LogOnValidateChange);
    connect(edtPassword, &QLineEdit::textChanged, this, &TLoginForm::LogOnValidateChange);
    connect(LogonBtn, &QPushButton::clicked, this, [this] {
        if (LogonBtn->isEnabled()) accept();
    });
    // Cancel ends with CancelResult, not Rejected, so the caller can tell Cancel and Escape apart
    // from the close box.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(CancelResult); });

    QStringList codes;
    // Without the shared settings object the list stays empty and the CMF can only be typed.
    if (Global) Global->GetLumCodes(codes);
    cbCMF->loadItems(codes);
    // Fixed at the layout's preferred size after the list is loaded, so the dialog cannot be
    // resized.
    setFixedSize(sizeHint());
}

void TLoginForm::showEvent(QShowEvent* event)
{
    // Centred on the screen, whatever the owner window's state.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

TLoginForm::~TLoginForm() { ForgetPassword(); }

QString TLoginForm::CMF() const { return cbCMF->currentText(); }
// Sets the typed text only; it need not match a list entry and does not check the Logon button
// again.
void TLoginForm::setCMF(const QString& cmf) { cbCMF->setEditText(cmf); }
QString TLoginForm::UserId() const { return edtUserId->text(); }
void TLoginForm::setUserId(const QString& userId) { edtUserId->setText(userId); }
QString TLoginForm::Password() const { return edtPassword->text(); }
void TLoginForm::ForgetPassword()
{
    if (edtPassword) edtPassword->clear();
}

void TLoginForm::LogOnValidateChange()
{
    // Inclusive length range test on the text's character count.
    const auto within = [](const QString& s, int lo, int hi) { return s.size() >= lo && s.size() <= hi; };
    // Example: CMF "DEMO01" (6), user "AB" (2) and password "ABCD" (4) keep Logon disabled until a
    // fifth password character is typed.
    LogonBtn->setEnabled(within(CMF(), 2, 8) && within(UserId(), 2, 8) && within(Password(), 5, 8));
}

// Escape ends the dialog just as Cancel does.
void TLoginForm::reject() { done(CancelResult); }

void TLoginForm::closeEvent(QCloseEvent* event)
{
    // While Logon is disabled the close box does nothing, so the dialog can then be left only
    // through Cancel or Escape.
    if (!LogonBtn->isEnabled()) {
        event->ignore();
        return;
    }
    event->accept();
    // Rejected marks a close through the box; a caller testing for Accepted treats it, like
    // CancelResult, as no logon.
    done(QDialog::Rejected);
}
