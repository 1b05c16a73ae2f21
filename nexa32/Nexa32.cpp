// The exported functions of the host communications library.
#include "Nexa32.h"

#include "MessageBox.h"
#include "NexaClient.h"
#include "NexaDialogs.h"

#include <QApplication>

#include <cstdio>

using nexa::Client;
using nexa::fromShort;

namespace {

// True only when the application object is a QApplication; no application at all, or only a
// QCoreApplication or QGuiApplication, makes the cast null.
bool haveWidgetApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// The library's windows need the program's widget application.
bool canShowWindows() {
    // Each dialog export checks this first and returns its failure result without opening anything
    // when it is false.
    if (haveWidgetApplication())
        return true;
    nexa::log(QStringLiteral("No window can be shown: the calling program has no widget application."));
    return false;
}

// A message box for the user; a caller without a widget application gets
// the text in the log and on standard error instead.
void tell(lum::MsgType type, const QString& text, const QString& caption = {}) {
    if (haveWidgetApplication()) {
        lum::showMessage(type, text, lum::btnOK, caption);
        return;
    }
    // With a caption the line reads "Host Logon: text"; without one it is the text alone.
    const QString line = caption.isEmpty() ? text : caption + QStringLiteral(": ") + text;
    nexa::log(QStringLiteral("Message (no widget application to show it): %1").arg(line));
    std::fprintf(stderr, "Nexa32: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The active window, if any, parents the dialogs below; with none active the parent is null and
// the dialog is a top-level window.
QWidget* parentWindow() {
    return QApplication::activeWindow();
}

} // namespace

extern "C" {

unsigned char NexaLumHostOpen(int mode, const unsigned char* userId, const unsigned char* accessString) {
    // Only mode 0 is accepted; any other mode is logged and refused before the client is touched.
    if (mode != 0) {
        nexa::log(QStringLiteral("Open: unknown mode %1").arg(mode));
        return NEXA_RC_COMM_FAILURE;
    }
    // The user name is trimmed so that a padded short string still matches the logged-on user; the
    // access string is passed as given.
    return Client::instance().open(fromShort(userId).trimmed(), fromShort(accessString));
}

unsigned char NexaLumHostSendRcv(char* buffer, unsigned short* length, const unsigned char* cmf,
                                 const unsigned char* tranCode) {
    // The CMF is trimmed but the transaction code is not, so a code such as "T01 " keeps its
    // trailing space.
    return Client::instance().sendReceive(buffer, length, fromShort(cmf).trimmed(), fromShort(tranCode));
}

unsigned char NexaLumHostClose(void) {
    Client::instance().close();
    return 0;
}

unsigned char NexaLumHostUpdatePw(const unsigned char* cmf, const unsigned char* accessString,
                                  const unsigned char* userId) {
    if (!canShowWindows())
        return NEXA_RC_COMM_FAILURE;
    const QString c = fromShort(cmf).trimmed();
    const QString u = fromShort(userId).trimmed();
    const QString access = fromShort(accessString);
    // The lambda captures c, u and access by reference; it is only called while dlg.exec() runs
    // inside this function.
    nexa::PasswordDialog dlg(
        c, u,
        [&](const QString& oldPw, const QString& newPw, QString* reason) {
            switch (Client::instance().changePassword(c, u, oldPw, newPw, access, reason)) {
            case Client::Change::Changed:
                return nexa::PasswordDialog::Outcome::Changed;
            case Client::Change::Refused:
                return nexa::PasswordDialog::Outcome::Refused;
            case Client::Change::Failed:
                break;
            }
            return nexa::PasswordDialog::Outcome::Failed;
        },
        parentWindow());
    // Accepted gives 7, the dialog's kFailed code gives 4, and any other close, such as Rejected,
    // counts as a cancel and gives 0.
    const int r = dlg.exec();
    if (r == QDialog::Accepted)
        return NEXA_RC_PASSWORD_UPDATED;
    if (r == nexa::PasswordDialog::kFailed)
        return NEXA_RC_COMM_FAILURE;
    nexa::log(QStringLiteral("Password change CMF %1 user %2: cancelled").arg(c, u));
    return 0;
}

unsigned char NexaPreAuthenticate(const unsigned char* cmf, const unsigned char* userId,
                                  const unsigned char* password, const unsigned char* accessString,
                                  const unsigned char*, const unsigned char*, const unsigned char*,
                                  const unsigned char*) {
    // The four reserved arguments are ignored. Accepted gives 1; a refusal or an unreachable host
    // gives 0 after telling the user, in a box or on standard error.
    const QString c = fromShort(cmf).trimmed();
    const QString u = fromShort(userId).trimmed();
    QString reason;
    const auto r = Client::instance().logon(c, u, fromShort(password), fromShort(accessString), &reason);
    switch (r) {
    case Client::Logon::Accepted:
        return 1;
    case Client::Logon::Refused:
        tell(lum::MsgType::Error, QStringLiteral("The host refused the logon. %1").arg(reason),
             QStringLiteral("Host Logon"));
        return 0;
    case Client::Logon::Unreachable:
        tell(lum::MsgType::Error,
             QStringLiteral("The logon could not be checked. %1 Check the host settings and try again.")
                 .arg(reason),
             QStringLiteral("Host Logon"));
        return 0;
    }
    // Reached only for a value outside the three Logon cases.
    return 0;
}

unsigned char NexaDisableAutoAuthentication(void) {
    Client::instance().disableAutoAuthentication();
    return 0;
}

unsigned char NexaMessagePending(void) {
    Client& c = Client::instance();
    // Not logged on counts as nothing pending, and the message store is not read.
    if (!c.loggedOn())
        return 0;
    return nexa::messages::unread(c.cmf(), c.user()) > 0 ? 1 : 0;
}

unsigned char NexaViewMsg(void) {
    Client& c = Client::instance();
    if (!c.loggedOn()) {
        tell(lum::MsgType::Information, QStringLiteral("Log on to see the host messages."));
        return 0;
    }
    const QList<nexa::StoredMessage> list = nexa::messages::forUser(c.cmf(), c.user());
    if (list.isEmpty()) {
        tell(lum::MsgType::Information, QStringLiteral("There are no host messages."));
        return 0;
    }
    // With messages waiting but no window possible, 0 is returned and they stay unread.
    if (!canShowWindows())
        return 0;
    // Shown is read: the messages are marked before the window opens, so that
    // nothing is lost if the program ends while it is open.
    nexa::messages::markRead(c.cmf(), c.user());
    nexa::MessagesDialog dlg(list, parentWindow());
    dlg.exec();
    return 1;
}

unsigned char NexaConfiguration(void) {
    if (!canShowWindows())
        return 0;
    nexa::ConfigDialog dlg(parentWindow());
    // 1 only when the dialog is accepted; a cancel or a missing widget application gives 0.
    return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

unsigned char NexaViewLog(void) {
    if (!canShowWindows())
        return 0;
    nexa::LogDialog dlg(parentWindow());
    dlg.exec();
    // The viewer's result is not passed on; this call always gives 0.
    return 0;
}

unsigned char NexaAbout(void) {
    // Settings are read afresh here rather than taken from the client, so the box shows what is
    // saved now.
    const nexa::Settings s = nexa::Settings::load();
    tell(lum::MsgType::Information,
         QStringLiteral("Nexa32 host communications library, version 1.0\n\nHost: %1\nFolder: %2")
             .arg(s.describe(), nexa::nexaDir()),
         QStringLiteral("About Nexa32"));
    return 0;
}

unsigned char NexaSetDirectory(const unsigned char* folder) {
    nexa::setNexaDir(fromShort(folder));
    return 0;
}

} // extern "C"
