// The company window on a real Company.DB, with the shipped state and ZIP
// tables and the type list.
#include "FrameFixture.h"

#include "CompanySelector.h"
#include "LumCompany.h"

#include <Desk.h>
#include <Mnemonics.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <TableDb.h>

namespace {
// Builds the data module from the program file and sets the globals Global and ResLib, which the
// window reads. The company table is created and opened before any window is made. window is a
// QPointer, so deleting it inside a test nulls it and the delete in TearDown does nothing.
class CompanyWindowTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        dm = std::make_unique<TdmLumMain>(nullptr, programFile());
        data = LumApp->DataDir;
        Global = &global;
        ResLib = resourceLibrary();
        dm->CreateCompanyTable();
        dm->LumCompanyTbl.open(); // as the main window has it
    }
    void TearDown() override
    {
        // The window is removed before the data module is reset and Global is cleared.
        delete window;
        dm.reset();
        Global = nullptr;
        FrameTest::TearDown();
    }

    void addCompany(int id, const QString& name)
    {
        // Rows are inserted with SQL and fixed address values. The open table is then refreshed so
        // the window sees the new row.
        tabledb::execSql(data,
                         "insert into Company.db (CompanyId, Version, Type, Name1, Address1, City, State, Zip, "
                         "UseAutoControl) values (?, '4.20', 'D', ?, '1 MAIN ST', 'NASHVILLE', 'TN', '37201', 0)",
                         {id, name});
        dm->LumCompanyTbl.refresh();
    }
    TfrmCompany& open()
    {
        // The window is activated and waited for so that typed keys and focus checks reach it.
        // EXPECT is used rather than ASSERT because the helper returns a reference.
        window = new TfrmCompany;
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return *window;
    }
    QList<int> ids()
    {
        QList<int> out;
        for (const auto& row : tabledb::execSql(data, "select CompanyId from Company.db order by CompanyId").rows)
            out << row[0].toInt();
        return out;
    }
    QString stored(int id, const char* column)
    {
        const auto r = tabledb::execSql(data, QString("select %1 from Company.db where CompanyId = ?").arg(column), {id});
        // "(no row)" is returned for a missing row, so it cannot be confused with a stored empty
        // column.
        return r.rows.empty() ? QString("(no row)") : r.rows[0][0].toString();
    }
    // Types the five required fields of the row on screen.
    static void fillRequired(TfrmCompany& w, const QString& name)
    {
        // The values are typed in lower case, and the tests expect them stored in upper case.
        QTest::keyClicks(w.dbeName1, name);
        QTest::keyClicks(w.dbeAddress1, "2 elm st");
        QTest::keyClicks(w.dbeCity, "memphis");
        w.dblcbState->setCurrentText("TN");
        // The ZIP combo is editable, so its edit text is set, while the state is chosen by its
        // current text.
        w.dblcbZip->setEditText("38103");
    }
    bool enabled(QWidget* w) { return w->isEnabled(); }

    std::unique_ptr<TdmLumMain> dm;
    TGlobal global;
    QString data;
    QPointer<TfrmCompany> window;
};
} // namespace

TEST_F(CompanyWindowTest, EmptyTableStartsANewCompanyThatOkSaves)
{
    TfrmCompany& w = open();
    EXPECT_EQ(w.windowTitle(), "Company Maintenance");
    EXPECT_EQ(SharedMnemonics(&w), QStringList{});
    EXPECT_TRUE(w.NewPending);
    // On an empty table, the window opens a new row at once, numbered 1, with Version set to the
    // first four characters of VersionNumber().
    EXPECT_EQ(dm->LumCompanyTbl.fieldByName("CompanyId").asInteger(), 1);
    EXPECT_EQ(dm->LumCompanyTbl.fieldByName("Version").asString(), global.VersionNumber().left(4));
    for (QWidget* b : {(QWidget*)w.cmdFirst, (QWidget*)w.cmdPrior, (QWidget*)w.cmdNext, (QWidget*)w.cmdLast,
                       (QWidget*)w.cmdDelete})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(w.cbType->count(), 6); // from TNLookUp.TAB
    EXPECT_EQ(w.dblcbState->findText("TN") >= 0, true);

    fillRequired(w, "first dealer");
    w.cbType->setCurrentIndex(w.cbType->findText("FLEET"));
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
    // is emitted by hand to make the window react as it would to a user.
    emit w.cbType->activated(w.cbType->currentIndex());
    QTest::keyClicks(w.dbePhone, "6155551234");
    w.cmdOKClick();
    EXPECT_TRUE(msgs.texts().isEmpty()) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(ids(), QList<int>{1});
    EXPECT_EQ(stored(1, "Name1"), "FIRST DEALER");
    EXPECT_EQ(stored(1, "City"), "MEMPHIS");
    EXPECT_EQ(stored(1, "Type"), "F");
    // The ten typed digits are stored as "(615) 555-1234", and the untouched fax field is stored
    // empty.
    EXPECT_EQ(stored(1, "Phone"), "(615) 555-1234");
    EXPECT_EQ(stored(1, "PhoneFax"), "");
    EXPECT_FALSE(w.isVisible());
}

TEST_F(CompanyWindowTest, NewReusesTheFirstGapInCompanyNumbers)
{
    addCompany(1, "ALPHA");
    addCompany(2, "BRAVO");
    addCompany(4, "DELTA");
    TfrmCompany& w = open();
    EXPECT_FALSE(w.NewPending);
    EXPECT_TRUE(w.cmdNext->isEnabled());
    EXPECT_TRUE(w.cmdDelete->isEnabled());
    w.cmdNewClick();
    // With ids 1, 2 and 4 present, New takes the first gap, 3. Once 3 is saved, the next New goes
    // past the end and takes 5.
    EXPECT_EQ(dm->LumCompanyTbl.fieldByName("CompanyId").asInteger(), 3);
    // Focus is checked only if the window is active, since an inactive window cannot hold focus.
    EXPECT_TRUE(w.dbeName1->hasFocus() || !w.isActiveWindow());
    fillRequired(w, "charlie");
    EXPECT_TRUE(w.SaveCompany());
    w.cmdNewClick();
    EXPECT_EQ(dm->LumCompanyTbl.fieldByName("CompanyId").asInteger(), 5);
    // New again with nothing typed does nothing at all.
    w.cmdNewClick();
    EXPECT_EQ(dm->LumCompanyTbl.fieldByName("CompanyId").asInteger(), 5);
    EXPECT_TRUE(msgs.texts().isEmpty());
    EXPECT_EQ(ids(), (QList<int>{1, 2, 3, 4}));
    // Leaving the untouched new row drops it: no company without its fields.
    w.cmdFirstClick();
    EXPECT_EQ(ids(), (QList<int>{1, 2, 3, 4}));
}

TEST_F(CompanyWindowTest, RequiredFieldsAreCheckedInOrder)
{
    struct Case {
        const char* emptied;
        QLineEdit* TfrmCompany::*edit;
    };
    // Each row leaves one field empty; that field gets the focus.
    const std::vector<std::pair<const char*, std::function<QWidget*(TfrmCompany&)>>> cases = {
        {"Name1", [](TfrmCompany& w) { return w.dbeName1; }},
        {"Address1", [](TfrmCompany& w) { return w.dbeAddress1; }},
        {"City", [](TfrmCompany& w) { return w.dbeCity; }},
        {"State", [](TfrmCompany& w) { return w.dblcbState; }},
        {"Zip", [](TfrmCompany& w) { return w.dblcbZip; }},
    };
    // Each case opens a fresh window, fills every required field, then empties one. An editable
    // combo has its text cleared, and any other combo loses its selection through index -1.
    for (const auto& [field, control] : cases) {
        msgs.clear();
        TfrmCompany& w = open();
        fillRequired(w, "acme");
        QWidget* c = control(w);
        if (auto* e = qobject_cast<QLineEdit*>(c)) {
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Backspace);
        } else if (auto* combo = qobject_cast<QComboBox*>(c)) {
            if (combo->isEditable())
                combo->setEditText("");
            else
                combo->setCurrentIndex(-1);
        }
        w.cmdOKClick();
        EXPECT_EQ(msgs.texts(), QStringList{"Required field is missing."}) << field;
        EXPECT_TRUE(w.isVisible()) << field;
        // The focus may land on the control itself or on a child of it, such as an editable
        // combo's line edit.
        EXPECT_EQ(QApplication::focusWidget() == c || c->isAncestorOf(QApplication::focusWidget()), true) << field;
        EXPECT_TRUE(ids().isEmpty()) << field;
        w.cmdCancelClick();
        // The window is deleted each time round so the next case's open() starts on a new one.
        delete window;
    }
}

TEST_F(CompanyWindowTest, TypedCharactersAreUpperCaseAndPunctuationIsRefused)
{
    TfrmCompany& w = open();
    desk::click(w.dbeName1);
    // Letters are upper-cased and the comma, dot, "!" and "-" are dropped, so "a,b.c!d-e" becomes
    // "ABCDE". In the ZIP field, letters are refused too, so "3a7x2" becomes "372".
    desk::type("a,b.c!d-e");
    EXPECT_EQ(w.dbeName1->text(), "ABCDE");
    desk::click(w.dblcbZip);
    desk::type("3a7x2");
    EXPECT_EQ(w.dblcbZip->currentText(), "372");
    EXPECT_TRUE(w.Modified);
    // Every character in the first string is refused. Letters, digits, the space, both slashes and
    // "*" are accepted.
    for (QChar c : QString("!@#$%^&()[]{}'\";:<>,.?`~-_+=|")) EXPECT_TRUE(TfrmCompany::IsRefusedPunctuation(c)) << c.toLatin1();
    for (QChar c : QString("A1 /\\*")) EXPECT_FALSE(TfrmCompany::IsRefusedPunctuation(c)) << c.toLatin1();

    // Enter moves on to the next field.
    desk::click(w.dbeName1);
    desk::key(Qt::Key_Return);
    EXPECT_EQ(desk::focused(), w.dbeName2);
}

// A company typed with the keyboard alone. The state list drops down when
// it is entered, and Tab and Shift+Tab still leave it.
TEST_F(CompanyWindowTest, KeyboardAloneThroughTheStateList)
{
    TfrmCompany& w = open();
    desk::click(w.dbeName1);
    desk::type("acme motors");
    for (int i = 0; i < 3; ++i) desk::key(Qt::Key_Tab); // second name, type, address
    desk::type("2 elm st");
    desk::key(Qt::Key_Tab);
    desk::key(Qt::Key_Tab);
    EXPECT_TRUE(w.dblcbZip->isAncestorOf(desk::focused()) || desk::focused() == w.dblcbZip);
    desk::type("38103");
    desk::key(Qt::Key_Tab); // the ZIP fills city, state and county
    EXPECT_EQ(desk::focused(), w.dbeContact);
    EXPECT_EQ(w.dblcbState->currentText(), "TN");
    desk::backTab();
    EXPECT_EQ(desk::focused(), w.dbeCounty);
    desk::backTab();
    ASSERT_TRUE(w.dblcbState->view()->isVisible()) << "the state list drops down on entry";
    // Down highlights the next state; Tab takes it and moves on.
    const QString next = w.dblcbState->itemText(w.dblcbState->findText("TN") + 1);
    desk::key(Qt::Key_Down);
    desk::key(Qt::Key_Tab);
    EXPECT_FALSE(w.dblcbState->view()->isVisible());
    EXPECT_EQ(desk::focused(), w.dbeCounty);
    EXPECT_EQ(w.dblcbState->currentText(), next);
    desk::backTab();
    EXPECT_TRUE(w.dblcbState->view()->isVisible());
    desk::backTab();
    EXPECT_FALSE(w.dblcbState->view()->isVisible());
    EXPECT_EQ(desk::focused(), w.dbeCity);
    EXPECT_EQ(w.dblcbState->currentText(), next);
    // Alt+O must store the row with no message boxes, as the stored columns read below show. The
    // row is id 1 because the table started empty.
    desk::alt('o');
    EXPECT_TRUE(msgs.texts().isEmpty()) << msgs.texts().join('|').toStdString();
    EXPECT_EQ(stored(1, "Name1"), "ACME MOTORS");
    EXPECT_EQ(stored(1, "Address1"), "2 ELM ST");
    EXPECT_EQ(stored(1, "City"), "MEMPHIS");
    EXPECT_EQ(stored(1, "State"), next);
    EXPECT_EQ(stored(1, "Zip"), "38103");
}

TEST_F(CompanyWindowTest, ZipLookupFillsCityStateAndCounty)
{
    TfrmCompany& w = open();
    w.dblcbZip->setFocus();
    QTest::keyClicks(w.dblcbZip->lineEdit(), "37201");
    // ZipExit is called directly, so the lookup runs without having to move focus away first.
    w.ZipExit();
    EXPECT_EQ(w.dbeCity->text(), "NASHVILLE");
    EXPECT_EQ(w.dblcbState->currentText(), "TN");
    EXPECT_EQ(w.dbeCounty->text(), "DAVIDSON");
    EXPECT_EQ(QApplication::focusWidget(), w.dbeContact);
    EXPECT_TRUE(msgs.texts().isEmpty());

    w.dblcbZip->setEditText("");
    // An unknown ZIP gives one message and leaves the city filled in by the earlier lookup
    // unchanged.
    QTest::keyClicks(w.dblcbZip->lineEdit(), "00000");
    w.ZipExit();
    EXPECT_EQ(msgs.texts(), QStringList{"Zip Code Not Found"});
    EXPECT_EQ(w.dbeCity->text(), "NASHVILLE"); // as it was
}

TEST_F(CompanyWindowTest, TheActiveCompanyCannotBeDeleted)
{
    addCompany(1, "ALPHA");
    addCompany(2, "BRAVO");
    // CurrentCompanyId is set before the window opens, and delete is refused for that company.
    CurrentCompanyId = 1;
    TfrmCompany& w = open(); // on ALPHA, the first by name
    w.cmdDeleteClick();
    EXPECT_EQ(msgs.texts(), QStringList{"The active company may not be deleted."});
    EXPECT_EQ(ids(), (QList<int>{1, 2}));

    msgs.clear();
    w.cmdNextClick();
    // No is queued before the click, so the confirmation is answered and both rows stay. The Yes
    // that follows removes company 2, leaves Delete enabled, and returns the table to Browse
    // state.
    msgs.answer(lum::mrNo);
    w.cmdDeleteClick();
    EXPECT_EQ(msgs.texts(), QStringList{"About to delete company. OK to continue?"});
    EXPECT_EQ(ids(), (QList<int>{1, 2}));
    msgs.answer(lum::mrYes);
    w.cmdDeleteClick();
    EXPECT_EQ(ids(), QList<int>{1});
    EXPECT_TRUE(w.cmdDelete->isEnabled());
    EXPECT_EQ(dm->LumCompanyTbl.state(), tabledb::TableState::Browse);
}

TEST_F(CompanyWindowTest, CheckBoxAloneIsDiscardedByCancelAndStoredByAMove)
{
    addCompany(1, "ALPHA");
    addCompany(2, "BRAVO");
    {
        TfrmCompany& w = open();
        // The checkbox alone enables the control field but does not set Modified. Cancel therefore
        // drops the change without asking, while moving on stores it without asking.
        w.chkUseAutoControl->click();
        EXPECT_TRUE(w.dbeControl->isEnabled());
        EXPECT_FALSE(w.Modified);
        w.cmdCancelClick();
        EXPECT_TRUE(msgs.texts().isEmpty());
        EXPECT_FALSE((stored(1, "UseAutoControl") == "1"));
        delete window;
    }
    TfrmCompany& w = open();
    w.chkUseAutoControl->click();
    w.cmdNextClick();
    EXPECT_TRUE(msgs.texts().isEmpty()); // no question
    EXPECT_TRUE((stored(1, "UseAutoControl") == "1"));
    // After the move, company 2 is the last row, so Next and Last are disabled and First is
    // enabled.
    EXPECT_FALSE(w.cmdNext->isEnabled());
    EXPECT_FALSE(w.cmdLast->isEnabled());
    EXPECT_TRUE(w.cmdFirst->isEnabled());
}

TEST_F(CompanyWindowTest, ChangesAskBeforeTheRowIsLeft)
{
    addCompany(1, "ALPHA");
    addCompany(2, "BRAVO");
    TfrmCompany& w = open();
    QTest::keyClicks(w.dbeName2, "x");
    // Cancel on the save question keeps the window on ALPHA. No then moves to BRAVO and throws the
    // typed change away.
    msgs.answer(lum::mrCancel);
    w.cmdNextClick();
    EXPECT_EQ(msgs.texts(), QStringList{"Save changes to company record?"});
    EXPECT_EQ(w.dbeName1->text(), "ALPHA"); // stayed
    msgs.answer(lum::mrNo);
    w.cmdNextClick();
    EXPECT_EQ(w.dbeName1->text(), "BRAVO");
    EXPECT_EQ(stored(1, "Name2"), "");

    // A different type is a change like any other.
    msgs.clear();
    w.cbType->setCurrentIndex(w.cbType->findText("BANK / FINANCE"));
    emit w.cbType->activated(w.cbType->currentIndex());
    EXPECT_TRUE(w.Modified);
    msgs.answer(lum::mrYes);
    w.cmdFirstClick();
    EXPECT_EQ(msgs.texts(), QStringList{"Save changes to company record?"});
    // Yes saves the changed type, and "BANK / FINANCE" is stored as "B".
    EXPECT_EQ(stored(2, "Type"), "B");
    EXPECT_EQ(w.dbeName1->text(), "ALPHA");

    // Closing with a change asks too; Cancel keeps the window open.
    QTest::keyClicks(w.dbeContact, "bob");
    msgs.answer(lum::mrCancel);
    // Closing with an unsaved change asks the same question. Cancel keeps the window open, and No
    // closes it without saving the contact.
    w.close();
    EXPECT_TRUE(w.isVisible());
    msgs.answer(lum::mrNo);
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(stored(1, "Contact"), "");
}
