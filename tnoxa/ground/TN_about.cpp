/*
 * Builds the about box by fixed geometry inside a 517 by 368 dialog: a white framed panel holds
 * the program icon, name, version and build, notice, release type and a TScrollingText for the
 * credits. TScrollingText drives itself from a 40 ms timer, and each tick moves an offset by one
 * pixel and repaints. paintEvent then draws the lines upward from the bottom edge, shifted by that
 * offset. The credits come from a file beside the program when it exists, otherwise from built-in
 * lines. makeSplash turns the finished dialog into a borderless splash window.
 */
#include "TN_about.h"

#include "CAppl.h"
#include "CStrres.h"
#include "ImageLists.h"
#include "TN_GLob.h"

#include <SuiteIcon.h>

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>

namespace {
// The empty string puts a blank line between the product lines and the library lines.
const QStringList kDefaultCredits = {
    QStringLiteral("VA Riravoz"),
    QStringLiteral("Vehicle registration inquiries"),
    QStringLiteral(""),
    QStringLiteral("Built with Qt"),
    QStringLiteral("Tables kept with SQLite"),
    QStringLiteral("Pictures from the Tango icon library"),
    QStringLiteral("(public domain)"),
};

// A file that cannot be opened gives an empty list, so the credits box then shows nothing; Text
// mode turns CR-LF line ends into plain ones.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QStringList lines;
    QTextStream in(&f);
    while (!in.atEnd()) lines << in.readLine();
    return lines;
}

// The label gets its own copy of the palette with gray text, leaving the parent's palette as it
// was.
QLabel* grayLabel(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::gray);
    l->setPalette(p);
    return l;
}
} // namespace

// ---------------------------------------------------------------------------

TScrollingText::TScrollingText(QWidget* parent) : QWidget(parent)
{
    // At one pixel every 40 ms the text moves about 25 pixels a second.
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, &TScrollingText::step);
}

void TScrollingText::setLines(const QStringList& lines)
{
    m_lines = lines;
    m_offset = 0;
    update();
}

void TScrollingText::setActive(bool on)
{
    if (on)
        m_timer.start();
    else
        m_timer.stop();
}

void TScrollingText::step()
{
    // The text runs in from the bottom edge and out at the top, then again.
    const int lineHeight = fontMetrics().height();
    // One cycle is the box height plus the height of all lines: the text starts at the bottom edge
    // and is gone past the top after that many steps. E.g. a 140-pixel box with 7 lines of 16
    // pixels cycles every 252 steps, about 10 seconds.
    const int cycle = height() + lineHeight * static_cast<int>(m_lines.size());
    // With no height and no lines the cycle is zero, so the offset stays 0 rather than taking a
    // modulo by zero.
    m_offset = cycle > 0 ? (m_offset + 1) % cycle : 0;
    update();
}

void TScrollingText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const int lineHeight = fontMetrics().height();
    // At offset 0 the first line starts at the bottom edge, and it rises one pixel per step.
    int y = height() - m_offset;
    for (const QString& line : m_lines) {
        // Only lines overlapping the box are drawn; the others just move y on.
        if (y + lineHeight > 0 && y < height())
            p.drawText(QRect(0, y, width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
    p.setPen(palette().color(QPalette::Mid));
    // Adjusting by -1 keeps the right and bottom lines of the frame inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------------------

TfrmAboutBox::TfrmAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAboutBox"));
    setWindowTitle(QStringLiteral("About Vuzidedod Ozozivi"));
    // CustomizeWindowHint with only the title and close hints leaves out the minimise and maximise
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(517, 368);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 501, 312);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    Panel1->setPalette(white);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(lum::SuiteIcon().pixmap(64, 64));
    ProgramIcon->setGeometry(16, 16, 72, 72);
    ProgramIcon->setAlignment(Qt::AlignCenter);

    ProductName2 = new QLabel(QStringLiteral("VA Riravoz"), Panel1);
    ProductName2->setObjectName(QStringLiteral("ProductName2"));
    QFont big = ProductName2->font();
    big.setPointSize(20);
    big.setBold(true);
    ProductName2->setFont(big);
    ProductName2->setGeometry(104, 20, 380, 40);

    VersionLabel = grayLabel(Panel1, QStringLiteral("VersionLabel"));
    VersionLabel->setGeometry(104, 64, 380, 20);
    Copyright = grayLabel(Panel1, QStringLiteral("Copyright"));
    Copyright->setGeometry(104, 86, 380, 36);
    Copyright->setWordWrap(true);
    ReleaseType = grayLabel(Panel1, QStringLiteral("ReleaseType"));
    ReleaseType->setText(QStringLiteral("General Release"));
    ReleaseType->setGeometry(104, 124, 380, 20);

    jstPoweredBy = new TScrollingText(Panel1);
    jstPoweredBy->setObjectName(QStringLiteral("jstPoweredBy"));
    jstPoweredBy->setGeometry(104, 156, 380, 140);
    // paintEvent fills with the Base colour, so the white palette makes the credits box match the
    // panel.
    jstPoweredBy->setPalette(white);

    MachineCode = new QLabel(this);
    MachineCode->setObjectName(QStringLiteral("MachineCode"));
    MachineCode->setGeometry(12, 332, 300, 24);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(422, 330, 87, 28);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // Credits: the file next to the program replaces the built-in lines.
    jstPoweredBy->setActive(false);
    QStringList credits = kDefaultCredits;
    if (LumApp) {
        const QString name = QLatin1String(kPoweredByFile);
        // CompanionDir is used only when the layout object exists; without it the built-in credits
        // stay.
        const QString file = CompanionDir(name, lum::Companion::SharedFile) + name;
        // A file that exists but cannot be read replaces the built-in credits with an empty list.
        if (QFile::exists(file)) credits = readLines(file);
    }
    // setLines resets the offset to 0, so the credits start from the bottom edge.
    jstPoweredBy->setLines(credits);
    jstPoweredBy->setActive(true);

    const TGlobal g;
    VersionLabel->setText(g.ReleaseText() + QStringLiteral(" Build: ") + g.BuildText());
    Copyright->setText(ResString(rsNotice, 101));
    // Without the layout object the machine code is computed here instead.
    MachineCode->setText(QStringLiteral("Machine Code: ") + (LumApp ? LumApp->MachineCode : ComputeMachineCode()));

    // Centres the dialog on the screen's available area, which leaves out task bars.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TfrmAboutBox::makeSplash()
{
    OKButton->hide();
    MachineCode->hide();
    // In Qt, changing the window flags hides the widget, so the dialog must be shown again after
    // makeSplash.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    // The 501 by 312 panel plus 4 pixels on each side gives a 509 by 320 window.
    setFixedSize(Panel1->width() + 8, Panel1->height() + 8);
    Panel1->move(4, 4);
    // Centred again because the size has changed.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}
