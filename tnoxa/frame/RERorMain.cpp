/*
 * The program's main window: movable menu, button and company bands, a blinking message panel, a
 * navigation pane with the Inquiry button, an MDI frame for child windows and a five-panel status
 * bar. The constructor builds the widgets, then FormCreate runs each start-up step on its own:
 * globals, resources, splash, data server, company table, first logon, placement, application-wide
 * handlers and settings. UserLogon hands the dialog's values to the host library, and on
 * acceptance InitCompanyMain chooses the current company from the company view and LumCodes.DB.
 * m_busy keeps FormActivate from running while logons and dialogs are in progress, and FormClose
 * writes the settings back once and frees LumApp.
 */
#include "RERorMain.h"

#include "Application.h"
#include "CAppl.h"
#include "CMsgDlg.h"
#include "CStrres.h"
#include "CompanySelector.h"
#include "ImageLists.h"
#include "LumCompany.h"
#include "Logon.h"
#include "TN_GLob.h"
#include "TN_about.h"
#include "cIniFiles.h"
#include "dmuLumMain.h"
#include "qrPrtOpts.h"

#include <Nexa32.h>
#include <RepairTable.h>
#include <TNInquiryUnit.h>
#include <TuSession.h>
#include <UrlOpener.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QThread>
#include <QToolBar>
#include <QToolBox>
#include <QKeySequence>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <cstring>
#include <ios>
#include <stdexcept>
#include <system_error>

// The single main window; the constructor sets it and the destructor clears it only while it still
// points to this window.
TfrmRERorMain* frmRERorMain = nullptr;
// The inquiry child window; the QPointer turns null once the window is deleted, so every use below
// tests it first.
QPointer<QWidget> frmTNInquiry;
// How long showSplash blocks with the splash on screen; zero or less skips the wait.
int TfrmRERorMain::SplashMilliseconds = 2500;

namespace {
// Fixed widths of the five status panels in order user, empty, hints, date, time; 0 lets the hint
// panel take the spare width.
constexpr int kPanelWidths[5] = {75, 75, 0, 90, 90};
// The message panel's caption; tmPanelTimer alternates it with an empty text while the panel is
// visible.
const QString kClickForMessages = QStringLiteral("Click for messages");

void setHint(QWidget* w, const QString& hint)
{
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

QAction* addItem(QMenu* menu, const QString& name, const QString& caption, const QString& hint)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setStatusTip(hint);
    return a;
}

// Clears a text buffer that held a password.
void wipe(void* data, std::size_t size)
{
    // Writes through a volatile pointer so the compiler cannot drop the stores as dead writes to a
    // buffer about to be released.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--) *p++ = 0;
}
} // namespace

TfrmRERorMain::TfrmRERorMain(QWidget* parent) : QMainWindow(parent)
{
    // Set before anything is built, so the global already refers to this window during FormCreate.
    frmRERorMain = this;
    buildWindow();
    FormCreate();
    // Until this is set, event ignores window activation, so FormActivate never runs on a
    // half-built window.
    m_created = true;
}

TfrmRERorMain::~TfrmRERorMain()
{
    // Frees a splash still held here, as when the window was never shown and showEvent never
    // released it.
    if (m_splash) delete m_splash;
    if (qApp) qApp->removeEventFilter(this);
    // Drops the handler that captures this window, so TApplication::HandleException falls back to
    // its plain error box.
    TApplication::OnException = nullptr;
    if (frmRERorMain == this) frmRERorMain = nullptr;
}

// ---------------------------------------------------------------------------
// Building the window

void TfrmRERorMain::buildWindow()
{
    setObjectName(QStringLiteral("frmRERorMain"));
    setWindowTitle(QStringLiteral("Vuzidedod Ozozivi"));
    setMinimumSize(600, 440);
    setContextMenuPolicy(Qt::NoContextMenu); // the bands' own menu would hide them

    buildMenus();

    // The control bar: three movable bands. The first holds the menu bar,
    // so that Alt and a caption's letter drops its menu down, Left and
    // Right move to the neighbouring menus and Escape steps back out, as in
    // every desktop program.
    tbMenu = new QToolBar(QStringLiteral("Menu"), this);
    tbMenu->setObjectName(QStringLiteral("tbMenu"));
    mbMain = new QMenuBar(tbMenu);
    mbMain->setObjectName(QStringLiteral("mbMain"));
    mbMain->setNativeMenuBar(false); // it lives in a band of the window
    // Adds a menu to the bar and stores its title action in the given member; setLoggedOffState
    // and setLoggedOnControls enable and disable these titles.
    const auto menuTitle = [this](QAction*& title, const QString& name, QMenu* menu) {
        title = mbMain->addMenu(menu);
        title->setObjectName(name);
    };
    menuTitle(tbFile, QStringLiteral("tbFile"), mnuFile);
    menuTitle(tbView, QStringLiteral("tbView"), mnuView);
    menuTitle(tbTools, QStringLiteral("tbTools"), mnuTools);
    menuTitle(tbMaintenance, QStringLiteral("tbMaintenance"), mnuMaintenance);
    menuTitle(tbCommunications, QStringLiteral("tbCommunications"), mnuCommunications);
    menuTitle(tbHelp, QStringLiteral("tbHelp"), mnuHelp);
    menuTitle(tbWindow, QStringLiteral("tbWindow"), mnuWindow);
    tbWindow->setVisible(false); // the Window menu has no function
    tbMenu->addWidget(mbMain);

    tbSpeedButtons = new QToolBar(QStringLiteral("Buttons"), this);
    tbSpeedButtons->setObjectName(QStringLiteral("tbSpeedButtons"));
    const auto speedButton = [this](QToolButton*& button, const QString& name, const QString& caption,
                                    const QString& hint) {
        button = new QToolButton(tbSpeedButtons);
        button->setObjectName(name);
        button->setText(caption);
        button->setAutoRaise(true);
        setHint(button, hint);
        tbSpeedButtons->addWidget(button);
    };
    speedButton(sbExit, QStringLiteral("sbExit"), QStringLiteral("E&xit"), QStringLiteral("Exit Lum Main."));
    speedButton(sbHelp, QStringLiteral("sbHelp"), QStringLiteral("&Help"), QStringLiteral("Help using Lum Main."));
    // Alt+H belongs to the Help menu: with two claims on the key neither
    // button would answer it.
    sbHelp->setShortcut(QKeySequence());
    connect(sbExit, &QToolButton::clicked, this, &TfrmRERorMain::Exit1Click);
    connect(sbHelp, &QToolButton::clicked, this, &TfrmRERorMain::OnAppHelp);

    Panel1 = new QToolBar(QStringLiteral("Company"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* panel = new QWidget(Panel1);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(4, 0, 4, 0);
    auto* companyLabel = new QLabel(QStringLiteral("Current Company:"), panel);
    companyLabel->setObjectName(QStringLiteral("lblCurrentCompany"));
    auto* selector = new TCompanySelector(panel);
    // Kept as the base pointer; the methods below cast it back to TCompanySelector for its own
    // calls.
    dblcbCompanySel = selector;
    dblcbCompanySel->setObjectName(QStringLiteral("dblcbCompanySel"));
    setHint(dblcbCompanySel, QStringLiteral("Select company."));
    companyLabel->setBuddy(dblcbCompanySel);
    panelLayout->addWidget(companyLabel);
    panelLayout->addWidget(dblcbCompanySel);
    Panel1->addWidget(panel);
    // QComboBox emits activated only for a choice made by the user, so showing a company from code
    // never starts a logon.
    connect(dblcbCompanySel, &QComboBox::activated, this, &TfrmRERorMain::dblcbCompanySelCloseUp);

    // All three bands stay docked along the top: they can be dragged into another order or row but
    // never torn off.
    for (QToolBar* band : {tbMenu, tbSpeedButtons, Panel1}) {
        band->setMovable(true);
        band->setFloatable(false);
        band->setAllowedAreas(Qt::TopToolBarArea);
    }

    // Below the bars: the message panel, then the navigation pane beside
    // the frame of the child windows.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlClient"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    MessagePanel = new QPushButton(kClickForMessages, central);
    MessagePanel->setObjectName(QStringLiteral("MessagePanel"));
    MessagePanel->setFlat(true);
    MessagePanel->setAutoFillBackground(true);
    MessagePanel->setStyleSheet(QStringLiteral(
        "QPushButton#MessagePanel { background-color: rgb(255, 255, 185); font-weight: bold; "
        "border: 1px solid rgb(160, 160, 120); padding: 4px; }"));
    // Never takes the focus, so a click leaves the keyboard focus where it was.
    MessagePanel->setFocusPolicy(Qt::NoFocus);
    // Hidden until showMessagePanel learns from the host that a message is pending.
    MessagePanel->hide();
    connect(MessagePanel, &QPushButton::clicked, this, &TfrmRERorMain::MessagePanelClick);
    column->addWidget(MessagePanel);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    pnlProduct = new QFrame(central);
    pnlProduct->setObjectName(QStringLiteral("pnlProduct"));
    pnlProduct->setFrameShape(QFrame::StyledPanel);
    pnlProduct->setFixedWidth(120);
    auto* paneLayout = new QVBoxLayout(pnlProduct);
    paneLayout->setContentsMargins(2, 2, 2, 2);
    jnpMain = new QToolBox(pnlProduct);
    jnpMain->setObjectName(QStringLiteral("jnpMain"));
    jnpProcess = new QWidget(jnpMain);
    jnpProcess->setObjectName(QStringLiteral("jnpProcess"));
    auto* pageLayout = new QVBoxLayout(jnpProcess);
    JvLookOutBtnInquiry = new QToolButton(jnpProcess);
    JvLookOutBtnInquiry->setObjectName(QStringLiteral("JvLookOutBtnInquiry"));
    JvLookOutBtnInquiry->setText(QStringLiteral("&Inquiry"));
    QFont bold = JvLookOutBtnInquiry->font();
    bold.setBold(true);
    JvLookOutBtnInquiry->setFont(bold);
    JvLookOutBtnInquiry->setIcon(LumIcon(LumImage::Inquiry, 32));
    JvLookOutBtnInquiry->setIconSize(QSize(32, 32));
    JvLookOutBtnInquiry->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    JvLookOutBtnInquiry->setAutoRaise(true);
    JvLookOutBtnInquiry->setMinimumSize(96, 64);
    connect(JvLookOutBtnInquiry, &QToolButton::clicked, this, &TfrmRERorMain::JvLookOutBtnInquiryClick);
    pageLayout->addWidget(JvLookOutBtnInquiry, 0, Qt::AlignHCenter);
    pageLayout->addStretch();
    // The pane's only page; FormCreate makes it current at the end.
    jnpMain->addItem(jnpProcess, QStringLiteral("&Process"));
    paneLayout->addWidget(jnpMain);
    row->addWidget(pnlProduct);

    m_mdiArea = new QMdiArea(central);
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    row->addWidget(m_mdiArea, 1);
    column->addLayout(row, 1);
    setCentralWidget(central);

    // Status bar: user, empty, hints, date, time.
    sbMain = new QStatusBar(this);
    sbMain->setObjectName(QStringLiteral("sbMain"));
    sbMain->setSizeGripEnabled(false);
    // The panels are permanent widgets, so temporary status messages never cover them; only panel
    // 2 stretches.
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(sbMain);
        label->setObjectName(QStringLiteral("sbMainPanel%1").arg(i));
        label->setFrameShape(QFrame::StyledPanel);
        label->setAlignment(i == 2 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        if (kPanelWidths[i])
            label->setFixedWidth(kPanelWidths[i]);
        else
            label->setMinimumWidth(0);
        sbMain->addPermanentWidget(label, i == 2 ? 1 : 0);
        m_panels[static_cast<size_t>(i)] = label;
    }
    setStatusBar(sbMain);

    // The date and time panels follow the data module's clock; without the module they stay empty.
    if (dmLumMain)
        connect(dmLumMain, &TdmLumMain::clockChanged, this, [this](const QString& date, const QString& time) {
            setPanelText(3, date);
            setPanelText(4, time);
        });

    tmPanel.setObjectName(QStringLiteral("tmPanel"));
    // Drives the message panel's blink: one toggle per second, doing nothing while the panel is
    // hidden.
    tmPanel.setInterval(1000);
    connect(&tmPanel, &QTimer::timeout, this, &TfrmRERorMain::tmPanelTimer);
    tmPanel.start();

    applyButtonSettings();
    // Default layout until IniRead applies stored positions: tops 2 and 28 differ by more than 12,
    // so the menu band gets its own row; the button band (left 11) and the company band (left 94)
    // share the second row in that order.
    placeBands(11, 2, 11, 28, 94, 28);
    // Starts logged off: menus greyed, no company chosen, navigation pane hidden.
    setLoggedOffState();
}

void TfrmRERorMain::buildMenus()
{
    const auto menu = [this](const QString& name, const QString& title) {
        auto* m = new QMenu(title, this);
        m->setObjectName(name);
        return m;
    };
    mnuFile = menu(QStringLiteral("mnuFile"), QStringLiteral("&File"));
    mnuView = menu(QStringLiteral("mnuView"), QStringLiteral("&View"));
    mnuTools = menu(QStringLiteral("mnuTools"), QStringLiteral("&Tools"));
    mnuMaintenance = menu(QStringLiteral("mnuMaintenance"), QStringLiteral("&Maintenance"));
    mnuCommunications = menu(QStringLiteral("mnuCommunications"), QStringLiteral("&Communications"));
    mnuHelp = menu(QStringLiteral("mnuHelp"), QStringLiteral("&Help"));
    mnuWindow = menu(QStringLiteral("mnuWindow"), QStringLiteral("&Window"));

    connect(addItem(mnuFile, QStringLiteral("UserLogon1"), QStringLiteral("User &Logon"),
                    QStringLiteral("Logon as a different user.")),
            &QAction::triggered, this, &TfrmRERorMain::UserLogon1Click);
    mnuFile->addSeparator();
    connect(addItem(mnuFile, QStringLiteral("Exit1"), QStringLiteral("E&xit"), QStringLiteral("Exit Lum Main.")),
            &QAction::triggered, this, &TfrmRERorMain::Exit1Click);

    LargeButtons1 = addItem(mnuView, QStringLiteral("LargeButtons1"), QStringLiteral("Large &Buttons"),
                            QStringLiteral("Make button images large/small."));
    connect(LargeButtons1, &QAction::triggered, this, &TfrmRERorMain::LargeButtons1Click);
    ButtonCaptions1 = addItem(mnuView, QStringLiteral("ButtonCaptions1"), QStringLiteral("Show Button &Captions"),
                              QStringLiteral("Hide/show button captions."));
    connect(ButtonCaptions1, &QAction::triggered, this, &TfrmRERorMain::ButtonCaptions1Click);
    mnuView->addSeparator();
    connect(addItem(mnuView, QStringLiteral("Message1"), QStringLiteral("&Message"), QString()), &QAction::triggered,
            this, &TfrmRERorMain::Message1Click);

    connect(addItem(mnuTools, QStringLiteral("TableRepair1"), QStringLiteral("Table &Repair"),
                    QStringLiteral("Reapair database tables.")),
            &QAction::triggered, this, &TfrmRERorMain::TableRepair1Click);

    connect(addItem(mnuMaintenance, QStringLiteral("Company1"), QStringLiteral("&Company"),
                    QStringLiteral("Modify company database.")),
            &QAction::triggered, this, &TfrmRERorMain::Company1Click);
    connect(addItem(mnuMaintenance, QStringLiteral("Communications1"), QStringLiteral("C&ommunications"),
                    QStringLiteral("Modify communication settings.")),
            &QAction::triggered, this, &TfrmRERorMain::Communications1Click);
    connect(addItem(mnuMaintenance, QStringLiteral("Printers1"), QStringLiteral("&Printers"), QString()),
            &QAction::triggered, this, &TfrmRERorMain::Printers1Click);

    connect(addItem(mnuCommunications, QStringLiteral("ViewCommLog1"), QStringLiteral("&View Comm Log"),
                    QStringLiteral("View communications log file.")),
            &QAction::triggered, this, &TfrmRERorMain::ViewCommLog1Click);

    connect(addItem(mnuHelp, QStringLiteral("Contents1"), QStringLiteral("&Contents"),
                    QStringLiteral("Help on using Lum Main.")),
            &QAction::triggered, this, &TfrmRERorMain::Contents1Click);
    connect(addItem(mnuHelp, QStringLiteral("LumSupport1"), QStringLiteral("Lum &Support on the Web"),
                    QStringLiteral("Search Lum Main help file.")),
            &QAction::triggered, this, &TfrmRERorMain::LumSupport1Click);
    connect(addItem(mnuHelp, QStringLiteral("ContactUs1"), QStringLiteral("Contact &Us"),
                    QStringLiteral("How to use the Windows Help System.")),
            &QAction::triggered, this, &TfrmRERorMain::ContactUs1Click);
    mnuHelp->addSeparator();
    connect(addItem(mnuHelp, QStringLiteral("About1"), QStringLiteral("&About"), QStringLiteral("About Lum Main.")),
            &QAction::triggered, this, &TfrmRERorMain::About1Click);
}

// ---------------------------------------------------------------------------
// Creation, activation, closing

void TfrmRERorMain::FormCreate()
{
    // Each step stands on its own: a failing step is reported and the next
    // ones still run, so that the settings are always read (and only
    // settings that were read are written back at the close).
    const auto step = [](const auto& fn) {
        try {
            fn();
            return true;
        } catch (const std::exception& e) {
            MsgOk(QString::fromUtf8(e.what()), lum::MsgType::Error, 0);
        }
        return false;
    };
    step([] {
        // Created once; the logon, the settings and the company lookup all read from it.
        if (!Global) Global = new TGlobal;
    });
    step([] {
        // Loaded only when not yet loaded and only when LumApp exists.
        if (!ResLib && LumApp) ResLib = LoadResourceLibrary(CompanionDir(QString::fromLatin1(kResLibFileName), lum::Companion::Library),
                                        QString::fromLatin1(kResLibFileName));
    });
    if (LumApp) {
        // The old table engine's lock files; this engine has none, and one
        // held by another program simply stays.
        QFile::remove(LumApp->DataRoot + QStringLiteral("PARADOX.LCK"));
        QFile::remove(LumApp->DataRoot + QStringLiteral("PDOXUSRS.LCK"));
    }
    step([this] { showSplash(); });
    // Cleared before the server step, so a start that fails from here on leaves the window logged
    // off.
    LoggedOn = false;
    // Tables on a database server that cannot be reached: one message that
    // names it, then as without a company table below.
    const bool serverReady = step([] { ConnectDataServer(); });
    // Without a company table there is nothing to log on to: the window
    // opens logged off, and File > User Logon tries again.
    const bool tableReady = serverReady && step([] {
        if (dmLumMain) dmLumMain->CreateCompanyTable();
    });
    if (tableReady) {
        // Marked busy during the first logon, so the activations caused by the dialog opening and
        // closing do not run FormActivate in the middle of it.
        ++m_busy;
        step([this] { UserLogon(); });
        --m_busy;
    }
    if (m_exitRequested) return; // no company after the first logon: the program ends
    step([this] { PlaceMainWindow(); });
    step([this] {
        // Installed only after the first logon, so errors thrown before this point get
        // TApplication's default error box.
        TApplication::OnException = [this](std::exception_ptr e) { OnAppException(e); };
        // From here the filter sends every status tip to panel 2 and F1 pressed in any widget to
        // help.
        qApp->installEventFilter(this);
    });
    // Remembers whether the settings were read; IniWrite saves the company and band positions only
    // then.
    m_settingsRead = step([this] { IniRead(); });
    jnpMain->setCurrentWidget(jnpProcess);
}

void TfrmRERorMain::showSplash()
{
    // Has no parent; showEvent or the destructor frees it.
    m_splash = new TfrmAboutBox(nullptr);
    m_splash->makeSplash();
    m_splash->show();
    // Let the window system map and paint it, then wait with nothing else
    // going on.
    QElapsedTimer mapped;
    mapped.start();
    // Waits at most about 200 ms for the splash to be exposed, handling no user input, so it is
    // drawn before the thread sleeps.
    while (!m_splash->windowHandle()->isExposed() && mapped.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    m_splash->repaint();
    // Blocks the GUI thread for the whole interval: nothing repaints or answers input meanwhile.
    if (SplashMilliseconds > 0) QThread::msleep(static_cast<unsigned long>(SplashMilliseconds));
}

void TfrmRERorMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The first show of the main window hides and releases the splash; later shows find m_splash
    // null.
    if (m_splash) {
        m_splash->hide();
        // Deleted from the event loop rather than at once, since this runs inside event handling.
        m_splash->deleteLater();
        m_splash = nullptr;
    }
}

bool TfrmRERorMain::event(QEvent* e)
{
    // Activation runs FormActivate only after construction, before the close and outside any busy
    // section such as a logon, a repair or the company dialog.
    if (e->type() == QEvent::WindowActivate && m_created && !m_closed && !m_busy) FormActivate();
    return QMainWindow::event(e);
}

void TfrmRERorMain::FormActivate()
{
    // Opens the company view, creating the table when opening fails, then lets InitCompanyMain
    // choose the company and shows it in the selector.
    if (!dmLumMain || m_closed) return;
    auto& view = dmLumMain->LumCompanyTbl;
    ++m_busy;
    // Lowers m_busy on every way out, the early returns and exceptions included.
    struct Done {
        int& busy;
        ~Done() { --busy; }
    } done{m_busy};
    if (!view.isOpen()) {
        try {
            view.open();
        } catch (...) {
            // A view that cannot open is taken as a missing table: create it, then open once more
            // below.
            try {
                dmLumMain->CreateCompanyTable();
            } catch (...) {
                OnAppException(std::current_exception());
                return;
            }
        }
    }
    if (!view.isOpen()) {
        try {
            view.open();
        } catch (...) {
            OnAppException(std::current_exception());
            return;
        }
    }
    // May open the company dialog and end the program through requestExit when no company is
    // defined.
    InitCompanyMain();
    if (m_exitRequested || !view.isOpen()) return;
    // A known company moves the view to its row by key; 0 means none, and the selector is cleared.
    if (CurrentCompanyId != 0) {
        view.setIndexFieldNames({QStringLiteral("CompanyID")});
        view.findKey({CurrentCompanyId});
        showViewRowInSelector();
    } else {
        static_cast<TCompanySelector*>(dblcbCompanySel)->showNothing();
    }
}

void TfrmRERorMain::closeEvent(QCloseEvent* event)
{
    // FormClose first, then the base handler; FormClose itself acts only on its first call.
    FormClose();
    QMainWindow::closeEvent(event);
}

void TfrmRERorMain::FormClose()
{
    // Guards the second call that requestExit makes right after close.
    if (m_closed) return;
    m_closed = true;
    try {
        IniWrite();
    } catch (const std::exception& e) {
        MsgOk(QString::fromUtf8(e.what()), lum::MsgType::Error, 0);
    }
    // The inquiry child window closes before the company table and LumApp go.
    if (frmTNInquiry) frmTNInquiry->close();
    if (dmLumMain) dmLumMain->LumCompanyTbl.close();
    // LumApp is null from here on; loadCompanySelector and CompanyIdForCmf test for it.
    delete LumApp;
    LumApp = nullptr;
}

void TfrmRERorMain::requestExit()
{
    // Closing the last window ends the program; during creation the
    // program sees ExitRequested() and does not show the window at all.
    m_exitRequested = true;
    close();
    FormClose(); // also when the window was never shown
}

// ---------------------------------------------------------------------------
// Logon and the current company

void TfrmRERorMain::setLoggedOffState()
{
    // Greys the View, Tools, Maintenance and Communications menus; File and Help stay usable for
    // another logon or exit.
    for (QAction* m : {tbView, tbTools, tbMaintenance, tbCommunications}) m->setEnabled(false);
    dblcbCompanySel->setEnabled(false);
    pnlProduct->hide();
    CurrentCompanyId = 0;
    static_cast<TCompanySelector*>(dblcbCompanySel)->showNothing();
    // LogonChanged(false) is emitted only when the window actually was logged on.
    if (LoggedOn) {
        LoggedOn = false;
        emit LogonChanged(false);
    }
    LoggedOn = false;
    setPanelText(0, QString());
    CurrentUserId.clear();
    // Logging off also closes the inquiry window, which needs a logon to be opened.
    if (frmTNInquiry) frmTNInquiry->close();
}

void TfrmRERorMain::setLoggedOnControls()
{
    for (QAction* m : {tbView, tbTools, tbMaintenance, tbCommunications}) m->setEnabled(true);
    dblcbCompanySel->setEnabled(true);
    pnlProduct->show();
}

bool TfrmRERorMain::UserLogon()
{
    ++m_busy;
    struct Done {
        int& busy;
        ~Done() { --busy; }
    } done{m_busy};

    // The previous logon is dropped first, so a cancelled or refused logon leaves the window
    // logged off with CurrentCompanyId 0.
    setLoggedOffState();
    auto* dlg = new TLoginForm(this);
    // The dialog starts with the last user ID and CMF from the shared settings.
    dlg->setUserId(Global->UserID());
    dlg->setCMF(Global->CMF());
    // Cancel, Escape and the close box all end here with false.
    if (dlg->exec() != QDialog::Accepted) {
        delete dlg;
        return false;
    }
    // Kept even when the host refuses them, so that the next logon offers them.
    Global->SetUserID(dlg->UserId());
    Global->SetCMF(dlg->CMF());
    // The access string comes from the resources, at most 255 characters.
    const QString access = ResString(rsAccessString, 255);
    const QString cmf = Global->CMF();
    const QString user = Global->UserID();

    // The password lives only in this buffer for the length of the call.
    NexaShortString password;
    {
        QString typed = dlg->Password();
        dlg->ForgetPassword();
        // Characters outside Latin-1 become '?' in this conversion.
        QByteArray bytes = typed.toLatin1();
        // Overwrites the QString copy with spaces before it goes out of scope.
        typed.fill(QLatin1Char(' '));
        // A length byte in data[0] followed by the characters, cut at 255; e.g. "PASS123" gives
        // data[0] = 7 and seven bytes after it.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), 255);
        password.data[0] = static_cast<unsigned char>(n);
        std::memcpy(password.data + 1, bytes.constData(), n);
        // The temporary byte copy is cleared as soon as it has been copied.
        wipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    const NexaShortString empty("");
    // A nonzero result from the host means the logon was accepted; the empty strings fill the four
    // unused arguments.
    const bool accepted =
        NexaPreAuthenticate(NexaShortString(cmf.toStdString()), NexaShortString(user.toStdString()), password,
                            NexaShortString(access.toStdString()), empty, empty, empty, empty) != 0;
    // The whole buffer is cleared right after the call, whatever its result.
    wipe(password.data, sizeof password.data);
    // Called after each pre-authentication, as after the host's configuration dialog.
    NexaDisableAutoAuthentication();

    if (accepted) {
        LoggedOn = true;
        CurrentUserId = user;
        setPanelText(0, user);
        // If loading the companies throws, listeners still get LogonChanged(true) before the
        // exception leaves, since LoggedOn is already true.
        try {
            loadCompanySelector();
            InitCompanyMain();
        } catch (...) {
            delete dlg;
            emit LogonChanged(true);
            throw;
        }
        // Skipped when InitCompanyMain ended the program for want of companies.
        if (!m_exitRequested) showMessagePanel(NexaMessagePending() != 0);
        emit LogonChanged(true);
    }
    delete dlg;
    return accepted;
}

void TfrmRERorMain::loadCompanySelector()
{
    // Without LumApp, as after FormClose, the list stays as it is.
    if (!LumApp) return;
    static_cast<TCompanySelector*>(dblcbCompanySel)->loadCompanies(LumApp->DataDir);
}

int TfrmRERorMain::viewCompanyId()
{
    auto& view = dmLumMain->LumCompanyTbl;
    // 0 for a closed or empty view, the value used throughout for no company.
    if (!view.isOpen() || view.isEmpty()) return 0;
    return static_cast<int>(view.fieldByName(QStringLiteral("CompanyId")).asInteger());
}

void TfrmRERorMain::showViewRowInSelector()
{
    auto& view = dmLumMain->LumCompanyTbl;
    auto* sel = static_cast<TCompanySelector*>(dblcbCompanySel);
    if (!view.isOpen() || view.isEmpty()) {
        sel->showNothing();
        return;
    }
    // An empty selector is filled first so the name can be found in it.
    if (sel->companyCount() == 0) loadCompanySelector();
    sel->showName(view.fieldByName(QStringLiteral("Name1")).asString());
}

void TfrmRERorMain::showCompanyInSelector(int companyId)
{
    static_cast<TCompanySelector*>(dblcbCompanySel)->showCompany(companyId);
}

// Chooses the current company by the view's record count: a lone row is taken as it is; no rows
// while logged on opens the company dialog and ends the program if there are still none; one or
// more while logged on enables the controls and takes the company whose code row matches the
// logon's CMF.
void TfrmRERorMain::InitCompanyMain()
{
    if (!dmLumMain) return;
    auto& view = dmLumMain->LumCompanyTbl;
    if (!view.isOpen()) view.open();
    qint64 count = view.recordCount();
    // Applies also while logged off: a lone company is shown and becomes current.
    if (count == 1) {
        view.first();
        showViewRowInSelector();
        CurrentCompanyId = viewCompanyId();
    }
    if (count == 0 && LoggedOn) {
        MsgOk(QStringLiteral("There are no companies defined."), lum::MsgType::Information);
        // The company dialog runs modally; the view is then reopened if needed and refreshed to
        // see the rows it added.
        Company1Click();
        if (!view.isOpen()) view.open();
        view.refresh();
        count = view.recordCount();
        if (count == 0) {
            MsgOk(QStringLiteral("There are still no companies defined, exiting VA Riravoz."),
                  lum::MsgType::Information);
            requestExit();
            return;
        }
        view.first();
        loadCompanySelector();
        showViewRowInSelector();
        CurrentCompanyId = viewCompanyId();
    }
    // Also runs after the branch above, where count was updated, and replaces the company chosen
    // there; e.g. with the demo dealer's code row, CMF DEMO01 gives company 1.
    if (count >= 1 && LoggedOn) {
        setLoggedOnControls();
        loadCompanySelector();
        // An unknown CMF yields 0 here, so CurrentCompanyId becomes 0.
        CurrentCompanyId = CompanyIdForCmf(Global->CMF());
        view.locate({QStringLiteral("CompanyId")}, {CurrentCompanyId});
        showViewRowInSelector();
    }
}

int TfrmRERorMain::CompanyIdForCmf(const QString& cmf)
{
    // 1 when the data module or LumApp is missing and when the query fails; 0 when it runs but no
    // code row has this CMF.
    if (!dmLumMain || !LumApp) return 1;
    TLumQuery& q = dmLumMain->sqLumCode;
    try {
        // The CMF number is a bound value, never part of the statement.
        q.folder = LumApp->DataDir;
        q.sql = QStringLiteral("select Companyid from  LumCodes.db where LumCode = ?");
        q.params = {cmf};
        q.open();
        // Takes the first row's Companyid, so a CMF listed for several companies gives whichever
        // row comes first.
        const int result = q.rowCount() > 0 ? q.value(0, q.columnIndex(QStringLiteral("Companyid"))).toInt() : 0;
        q.close();
        return result;
    } catch (...) {
        // Closed on failure too, so the shared query can be opened again.
        q.close();
        return 1;
    }
}

// Re-reads the company view after the company dialog or a repair: an open view is refreshed, a
// closed one goes through InitCompanyMain.
void TfrmRERorMain::CompanyLogOn()
{
    if (!dmLumMain) return;
    auto& view = dmLumMain->LumCompanyTbl;
    if (view.isOpen())
        view.refresh();
    else
        InitCompanyMain();
    if (m_exitRequested) return;
    if (LoggedOn) loadCompanySelector();
    // A logged-off window with exactly one company goes straight to the logon dialog.
    if (!LoggedOn && view.isOpen() && view.recordCount() == 1) UserLogon();
}

void TfrmRERorMain::dblcbCompanySelCloseUp(int index)
{
    auto* sel = static_cast<TCompanySelector*>(dblcbCompanySel);
    const int chosen = sel->companyIdAt(index);
    // A choice giving 0 or the company already current does nothing.
    if (chosen == 0 || chosen == CurrentCompanyId || !dmLumMain) return;
    // The choice moves the company view; a different company needs a logon.
    dmLumMain->LumCompanyTbl.locate({QStringLiteral("CompanyId")}, {chosen});
    // On acceptance InitCompanyMain has moved the view to the CMF's company, and that row becomes
    // current; on refusal UserLogon has already left CurrentCompanyId at 0.
    if (UserLogon()) {
        CurrentCompanyId = viewCompanyId();
        showViewRowInSelector();
    }
}

// ---------------------------------------------------------------------------
// Settings

void TfrmRERorMain::IniRead()
{
    CurrentCompanyId = Global->CurrCompany();
    m_largeButtons = Global->LargeButtons();
    m_buttonCaptions = Global->ButtonCaptions();
    // The stored button style and band positions are applied to the bands already built.
    applyButtonSettings();
    placeBands(Global->MenuLeft(), Global->MenuTop(), Global->SpeedButtonsLeft(), Global->SpeedButtonsTop(),
               Global->CompanyPanelLeft(), Global->CompanyPanelTop());
}

void TfrmRERorMain::IniWrite()
{
    if (!Global) return;
    // The two button flags are written in every case; the company and band positions only after a
    // successful IniRead.
    Global->SetLargeButtons(m_largeButtons);
    Global->SetButtonCaptions(m_buttonCaptions);
    if (!m_settingsRead) return; // never overwrite what was not read
    Global->SetCurrCompany(CurrentCompanyId);
    // A band's top-left corner in window coordinates, the form placeBands reads back.
    const auto pos = [this](QToolBar* band) { return band->mapTo(this, QPoint(0, 0)); };
    Global->SetCompanyPanelLeft(pos(Panel1).x());
    Global->SetCompanyPanelTop(pos(Panel1).y());
    Global->SetMenuLeft(pos(tbMenu).x());
    Global->SetMenuTop(pos(tbMenu).y());
    Global->SetSpeedButtonsLeft(pos(tbSpeedButtons).x());
    Global->SetSpeedButtonsTop(pos(tbSpeedButtons).y());
}

void TfrmRERorMain::applyButtonSettings()
{
    // 24-pixel icons for large buttons, 16 for small.
    const int size = m_largeButtons ? 24 : 16;
    // The menu captions name the state a click switches to.
    LargeButtons1->setText(m_largeButtons ? QStringLiteral("Small &Buttons") : QStringLiteral("Large &Buttons"));
    ButtonCaptions1->setText(m_buttonCaptions ? QStringLiteral("Hide Button &Captions")
                                              : QStringLiteral("Show Button &Captions"));
    tbSpeedButtons->setIconSize(QSize(size, size));
    const Qt::ToolButtonStyle style = m_buttonCaptions ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly;
    sbExit->setIcon(LumIcon(LumImage::Exit, size));
    sbHelp->setIcon(LumIcon(LumImage::Help, size));
    for (QToolButton* b : {sbExit, sbHelp}) {
        b->setIconSize(QSize(size, size));
        b->setToolButtonStyle(style);
    }
    tbSpeedButtons->update();
}

void TfrmRERorMain::placeBands(int menuLeft, int menuTop, int speedLeft, int speedTop, int panelLeft, int panelTop)
{
    // The bands keep their rows (by top edge) and their order within a row
    // (by left edge).
    struct Band {
        QToolBar* bar;
        int left;
        int top;
    };
    std::vector<Band> bands{{tbMenu, menuLeft, menuTop}, {tbSpeedButtons, speedLeft, speedTop},
                            {Panel1, panelLeft, panelTop}};
    std::stable_sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) {
        // Bands whose tops differ by more than 12 pixels are ordered by top; closer ones count as
        // one row and are ordered by left.
        if (std::abs(a.top - b.top) > 12) return a.top < b.top;
        return a.left < b.left;
    });
    // All removed first so addToolBar rebuilds the whole order.
    for (const Band& b : bands) removeToolBar(b.bar);
    int rowTop = bands.front().top;
    for (size_t i = 0; i < bands.size(); ++i) {
        // A new row starts when a band's top lies more than 12 pixels from the top of the row's
        // first band.
        if (i > 0 && std::abs(bands[i].top - rowTop) > 12) {
            addToolBarBreak(Qt::TopToolBarArea);
            rowTop = bands[i].top;
        }
        addToolBar(Qt::TopToolBarArea, bands[i].bar);
        // removeToolBar hides a bar, so each one is shown again.
        bands[i].bar->show();
    }
}

void TfrmRERorMain::LargeButtons1Click()
{
    m_largeButtons = !m_largeButtons;
    applyButtonSettings();
    // Saved at once rather than only at the close.
    IniWrite();
    // Tells connected child windows, such as the inquiry window, that the button settings changed.
    emit UpdateButtons();
}

void TfrmRERorMain::ButtonCaptions1Click()
{
    m_buttonCaptions = !m_buttonCaptions;
    applyButtonSettings();
    IniWrite();
    emit UpdateButtons();
}

// ---------------------------------------------------------------------------
// Placement

std::optional<QRect> TfrmRERorMain::MainWindowPlacement(const QRect& screen, const QRect& available)
{
    if (available == screen) return std::nullopt; // no panel: maximised
    // One pixel wider and taller than the work area, at 0,0 unless moved; e.g. a 1920x1080 screen
    // with a 40-pixel panel at the bottom gives 1921x1041 at 0,0.
    QRect r(0, 0, available.width() + 1, available.height() + 1);
    // A panel on the right or at the bottom leaves the origin at 0,0.
    if (available.top() > screen.top())
        r.moveTop(available.top()); // a panel along the top
    else if (available.left() > screen.left())
        r.moveLeft(available.left()); // a panel along the left
    return r;
}

void TfrmRERorMain::PlaceMainWindow()
{
    const QScreen* s = screen();
    if (!s) return;
    const std::optional<QRect> r = MainWindowPlacement(s->geometry(), s->availableGeometry());
    if (!r) {
        // Maximised on the work area when no panel takes screen space.
        setGeometry(s->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    setWindowState(windowState() & ~Qt::WindowMaximized);
    resize(r->size());
    move(r->topLeft());
}

// ---------------------------------------------------------------------------
// Application-wide handlers

QString TfrmRERorMain::AppExceptionText(std::exception_ptr error)
{
    // Builds the heading line (if any), a CR, "Unhandled exception.", a CR and the message, with a
    // final full stop; e.g. an overflow_error "too big" gives "Integer Overflow Error\rUnhandled
    // exception.\rtoo big.".
    QString heading;
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const tabledb::DatabaseError& e) {
        heading = QStringLiteral("Database Error");
        message = e.message();
    } catch (const std::ios_base::failure& e) {
        heading = QStringLiteral("File Input Output Error");
        message = QString::fromUtf8(e.what());
    } catch (const EIniFileError& e) {
        heading = QStringLiteral("File Input Output Error");
        message = QString::fromUtf8(e.what());
    } catch (const std::system_error& e) {
        heading = QStringLiteral("File Input Output Error");
        message = QString::fromUtf8(e.what());
    } catch (const std::overflow_error& e) {
        heading = QStringLiteral("Integer Overflow Error");
        message = QString::fromUtf8(e.what());
    } catch (const std::out_of_range& e) {
        heading = QStringLiteral("Integer Range Error");
        message = QString::fromUtf8(e.what());
    } catch (const std::range_error& e) {
        heading = QStringLiteral("Integer Range Error");
        message = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        // Other standard exceptions get no heading line; a non-standard one gets neither heading
        // nor message.
        message = QString::fromUtf8(e.what());
    } catch (...) {
    }
    QString text;
    if (!heading.isEmpty()) text = heading + QLatin1Char('\r');
    text += QStringLiteral("Unhandled exception") + QStringLiteral(".") + QLatin1Char('\r') + message;
    // e.g. an empty message leaves the text ending in a CR, so a full stop follows it.
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

void TfrmRERorMain::OnAppException(std::exception_ptr error)
{
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    // The loop above drops every pushed wait cursor first, so the message appears with the normal
    // pointer.
    lum::showMessage(lum::MsgType::Plain, AppExceptionText(error));
    // Lets pending events such as repaints run before the handler returns.
    QCoreApplication::processEvents();
}

void TfrmRERorMain::OnAppHelp()
{
    if (Global) openUrl(Global->HelpURL());
}

void TfrmRERorMain::OnAppHint(const QString& hint)
{
    // The long part of a hint follows the bar.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    // e.g. "Exit|Exit Lum Main." shows "Exit Lum Main."; a hint without a bar is shown whole.
    setPanelText(2, bar >= 0 ? hint.mid(bar + 1) : hint);
}

bool TfrmRERorMain::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::StatusTip:
        // Every status tip in the program is consumed here and goes to panel 2 instead of the
        // status bar's message area.
        OnAppHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    case QEvent::KeyPress:
        // F1 in any widget opens help and is consumed, so no widget gets the key.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 && watched->isWidgetType()) {
            OnAppHelp();
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmRERorMain::openUrl(const QString& url) { lum::openWebPage(QUrl::fromUserInput(url)); }

// ---------------------------------------------------------------------------
// Menu items and buttons

void TfrmRERorMain::UserLogon1Click() { UserLogon(); }

void TfrmRERorMain::Exit1Click() { close(); }

void TfrmRERorMain::Message1Click() { MessagePanelClick(); }

void TfrmRERorMain::MessagePanelClick()
{
    NexaViewMsg();
    showMessagePanel(NexaMessagePending() != 0);
}

void TfrmRERorMain::showMessagePanel(bool pending)
{
    m_panelBlinkOn = true;
    MessagePanel->setText(kClickForMessages);
    MessagePanel->setVisible(pending);
}

void TfrmRERorMain::tmPanelTimer()
{
    if (MessagePanel->isHidden()) return;
    m_panelBlinkOn = !m_panelBlinkOn;
    MessagePanel->setText(m_panelBlinkOn ? kClickForMessages : QString());
}

int TfrmRERorMain::ProgramWindowCount() const
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Counts visible top-level windows and dialogs, this window even when hidden, plus each
        // MDI child; open menus are popups and do not count.
        if (!w->isVisible() && w != this) continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Window || type == Qt::Dialog) ++n;
    }
    // e.g. the main window with the inquiry sub-window gives 2, which TableRepair1Click still
    // accepts; a third window stops it.
    return n + static_cast<int>(m_mdiArea->subWindowList().size());
}

void TfrmRERorMain::TableRepair1Click()
{
    if (ProgramWindowCount() > 2) {
        MsgOk(QStringLiteral("Only the main menu may be open when selecting this option. Please close all pop-up "
                             "windows, exit the registration, Inquiry and inventory screens, then select this "
                             "option again."),
              lum::MsgType::Information);
        return;
    }
    ++m_busy;
    struct Done {
        int& busy;
        ~Done() { --busy; }
    } done{m_busy};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The company table stays closed during the repair; CompanyLogOn reopens it afterwards.
    if (dmLumMain) dmLumMain->LumCompanyTbl.close();
    // The company table is reopened and the cursor restored whatever happens,
    // also when the repair cannot even start (no utility library).
    std::exception_ptr failure;
    try {
        if (LumApp) {
            tableutil::setPrivateDir(LumApp->PrivDir());
            RepairDataTables(this, LumApp->DataDir);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    CompanyLogOn();
    QApplication::restoreOverrideCursor();
    // The error is shown only after the table is reopened and the cursor restored.
    if (failure) OnAppException(failure);
}

void TfrmRERorMain::Company1Click()
{
    if (!dmLumMain) return;
    ++m_busy;
    struct Done {
        int& busy;
        ~Done() { --busy; }
    } done{m_busy};
    auto& view = dmLumMain->LumCompanyTbl;
    // A pending edit or insert on the shared company view is cancelled before the company dialog
    // runs.
    if (view.state() == tabledb::TableState::Edit || view.state() == tabledb::TableState::Insert) view.cancel();
    // Created once and kept for later calls.
    if (!frmCompany) frmCompany = new TfrmCompany(nullptr);
    frmCompany->exec();
    // Picks up companies the dialog added or changed, and may start a logon when there is now
    // exactly one.
    CompanyLogOn();
}

void TfrmRERorMain::Communications1Click()
{
    NexaConfiguration();
    NexaDisableAutoAuthentication();
}

void TfrmRERorMain::Printers1Click() { ShowPrinterSetup(this); }

void TfrmRERorMain::ViewCommLog1Click() { NexaViewLog(); }

void TfrmRERorMain::Contents1Click() { OnAppHelp(); }

void TfrmRERorMain::LumSupport1Click()
{
    if (Global) openUrl(Global->SupportURL());
}

void TfrmRERorMain::ContactUs1Click()
{
    if (Global) openUrl(Global->ContactURL());
}

void TfrmRERorMain::About1Click()
{
    TfrmAboutBox box(this);
    box.exec();
}

void TfrmRERorMain::JvLookOutBtnInquiryClick()
{
    // LoggedOn is set only by an accepted logon.
    if (!LoggedOn) {
        MsgOk(QStringLiteral("You must first select a company."), lum::MsgType::Error);
        return;
    }
    // A second click brings the existing window back, restoring it if minimised, instead of
    // opening another.
    if (frmTNInquiry) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(frmTNInquiry->parentWidget())) {
            if (sub->isMinimized()) sub->showNormal();
            sub->show();
        }
        frmTNInquiry->show();
        return;
    }
    try {
        auto* window = new TfrmTNInquiry(TInquiryContext::Current());
        // Both the window and its sub-window delete themselves on close, which turns frmTNInquiry
        // null.
        window->setAttribute(Qt::WA_DeleteOnClose);
        QMdiSubWindow* sub = m_mdiArea->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        frmTNInquiry = window;
        // Keeps the inquiry window's buttons in step with the View menu toggles.
        connect(this, &TfrmRERorMain::UpdateButtons, window, &TfrmTNInquiry::UpdateButtons);
        // At most 720x520, smaller when the frame is smaller.
        sub->resize(qMin(m_mdiArea->width(), 720), qMin(m_mdiArea->height(), 520));
        sub->move(0, 0);
        sub->show();
    } catch (const tabledb::DatabaseError& e) {
        MsgOk(e.message(), lum::MsgType::Error);
    }
}

// ---------------------------------------------------------------------------

QString TfrmRERorMain::panelText(int panel) const
{
    // Panels outside 0 to 4 read as empty, and setPanelText ignores them.
    if (panel < 0 || panel >= 5) return {};
    return m_panels[static_cast<size_t>(panel)]->text();
}

void TfrmRERorMain::setPanelText(int panel, const QString& text)
{
    if (panel < 0 || panel >= 5) return;
    m_panels[static_cast<size_t>(panel)]->setText(text);
}
