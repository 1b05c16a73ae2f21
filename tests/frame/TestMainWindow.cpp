/*
 * Drives the main window through start-up, logon, its keyboard menus, the company selector, the
 * help links, table repair and printer setup, and checks the shared globals (CurrentCompanyId,
 * CurrentUserId, LumApp, Global) and the settings file that result. Each fixture test gets a fresh
 * data module in SetUp and then calls create(), whose construction already shows the logon dialog.
 * So a ModalScript queue must be filled before create(), and its handlers answer the modal dialogs
 * in order. TearDown destroys the window, then the data module, then Global, so no test sees
 * another's state. Two plain tests check static rules: the exception texts and the window
 * placement beside a panel.
 */
#include "FrameFixture.h"

#include "Combo2Box.h"
#include "Logon.h"
#include "LumCompany.h"
#include "ModalScript.h"
#include "RERorMain.h"
#include "qrPrtOpts.h"

#include <Clock.h>
#include <Nexa32.h>
#include <TuSession.h>
#include <UrlOpener.h>
#include <Mnemonics.h>
#include <Desk.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <utility>

#include <TableDb.h>

namespace {
class MainWindowTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        TfrmRERorMain::SplashMilliseconds = 0;
        // Built before anything else: the next line dereferences LumApp, and every window made
        // later works on this module.
        dm = std::make_unique<TdmLumMain>(nullptr, programFile());
        data = LumApp->DataDir;
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation, so the window never outlives the data module it
        // used.
        window.reset();
        dm.reset();
        // Global exists after window creation (the help tests read it), so it is freed and nulled
        // here to keep the next test from inheriting it.
        delete Global;
        Global = nullptr;
        FrameTest::TearDown();
    }

    // Types into the logon dialog and presses Logon (or Cancel when the
    // password is empty).
    static void logon(TLoginForm* f, const QString& cmf, const QString& user, const QString& password)
    {
        f->cbCMF->setEditText(cmf);
        f->edtUserId->setText(user);
        f->edtPassword->setText(password);
        // An empty password turns this helper into the cancel path, so logon(f, cmf, user, "")
        // leaves the program logged off.
        if (password.isEmpty())
            f->CancelBtn->click();
        else
            f->LogonBtn->click();
    }

    // Needs the company table to exist already; the tests call dm->CreateCompanyTable() first.
    // Every row gets the same fixed address, state TN, zip 37201 and UseAutoControl 0.
    void addCompany(int id, const QString& name, const QString& city = "NASHVILLE")
    {
        tabledb::execSql(data,
                         "insert into Company.db (CompanyId, Version, Name1, Address1, City, State, Zip, "
                         "UseAutoControl) values (?, '4.20', ?, '1 MAIN ST', ?, 'TN', '37201', 0)",
                         {id, name, city});
    }
    void addCode(int companyId, const QString& cmf)
    {
        // The code table is created only on first use, so repeated calls add rows to one table.
        // Each row maps a CMF number to a company for state TN, which the logon uses to pick the
        // company.
        if (!tabledb::tableExists(data, "LumCodes.DB"))
            tabledb::execSql(data, "CREATE TABLE \"LumCodes.DB\" (CompanyID INTEGER, StateCode CHAR(2), "
                                   "LumCode CHAR(8), DMVCode CHAR(10))");
        tabledb::execSql(data, "insert into LumCodes.DB (CompanyID, StateCode, LumCode) values (?, 'TN', ?)",
                         {companyId, cmf});
    }

    TfrmRERorMain& create()
    {
        // Replaces any earlier window. The constructor runs the logon at once, so the dialog
        // answers must already be queued in a ModalScript.
        window = std::make_unique<TfrmRERorMain>();
        return *window;
    }
    // Returns null when no child has that name; the callers dereference the result directly, so
    // the name must exist.
    template <class T> T* child(const char* name) { return window->findChild<T*>(name); }
    // A title of the menu bar (File, View, ...), read through its properties.
    QObject* menuTitle(const char* name)
    {
        // Titles are found as plain QObject and read through properties by name. On a missing name
        // the failure is recorded and the window itself is returned, so the caller's property read
        // does not crash.
        QObject* title = window->findChild<QObject*>(name);
        EXPECT_NE(title, nullptr) << name;
        return title ? title : window.get();
    }
    // Reads the file from disk on every call, so a check sees only what the program has actually
    // written.
    QString settings() { return QString::fromUtf8(readFile(dataRoot() + "TNCONFIG.INI")); }
    // Enabled state of View, Tools, Maintenance, Communications, the selector
    // and the shown navigation pane: all on or all off.
    void expectLoggedOnControls(bool on)
    {
        // Only these four menus follow the logon state; File and Help must stay enabled either
        // way.
        for (const char* b : {"tbView", "tbTools", "tbMaintenance", "tbCommunications"})
            EXPECT_EQ(menuTitle(b)->property("enabled").toBool(), on) << b;
        EXPECT_TRUE(menuTitle("tbFile")->property("enabled").toBool());
        EXPECT_TRUE(menuTitle("tbHelp")->property("enabled").toBool());
        EXPECT_EQ(child<QComboBox>("dblcbCompanySel")->isEnabled(), on);
        // isVisibleTo asks whether the pane would show with the window, so this holds even before
        // the window itself is shown.
        EXPECT_EQ(child<QWidget>("pnlProduct")->isVisibleTo(window.get()), on);
    }

    std::unique_ptr<TdmLumMain> dm;
    std::unique_ptr<TfrmRERorMain> window;
    // Data folder captured once in SetUp; every tabledb call in the tests uses it.
    QString data;
};
} // namespace

TEST_F(MainWindowTest, CreationRunsTheStartUpStepsAndACancelledLogonStaysLoggedOff)
{
    ResLibScope scope(resourceLibrary());
    // Leftover lock files, which start-up must remove.
    writeFile(dataRoot() + "PARADOX.LCK", "");
    writeFile(dataRoot() + "PDOXUSRS.LCK", "");
    // Preset company 4 and user CLERK; the dialog must offer CLERK and the company must come from
    // here.
    writeFile(dataRoot() + "TNCONFIG.INI", "[Defaults]\nCurrCompany=4\n[APPLICATION]\nUserID=CLERK\n");
    ModalScript script;
    QString offeredUser;
    script.then<TLoginForm>([&](TLoginForm* f) {
        offeredUser = f->UserId();
        f->CancelBtn->click();
    });

    TfrmRERorMain& w = create();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(offeredUser, "CLERK");
    EXPECT_EQ(frmRERorMain, &w);
    EXPECT_EQ(w.windowTitle(), "Vuzidedod Ozozivi");
    EXPECT_FALSE(w.LoggedOn);
    EXPECT_FALSE(QFile::exists(dataRoot() + "PARADOX.LCK"));
    EXPECT_FALSE(QFile::exists(dataRoot() + "PDOXUSRS.LCK"));
    EXPECT_TRUE(tabledb::tableExists(data, "Company.DB"));
    EXPECT_EQ(CurrentCompanyId, 4); // read from the settings
    EXPECT_TRUE(msgs.boxes().empty()) << msgs.texts().join('|').toStdString();
    expectLoggedOnControls(false);
    EXPECT_FALSE(menuTitle("tbWindow")->property("visible").toBool());

    // The status bar's clock panels.
    lum::FixedClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    // One timer tick with the fixed clock fills panels 3 and 4. The expected text comes from the
    // same formatting helpers, so the check does not depend on the date format.
    dm->tmLumMainTimer();
    EXPECT_EQ(w.panelText(3), TdmLumMain::ClockDateText(QDate(2026, 1, 2)));
    EXPECT_EQ(w.panelText(4), TdmLumMain::ClockTimeText(QTime(3, 4, 5)));

    // The Inquiry button answers while nobody is logged on.
    w.JvLookOutBtnInquiryClick();
    EXPECT_EQ(msgs.texts(), QStringList{"You must first select a company."});

    // Closing saves the current company and releases the folder layout.
    CurrentCompanyId = 7;
    // Closing writes the current company, here 7, back into the settings and clears LumApp.
    w.close();
    EXPECT_TRUE(settings().contains("CurrCompany=7"));
    EXPECT_EQ(LumApp, nullptr);
}

TEST_F(MainWindowTest, AFailingCreationStepStillReadsTheSettingsAndTheCloseKeepsThem)
{
    ResLibScope scope(resourceLibrary());
    writeFile(dataRoot() + "TNCONFIG.INI", "[Defaults]\nCurrCompany=5\n[Settings]\nLarge Buttons=1\n");
    // A company file that cannot be read as a table makes a creation step fail.
    writeFile(data + "Company.db", "garbage, not a table");
    ModalScript script; // no logon dialog may appear
    script.then<TLoginForm>([](TLoginForm* f) { f->CancelBtn->click(); });

    TfrmRERorMain& w = create();
    // A handler still queued means the logon dialog never appeared.
    EXPECT_EQ(script.remaining(), 1) << "the logon ran without a company table";
    ASSERT_EQ(msgs.boxes().size(), 1u);
    EXPECT_EQ(msgs.boxes()[0].type, lum::MsgType::Error);
    // The failure comes after the settings were read, so company 5 and Large Buttons still apply.
    EXPECT_EQ(CurrentCompanyId, 5);
    EXPECT_TRUE(w.largeButtons());
    w.show();
    w.close();
    EXPECT_TRUE(settings().contains("CurrCompany=5")) << settings().toStdString();
    // LumApp may already be cleared by the close, so the fixture's folder is the fallback.
    // Unchanged bytes show the broken file was neither rewritten nor replaced.
    EXPECT_EQ(readFile(LumApp ? LumApp->DataDir + "Company.db" : data + "Company.db"), "garbage, not a table");
}

TEST_F(MainWindowTest, AnUnreachableDataServerIsOneMessageNamingItAndTheTablesNeverFallBackToFiles)
{
    ResLibScope scope(resourceLibrary());
    // A socket path that does not exist makes the connection fail. connect_timeout=2 keeps the
    // wait short.
    writeFile(dataRoot() + "TNCONFIG.INI",
              "[DataServer]\nConnection=host=/nonexistent/lum-socket dbname=dealer connect_timeout=2\n");
    ModalScript script; // no logon dialog may appear
    script.then<TLoginForm>([](TLoginForm* f) { f->CancelBtn->click(); });

    TfrmRERorMain& w = create();
    EXPECT_EQ(script.remaining(), 1) << "the logon ran without the company table";
    ASSERT_EQ(msgs.boxes().size(), 1u) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(msgs.boxes()[0].type, lum::MsgType::Error);
    EXPECT_TRUE(msgs.boxes()[0].text.startsWith("The database server host=/nonexistent/lum-socket dbname=dealer"))
        << msgs.boxes()[0].text.toStdString();
    EXPECT_FALSE(w.LoggedOn);
    expectLoggedOnControls(false);
    // The data folder stays in server mode after the failure, which is why no file table is made.
    EXPECT_TRUE(tabledb::onServer(data));
    EXPECT_FALSE(QFile::exists(data + "Company.DB")); // no table file made instead
    w.close();
    // Server mode is switched off so later tests in the process work on table files again.
    tabledb::stopUsingServer(data);
}

TEST_F(MainWindowTest, FirstStartWithoutCompaniesEndsWhenNoneIsSaved)
{
    ModalScript script;
    // Accepted logon, then the new-company dialog is cancelled, so no company gets saved.
    script.then<TLoginForm>([](TLoginForm* f) { logon(f, "DEMO01", "DEMO", "DEMO1"); })
        .then<TfrmCompany>([](TfrmCompany* c) { c->cmdCancel->click(); });

    TfrmRERorMain& w = create();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(msgs.texts(), (QStringList{"There are no companies defined.",
                                         "There are still no companies defined, exiting VA Riravoz."}));
    EXPECT_TRUE(w.ExitRequested());
    // The table exists but holds no rows.
    EXPECT_EQ(tabledb::describeTable(data, "Company.DB").recordCount, 0);
}

TEST_F(MainWindowTest, FirstStartCreatesTheFirstCompanyAndMakesItCurrent)
{
    ModalScript script;
    script.then<TLoginForm>([](TLoginForm* f) { logon(f, "DEMO01", "DEMO", "DEMO1"); })
        .then<TfrmCompany>([](TfrmCompany* c) {
            // Typed in lower case. The selector later shows FIRST DEALER, so the name is stored
            // upper-cased.
            QTest::keyClicks(c->dbeName1, "first dealer");
            QTest::keyClicks(c->dbeAddress1, "1 main st");
            QTest::keyClicks(c->dbeCity, "nashville");
            c->dblcbState->setCurrentText("TN");
            c->dblcbZip->setEditText("37201");
            c->cmdOK->click();
        });

    TfrmRERorMain& w = create();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(msgs.texts(), QStringList{"There are no companies defined."});
    EXPECT_FALSE(w.ExitRequested());
    EXPECT_TRUE(w.LoggedOn);
    EXPECT_EQ(CurrentUserId, "DEMO");
    // Panel 0 shows the logged-on user.
    EXPECT_EQ(w.panelText(0), "DEMO");
    // Activation brings the company in line with the logon: without a code
    // row for the CMF number the lookup fails, which gives company 1.
    w.FormActivate();
    EXPECT_EQ(CurrentCompanyId, 1);
    expectLoggedOnControls(true);
    EXPECT_EQ(child<QComboBox>("dblcbCompanySel")->currentText(), "FIRST DEALER");
}

TEST_F(MainWindowTest, RefusedLogonKeepsTheTypedNamesAndStaysLoggedOff)
{
    // With companies present before the window exists, start-up goes straight to the logon.
    dm->CreateCompanyTable();
    addCompany(1, "ONLY DEALER");
    addCompany(2, "OTHER DEALER");
    ModalScript script;
    // Typed in lower case with a wrong password. The settings checks below find the names
    // upper-cased and saved even though the logon was refused.
    script.then<TLoginForm>([](TLoginForm* f) { logon(f, "demo01", "demo", "wrong1"); });

    TfrmRERorMain& w = create();
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(w.LoggedOn);
    ASSERT_EQ(msgs.boxes().size(), 1u); // the host library's own refusal
    EXPECT_TRUE(settings().contains("UserID=DEMO"));
    EXPECT_TRUE(settings().contains("CMF=DEMO01"));
    expectLoggedOnControls(false);
    EXPECT_TRUE(CurrentUserId.isEmpty());
    EXPECT_TRUE(w.panelText(0).isEmpty());

    // The next logon offers them again; this one is accepted, and the code
    // row of the CMF number decides the company.
    addCode(2, "DEMO01");
    // Captured from the dialog to prove the refused names are offered again.
    QString cmf, user;
    script.then<TLoginForm>([&](TLoginForm* f) {
        cmf = f->CMF();
        user = f->UserId();
        // Keeps the pre-filled CMF and user and types only the password.
        logon(f, f->CMF(), f->UserId(), "DEMO1");
    });
    // UserLogon can be called directly and returns true when the logon is accepted.
    EXPECT_TRUE(w.UserLogon());
    EXPECT_EQ(cmf, "DEMO01");
    EXPECT_EQ(user, "DEMO");
    // Company 2 comes from the code row for DEMO01, not from the order of the table.
    EXPECT_EQ(CurrentCompanyId, 2);
    EXPECT_EQ(child<QComboBox>("dblcbCompanySel")->currentText(), "OTHER DEALER");
    expectLoggedOnControls(true);
    // The message panel is shown exactly when host messages wait; shown,
    // it blinks once a second.
    auto* panel = child<QPushButton>("MessagePanel");
    // Visibility follows whether host messages are pending, whatever the count.
    EXPECT_EQ(panel->isVisibleTo(&w), NexaMessagePending() != 0);
    // Forced visible so the blinking can be checked whether or not messages wait.
    panel->show();
    EXPECT_EQ(panel->text(), "Click for messages");
    // Each tick swaps the caption between empty and its text.
    w.tmPanelTimer();
    EXPECT_EQ(child<QPushButton>("MessagePanel")->text(), "");
    w.tmPanelTimer();
    EXPECT_EQ(child<QPushButton>("MessagePanel")->text(), "Click for messages");

    // Choosing the current company again does nothing; another one starts
    // a logon, here cancelled, which leaves the program logged off.
    auto* sel = child<QComboBox>("dblcbCompanySel");
    const int current = sel->findText("OTHER DEALER");
    // Closing up on the entry already current starts no logon.
    w.dblcbCompanySelCloseUp(current);
    EXPECT_TRUE(w.LoggedOn);
    script.then<TLoginForm>([](TLoginForm* f) { f->CancelBtn->click(); });
    // Any other entry starts a logon. Cancelled, it logs off and resets the company to 0.
    w.dblcbCompanySelCloseUp(sel->findText("ONLY DEALER"));
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(w.LoggedOn);
    EXPECT_EQ(CurrentCompanyId, 0);
}

TEST_F(MainWindowTest, ViewItemsToggleTheButtonsAndSaveAtOnce)
{
    ModalScript script;
    script.then<TLoginForm>([](TLoginForm* f) { f->CancelBtn->click(); });
    TfrmRERorMain& w = create();
    // Counts UpdateButtons emissions; each of the two toggles below must emit once.
    QSignalSpy spy(&w, &TfrmRERorMain::UpdateButtons);
    auto* large = w.findChild<QAction*>("LargeButtons1");
    auto* captions = w.findChild<QAction*>("ButtonCaptions1");
    auto* exit = child<QToolButton>("sbExit");
    EXPECT_EQ(large->text(), "Large &Buttons");
    EXPECT_EQ(captions->text(), "Show Button &Captions");
    // Defaults: small 16x16 icons, no captions.
    EXPECT_EQ(exit->iconSize(), QSize(16, 16));
    EXPECT_EQ(exit->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_FALSE(exit->icon().isNull());

    // One trigger switches to 24x24 icons, renames the item and writes the settings at once, with
    // no close needed.
    large->trigger();
    EXPECT_EQ(large->text(), "Small &Buttons");
    EXPECT_EQ(exit->iconSize(), QSize(24, 24));
    EXPECT_TRUE(settings().contains("Large Buttons=1"));
    captions->trigger();
    EXPECT_EQ(captions->text(), "Hide Button &Captions");
    EXPECT_EQ(exit->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_TRUE(settings().contains("Button Captions=1"));
    // One emission per toggle.
    EXPECT_EQ(spy.count(), 2);

    // A new window reads them back.
    window.reset();
    // A fresh data module and window, so the values below can only come from the settings file.
    dm = std::make_unique<TdmLumMain>(nullptr, programFile());
    script.then<TLoginForm>([](TLoginForm* f) { f->CancelBtn->click(); });
    TfrmRERorMain& again = create();
    EXPECT_TRUE(again.largeButtons());
    EXPECT_TRUE(again.buttonCaptions());
    EXPECT_EQ(again.findChild<QAction*>("LargeButtons1")->text(), "Small &Buttons");
}

TEST_F(MainWindowTest, HelpHintsAndTableRepairCheck)
{
    ModalScript script;
    script.then<TLoginForm>([](TLoginForm* f) { f->CancelBtn->click(); });
    TfrmRERorMain& w = create();
    w.show();
    // Captures the URLs the program asks to open instead of launching a browser.
    lum::RecordedUrls urls;
    child<QToolButton>("sbHelp")->click();
    QTest::keyClick(&w, Qt::Key_F1);
    w.findChild<QAction*>("LumSupport1")->trigger();
    w.findChild<QAction*>("ContactUs1")->trigger();
    // Four requests, in the order of the button, F1 and the two menu items.
    ASSERT_EQ(urls.urls().size(), 4);
    EXPECT_EQ(urls.urls()[0], QUrl(Global->HelpURL()));
    EXPECT_EQ(urls.urls()[1], QUrl(Global->HelpURL()));
    EXPECT_EQ(urls.urls()[2], QUrl(Global->SupportURL()));
    EXPECT_EQ(urls.urls()[3], QUrl(Global->ContactURL()));

    // Hints: the long part goes to panel 2.
    w.OnAppHint("Short|Exit Lum Main.");
    EXPECT_EQ(w.panelText(2), "Exit Lum Main.");
    // A status tip from a child control lands in panel 2 as well.
    QStatusTipEvent tip("Help using Lum Main.");
    QApplication::sendEvent(child<QToolButton>("sbHelp"), &tip);
    EXPECT_EQ(w.panelText(2), "Help using Lum Main.");

    // Table repair: refused only with a third window.
    msgs.clear();
    QWidget list;
    list.setWindowTitle("list");
    // One MDI sub-window besides the main menu is still allowed.
    auto* sub = w.mdiArea()->addSubWindow(&list);
    sub->show();
    w.TableRepair1Click();
    EXPECT_EQ(msgs.texts(), QStringList{"Table Repair Successful."});
    // A successful run leaves the Repair folder empty.
    EXPECT_TRUE(QDir(LumApp->DataDir + "Repair").isEmpty());
    // The busy cursor is removed again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Without the utility library the run cannot start: said, and the
    // company table is open again.
    msgs.clear();
    // The path points into the data folder, where the test expects no library to load. It is reset
    // right after so later runs use the default.
    tableutil::setUtilityLibraryPath(LumApp->DataDir + "libtutil32.so");
    w.TableRepair1Click();
    tableutil::setUtilityLibraryPath(QString());
    ASSERT_EQ(msgs.texts().size(), 1);
    EXPECT_TRUE(msgs.texts()[0].contains("Unable to Load TUTIL32.DLL"));
    // The company table is open again after the failed start.
    EXPECT_TRUE(dmLumMain->LumCompanyTbl.isOpen());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    msgs.clear();
    QWidget third;
    // A shown top-level window besides the main window and its sub-window counts as the third
    // window.
    third.show();
    w.TableRepair1Click();
    ASSERT_EQ(msgs.boxes().size(), 1u);
    EXPECT_TRUE(msgs.texts()[0].startsWith("Only the main menu may be open when selecting this option."));
    // Hands the stack object back, so destroying the window in TearDown does not delete it a
    // second time.
    w.mdiArea()->removeSubWindow(&list);
}

TEST_F(MainWindowTest, PrintersOpensThePrinterSetup)
{
    ModalScript script;
    script.then<TLoginForm>([](TLoginForm* f) { f->CancelBtn->click(); });
    TfrmRERorMain& w = create();
    // The logon handler has run, so the next queued handler can only answer the printer dialog.
    ASSERT_TRUE(script.finished());
    QString title;
    script.then<TfrmPrinterSetup>([&](TfrmPrinterSetup* p) {
        title = p->windowTitle();
        p->cmdCancel->click();
    });
    w.Printers1Click();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(title, "Printer Setup");
    // Runs pending deleteLater calls, so the dialog is really destroyed before the global is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmPrinterSetup, nullptr); // freed when it closed
}

TEST(MainWindowRules, ErrorTextByErrorClass)
{
    // Each error is wrapped as an exception_ptr. The text joins a class-specific heading,
    // "Unhandled exception." and the message with a period added, all separated by \r.
    const auto text = [](auto error) { return TfrmRERorMain::AppExceptionText(std::make_exception_ptr(error)); };
    EXPECT_EQ(text(tabledb::DatabaseError(tabledb::ErrorKind::KeyViolation, "Key violation")),
              "Database Error\rUnhandled exception.\rKey violation.");
    EXPECT_EQ(text(EIniFileError("Cannot write TNCONFIG.INI.")),
              "File Input Output Error\rUnhandled exception.\rCannot write TNCONFIG.INI.");
    EXPECT_EQ(text(std::out_of_range("index 9")), "Integer Range Error\rUnhandled exception.\rindex 9.");
    EXPECT_EQ(text(std::overflow_error("too big")), "Integer Overflow Error\rUnhandled exception.\rtoo big.");
    // A class with no special heading gives only the generic line and the message.
    EXPECT_EQ(text(std::runtime_error("Something")), "Unhandled exception.\rSomething.");
}

TEST(MainWindowRules, PlacementBesideAPanel)
{
    const QRect screen(0, 0, 1024, 768);
    // A work area equal to the screen gives no placement, so the window is maximised.
    EXPECT_FALSE(TfrmRERorMain::MainWindowPlacement(screen, screen)); // no panel: maximised
    // Worked example: work area (0,30,1024,738) gives (0,30,1025,739), the same origin and one
    // pixel wider and taller.
    EXPECT_EQ(TfrmRERorMain::MainWindowPlacement(screen, QRect(0, 30, 1024, 738)), QRect(0, 30, 1025, 739));
    EXPECT_EQ(TfrmRERorMain::MainWindowPlacement(screen, QRect(0, 0, 1024, 728)), QRect(0, 0, 1025, 729));
    EXPECT_EQ(TfrmRERorMain::MainWindowPlacement(screen, QRect(48, 0, 976, 768)), QRect(48, 0, 977, 769));
}

// The menus work as a menu bar does, keys only: Alt and a caption's letter
// drops that menu down, Left and Right move to the neighbouring menus (with
// wrap-around), a letter picks an item, Escape closes the menu and a second
// Escape leaves the bar.
TEST_F(MainWindowTest, MenusWorkAsAMenuBarWithTheKeyboard)
{
    // A company and its code row make the logon succeed, so every menu is enabled.
    dm->CreateCompanyTable();
    addCompany(1, "ONLY DEALER");
    addCode(1, "DEMO01");
    ModalScript script;
    script.then<TLoginForm>([](TLoginForm* f) { logon(f, "DEMO01", "DEMO", "DEMO1"); });
    TfrmRERorMain& w = create();
    ASSERT_TRUE(w.LoggedOn);
    // Real key events need the window shown and active.
    ASSERT_TRUE(desk::showActive(&w));
    // No two captions share a mnemonic letter.
    EXPECT_EQ(SharedMnemonics(&w), QStringList{});
    // Detects a popup that keeps the keyboard grabbed; checked with held() at the end.
    desk::PopupWatchdog watchdog;
    // Name of the open popup menu, or empty when none is open.
    const auto shown = [] {
        QWidget* popup = QApplication::activePopupWidget();
        return popup ? popup->objectName() : QString();
    };

    desk::alt('f');
    EXPECT_EQ(shown(), "mnuFile");
    desk::key(Qt::Key_Right);
    EXPECT_EQ(shown(), "mnuView");
    desk::key(Qt::Key_Right);
    EXPECT_EQ(shown(), "mnuTools");
    desk::key(Qt::Key_Left);
    desk::key(Qt::Key_Left);
    EXPECT_EQ(shown(), "mnuFile");
    desk::key(Qt::Key_Left); // wraps round to the last menu shown
    EXPECT_EQ(shown(), "mnuHelp");
    desk::key(Qt::Key_Escape);
    EXPECT_EQ(shown(), "");
    // The second Escape leaves the bar; still nothing is open.
    desk::key(Qt::Key_Escape);
    EXPECT_EQ(shown(), "");

    // Alt+V, then the item's letter: Large Buttons.
    desk::alt('v');
    EXPECT_EQ(shown(), "mnuView");
    // The item's letter both runs it and closes the menu.
    desk::type("b");
    EXPECT_EQ(shown(), "");
    EXPECT_TRUE(w.largeButtons());
    // Down and Enter pick an item as well: Show Button Captions.
    desk::alt('v');
    auto* view = w.findChild<QMenu*>("mnuView");
    // At most four Down presses until ButtonCaptions1 is active; the bound stops a missing item
    // from looping forever.
    for (int i = 0; i < 4 && (!view->activeAction() || view->activeAction()->objectName() != "ButtonCaptions1"); ++i)
        desk::key(Qt::Key_Down);
    ASSERT_TRUE(view->activeAction());
    EXPECT_EQ(view->activeAction()->objectName(), "ButtonCaptions1");
    desk::key(Qt::Key_Return);
    EXPECT_TRUE(w.buttonCaptions());

    // Logged off, the bar skips the disabled menus.
    script.then<TLoginForm>([](TLoginForm* f) { f->CancelBtn->click(); });
    desk::alt('f');
    desk::type("l"); // User Logon, cancelled
    EXPECT_TRUE(script.finished());
    ASSERT_FALSE(w.LoggedOn);
    desk::alt('f');
    // While logged off, Right from File skips the disabled menus and reaches Help.
    desk::key(Qt::Key_Right);
    EXPECT_EQ(shown(), "mnuHelp");
    desk::key(Qt::Key_Escape);
    desk::key(Qt::Key_Escape);
    EXPECT_FALSE(watchdog.held()) << "a menu held the keys";
    w.close();
}

// Without a web browser, F1 and the Help items say so and show the page's
// address.
TEST_F(MainWindowTest, HelpWithoutABrowserShowsTheAddress)
{
    ModalScript script;
    script.then<TLoginForm>([](TLoginForm* f) { f->CancelBtn->click(); });
    TfrmRERorMain& w = create();
    ASSERT_TRUE(desk::showActive(&w));
    desk::PopupWatchdog watchdog;
    // Every open request fails. The previous opener is kept and restored below, so later tests get
    // the real one.
    const lum::UrlOpener previous = lum::setUrlOpener([](const QUrl&) { return false; });
    desk::key(Qt::Key_F1);
    desk::alt('h');
    desk::type("c"); // Contents
    desk::alt('h');
    desk::type("s"); // Lum Support on the Web
    desk::alt('h');
    desk::type("u"); // Contact Us
    lum::setUrlOpener(previous);
    // Listed in the same order as the key presses above.
    const QStringList addresses{Global->HelpURL(), Global->HelpURL(), Global->SupportURL(), Global->ContactURL()};
    ASSERT_EQ(msgs.boxes().size(), 4u) << msgs.texts().join('|').toStdString();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(msgs.boxes()[i].type, lum::MsgType::Information);
        EXPECT_TRUE(msgs.texts()[i].startsWith("No web browser could open the page.")) << i;
        EXPECT_TRUE(msgs.texts()[i].contains(addresses[i])) << addresses[i].toStdString();
    }
    w.close();
}

// The current-company selector is a drop-down list: a click anywhere on
// it, its text included, opens the list.
TEST_F(MainWindowTest, CompanySelectorOpensOnAClickAnywhere)
{
    dm->CreateCompanyTable();
    addCompany(1, "ONLY DEALER");
    addCompany(2, "OTHER DEALER");
    addCode(1, "DEMO01");
    ModalScript script;
    script.then<TLoginForm>([](TLoginForm* f) { logon(f, "DEMO01", "DEMO", "DEMO1"); });
    TfrmRERorMain& w = create();
    ASSERT_TRUE(w.LoggedOn);
    ASSERT_TRUE(desk::showActive(&w));
    auto* sel = child<QComboBox>("dblcbCompanySel");
    EXPECT_EQ(sel->currentText(), "ONLY DEALER");
    // A non-editable box, so a click on its text opens the list rather than placing a cursor.
    EXPECT_FALSE(sel->isEditable());
    // Near the left edge and at the centre.
    for (const QPoint at : {QPoint(6, sel->height() / 2), sel->rect().center()}) {
        // A fresh watchdog for each click, so a stuck popup is caught per point.
        desk::PopupWatchdog watchdog;
        desk::click(sel, at);
        EXPECT_TRUE(sel->view()->isVisible()) << at.x();
        desk::key(Qt::Key_Escape);
        EXPECT_FALSE(sel->view()->isVisible());
    }
    EXPECT_TRUE(w.LoggedOn); // nothing chosen, no logon
    EXPECT_EQ(sel->currentText(), "ONLY DEALER");
    w.close();
}
