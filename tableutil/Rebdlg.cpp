/*
 * TFormRebuildStatus is a fixed-size window with a meter for the percentage and a pack line for
 * messages; Escape, Abort and closing the window all end in reject(), which hands the request to
 * onAbort without closing the window. TRebuildDlg builds that window in makeWindow with the abort
 * action passed in, and turns each rebuildProgress callback into a change that post() applies to
 * the window. m_shown lets it drop callbacks that repeat the percentage already on the meter.
 */
#include "Rebdlg.h"

#include "Meter.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

TFormRebuildStatus::TFormRebuildStatus(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FormRebuildStatus"));
    setWindowTitle(QStringLiteral("TUtility Rebuild"));
    setFixedSize(338, 102);

    QFont bold = font();
    bold.setBold(true);
    auto* data = new QLabel(QStringLiteral("Data    "), this);
    data->setFont(bold);
    data->move(18, 8);
    data->adjustSize();
    m_meter = new TMeter(this);
    m_meter->setObjectName(QStringLiteral("Meter1"));
    m_meter->setGeometry(77, 8, 243, 15);
    m_meter->setBackColor(palette().color(QPalette::Button));
    m_meter->setForeColor(Qt::blue);

    auto* pack = new QLabel(QStringLiteral("Pack "), this);
    pack->setFont(bold);
    pack->move(18, 38);
    pack->adjustSize();
    m_pack = new QLabel(this);
    m_pack->setObjectName(QStringLiteral("lblPack"));
    m_pack->setGeometry(77, 38, 255, 17);

    m_abort = new QPushButton(QStringLiteral("&Abort"), this);
    m_abort->setObjectName(QStringLiteral("cmdAbort"));
    m_abort->setGeometry(126, 66, 85, 28);
    // Not auto-default, so pressing Enter in the window does not count as pressing Abort.
    m_abort->setAutoDefault(false);
    connect(m_abort, &QPushButton::clicked, this, &TFormRebuildStatus::reject);

    // Centred on the primary screen; when there is none the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// Escape, the Abort button and closing the window all ask the work to stop;
// the window itself goes when the work has stopped.
void TFormRebuildStatus::reject()
{
    // Disabled so the stop is asked for once per run; Reset() enables it again.
    m_abort->setEnabled(false);
    if (onAbort)
        onAbort();
}

void TFormRebuildStatus::closeEvent(QCloseEvent* event)
{
    // Ignored so the window stays open; it goes only when the work has stopped.
    event->ignore();
    reject();
}

void TFormRebuildStatus::Reset()
{
    m_abort->setEnabled(true);
    m_meter->setProgress(0);
    m_pack->clear();
}

void TFormRebuildStatus::setPackLine(const QString& text)
{
    m_pack->setText(text);
}

QString TFormRebuildStatus::packLine() const
{
    return m_pack->text();
}

// ---------------------------------------------------------------------------

TFormRebuildStatus* TRebuildDlg::window() const
{
    // The cast holds because the window TStatusDlg keeps is the one makeWindow builds.
    return static_cast<TFormRebuildStatus*>(form());
}

QDialog* TRebuildDlg::makeWindow(std::function<void()> abort)
{
    auto* w = new TFormRebuildStatus();
    w->onAbort = std::move(abort);
    // Reset() starts each window with the button enabled, the meter at 0 and the pack line blank.
    w->Reset();
    return w;
}

// A negative percentage brings a message for the pack line; any other moves
// the meter and clears the line.
void TRebuildDlg::rebuildProgress(TTUtility&, const TRebuildCBData& data)
{
    // exchange() stores the new percentage and returns the one before it: 42 after 42 is dropped.
    // Messages (negative values) are always passed on and leave m_shown alone.
    if (data.PercentDone >= 0 && m_shown.exchange(data.PercentDone) == data.PercentDone)
        return; // nothing new to show
    // The callback data is captured by value because the change is applied later, on the window.
    post([data](QDialog* w) {
        auto* form = static_cast<TFormRebuildStatus*>(w);
        if (data.PercentDone < 0) {
            form->setPackLine(data.Msg);
        } else {
            form->meter()->setProgress(data.PercentDone);
            form->setPackLine(QString());
        }
    });
}
