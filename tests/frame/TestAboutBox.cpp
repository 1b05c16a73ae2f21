#include "FrameFixture.h"

#include "FocusLabel.h"
#include "TN_about.h"

#include <SuiteIcon.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
class AboutBoxTest : public FrameTest {
protected:
    // The program lives in a folder of the test's own, where a credits
    // file may be put.
    void SetUp() override
    {
        FrameTest::SetUp();
        QDir().mkpath(programDir());
        dm = std::make_unique<TdmLumMain>(nullptr, programDir() + "tnoxa");
    }
    void TearDown() override
    {
        dm.reset();
        FrameTest::TearDown();
    }
    QString programDir() const { return common() + "program/"; }
    std::unique_ptr<TdmLumMain> dm;
};
} // namespace

TEST_F(AboutBoxTest, ShowsTheBuildTextsMachineCodeAndCredits)
{
    ResLibScope scope(resourceLibrary());
    {
        TfrmAboutBox box;
        EXPECT_EQ(box.windowTitle(), "About Vuzidedod Ozozivi");
        EXPECT_EQ(box.size(), QSize(517, 368));
        EXPECT_EQ(box.ProductName2->text(), "VA Riravoz");
        EXPECT_EQ(box.VersionLabel->text(), TGlobal().ReleaseText() + " Build: " + TGlobal().BuildText());
        EXPECT_EQ(box.Copyright->text(), ResString(rsNotice, 101));
        EXPECT_EQ(box.ReleaseType->text(), "General Release");
        EXPECT_EQ(box.MachineCode->text(), "Machine Code: " + LumApp->MachineCode);
        // The program's own icon, as on its windows and the task bar.
        EXPECT_EQ(box.ProgramIcon->pixmap().toImage(), lum::SuiteIcon().pixmap(64, 64).toImage());
        EXPECT_FALSE(box.jstPoweredBy->lines().isEmpty());
        EXPECT_TRUE(box.jstPoweredBy->active());
        const int before = box.jstPoweredBy->offset();
        box.jstPoweredBy->step();
        EXPECT_EQ(box.jstPoweredBy->offset(), before + 1);

        // As the splash: no border, no OK button, no machine code.
        box.makeSplash();
        EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(box.OKButton->isHidden());
        EXPECT_TRUE(box.MachineCode->isHidden());
        EXPECT_EQ(box.size(), box.Panel1->size() + QSize(8, 8));
    }
    // A credits file next to the program replaces the built-in lines.
    writeFile(programDir() + kPoweredByFile, "First line\nSecond line\n");
    TfrmAboutBox box;
    EXPECT_EQ(box.jstPoweredBy->lines(), (QStringList{"First line", "Second line"}));
}

TEST(FocusLabel, FocusesAndMirrorsItsControl)
{
    QWidget form;
    auto* label = new TFocusLabel("Name:", &form);
    auto* edit = new QLineEdit(&form);
    auto* other = new QLineEdit(&form);
    label->setFocusControl(edit);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    other->setFocus();

    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
    // A disabled control is not focused.
    other->setFocus();
    edit->setEnabled(false);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(other->hasFocus());
    edit->setEnabled(true);

    // Visibility follows by default, the enabled state only when asked.
    EXPECT_FALSE(label->LinkEnabled());
    EXPECT_TRUE(label->LinkVisibility());
    label->setEnabled(false);
    EXPECT_TRUE(edit->isEnabled());
    label->setLinkEnabled(true);
    label->setEnabled(true);
    label->setEnabled(false);
    EXPECT_FALSE(edit->isEnabled());
    label->setEnabled(true);
    EXPECT_TRUE(edit->isEnabled());
    label->hide();
    EXPECT_TRUE(edit->isHidden());
    label->show();
    EXPECT_FALSE(edit->isHidden());
    label->setLinkVisibility(false);
    label->hide();
    EXPECT_FALSE(edit->isHidden());
}
