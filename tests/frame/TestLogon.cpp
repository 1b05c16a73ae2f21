#include "FrameFixture.h"

#include "Combo2Box.h"
#include "Logon.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <Desk.h>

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
    ASSERT_TRUE(desk::showActive(&f));
    desk::type("demo01");
    desk::key(Qt::Key_Tab);
    desk::type("demo");
    desk::key(Qt::Key_Tab);
    desk::type("demo1x789");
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
    TLoginForm withList; // never shown, for the look of its list button
    ASSERT_EQ(f.cbCMF->count(), 2);
    EXPECT_EQ(f.cbCMF->itemText(0), "DEMO01");
    f.setCMF("DEMO01");
    ASSERT_TRUE(desk::showActive(&f));
    ASSERT_TRUE(f.cbCMF->isAncestorOf(desk::focused()) || desk::focused() == f.cbCMF); // first in the tab order

    // Backspace in the middle of the text empties the whole field.
    desk::key(Qt::Key_Left);
    desk::key(Qt::Key_Backspace);
    EXPECT_EQ(f.CMF(), "");
    EXPECT_FALSE(f.cbCMF->view()->isVisible());
    // The first key into the empty field opens the list, then types.
    desk::type("d");
    EXPECT_TRUE(f.cbCMF->view()->isVisible());
    EXPECT_EQ(f.CMF(), "D");
    // With the list open the keys still edit the field: typing goes on,
    // Backspace and Delete empty it.
    desk::type("em");
    EXPECT_EQ(f.CMF(), "DEM");
    desk::key(Qt::Key_Backspace);
    EXPECT_EQ(f.CMF(), "");
    desk::type("x");
    EXPECT_EQ(f.CMF(), "X");
    desk::key(Qt::Key_Delete);
    EXPECT_EQ(f.CMF(), "");
    // Escape closes the list and leaves the dialog open.
    desk::key(Qt::Key_Escape);
    EXPECT_FALSE(f.cbCMF->view()->isVisible());
    EXPECT_TRUE(f.isVisible());
    // Tab leaves the box with the list open, keeping what is typed.
    desk::type("demo02");
    EXPECT_TRUE(f.cbCMF->view()->isVisible());
    desk::key(Qt::Key_Tab);
    EXPECT_FALSE(f.cbCMF->view()->isVisible());
    EXPECT_EQ(desk::focused(), f.edtUserId);
    EXPECT_EQ(f.CMF(), "DEMO02");
    // Enter takes the entry the typing highlighted.
    desk::backTab();
    desk::key(Qt::Key_Backspace);
    desk::type("dem");
    desk::key(Qt::Key_Return);
    EXPECT_FALSE(f.cbCMF->view()->isVisible());
    EXPECT_EQ(f.CMF(), "DEMO01");
    EXPECT_TRUE(f.isVisible());

    // Without code numbers no list opens, and the list button looks as it
    // does with a list (its arrow included).
    tabledb::execSql(LumApp->DataDir, "delete from LumCodes.DB");
    f.close();
    TLoginForm empty;
    Global = nullptr;
    EXPECT_EQ(empty.cbCMF->count(), 0);
    const auto button = [](TCombo2Box* box) {
        box->setEditText(QString());
        const QImage image = box->grab().toImage();
        return image.copy(image.width() - 24, 0, 24, image.height());
    };
    EXPECT_TRUE(button(empty.cbCMF) == button(withList.cbCMF)) << "the list button lost its arrow";
    ASSERT_TRUE(desk::showActive(&empty));
    desk::type("ab");
    EXPECT_EQ(empty.CMF(), "AB");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    desk::key(Qt::Key_Backspace);
    EXPECT_EQ(empty.CMF(), "");
}
