#include "FrameFixture.h"

#include "RERorMain.h"

#include <Clock.h>

#include <QLabel>
#include <QStatusBar>

#include <TableDb.h>

namespace {
class MainWindowTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        dm = std::make_unique<TdmLumMain>(nullptr, programFile());
    }
    void TearDown() override
    {
        dm.reset();
        delete Global;
        Global = nullptr;
        FrameTest::TearDown();
    }
    std::unique_ptr<TdmLumMain> dm;
};
} // namespace

TEST_F(MainWindowTest, CreationRunsTheStartUpSteps)
{
    ResLibScope scope(resourceLibrary()); // the process's library, already loaded
    writeFile(dataRoot() + "PARADOX.LCK", "");
    writeFile(dataRoot() + "PDOXUSRS.LCK", "");
    writeFile(dataRoot() + "TNCONFIG.INI", "[Defaults]\nCurrCompany=4\n");

    TfrmRERorMain w;
    EXPECT_EQ(frmRERorMain, &w);
    EXPECT_EQ(w.windowTitle(), "Vuzidedod Ozozivi");
    EXPECT_NE(Global, nullptr);
    EXPECT_FALSE(w.LoggedOn);
    EXPECT_FALSE(QFile::exists(dataRoot() + "PARADOX.LCK"));
    EXPECT_FALSE(QFile::exists(dataRoot() + "PDOXUSRS.LCK"));
    EXPECT_TRUE(tabledb::tableExists(LumApp->DataDir, "Company.DB"));
    EXPECT_EQ(CurrentCompanyId, 4); // read from the settings
    EXPECT_TRUE(msgs.boxes().empty()) << msgs.texts().join('|').toStdString();

    // The status bar has its five panels; the clock fills 3 and 4.
    auto* sb = w.findChild<QStatusBar*>("sbMain");
    ASSERT_NE(sb, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_NE(w.findChild<QLabel*>(QString("sbMainPanel%1").arg(i)), nullptr) << i;
    lum::FixedClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    dm->tmLumMainTimer();
    EXPECT_EQ(w.panelText(3), TdmLumMain::ClockDateText(QDate(2026, 1, 2)));
    EXPECT_EQ(w.panelText(4), TdmLumMain::ClockTimeText(QTime(3, 4, 5)));

    // Closing saves the current company and releases the folder layout.
    CurrentCompanyId = 7;
    w.close();
    EXPECT_TRUE(readFile(dataRoot() + "TNCONFIG.INI").contains("CurrCompany=7"));
    EXPECT_EQ(LumApp, nullptr);
}

TEST_F(MainWindowTest, FailingCompanyTableIsReportedAndTheWindowStillOpens)
{
    ResLibScope scope(resourceLibrary());
    writeFile(LumApp->DataDir + "Company.db", "garbage, not a table");
    TfrmRERorMain w;
    ASSERT_EQ(msgs.boxes().size(), 1u);
    EXPECT_EQ(msgs.boxes()[0].type, lum::MsgType::Error);
    EXPECT_EQ(CurrentCompanyId, 0); // the steps after the failure were skipped
    w.show();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(readFile(LumApp->DataDir + "Company.db"), "garbage, not a table");
}
