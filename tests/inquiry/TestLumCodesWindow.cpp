// The code numbers window: the company's CMF number under "TN", the days
// inquiries are kept, and the save questions.
#include "InquiryFixture.h"

#include <LumDmvCodes.h>

#include <Desk.h>

#include <MessageBox.h>
#include <Mnemonics.h>

#include <QAction>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

class LumCodesWindow : public InquiryWorld {
protected:
    std::unique_ptr<TfrmLumCodes> open() {
        auto w = std::make_unique<TfrmLumCodes>(*data);
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
    static QLineEdit* cmf(QWidget* w) { return w->findChild<QLineEdit*>(QStringLiteral("dbeLumNumber")); }
    static QAction* toolSave(QWidget* w) { return w->findChild<QAction*>(QStringLiteral("sbSave")); }
    // CompanyID and LumCode of every "TN" row, by company.
    QStringList codeRows() {
        QStringList out;
        for (const auto& r : tabledb::execSql(dataDir(), QStringLiteral("SELECT CompanyID, StateCode, LumCode FROM "
                                                                        "\"LumCodes.DB\" ORDER BY CompanyID"))
                                 .rows)
            out << QStringLiteral("%1 %2 %3").arg(r[0].toString(), r[1].toString(), r[2].toString());
        return out;
    }
};

} // namespace

TEST_F(LumCodesWindow, TypedCmfIsSavedUnderTheCompanyAndTN) {
    lum::ScriptedMessages boxes;
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Lum/DMV Codes for Tennessee"));
    EXPECT_EQ(SharedMnemonics(w.get()), QStringList{});
    EXPECT_EQ(cmf(w.get())->text(), QString());
    EXPECT_FALSE(toolSave(w.get())->isEnabled());
    cmf(w.get())->setFocus();
    QTest::keyClicks(cmf(w.get()), QStringLiteral("de mo-01"));
    EXPECT_EQ(cmf(w.get())->text(), QStringLiteral("DEMO01"));
    EXPECT_TRUE(toolSave(w.get())->isEnabled());
    QTest::keyClick(cmf(w.get()), Qt::Key_S, Qt::AltModifier); // the tool bar's "&Save"
    EXPECT_EQ(codeRows(), QStringList{QStringLiteral("1 TN DEMO01")});
    EXPECT_FALSE(toolSave(w.get())->isEnabled());
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(LumCodesWindow, DaysAloneAreSavedByTheButtonAndKeptInRange) {
    TGlobal().SetInquiryPurgeDays(200);
    auto w = open();
    auto* days = w->findChild<QSpinBox*>(QStringLiteral("tPurgeAfter"));
    EXPECT_EQ(days->value(), 90);
    days->setValue(30);
    w->findChild<QPushButton*>(QStringLiteral("cmdSave"))->click();
    EXPECT_EQ(TGlobal().InquiryPurgeDays(), 30);
    EXPECT_FALSE(toolSave(w.get())->isEnabled());
    EXPECT_TRUE(codeRows().isEmpty());
}

TEST_F(LumCodesWindow, ClosingWithAChangeAsks) {
    {
        lum::ScriptedMessages boxes;
        boxes.answer(lum::mrCancel);
        auto w = open();
        QTest::keyClicks(cmf(w.get()), QStringLiteral("ABC"));
        EXPECT_FALSE(w->close());
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("The current record has changed, do you wish to save it?"));
        EXPECT_EQ(boxes.boxes()[0].buttons, lum::btnYes | lum::btnNo | lum::btnCancel);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(cmf(w.get())->text(), QStringLiteral("ABC"));
        boxes.answer(lum::mrYes);
        EXPECT_TRUE(w->close());
    }
    EXPECT_EQ(codeRows(), QStringList{QStringLiteral("1 TN ABC")});
}

// Delete removes only the company's own saved row; on a company without one
// nothing else is touched.
TEST_F(LumCodesWindow, DeleteRemovesOnlyTheCompanysRow) {
    addCompany(2, QStringLiteral("SECOND MOTORS"));
    addCodes(1, QStringLiteral("DEMO01"));
    addCodes(3, QStringLiteral("OTHER3"));
    auto w = open();
    EXPECT_EQ(cmf(w.get())->text(), QStringLiteral("DEMO01"));
    w->sbDeleteClick();
    EXPECT_EQ(codeRows(), QStringList{QStringLiteral("3 TN OTHER3")});
    EXPECT_EQ(cmf(w.get())->text(), QString());
    w->sbDeleteClick(); // a fresh, never saved row: dropped, nothing deleted
    EXPECT_EQ(codeRows(), QStringList{QStringLiteral("3 TN OTHER3")});
}

// Cancel at the company change keeps the codes on screen with the company
// they belong to, so a later save files them there.
TEST_F(LumCodesWindow, CompanyChangeCancelKeepsCodesWithTheirCompany) {
    addCompany(2, QStringLiteral("SECOND MOTORS"));
    lum::ScriptedMessages boxes;
    auto w = open();
    auto* companies = w->findChild<QComboBox*>(QStringLiteral("dblcCompany"));
    QTest::keyClicks(cmf(w.get()), QStringLiteral("FIRST1"));

    boxes.answer(lum::mrCancel);
    companies->setCurrentIndex(companies->findData(2));
    w->dblcCompanyCloseUp();
    EXPECT_EQ(companies->currentData().toInt(), 1);
    toolSave(w.get())->trigger();
    EXPECT_EQ(codeRows(), QStringList{QStringLiteral("1 TN FIRST1")});

    // Yes files the changed codes under the company they were typed for.
    companies->setCurrentIndex(companies->findData(2));
    w->dblcCompanyCloseUp();
    EXPECT_EQ(w->RememberedCompanyId(), 2);
    QTest::keyClicks(cmf(w.get()), QStringLiteral("SECOND"));
    boxes.answer(lum::mrYes);
    companies->setCurrentIndex(companies->findData(1));
    w->dblcCompanyCloseUp();
    EXPECT_EQ(codeRows(), (QStringList{QStringLiteral("1 TN FIRST1"), QStringLiteral("2 TN SECOND")}));
    EXPECT_EQ(cmf(w.get())->text(), QStringLiteral("FIRST1"));
}

// The company list drops down when Shift+Tab enters it; Tab still leaves
// it, taking the company highlighted there, whose codes come on screen.
TEST_F(LumCodesWindow, TabLeavesTheDroppedDownCompanyList) {
    addCompany(2, QStringLiteral("SECOND MOTORS"));
    addCodes(2, QStringLiteral("SECOND"));
    auto w = open();
    auto* companies = w->findChild<QComboBox*>(QStringLiteral("dblcCompany"));
    desk::PopupWatchdog watchdog;
    cmf(w.get())->setFocus(); // where a clerk types first
    desk::backTab();
    ASSERT_EQ(desk::focused(), companies->view());
    desk::key(Qt::Key_Down); // DEMO MOTORS, then SECOND MOTORS
    desk::key(Qt::Key_Tab);
    EXPECT_FALSE(companies->view()->isVisible());
    EXPECT_EQ(desk::focused(), cmf(w.get()));
    EXPECT_EQ(companies->currentData().toInt(), 2);
    EXPECT_EQ(w->RememberedCompanyId(), 2);
    EXPECT_EQ(cmf(w.get())->text(), QStringLiteral("SECOND"));
    desk::backTab();
    desk::backTab(); // out of the list again, backwards
    EXPECT_FALSE(companies->view()->isVisible());
    EXPECT_NE(desk::focused(), companies->view());
    EXPECT_FALSE(watchdog.held());
}
