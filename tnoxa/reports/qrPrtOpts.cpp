/*
 * Builds the "Printer Setup" dialog: three group boxes, each holding a TPrinterCombo for one
 * printing purpose, and four buttons at fixed positions. On opening, each box shows the printer of
 * its purpose's shared setting; OK writes all three boxes back through GetPrinterSetting and
 * closes. An event filter on the boxes records a box's text when focus comes in and marks the
 * dialog modified when focus leaves with another text. done() reads that flag, so every way of
 * closing other than OK asks before discarding. Control Panel runs a replaceable launcher, by
 * default the system's printer tool or the print server's printer page.
 */
#include "qrPrtOpts.h"

#include <CMsgDlg.h>
#include <TN_GLob.h>
#include <UrlOpener.h>

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

// Set by the constructor; the destructor clears it only while it still points at this window, so
// closing one window never clears another one's entry.
TfrmPrinterSetup* frmPrinterSetup = nullptr;

namespace {

TfrmPrinterSetup::TLauncher& launcher()
{
    // Empty until a test sets one; cmdControlPanelClick then falls back to StartPrinterSettings.
    static TfrmPrinterSetup::TLauncher l;
    return l;
}

const QString kPrinterPage = QStringLiteral("http://localhost:631/printers/");

} // namespace

TfrmPrinterSetup::TfrmPrinterSetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPrinterSetup"));
    setWindowTitle(QStringLiteral("Printer Setup"));
    // A fixed dialog without border icons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(416, 212);

    addGroup(QStringLiteral(" Reports Printer "), QStringLiteral("gbReportsPrinter"), 6, cbReportsPrinter,
             QStringLiteral("cbReportsPrinter"));
    addGroup(QStringLiteral(" Pull Ticket/Registration Certificate Printer "), QStringLiteral("gbPullTicketPrinter"),
             74, cbPullTicketPrinter, QStringLiteral("cbPullTicketPrinter"));
    addGroup(QStringLiteral(" Fee Noting Printer "), QStringLiteral("gbFeeNotingPrinter"), 142, cbFeeNotingPrinter,
             QStringLiteral("cbFeeNotingPrinter"));

    const auto button = [this](const QString& caption, const QString& name, int top, const QString& hint) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setGeometry(318, top, 92, 27);
        b->setToolTip(hint);
        b->setStatusTip(hint);
        // Not auto-default, so a focused button never takes Enter over from OK, the one default
        // button.
        b->setAutoDefault(false);
        return b;
    };
    cmdOK = button(QStringLiteral("&OK"), QStringLiteral("cmdOK"), 12, QStringLiteral("Accept printer setup"));
    cmdCancel = button(QStringLiteral("&Cancel"), QStringLiteral("cmdCancel"), 45, QStringLiteral("Cancel printer setup"));
    cmdControlPanel =
        button(QStringLiteral("Control &Panel"), QStringLiteral("cmdControlPanel"), 78, QStringLiteral("Help topics"));
    cmdHelp = button(QStringLiteral("&Help"), QStringLiteral("cmdHelp"), 111, QStringLiteral("Help topics"));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &TfrmPrinterSetup::cmdOKClick);
    connect(cmdCancel, &QPushButton::clicked, this, &TfrmPrinterSetup::cmdCancelClick);
    connect(cmdControlPanel, &QPushButton::clicked, this, &TfrmPrinterSetup::cmdControlPanelClick);
    connect(cmdHelp, &QPushButton::clicked, this, &TfrmPrinterSetup::cmdHelpClick);

    setTabOrder(cbReportsPrinter, cbPullTicketPrinter);
    setTabOrder(cbPullTicketPrinter, cbFeeNotingPrinter);
    setTabOrder(cbFeeNotingPrinter, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    setTabOrder(cmdCancel, cmdControlPanel);
    setTabOrder(cmdControlPanel, cmdHelp);

    // FormCreate: each box shows the printer of its setting.
    m_modified = false;
    // Filling the boxes does not mark a change: the filter reacts only to focus events, and
    // m_current is still null here.
    for (int setting : {ppPullTicket, ppFeeNoting, ppReports})
        combo(setting)->SetPrinterName(GetPrinterSetting(setting)->PrinterName());
    cbReportsPrinter->setFocus();
    frmPrinterSetup = this;
}

TfrmPrinterSetup::~TfrmPrinterSetup()
{
    if (frmPrinterSetup == this) frmPrinterSetup = nullptr;
}

QGroupBox* TfrmPrinterSetup::addGroup(const QString& caption, const QString& name, int top, TPrinterCombo*& combo,
                                      const QString& comboName)
{
    auto* box = new QGroupBox(caption, this);
    box->setObjectName(name);
    box->setGeometry(8, top, 304, 62);
    auto* label = new QLabel(QStringLiteral("Printer:"), box);
    label->setGeometry(12, 28, 52, 20);
    combo = new TPrinterCombo(box);
    combo->setObjectName(comboName);
    combo->setGeometry(64, 26, 229, 24);
    label->setBuddy(combo);
    // The dialog watches each box's focus events to notice edits without connecting to selection
    // signals.
    combo->installEventFilter(this);
    return box;
}

TPrinterCombo* TfrmPrinterSetup::combo(int setting) const
{
    switch (setting) {
    case ppPullTicket: return cbPullTicketPrinter;
    case ppFeeNoting: return cbFeeNotingPrinter;
    // Any number other than ppPullTicket and ppFeeNoting, ppReports included, gives the reports
    // box.
    default: return cbReportsPrinter;
    }
}

bool TfrmPrinterSetup::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<TPrinterCombo*>(watched);
    if (box && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The box's own drop-down list takes the focus for a moment; that is
        // not leaving the box.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            if (event->type() == QEvent::FocusIn) {
                m_current = box;
                // Entering remembers the box and its text so that leaving can compare against
                // them.
                m_entered = box->currentText();
            } else {
                noteLeaving(box);
            }
        }
    }
    // Events are always passed on; the filter only observes.
    return QDialog::eventFilter(watched, event);
}

void TfrmPrinterSetup::noteLeaving(TPrinterCombo* box)
{
    // A box that is not the one recorded as entered is ignored, such as a FocusOut arriving after
    // OK cleared m_current.
    if (box != m_current) return;
    // The comparison is by text, so picking another printer and then the first one again before
    // leaving counts as no change.
    if (box->currentText() != m_entered) m_modified = true;
    m_current = nullptr;
}

void TfrmPrinterSetup::cmdOKClick()
{
    for (int setting : {ppPullTicket, ppFeeNoting, ppReports})
        GetPrinterSetting(setting)->WritePrinterName(combo(setting)->PrinterName());
    // Clearing both before accept() keeps done() from asking about changes that were just saved.
    m_modified = false;
    m_current = nullptr;
    accept();
}

void TfrmPrinterSetup::cmdCancelClick() { reject(); }

void TfrmPrinterSetup::done(int result)
{
    // A box still being edited counts as left.
    if (m_current) {
        TPrinterCombo* box = m_current;
        noteLeaving(box);
        // noteLeaving cleared m_current; it is restored with the present text as the new starting
        // text, so if the question is answered with Cancel, the still-focused box goes on being
        // tracked from its current state.
        m_current = box;
        m_entered = box->currentText();
    }
    if (m_modified) {
        const int answer = lum::showMessage(lum::MsgType::Warning, QStringLiteral("Exiting will discard unsaved changes."),
                                            lum::btnOK | lum::btnCancel);
        // Anything but OK keeps the window open; the flag stays set, so the next attempt to close
        // asks again.
        if (answer != lum::mrOk) return;
    }
    QDialog::done(result);
}

bool TfrmPrinterSetup::StartPrinterSettings()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("system-config-printer"));
    // Started detached, so the tool outlives the dialog; the result only tells whether it started.
    if (!tool.isEmpty()) return QProcess::startDetached(tool, {});
    return lum::openUrl(QUrl(kPrinterPage));
}

TfrmPrinterSetup::TLauncher TfrmPrinterSetup::SetControlPanelLauncher(TLauncher l)
{
    // The replaced launcher is returned so a test can put it back afterwards.
    TLauncher previous = std::move(launcher());
    launcher() = std::move(l);
    return previous;
}

void TfrmPrinterSetup::cmdControlPanelClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A launcher set by a test replaces the real start; the wait cursor covers only the launch
    // itself.
    const bool started = launcher() ? launcher()() : StartPrinterSettings();
    QApplication::restoreOverrideCursor();
    // The printer lists stay as they are; a printer added there shows the
    // next time the window opens.
    if (!started) MsgOk(QStringLiteral("Could not start Windows Control Panel printer screen."), lum::MsgType::Error);
}

void TfrmPrinterSetup::cmdHelpClick()
{
    // Every help topic of the program is its help page.
    lum::openWebPage(QUrl::fromUserInput(TGlobal().HelpURL()));
}

void ShowPrinterSetup(QWidget* parent)
{
    // Without a parent the active window owns the dialog.
    auto* window = new TfrmPrinterSetup(parent ? parent : QApplication::activeWindow());
    window->setAttribute(Qt::WA_DeleteOnClose);
    // exec() runs until the window closes, and WA_DeleteOnClose then frees it, so the pointer must
    // not be used after exec returns.
    window->exec();
}
