/*
 * Builds the fixed-layout verify status window and the component that creates it and feeds it
 * progress. The window has seven meters, an "n of m" counter for secondary indexes, a status line
 * and an Abort button. Progress reaches verifyProgress from the utility; per-meter last values in
 * m_shown drop reports that change nothing, and the rest are posted to the window as closures
 * holding a copy of the report. Abort, Escape and closing only call onAbort; the window stays open
 * until the work stops.
 */
#include "Verdlg.h"

#include "Meter.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {
QLabel* boldLabel(QWidget* parent, const QString& text, int left, int top)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->move(left, top);
    l->adjustSize();
    return l;
}
} // namespace

TFormVerifyStatus::TFormVerifyStatus(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FormVerifyStatus"));
    setWindowTitle(QStringLiteral("TUtility Verify"));
    // The size is fixed because every child is placed at absolute coordinates.
    setFixedSize(347, 258);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setGeometry(8, 4, 331, 17);

    struct Row {
        const char* caption;
        int top;
        bool meter;
    };
    // Eight rows, but the "Secondary Index" row has no meter; it carries the counters placed at
    // the same top, 99.
    const Row rows[] = {{"Header", 26, true},  {"Index", 49, true},  {"Data", 72, true},
                        {"Secondary Index", 99, false}, {"Header", 127, true}, {"Index", 150, true},
                        {"Data", 172, true}, {"Integrity", 195, true}};
    std::size_t m = 0;
    for (const Row& r : rows) {
        boldLabel(this, QString::fromLatin1(r.caption), 18, r.top);
        if (!r.meter)
            continue;
        auto* meter = new TMeter(this);
        meter->setObjectName(QStringLiteral("Meter%1").arg(m + 1));
        meter->setGeometry(91, r.top, 243, 14);
        meter->setBackColor(palette().color(QPalette::Button));
        meter->setForeColor(Qt::blue);
        // m counts only meter rows, so the indexes follow the order of meter rows: "Integrity",
        // the eighth row, is meter 6.
        m_meters[m++] = meter;
    }
    // "n of m" for the secondary indexes.
    m_current = boldLabel(this, QStringLiteral("0"), 150, 99);
    m_current->setObjectName(QStringLiteral("lblCurrentIndex"));
    boldLabel(this, QStringLiteral("of"), 180, 99);
    m_total = boldLabel(this, QStringLiteral("0"), 210, 99);
    m_total->setObjectName(QStringLiteral("lblTotalIndex"));
    for (QLabel* l : {m_current, m_total})
        l->setMinimumWidth(24);

    m_abort = new QPushButton(QStringLiteral("&Abort"), this);
    m_abort->setObjectName(QStringLiteral("cmdAbort"));
    m_abort->setGeometry(131, 222, 85, 28);
    // Without auto-default, Enter does not press Abort.
    m_abort->setAutoDefault(false);
    connect(m_abort, &QPushButton::clicked, this, &TFormVerifyStatus::reject);

    // Centred on the primary screen; with no screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TFormVerifyStatus::Reset()
{
    m_abort->setEnabled(true);
    m_status->clear();
    m_current->clear();
    m_total->clear();
    for (TMeter* meter : m_meters)
        meter->setProgress(0);
}

// Escape, the Abort button and closing the window all ask the work to stop;
// the window itself goes when the work has stopped.
void TFormVerifyStatus::reject()
{
    m_abort->setEnabled(false);
    if (onAbort)
        onAbort();
}

void TFormVerifyStatus::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; closing only asks the work to stop.
    event->ignore();
    reject();
}

void TFormVerifyStatus::showEvent(QShowEvent* event)
{
    // Clearing on every show keeps a previous verification's values from showing at the start.
    Reset();
    QDialog::showEvent(event);
}

void TFormVerifyStatus::setIndexCounters(int current, int total)
{
    m_current->setText(QString::number(current));
    m_total->setText(QString::number(total));
}

void TFormVerifyStatus::setStatus(const QString& text)
{
    m_status->setText(text);
}

QString TFormVerifyStatus::status() const
{
    return m_status->text();
}

// ---------------------------------------------------------------------------

TFormVerifyStatus* TVerifyDlg::window() const
{
    return static_cast<TFormVerifyStatus*>(form());
}

void TVerifyDlg::starting()
{
    // Back to 0 to match the meters Reset sets to 0, so a first report of 0% for a meter is
    // dropped as changing nothing.
    for (std::atomic<int>& shown : m_shown)
        shown = 0;
}

QDialog* TVerifyDlg::makeWindow(std::function<void()> abort)
{
    auto* w = new TFormVerifyStatus();
    w->onAbort = std::move(abort);
    w->Reset();
    return w;
}

void TVerifyDlg::verifyProgress(TTUtility&, const TVerifyCBData& data)
{
    const int kind = data.Process;
    // Only kinds 0 to 5 are filtered: two reports of kind 2 at 40% exchange 40 for 40, so the
    // second is dropped. Kind 6 also carries the index counters and kind 7 the status text, so
    // both are always posted.
    if (kind >= 0 && kind <= 5 && m_shown[std::size_t(kind)].exchange(data.PercentDone) == data.PercentDone)
        return; // nothing new to show
    // data is captured by value because the closure runs later on the window.
    post([data](QDialog* w) {
        auto* form = static_cast<TFormVerifyStatus*>(w);
        // Kind 6 moves the integrity meter and also updates the "n of m" counters.
        if (data.Process >= 0 && data.Process <= 6)
            form->meter(data.Process)->setProgress(data.PercentDone);
        if (data.Process == 6)
            form->setIndexCounters(data.CurrentIndex, data.TotalIndex);
        if (data.Process == 7)
            form->setStatus(data.Msg);
    });
}
