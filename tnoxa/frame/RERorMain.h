#pragma once
// The program's main window: the frame of the child windows, the tool-bar
// menu, the current-company selector, the navigation pane with the Inquiry
// button, the blinking host-message panel and the status bar. Its creation
// carries most of the start-up: splash, company table, first logon,
// placement, the application-wide handlers and the window's settings.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <exception>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QToolBar;
class QToolBox;
class QToolButton;
class QFrame;
class TfrmAboutBox;

class TfrmRERorMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmRERorMain(QWidget* parent = nullptr);
    ~TfrmRERorMain() override;

    // How long the splash window stays at start (tests shorten it).
    static int SplashMilliseconds;

    // True after an accepted logon, until the next logon starts.
    bool LoggedOn = false;

    // The frame of the child windows (the inquiry list window lives here).
    QMdiArea* mdiArea() const { return m_mdiArea; }

    // Status bar panels: 0 user, 1 empty, 2 hints, 3 date, 4 time.
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);

    // --- operations
    // The logon sequence: logs off, asks for CMF, user and password, hands
    // them to the host library; true when the host accepted them.
    bool UserLogon();
    // Brings the current company in line with the company table and the
    // logon; with no company after a logon, opens company maintenance and
    // ends the program when still none exists.
    void InitCompanyMain();
    // After company maintenance or table repair.
    void CompanyLogOn();
    // The CompanyId whose code row carries the CMF number; 0 when none does,
    // 1 when the lookup fails.
    int CompanyIdForCmf(const QString& cmf);
    void IniRead();
    void IniWrite();
    void PlaceMainWindow();
    // Where the window goes on a screen with the given available area:
    // nothing means maximised (no panel takes room from the screen).
    static std::optional<QRect> MainWindowPlacement(const QRect& screen, const QRect& available);
    void FormActivate();

    // Application-wide handlers.
    void OnAppException(std::exception_ptr error);
    // The text shown for an error nobody handled.
    static QString AppExceptionText(std::exception_ptr error);
    void OnAppHelp();
    void OnAppHint(const QString& hint);

    // Windows of the program now open, the main window counted.
    int ProgramWindowCount() const;
    // True once the program is to end (no company after the first logon).
    bool ExitRequested() const { return m_exitRequested; }

    // --- menu items, buttons and their handlers
    void UserLogon1Click();
    void Exit1Click();
    void LargeButtons1Click();
    void ButtonCaptions1Click();
    void Message1Click();
    void TableRepair1Click();
    void Company1Click();
    void Communications1Click();
    void Printers1Click();
    void ViewCommLog1Click();
    void Contents1Click();
    void LumSupport1Click();
    void ContactUs1Click();
    void About1Click();
    void JvLookOutBtnInquiryClick();
    void MessagePanelClick();
    void tmPanelTimer();
    void dblcbCompanySelCloseUp(int index);

    bool largeButtons() const { return m_largeButtons; }
    bool buttonCaptions() const { return m_buttonCaptions; }

signals:
    // The tool-bar settings changed (View menu); windows with tool bars
    // re-read LargeButtons and ButtonCaptions.
    void UpdateButtons();
    // LoggedOn changed (true after an accepted logon, false at logoff).
    void LogonChanged(bool loggedOn);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void buildMenus();
    void FormCreate();
    void FormClose();
    void showSplash();
    void setLoggedOffState();
    void setLoggedOnControls();
    void applyButtonSettings();
    void placeBands(int menuLeft, int menuTop, int speedLeft, int speedTop, int panelLeft, int panelTop);
    void loadCompanySelector();
    void showCompanyInSelector(int companyId);
    void showViewRowInSelector();
    int viewCompanyId();
    void showMessagePanel(bool pending);
    void requestExit();
    void openUrl(const QString& url);

    // controls
    QToolBar* tbMenu = nullptr;
    QToolBar* tbSpeedButtons = nullptr;
    QToolBar* Panel1 = nullptr;
    QComboBox* dblcbCompanySel = nullptr;
    QPushButton* MessagePanel = nullptr;
    QFrame* pnlProduct = nullptr;
    QToolBox* jnpMain = nullptr;
    QWidget* jnpProcess = nullptr;
    QToolButton* JvLookOutBtnInquiry = nullptr;
    QToolButton* sbExit = nullptr;
    QToolButton* sbHelp = nullptr;
    QStatusBar* sbMain = nullptr;
    QTimer tmPanel;
    QMdiArea* m_mdiArea = nullptr;
    std::array<QLabel*, 5> m_panels{};

    // menus: File, View, Tools, Maintenance, Communications, Help, Window
    QMenu* mnuFile = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuTools = nullptr;
    QMenu* mnuMaintenance = nullptr;
    QMenu* mnuCommunications = nullptr;
    QMenu* mnuHelp = nullptr;
    QMenu* mnuWindow = nullptr;
    // The menu bar in the band tbMenu and its menu titles.
    QMenuBar* mbMain = nullptr;
    QAction* tbFile = nullptr;
    QAction* tbView = nullptr;
    QAction* tbTools = nullptr;
    QAction* tbMaintenance = nullptr;
    QAction* tbCommunications = nullptr;
    QAction* tbHelp = nullptr;
    QAction* tbWindow = nullptr;
    QAction* LargeButtons1 = nullptr;
    QAction* ButtonCaptions1 = nullptr;

    QPointer<TfrmAboutBox> m_splash;
    bool m_largeButtons = false;
    bool m_buttonCaptions = false;
    bool m_settingsRead = false; // IniRead succeeded: the close may write them back
    bool m_created = false;
    bool m_closed = false;
    bool m_exitRequested = false;
    int m_busy = 0; // inside a logon or company sequence: activation waits
    bool m_panelBlinkOn = true;
};

// The main window of the process; null when none exists.
extern TfrmRERorMain* frmRERorMain;
// The inquiry list window, while it exists.
extern QPointer<QWidget> frmTNInquiry;
