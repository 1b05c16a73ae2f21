#include "FrameFixture.h"

#include "Combo2Box.h"
#include "Logon.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
class LogonTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        dm = std::make_unique<TdmLumMain>(nullptr, programFile());
    }
    void TearDown() override
    {
        dm.reset();
        FrameTest::TearDown();
    }
    std::unique_ptr<TdmLumMain> dm;
};
} // namespace

TEST_F(LogonTest, LogonButtonRule)
{
    struct Case {
        const char* cmf;
        const char* user;
        const char* password;
        bool enabled;
    } cases[] = {
        {"AB", "CD", "12345", true},      {"ABCDEFGH", "ABCDEFGH", "12345678", true},
        {"AB", "CD", "1234", false},      {"AB", "C", "12345", false},
        {"A", "CD", "12345", false},      {"", "CD", "12345", false},
    };
    for (const Case& c : cases) {
        TLoginForm f;
        f.setCMF(c.cmf);
        f.setUserId(c.user);
        f.edtPassword->setText(c.password);
        EXPECT_EQ(f.LogonBtn->isEnabled(), c.enabled) << c.cmf << "/" << c.user << "/" << c.password;
    }

    // Only user-ID and password changes run the rule: filling the user ID
    // first (CMF still empty) leaves Logon disabled, and erasing the CMF
    // afterwards leaves it enabled until the user ID or password changes.
    TLoginForm f;
    f.setUserId("DEMO");
    f.setCMF("DEMO01");
    EXPECT_FALSE(f.LogonBtn->isEnabled());
    f.edtPassword->setText("DEMO1");
    EXPECT_TRUE(f.LogonBtn->isEnabled());
    f.setCMF("");
    EXPECT_TRUE(f.LogonBtn->isEnabled());
    f.edtPassword->setText("DEMO12");
    EXPECT_FALSE(f.LogonBtn->isEnabled());
}

TEST_F(LogonTest, FieldsAreUpperCaseAndTheCloseBoxNeedsLogonEnabled)
{
    TLoginForm f;
    f.show();
    QTest::keyClicks(f.edtUserId, "demo");
    QTest::keyClicks(f.edtPassword, "demo1x789");
    QTest::keyClicks(f.cbCMF->lineEdit(), "demo01");
    EXPECT_EQ(f.UserId(), "DEMO");
    EXPECT_EQ(f.Password(), "DEMO1X78"); // at most 8
    EXPECT_EQ(f.CMF(), "DEMO01");
    EXPECT_EQ(f.edtPassword->echoMode(), QLineEdit::Password);

    f.edtPassword->clear();
    EXPECT_FALSE(f.LogonBtn->isEnabled());
    f.close();
    EXPECT_TRUE(f.isVisible()); // nothing happens
    f.edtPassword->setText("DEMO1");
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Rejected); // closed, and not by Logon
}

TEST_F(LogonTest, CmfFieldClearsOnBackspaceAndDropsItsListOnTheFirstKey)
{
    tabledb::execSql(LumApp->DataDir, "CREATE TABLE \"LumCodes.DB\" (CompanyID INTEGER, StateCode CHAR(2), "
                                      "LumCode CHAR(8), DMVCode CHAR(10))");
    for (const char* code : {"DEMO01", "DEMO02"})
        tabledb::execSql(LumApp->DataDir, "insert into LumCodes.DB (CompanyID, LumCode) values (1, ?)", {code});
    TGlobal g;
    Global = &g;
    TLoginForm f;
    Global = nullptr;
    ASSERT_EQ(f.cbCMF->count(), 2);
    EXPECT_EQ(f.cbCMF->itemText(0), "DEMO01");
    f.show();
    f.cbCMF->setEditText("DEMO01");
    f.cbCMF->lineEdit()->setCursorPosition(3);
    QTest::keyClick(f.cbCMF->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(f.CMF(), "");
    EXPECT_FALSE(f.cbCMF->view()->isVisible());
    QTest::keyClick(f.cbCMF->lineEdit(), Qt::Key_D);
    EXPECT_TRUE(f.cbCMF->view()->isVisible());
    EXPECT_EQ(f.CMF(), "D");
    f.cbCMF->hidePopup();

    // Without code numbers the field is a plain entry field.
    tabledb::execSql(LumApp->DataDir, "delete from LumCodes.DB");
    TLoginForm empty;
    EXPECT_EQ(empty.cbCMF->count(), 0);
}
