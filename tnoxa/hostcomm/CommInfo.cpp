/*
 * Runs one communications session in a modal window that shows its progress and two clocks, and
 * lets the clerk ask for it to stop. RunCommunications creates the window, makes it the current
 * one in frmCommInfo and runs it with exec. Showing the window starts the clocks and posts an
 * event to itself; once that event arrives and the window is on screen, the session procedure runs
 * inside the window's event loop. While the procedure runs, it can reach the window through the
 * free functions at the end, and the window cannot be closed. Any failure other than EAbort is
 * kept and rethrown to the caller after the window is gone.
 */
#include "CommInfo.h"

#include "CMsgDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

TfrmCommInfo* frmCommInfo = nullptr;

namespace {
// Posted by the window to itself when it is shown; the session starts when
// it arrives and the window is on the screen.
const QEvent::Type kStartSession = QEvent::Type(QEvent::User + 0x2C1);
// How long the session waits for the window system to put the window on
// the screen (a window manager maps it some time after it is shown); past
// that it starts all the same.
constexpr int kExposeWaitMs = 3000;
} // namespace

// Carries whole minutes over from seconds: at 59 seconds, one tick gives 60, which becomes one
// more minute and 0 seconds.
void TfrmCommInfo::Clock::tick() {
    ++seconds;
    if (seconds >= 60) {
        ++minutes;
        seconds -= 60;
    }
}

// Pads each part to at least two digits: 5 minutes and 7 seconds give "05:07"; past 99 minutes the
// text grows, e.g. "100:00".
QString TfrmCommInfo::clockText(int minutes, int seconds) {
    return QString::asprintf("%.2d:%.2d", minutes, seconds);
}

TfrmCommInfo::TfrmCommInfo(SessionProcedure procedure, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_procedure(std::move(procedure)) {
    setObjectName(QStringLiteral("frmCommInfo"));
    setWindowTitle(QStringLiteral("Communications"));
    setModal(true);

    lblTransInfo = new QLabel(QStringLiteral("Transmitting"), this);
    lblTransInfo->setObjectName(QStringLiteral("lblTransInfo"));
    lblTransInfo->setMinimumWidth(380);
    lblTransInfo->setWordWrap(true);
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setStyleSheet(QStringLiteral("color: #a00000;"));
    auto* lblElapsed = new QLabel(QStringLiteral("Elapsed Time"), this);
    lblElTime = new QLabel(QStringLiteral("00:00"), this);
    lblElTime->setObjectName(QStringLiteral("lblElTime"));
    auto* lblItem = new QLabel(QStringLiteral("Item Time"), this);
    lblIndTime = new QLabel(QStringLiteral("00:00"), this);
    lblIndTime->setObjectName(QStringLiteral("lblIndTime"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    CommTimer = new QTimer(this);
    CommTimer->setObjectName(QStringLiteral("CommTimer"));
    CommTimer->setInterval(1000);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 14, 16, 12);
    grid->setHorizontalSpacing(12);
    grid->addWidget(lblTransInfo, 0, 0, 1, 2);
    grid->addWidget(lblMsg, 1, 0, 1, 2);
    grid->addWidget(lblElapsed, 2, 0);
    grid->addWidget(lblElTime, 2, 1);
    grid->addWidget(lblItem, 3, 0);
    grid->addWidget(lblIndTime, 3, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    grid->addLayout(buttons, 4, 0, 1, 2);
    lblMsg->setMinimumHeight(lblMsg->fontMetrics().height());

    connect(CommTimer, &QTimer::timeout, this, &TfrmCommInfo::CommTimerTimer);
    connect(cmdCancel, &QPushButton::clicked, this, &TfrmCommInfo::cmdCancelClick);
}

TfrmCommInfo::~TfrmCommInfo() {
    if (frmCommInfo == this)
        frmCommInfo = nullptr;
}

void TfrmCommInfo::setTransInfo(const QString& text) { lblTransInfo->setText(text); }

void TfrmCommInfo::resetItemTime() {
    m_item = {};
    showClocks();
}

void TfrmCommInfo::showClocks() {
    lblElTime->setText(clockText(m_elapsed.minutes, m_elapsed.seconds));
    lblIndTime->setText(clockText(m_item.minutes, m_item.seconds));
}

// Called once a second while the session runs; both clocks advance together, and resetItemTime
// restarts only the item clock.
void TfrmCommInfo::CommTimerTimer() {
    m_elapsed.tick();
    m_item.tick();
    showClocks();
}

// Only sets a flag and says so; the session procedure has to poll CommCancelled to stop.
void TfrmCommInfo::cmdCancelClick() {
    m_cancelled = true;
    cmdCancel->setEnabled(false);
    lblMsg->setText(QStringLiteral("User aborted communications"));
}

void TfrmCommInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window shown again after being hidden must not start a second session.
    if (m_started)
        return;
    m_started = true;
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    m_cancelled = false;
    lblTransInfo->setText(QStringLiteral("Opening communications session."));
    lblMsg->clear();
    cmdCancel->setEnabled(true);
    m_elapsed = {};
    m_item = {};
    showClocks();
    CommTimer->start();
    m_shown.start();
    // Posting delays the start until exec's event loop runs, after the show has finished.
    QCoreApplication::postEvent(this, new QEvent(kStartSession));
}

void TfrmCommInfo::customEvent(QEvent* event) {
    if (event->type() == kStartSession) {
        startWhenExposed();
        return;
    }
    QDialog::customEvent(event);
}

// The clerk sees the window, painted, before the first request leaves.
void TfrmCommInfo::startWhenExposed() {
    const QWindow* window = windowHandle();
    // Polls every 5 ms until the window is exposed, or until 3000 ms have passed since it was
    // shown. With no native window it starts at once.
    if (window && !window->isExposed() && m_shown.elapsed() < kExposeWaitMs) {
        QTimer::singleShot(5, this, &TfrmCommInfo::startWhenExposed);
        return;
    }
    // Paints now, so the texts set in showEvent are on screen before the procedure takes over the
    // thread.
    repaint();
    runSession();
}

void TfrmCommInfo::runSession() {
    // The window can be destroyed while events are processed during the procedure; the guard lets
    // the code below return without touching a deleted object.
    QPointer<TfrmCommInfo> self(this);
    m_running = true;
    QCoreApplication::processEvents();
    bool aborted = false;
    try {
        if (m_procedure)
            m_procedure();
    } catch (const EAbort&) {
        aborted = true;
    } catch (...) {
        m_failure = std::current_exception();
    }
    if (!self)
        return;
    m_running = false;
    CommTimer->stop();
    // Clears every override cursor the procedure left set, so the error box shows the normal
    // cursor.
    if (aborted) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        MsgOk(QStringLiteral("Communications processing failed."), lum::MsgType::Error);
        QCoreApplication::processEvents();
    }
    // Closes the window even after a failure or an abort; the caller learns of a failure only
    // through m_failure.
    accept();
}

// While the session runs the window cannot be closed: neither Escape nor the
// window manager may pull it away under the session that drives it.
void TfrmCommInfo::closeEvent(QCloseEvent* event) {
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape reaches the dialog through reject; it is ignored while the session runs, like a close
// request.
void TfrmCommInfo::reject() {
    if (!m_running)
        QDialog::reject();
}

void RunCommunications(SessionProcedure procedure, QWidget* parent) {
    auto* window = new TfrmCommInfo(std::move(procedure), parent);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Keeps the outer window so that a session started from inside another gets its own window and
    // gives the outer one back afterwards.
    TfrmCommInfo* previous = frmCommInfo;
    frmCommInfo = window;
    window->exec();
    // Taken before the delete, because the failure lives in the window.
    std::exception_ptr failure = window->m_failure;
    // The window frees itself once it has closed.
    delete window;
    frmCommInfo = previous;
    // An abort leaves no failure, so the caller returns normally after the error box.
    if (failure)
        std::rethrow_exception(failure);
}

// Without a current window there is nothing to cancel, so this answers false.
bool CommCancelled() { return frmCommInfo && frmCommInfo->cancelled(); }

void ResetItemTime() {
    if (frmCommInfo)
        frmCommInfo->resetItemTime();
}

void SetCommProgress(const QString& text) {
    if (frmCommInfo)
        frmCommInfo->setTransInfo(text);
}
