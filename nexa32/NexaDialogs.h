#pragma once
// The library's own windows: password change, settings, log viewer and the
// host messages window. Controls carry object names for tests.
#include "NexaSupport.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QRadioButton;
class QSpinBox;
class QPlainTextEdit;
class QListWidget;
class QPushButton;

namespace nexa {

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    enum class Outcome { Changed, Refused, Failed };
    // change: tries the change at the host; for a refusal it fills the reason.
    using ChangeFn = std::function<Outcome(const QString& oldPw, const QString& newPw, QString* reason)>;
    // The dialog's result when the change failed for a reason other than a
    // refusal (the host could not be reached).
    static constexpr int kFailed = 2;

    PasswordDialog(const QString& cmf, const QString& user, ChangeFn change, QWidget* parent = nullptr);

private:
    void cmdOKClick();

    ChangeFn m_change;
    QLineEdit* m_old;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
};

class ConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConfigDialog(QWidget* parent = nullptr);

private:
    void updateEnabled();
    void cmdOKClick();

    QRadioButton* m_demo;
    QRadioButton* m_server;
    QLineEdit* m_address;
    QSpinBox* m_port;
    QSpinBox* m_connectTimeout;
    QSpinBox* m_replyTimeout;
    QLineEdit* m_demoData;
};

class LogDialog : public QDialog {
    Q_OBJECT
public:
    explicit LogDialog(QWidget* parent = nullptr);

private:
    void reload();
    void cmdClearClick();

    QPlainTextEdit* m_text;
};

class MessagesDialog : public QDialog {
    Q_OBJECT
public:
    MessagesDialog(const QList<StoredMessage>& messages, QWidget* parent = nullptr);
};

} // namespace nexa
