#include "RERorMain.h"

#include "CAppl.h"
#include "CMsgDlg.h"
#include "CStrres.h"
#include "TN_GLob.h"
#include "dmuLumMain.h"

#include <QCloseEvent>
#include <QFile>
#include <QScreen>
#include <QStatusBar>

TfrmRERorMain* frmRERorMain = nullptr;

namespace {
constexpr int kPanelWidths[5] = {75, 75, 0, 90, 90};
}

TfrmRERorMain::TfrmRERorMain(QWidget* parent) : QMainWindow(parent)
{
    frmRERorMain = this;
    setObjectName(QStringLiteral("frmRERorMain"));
    setWindowTitle(QStringLiteral("Vuzidedod Ozozivi"));
    setMinimumSize(600, 440);

    sbMain = new QStatusBar(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setSizeGripEnabled(false);
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(sbMain);
        label->setObjectName(QStringLiteral("sbMainPanel%1").arg(i));
        label->setFrameShape(QFrame::StyledPanel);
        label->setAlignment(i == 2 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        if (kPanelWidths[i]) label->setFixedWidth(kPanelWidths[i]);
        sbMain->addPermanentWidget(label, i == 2 ? 1 : 0);
        m_panels[static_cast<size_t>(i)] = label;
    }
    setStatusBar(sbMain);

    if (dmLumMain)
        connect(dmLumMain, &TdmLumMain::clockChanged, this, [this](const QString& date, const QString& time) {
            setPanelText(3, date);
            setPanelText(4, time);
        });

    FormCreate();
}

TfrmRERorMain::~TfrmRERorMain()
{
    if (frmRERorMain == this) frmRERorMain = nullptr;
}

void TfrmRERorMain::FormCreate()
{
    if (!Global) Global = new TGlobal;
    if (!ResLib && LumApp) ResLib = LoadResourceLibrary(LumApp->ExeDir, QString::fromLatin1(kResLibFileName));
    if (LumApp) {
        // The old table engine's lock files; this engine has none, and one
        // held by another program simply stays.
        QFile::remove(LumApp->DataRoot + QStringLiteral("PARADOX.LCK"));
        QFile::remove(LumApp->DataRoot + QStringLiteral("PDOXUSRS.LCK"));
    }
    LoggedOn = false;
    try {
        if (dmLumMain) dmLumMain->CreateCompanyTable();
        PlaceMainWindow();
        IniRead();
    } catch (const std::exception& e) {
        // The window still opens, logged off, with the default layout.
        MsgOk(QString::fromUtf8(e.what()), lum::MsgType::Error, 0);
    }
}

QString TfrmRERorMain::panelText(int panel) const
{
    if (panel < 0 || panel >= 5) return {};
    return m_panels[static_cast<size_t>(panel)]->text();
}

void TfrmRERorMain::setPanelText(int panel, const QString& text)
{
    if (panel < 0 || panel >= 5) return;
    m_panels[static_cast<size_t>(panel)]->setText(text);
}

void TfrmRERorMain::IniRead() { CurrentCompanyId = Global ? Global->CurrCompany() : 0; }

void TfrmRERorMain::IniWrite()
{
    if (Global) Global->SetCurrCompany(CurrentCompanyId);
}

void TfrmRERorMain::PlaceMainWindow()
{
    // The whole work area; also where no window manager maximises windows.
    if (const QScreen* s = screen()) setGeometry(s->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmRERorMain::closeEvent(QCloseEvent* event)
{
    try {
        IniWrite();
    } catch (const std::exception& e) {
        MsgOk(QString::fromUtf8(e.what()), lum::MsgType::Error, 0);
    }
    if (dmLumMain) dmLumMain->LumCompanyTbl.close();
    delete LumApp;
    LumApp = nullptr;
    QMainWindow::closeEvent(event);
}
