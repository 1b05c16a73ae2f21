/*
 * Builds the library's four modal windows and checks their input before anything leaves them.
 * PasswordDialog checks its three password fields in order, then hands the change to the caller's
 * ChangeFn and turns the Outcome into the dialog's result or into another try. ConfigDialog starts
 * from Settings::load, enables the host controls that match the chosen radio button, and writes
 * back through Settings::save. LogDialog shows the tail of the file at logPath and can truncate
 * it. MessagesDialog only displays the StoredMessage list it is given.
 */
#include "NexaDialogs.h"

#include "MessageBox.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace nexa {
namespace {

// Makes a masked field of at most 8 characters that upper-cases what the user types. textEdited
// fires only for user edits, not for the setText below, so the handler does not call itself. The
// cursor is saved and restored because setText moves it to the end, which would otherwise break
// typing in the middle of the text.
QLineEdit* passwordEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(8);
    e->setEchoMode(QLineEdit::Password);
    // Passwords are upper case, as everywhere in the program.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        const int pos = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(pos);
    });
    return e;
}

// Accepts 5 to 8 characters, each an upper-case letter or a digit. For example, "AB12" fails on
// length and "ab123" fails on case, while "AB123" passes. The expression is built once and reused
// on later calls.
bool validNewPassword(const QString& p) {
    static const QRegularExpression re(QStringLiteral("^[A-Z0-9]{5,8}$"));
    return re.match(p).hasMatch();
}

// Renames and relabels one of the box's standard buttons. which must be a button the box was
// created with, because box->button gives null for any other.
QPushButton* button(QDialogButtonBox* box, QDialogButtonBox::StandardButton which, const char* name,
                    const QString& text) {
    QPushButton* b = box->button(which);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    return b;
}

} // namespace

PasswordDialog::PasswordDialog(const QString& cmf, const QString& user, ChangeFn change, QWidget* parent)
    : QDialog(parent), m_change(std::move(change)) {
    setObjectName(QStringLiteral("NexaPasswordDialog"));
    setWindowTitle(QStringLiteral("Change Host Password"));
    auto* form = new QFormLayout;
    auto* who = new QLabel(QStringLiteral("%1 / %2").arg(cmf, user), this);
    who->setObjectName(QStringLiteral("lblUser"));
    form->addRow(QStringLiteral("CMF / User ID:"), who);
    m_old = passwordEdit("edtOldPassword", this);
    m_new = passwordEdit("edtNewPassword", this);
    m_confirm = passwordEdit("edtConfirmPassword", this);
    form->addRow(QStringLiteral("Old password:"), m_old);
    form->addRow(QStringLiteral("New password:"), m_new);
    form->addRow(QStringLiteral("Confirm new password:"), m_confirm);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK is wired to its own clicked signal rather than to the box's accepted signal, so a failed
    // check leaves the dialog open. Only cmdOKClick decides when the dialog closes.
    QPushButton* ok = button(buttons, QDialogButtonBox::Ok, "cmdOK", QStringLiteral("&Change"));
    button(buttons, QDialogButtonBox::Cancel, "cmdCancel", QStringLiteral("&Cancel"));
    connect(ok, &QPushButton::clicked, this, &PasswordDialog::cmdOKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Checks run in screen order and stop at the first problem, moving focus to the field to correct.
// The old password only has to be non-empty, since the host judges it. m_change is called only
// once all three checks pass, so the host never sees a new password that breaks the local rule or
// differs from its confirmation.
void PasswordDialog::cmdOKClick() {
    const QString oldPw = m_old->text();
    const QString newPw = m_new->text();
    if (oldPw.isEmpty()) {
        lum::showMessage(lum::MsgType::Warning, QStringLiteral("Enter the old password."));
        m_old->setFocus();
        return;
    }
    if (!validNewPassword(newPw)) {
        lum::showMessage(lum::MsgType::Warning,
                         QStringLiteral("The new password must have 5 to 8 letters or digits."));
        m_new->setFocus();
        return;
    }
    if (newPw != m_confirm->text()) {
        lum::showMessage(lum::MsgType::Warning,
                         QStringLiteral("The new password and its confirmation differ."));
        // Only the confirmation is cleared on a mismatch, so the new password stays in place for
        // the user to retype against.
        m_confirm->clear();
        m_confirm->setFocus();
        return;
    }
    QString reason;
    switch (m_change(oldPw, newPw, &reason)) {
    case Outcome::Changed:
        accept();
        return;
    // done(kFailed) gives the result 2, which differs from Accepted and Rejected, so the caller
    // can tell an unreachable host from a successful change or a cancel.
    case Outcome::Failed:
        done(kFailed);
        return;
    // A refusal keeps the dialog open for another try. All three fields are emptied, and the
    // message shows the reason that m_change filled in.
    case Outcome::Refused:
        lum::showMessage(lum::MsgType::Error,
                         QStringLiteral("The host refused the new password: %1").arg(reason));
        m_old->clear();
        m_new->clear();
        m_confirm->clear();
        m_old->setFocus();
        return;
    }
}

// Fills the controls from the stored settings, so a cancel leaves the file as it was. The two
// radio buttons share the group box as parent, which makes them exclusive.
ConfigDialog::ConfigDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NexaConfigDialog"));
    setWindowTitle(QStringLiteral("Host Communications Settings"));
    const Settings s = Settings::load();

    auto* hostBox = new QGroupBox(QStringLiteral("Host"), this);
    m_demo = new QRadioButton(QStringLiteral("&Demonstration host (built in)"), hostBox);
    m_demo->setObjectName(QStringLiteral("rbDemo"));
    m_server = new QRadioButton(QStringLiteral("Host &server"), hostBox);
    m_server->setObjectName(QStringLiteral("rbServer"));
    m_address = new QLineEdit(s.address, hostBox);
    m_address->setObjectName(QStringLiteral("edtAddress"));
    m_port = new QSpinBox(hostBox);
    m_port->setObjectName(QStringLiteral("spnPort"));
    // These ranges, like the time-out ranges below, match the clamps that Settings::load applies,
    // so any stored value shows unchanged.
    m_port->setRange(1, 65535);
    m_port->setValue(s.port);
    m_connectTimeout = new QSpinBox(hostBox);
    m_connectTimeout->setObjectName(QStringLiteral("spnConnectTimeout"));
    // Time-outs are kept in milliseconds, as the settings file holds them.
    m_connectTimeout->setRange(100, 600000);
    m_connectTimeout->setSingleStep(500);
    m_connectTimeout->setSuffix(QStringLiteral(" ms"));
    m_connectTimeout->setValue(s.connectTimeoutMs);
    m_replyTimeout = new QSpinBox(hostBox);
    m_replyTimeout->setObjectName(QStringLiteral("spnReplyTimeout"));
    m_replyTimeout->setRange(100, 600000);
    m_replyTimeout->setSingleStep(500);
    m_replyTimeout->setSuffix(QStringLiteral(" ms"));
    m_replyTimeout->setValue(s.replyTimeoutMs);
    m_demoData = new QLineEdit(s.demoData, hostBox);
    m_demoData->setObjectName(QStringLiteral("edtDemoData"));
    m_demoData->setPlaceholderText(QStringLiteral("built-in data"));
    (s.host == Settings::Host::Server ? m_server : m_demo)->setChecked(true);

    // Both modes' fields stay in one form. updateEnabled greys out the fields of the unselected
    // mode instead of hiding them.
    auto* form = new QFormLayout(hostBox);
    form->addRow(m_demo);
    form->addRow(QStringLiteral("Demo data file:"), m_demoData);
    form->addRow(m_server);
    form->addRow(QStringLiteral("Address:"), m_address);
    form->addRow(QStringLiteral("Port:"), m_port);
    form->addRow(QStringLiteral("Connect time-out:"), m_connectTimeout);
    form->addRow(QStringLiteral("Reply time-out:"), m_replyTimeout);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = button(buttons, QDialogButtonBox::Ok, "cmdOK", QStringLiteral("&Save"));
    button(buttons, QDialogButtonBox::Cancel, "cmdCancel", QStringLiteral("&Cancel"));
    connect(ok, &QPushButton::clicked, this, &ConfigDialog::cmdOKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only m_demo is watched. With exclusive buttons, checking either one toggles m_demo, so one
    // signal covers both directions.
    connect(m_demo, &QRadioButton::toggled, this, &ConfigDialog::updateEnabled);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hostBox);
    layout->addWidget(buttons);
    // Called once by hand, because the setChecked above ran before this signal was connected.
    updateEnabled();
}

// The reply time-out is left enabled in both modes, because makeTransport gives replyTimeoutMs to
// the demo transport as well as to the TCP one.
void ConfigDialog::updateEnabled() {
    const bool server = m_server->isChecked();
    m_address->setEnabled(server);
    m_port->setEnabled(server);
    m_connectTimeout->setEnabled(server);
    m_demoData->setEnabled(!server);
}

// Validates only the chosen mode. A server needs a non-blank address. A demo data path, when
// given, must name an existing file; an empty path means the built-in data and passes. The other
// mode's fields are saved as well, so switching back later finds them as they were. A failed save
// shows the error and keeps the dialog open.
void ConfigDialog::cmdOKClick() {
    Settings s = Settings::load();
    s.host = m_server->isChecked() ? Settings::Host::Server : Settings::Host::Demo;
    if (s.host == Settings::Host::Server && m_address->text().trimmed().isEmpty()) {
        lum::showMessage(lum::MsgType::Warning, QStringLiteral("Enter the address of the host server."));
        m_address->setFocus();
        return;
    }
    const QString demoData = m_demoData->text().trimmed();
    if (s.host == Settings::Host::Demo && !demoData.isEmpty() && !QFile::exists(demoData)) {
        lum::showMessage(lum::MsgType::Warning,
                         QStringLiteral("The demo data file %1 does not exist.").arg(demoData));
        m_demoData->setFocus();
        return;
    }
    s.address = m_address->text().trimmed();
    s.port = m_port->value();
    s.connectTimeoutMs = m_connectTimeout->value();
    s.replyTimeoutMs = m_replyTimeout->value();
    s.demoData = demoData;
    QString error;
    // save fills error with the folder or file problem, and that text is shown as it is.
    if (!s.save(&error)) {
        lum::showMessage(lum::MsgType::Error,
                         QStringLiteral("The settings could not be saved. %1").arg(error));
        return;
    }
    // The log line uses describe, so it names either the demo data or the server address and port.
    log(QStringLiteral("Settings saved: %1").arg(s.describe()));
    accept();
}

LogDialog::LogDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NexaLogDialog"));
    setWindowTitle(QStringLiteral("Communications Log"));
    resize(760, 420);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("memLog"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    refresh->setObjectName(QStringLiteral("cmdRefresh"));
    auto* clear = new QPushButton(QStringLiteral("C&lear Log"), this);
    clear->setObjectName(QStringLiteral("cmdClear"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    connect(refresh, &QPushButton::clicked, this, &LogDialog::reload);
    connect(clear, &QPushButton::clicked, this, &LogDialog::cmdClearClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(refresh);
    row->addWidget(clear);
    row->addStretch();
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(row);
    reload();
}

// A missing or unreadable log shows as an empty page rather than an error. For a 300 KB log,
// reading starts at byte 307200 - 262144 = 45056. The cursor is moved to the end so the newest
// lines are in view.
void LogDialog::reload() {
    QFile f(logPath());
    QString text;
    if (f.open(QIODevice::ReadOnly)) {
        // The newest part of the log: at most its last 256 KB.
        const qint64 keep = 256 * 1024;
        if (f.size() > keep)
            f.seek(f.size() - keep);
        text = QString::fromUtf8(f.readAll());
    }
    m_text->setPlainText(text);
    m_text->moveCursor(QTextCursor::End);
}

// Asks first and does nothing unless the answer is Yes. resize(0) truncates the log in place
// rather than removing the file. A log that does not exist yet counts as already clear. The view
// is reloaded whether or not the truncation worked.
void LogDialog::cmdClearClick() {
    if (lum::showMessage(lum::MsgType::Confirmation, QStringLiteral("Clear the communications log?"),
                         lum::btnYes | lum::btnNo) != lum::mrYes)
        return;
    QFile f(logPath());
    if (f.exists() && !f.resize(0))
        lum::showMessage(lum::MsgType::Error,
                         QStringLiteral("The log could not be cleared. %1").arg(f.errorString()));
    reload();
}

// Lists the messages it is given without changing them; showing them here does not mark them read.
MessagesDialog::MessagesDialog(const QList<StoredMessage>& messages, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NexaMessagesDialog"));
    setWindowTitle(QStringLiteral("Host Messages"));
    resize(640, 360);
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("lstMessages"));
    list->setWordWrap(true);
    // Newest first; unread ones in bold.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1\n%2").arg(it->received.toString(QStringLiteral("MM/dd/yyyy hh:mm")), it->text),
            list);
        if (!it->read) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
    }
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
}

} // namespace nexa
