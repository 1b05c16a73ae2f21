/*
 * A dialog that checks and regenerates the indexes of one table through a TIdxUtl and lists
 * progress lines in a status box. The constructor builds a fixed layout, wires the three buttons
 * and centres the dialog on the primary screen. Each button first installs its callback on the
 * TIdxUtl and then starts the run, so every index reported comes back through AddStatus. Any
 * std::exception from a run is shown in an error box.
 */
#include "Tu_index.h"

#include "Tuidx.h"

#include <MessageBox.h>
#include <Tu.h>

#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

// WA_DeleteOnClose frees the dialog, and the TIdxUtl it parents, when it closes, so the dialog
// must be created with new.
TfrmIndexMaint::TfrmIndexMaint(const QString& tableName, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmIndexMaint"));
    setWindowTitle(QStringLiteral("Check & Regen Indexes"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(427, 146);

    m_status = new QListWidget(this);
    m_status->setObjectName(QStringLiteral("lbStatus"));
    m_status->setGeometry(10, 8, 407, 85);

    auto* check = new QPushButton(QStringLiteral("Check Indexes"), this);
    check->setObjectName(QStringLiteral("cmdCheck"));
    check->setGeometry(10, 106, 120, 28);
    auto* regen = new QPushButton(QStringLiteral("Regen Indexes"), this);
    regen->setObjectName(QStringLiteral("cmdRegen"));
    regen->setGeometry(138, 106, 120, 28);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setGeometry(337, 106, 80, 28);
    connect(check, &QPushButton::clicked, this, &TfrmIndexMaint::cmdCheckClick);
    connect(regen, &QPushButton::clicked, this, &TfrmIndexMaint::cmdRegenClick);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    m_idx = new TIdxUtl(this);
    m_idx->setTableName(tableName);

    // With no primary screen, the dialog keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TfrmIndexMaint::showEvent(QShowEvent* event)
{
    // On each show the title becomes the table name with native separators, replacing the title
    // set in the constructor.
    setWindowTitle(QDir::toNativeSeparators(m_idx->TableName()));
    QDialog::showEvent(event);
}

void TfrmIndexMaint::AddStatus(const QString& line)
{
    m_status->addItem(line);
    m_status->scrollToBottom();
    // repaint() draws the new line at once instead of waiting for the event loop to run.
    m_status->repaint();
}

static void showError(const std::exception& e)
{
    lum::showMessage(lum::MsgType::Error, ExceptionMessage(e));
}

void TfrmIndexMaint::cmdCheckClick()
{
    // The callback is set again on each click. Out-of-date names are upper-cased, for example
    // "INDEX CUST IS OUT OF DATE."
    m_idx->onInfoIdxCheck = [this](QObject*, const QString& name, bool upToDate) {
        AddStatus(upToDate ? QStringLiteral("Index ") + name + QStringLiteral(" is up to date.")
                           : QStringLiteral("INDEX ") + name.toUpper() + QStringLiteral(" IS OUT OF DATE."));
    };
    try {
        if (!m_idx->CheckIndexes())
            lum::showMessage(lum::MsgType::Warning,
                             QStringLiteral("Index(es) are out of date and should be regenerated."));
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TfrmIndexMaint::cmdRegenClick()
{
    m_idx->setRegenAll(false);
    // An out-of-date index is regenerated without asking. For an up-to-date one the user is asked,
    // and No sets skip so that index is left alone.
    m_idx->onInfoIdxRegen = [this](QObject*, const QString& name, bool upToDate, bool& skip) {
        if (!upToDate) {
            skip = false;
            AddStatus(name + QStringLiteral(" is being regenerated."));
            return;
        }
        const int answer = lum::showMessage(
            lum::MsgType::Information, name + QStringLiteral(" is not out of date do you want to regenerate it anyway?"),
            lum::btnYes | lum::btnNo);
        if (answer == lum::mrYes) {
            skip = false;
            AddStatus(name + QStringLiteral(" is being regenerated."));
        } else {
            skip = true;
            AddStatus(name + QStringLiteral(" not out of date and not being regenerated."));
        }
    };
    try {
        m_idx->RegenIndexes();
    } catch (const std::exception& e) {
        showError(e);
    }
}
