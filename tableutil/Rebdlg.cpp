#include "Rebdlg.h"

#include "Meter.h"
#include "TuWorker.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>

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
    m_abort->setAutoDefault(false);
    connect(m_abort, &QPushButton::clicked, this, &TFormRebuildStatus::reject);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// Escape, the Abort button and closing the window all ask the work to stop;
// the window itself goes when the work has stopped.
void TFormRebuildStatus::reject()
{
    m_abort->setEnabled(false);
    if (onAbort)
        onAbort();
}

void TFormRebuildStatus::closeEvent(QCloseEvent* event)
{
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

TRebuildDlg::~TRebuildDlg()
{
    delete m_form;
}

void TRebuildDlg::operationStarted(TTUtility& utility, TUOperation operation)
{
    if (operation != tuRebuild)
        return;
    m_shown = 0;
    TTUtility* tu = &utility;
    tableutil::onWindowThread([this, tu] {
        delete m_form;
        m_form = new TFormRebuildStatus();
        m_form->onAbort = [tu] { tu->Abort(); };
        m_form->setWindowModality(Qt::ApplicationModal);
        m_form->Reset();
        m_form->show();
        m_form->repaint();
    });
}

// A negative percentage brings a message for the pack line; any other moves
// the meter and clears the line.
void TRebuildDlg::rebuildProgress(TTUtility&, const TRebuildCBData& data)
{
    if (data.PercentDone >= 0 && m_shown.exchange(data.PercentDone) == data.PercentDone)
        return; // nothing new to show
    const bool direct = QThread::currentThread() == thread();
    tableutil::postToWindowThread([form = m_form, data, direct] {
        if (!form || !form->isVisible())
            return;
        if (data.PercentDone < 0) {
            form->setPackLine(data.Msg);
        } else {
            form->meter()->setProgress(data.PercentDone);
            form->setPackLine(QString());
        }
        if (direct)
            form->repaint();
    });
}

void TRebuildDlg::operationFinished(TTUtility&, TUOperation operation)
{
    if (operation != tuRebuild)
        return;
    tableutil::onWindowThread([this] {
        if (m_form) {
            m_form->hide();
            delete m_form;
        }
    });
}
