// The maintenance window through its buttons, over real tables.
#include "LumtuFixture.h"

#include <TableFixture.h>
#include <Tu.h>
#include <Meter.h>
#include <Rebdlg.h>
#include <Tumain.h>
#include <Vwerrdlg.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// A fresh main window and error list are made for every test and pointed at the fixture's table
// and work folders. The window is shown last, so clicks, focus and modal windows behave as they do
// for a user.
class TuMainTest : public LumtuTest {
protected:
    void SetUp() override
    {
        LumtuTest::SetUp();
        window = std::make_unique<TfrmTUMain>();
        errors = std::make_unique<TfrmVwErr>();
        window->setFolders(tableDir, workDir);
        // The error list is handed over before any Verify click, because Verify shows its problems
        // through this window.
        window->setErrorList(errors.get());
        window->show();
    }
    // findChild returns nullptr for an unknown object name, so a misspelt name crashes at the
    // click rather than failing an expectation.
    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(QLatin1String(name)); }
    QString label(const char* name) { return window->findChild<QLabel*>(QLatin1String(name))->text(); }
    QString edit() { return window->findChild<QLineEdit*>(QStringLiteral("edtTableName"))->text(); }
    // Enabled state of Borrow, Verify, Rebuild, Verify Indexes.
    std::vector<bool> actions()
    {
        return {button("cmdBorrow")->isEnabled(), button("cmdVerify")->isEnabled(), button("cmdRebuild")->isEnabled(),
                button("cmdVerifyIdx")->isEnabled()};
    }
    // The path is queued in chosenFiles before Browse is clicked, so the Browse dialog hands it
    // back. An empty string makes the dialog return nothing, which the first test uses to cancel.
    void browse(const QString& file)
    {
        chosenFiles.push_back(file);
        button("cmdBrowse")->click();
    }
    // Answers the corruption question with Yes and closes the error list,
    // noting how many errors it showed.
    void verifyAndViewProblems()
    {
        // The Yes answer is queued before the click because the question is asked during Verify.
        // The whenModal handler runs once the error list opens modally: it records the count and
        // clicks Close, so the Verify click can return.
        boxes.answer(lum::mrYes);
        whenModal<TfrmVwErr>([this](TfrmVwErr* w) {
            shownErrors = w->errorCount();
            w->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
        });
        button("cmdVerify")->click();
    }

    std::unique_ptr<TfrmTUMain> window;
    std::unique_ptr<TfrmVwErr> errors;
    // Stays at -1 when the error list never opened, which the later expectations of a count above
    // zero would catch.
    int shownErrors = -1;
};

// The corruption question as it must appear, including its "\n\r" pair, compared character for
// character.
const QString sCorrupt = QStringLiteral("The table is corrupt and must be repaired. \n\rDo you want to view the problems?");

TEST_F(TuMainTest, CancellingTheFirstBrowseLeavesNoTableAndTheActionsDisabled)
{
    // With no table chosen, only Borrow is enabled, and the labels show 0 records and False.
    EXPECT_EQ(actions(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(label("lblRecords"), QStringLiteral("0"));
    EXPECT_EQ(label("lblPassword"), QStringLiteral("False"));
    browse(QString());
    // Exactly one dialog is expected, titled "File Browser" and starting in the table folder.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, QStringLiteral("File Browser"));
    EXPECT_EQ(dialogs[0].directory, tableDir);
    EXPECT_TRUE(edit().isEmpty());
    EXPECT_EQ(actions(), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(TuMainTest, AHealthyTableIsShownAndVerifiedClean)
{
    tutest::makeOrders(tableDir, QStringLiteral("ORDERS.DB"), 12);
    browse(tableDir + QStringLiteral("ORDERS.DB"));
    EXPECT_EQ(edit(), QDir::toNativeSeparators(tableDir + QStringLiteral("ORDERS.DB")));
    EXPECT_EQ(label("lblRecords"), QStringLiteral("12"));
    EXPECT_EQ(label("lblFields"), QStringLiteral("3"));
    EXPECT_EQ(actions(), (std::vector<bool>{true, true, true, true}));
    TTUtility* tu = window->TUtility1();
    // The backup goes into a BACKUP subfolder of the table folder, with "_" appended to the base
    // name: ORDERS.DB becomes BACKUP/ORDERS_.DB. The key-violation table lives in the work folder
    // instead.
    EXPECT_EQ(tu->tBkUpTableName(), tableDir + QStringLiteral("BACKUP/ORDERS_.DB"));
    EXPECT_EQ(tu->tKeyVTableName(), workDir + QStringLiteral("KEYVIOL.DB"));

    button("cmdVerify")->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Header and Data are OK.")});
    EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Information);

    // A second table gets a backup of its own.
    tutest::makeOrders(tableDir, QStringLiteral("OTHER.DB"), 1);
    // Choosing another table recomputes the backup name from the new name, giving OTHER_.DB.
    browse(tableDir + QStringLiteral("OTHER.DB"));
    EXPECT_EQ(tu->tBkUpTableName(), tableDir + QStringLiteral("BACKUP/OTHER_.DB"));
}

TEST_F(TuMainTest, DamagedIndexesAreShownAndRebuiltFromTheTablesOwnStructure)
{
    tutest::makeOrders(tableDir, QStringLiteral("ORDERS.DB"), 30);
    tutest::breakIndex(tableDir + QStringLiteral("ORDERS.DB"));
    browse(tableDir + QStringLiteral("ORDERS.DB"));

    // No is queued for the corruption question, and the actions must end up as they were before,
    // with no error list shown.
    boxes.answer(lum::mrNo);
    const auto before = actions();
    button("cmdVerify")->click();
    EXPECT_EQ(boxes.texts(), QStringList{sCorrupt});
    EXPECT_EQ(boxes.boxes()[0].buttons, lum::btnYes | lum::btnNo);
    EXPECT_EQ(actions(), before);

    boxes.clear();
    verifyAndViewProblems();
    EXPECT_GT(shownErrors, 0);
    EXPECT_EQ(actions(), (std::vector<bool>{true, true, true, true}));

    // A clean rebuild keeps all 30 rows, and its message gives both paths in native separators.
    // With nothing set aside, there is no key-violation line between the counts and the backup
    // line.
    button("cmdRebuild")->click();
    EXPECT_EQ(boxes.texts().last(),
              QStringLiteral("Table %1 successfully rebuilt.\n30 rows copied, 0 set aside, 0 lost.\n"
                             "The table as it was: %2")
                  .arg(QDir::toNativeSeparators(tableDir + "ORDERS.DB"),
                       QDir::toNativeSeparators(tableDir + "BACKUP/ORDERS_.DB")));
    EXPECT_EQ(boxes.boxes().back().type, lum::MsgType::Information);
    EXPECT_EQ(tutest::rowCount(tableDir + QStringLiteral("ORDERS.DB")), 30);
    EXPECT_EQ(tutest::rowCount(tableDir + QStringLiteral("BACKUP/ORDERS_.DB")), 30);

    // Close deletes the error table.
    ASSERT_TRUE(QFileInfo::exists(workDir + QStringLiteral("__TUERR.DB")));
    // Verifying created __TUERR.DB in the work folder, and Close removes it.
    button("cmdClose")->click();
    EXPECT_FALSE(QFileInfo::exists(workDir + QStringLiteral("__TUERR.DB")));
}

TEST_F(TuMainTest, RowsThatBreakTheKeyGoToTheWorkFolderAndTheBackupKeepsThem)
{
    const QString path = tufix::makeOrders(tableDir, QStringLiteral("ORDERS.DB"), 20);
    // A second row with order 7's key is written past the key check, so the table holds 21 rows
    // and Verify finds errors.
    tufix::addRowPastKeyCheck(path, tufix::orderRow(7));
    browse(path);
    verifyAndViewProblems();
    EXPECT_GT(shownErrors, 0);
    EXPECT_EQ(window->TUtility1()->VerifyErrorLevel(), 2);
    ASSERT_TRUE(button("cmdRebuild")->isEnabled());
    EXPECT_EQ(label("lblRecords"), QStringLiteral("21"));
    button("cmdRebuild")->click();
    // The counts add up to the original 21: 20 copied plus 1 set aside. Because one row was set
    // aside, the message gains a "Rows that break the key" line naming KEYVIOL.DB before the
    // backup line.
    EXPECT_EQ(boxes.texts().last(),
              QStringLiteral("Table %1 successfully rebuilt.\n20 rows copied, 1 set aside, 0 lost.\n"
                             "Rows that break the key: %2\nThe table as it was: %3")
                  .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(workDir + "KEYVIOL.DB"),
                       QDir::toNativeSeparators(tableDir + "BACKUP/ORDERS_.DB")));
    EXPECT_EQ(tufix::readRows(path).size(), 20u);
    // After the rebuild, the label is refreshed from the rebuilt table, which now holds 20 rows.
    EXPECT_EQ(label("lblRecords"), QStringLiteral("20")) << "the count on screen is the new table's";
    EXPECT_EQ(tutest::rowCount(workDir + QStringLiteral("KEYVIOL.DB")), 1);
    // The backup keeps all 21 rows as they were, and KEYVIOL.DB holds only the set-aside row.
    EXPECT_EQ(tutest::rowCount(tableDir + QStringLiteral("BACKUP/ORDERS_.DB")), 21);

    // A second rebuild keeps the first backup, the only copy of the table as
    // it was, and writes its own beside it.
    const QByteArray first = tutest::tableDigest(tableDir + QStringLiteral("BACKUP/ORDERS_.DB"));
    button("cmdRebuild")->click();
    EXPECT_TRUE(boxes.texts().last().endsWith(
        QStringLiteral("The table as it was: %1").arg(QDir::toNativeSeparators(tableDir + "BACKUP/ORDERS_2.DB"))))
        << boxes.texts().last().toStdString();
    EXPECT_EQ(tutest::tableDigest(tableDir + QStringLiteral("BACKUP/ORDERS_.DB")), first);
    EXPECT_EQ(tutest::rowCount(tableDir + QStringLiteral("BACKUP/ORDERS_2.DB")), 20);
}

// A rebuild that could not copy every row says so, with the backup's place.
TEST_F(TuMainTest, ARebuildThatLosesRowsSaysHowMany)
{
    // 600 rows spread the data over more than three leaf pages. The middle leaf is overwritten at
    // (number - 1) * pageSize, so page numbers start at 1. For example, leaf 5 with 2048-byte
    // pages starts at byte 8192.
    const QString path = tufix::makeOrders(tableDir, QStringLiteral("ORDERS.DB"), 600);
    const auto leaves = tufix::leafPages(path, QStringLiteral("data"));
    ASSERT_GT(leaves.size(), 3u);
    const int pageSize = tufix::pageSize(path);
    tufix::flipBytes(path, (leaves[leaves.size() / 2].number - 1) * pageSize, pageSize);
    browse(path);
    ASSERT_TRUE(button("cmdRebuild")->isEnabled());
    button("cmdRebuild")->click();
    const int kept = tutest::rowCount(path);
    ASSERT_LT(kept, 600);
    ASSERT_FALSE(boxes.texts().isEmpty());
    EXPECT_EQ(boxes.boxes().back().type, lum::MsgType::Warning);
    // The chained arg calls fill %1 with the path, then both %2 places with the lost count, then
    // %3 with the kept count. If 550 rows are kept, the message reads "...but 50 rows could not be
    // recovered.\n550 rows copied, 0 set aside, 50 lost." The box must be a Warning, not
    // Information.
    EXPECT_TRUE(boxes.texts().last().startsWith(
        QStringLiteral("Table %1 was rebuilt, but %2 rows could not be recovered.\n%3 rows copied, 0 set aside, %2 lost.")
            .arg(QDir::toNativeSeparators(path))
            .arg(600 - kept)
            .arg(kept)))
        << boxes.texts().last().toStdString();
    EXPECT_EQ(label("lblRecords"), QString::number(kept));
}

// While a long rebuild runs its window moves and Abort answers; the
// maintenance window waits and comes back afterwards.
TEST_F(TuMainTest, TheRebuildWindowMovesWhileItWorksAndAbortStopsIt)
{
    // 150000 rows make the rebuild last long enough for many timer ticks.
    tutest::makeOrders(tableDir, QStringLiteral("ORDERS.DB"), 150000);
    browse(tableDir + QStringLiteral("ORDERS.DB"));
    const QByteArray before = tutest::tableDigest(tableDir + QStringLiteral("ORDERS.DB"));

    // Returns the visible rebuild status window, or nullptr when none is shown. The timer uses
    // this to ignore ticks outside a rebuild, and the test's final expectation uses it to confirm
    // the window went away.
    auto rebuildWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TFormRebuildStatus*>(w); f && f->isVisible())
                return f;
        return static_cast<TFormRebuildStatus*>(nullptr);
    };
    QList<int> seen;
    bool mainWaited = true;
    bool abort = false;
    QTimer timer;
    // Ticks can only fire while the Rebuild click is still running if the rebuild keeps processing
    // events, which is what the meter and Abort expectations depend on.
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        TFormRebuildStatus* w = rebuildWindow();
        if (!w)
            return;
        // Once a tick finds the main window enabled while the rebuild window is up, mainWaited
        // stays false for the rest of the run.
        mainWaited = mainWaited && !window->isEnabled();
        const int v = w->meter()->Progress();
        // Only changed meter values are recorded, so seen holds the distinct steps in order.
        if (seen.isEmpty() || seen.last() != v)
            seen << v;
        // Abort is clicked only after the meter has left 0, so it stops a rebuild that has already
        // started working.
        if (abort && v > 0)
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cmdAbort")), Qt::LeftButton);
    });
    timer.start();
    button("cmdRebuild")->click();
    int inner = 0;
    // Only values strictly between 0 and 100 count. At least three of them show the meter moved
    // during the work, not just at its start and end.
    for (int v : seen)
        inner += v > 0 && v < 100;
    EXPECT_GE(inner, 3) << "meter values seen: " << seen.size();
    EXPECT_TRUE(mainWaited);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(boxes.texts().last().startsWith(QStringLiteral("Table ")));

    boxes.clear();
    seen.clear();
    abort = true;
    // The aborted rebuild must leave the table identical to the first rebuild's result, which in
    // turn differs from the original table.
    const QByteArray rebuilt = tutest::tableDigest(tableDir + QStringLiteral("ORDERS.DB"));
    button("cmdRebuild")->click();
    timer.stop();
    EXPECT_FALSE(seen.isEmpty());
    EXPECT_TRUE(boxes.texts().isEmpty()) << "an aborted rebuild ends quietly";
    EXPECT_EQ(tutest::tableDigest(tableDir + QStringLiteral("ORDERS.DB")), rebuilt);
    EXPECT_NE(rebuilt, before);
    EXPECT_EQ(rebuildWindow(), nullptr);
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(TuMainTest, AHeaderDamagedTableIsRebuiltOnlyFromABorrowedStructure)
{
    tutest::makeOrders(tableDir, QStringLiteral("ORDERS.DB"), 40);
    tutest::breakStructure(tableDir + QStringLiteral("ORDERS.DB"));
    tutest::makeOrders(tableDir, QStringLiteral("COPY.DB"), 2);
    const QString table = QDir::toNativeSeparators(tableDir + QStringLiteral("ORDERS.DB"));
    browse(tableDir + QStringLiteral("ORDERS.DB"));
    // A damaged structure leaves only Borrow and Verify enabled before anything else is done.
    EXPECT_EQ(actions(), (std::vector<bool>{true, true, false, false}));

    verifyAndViewProblems();
    EXPECT_GT(shownErrors, 0);
    // For this damage, Verify asks a different question that names the table, and the actions stay
    // as they were.
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("The table %1 cannot be automatically rebuilt.\n\r"
                                                   "Do you want to view the problems?").arg(table));
    EXPECT_EQ(actions(), (std::vector<bool>{true, true, false, false}));
    ASSERT_TRUE(QFileInfo::exists(workDir + QStringLiteral("__TUERR.DB")));

    // Without a borrowed structure there is nothing to rebuild from.
    boxes.clear();
    // The slot is called directly because the Rebuild button is disabled. Without a borrowed
    // structure, it only reports that the table must be reloaded.
    window->cmdRebuildClick();
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("The table %1 cannot be rebuilt.\n\rReload from backups.").arg(table)});

    // Borrowing from a damaged table is refused.
    boxes.clear();
    // Offering the damaged table itself as the structure source is refused. No alternative
    // structure name is kept, and Rebuild stays disabled.
    chosenFiles.push_back(tableDir + QStringLiteral("ORDERS.DB"));
    button("cmdBorrow")->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral(
                                 "The table you chose to borrow the structure from is probably corrupt. Use a "
                                 "different table.")});
    EXPECT_TRUE(window->TUtility1()->AltStructName().isEmpty());
    EXPECT_FALSE(window->StructureBorrowed());
    EXPECT_FALSE(button("cmdRebuild")->isEnabled());

    // A healthy copy's structure rebuilds it with every row.
    boxes.clear();
    chosenFiles.push_back(tableDir + QStringLiteral("COPY.DB"));
    button("cmdBorrow")->click();
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(window->StructureBorrowed());
    EXPECT_EQ(label("lblRecords"), QStringLiteral("0")) << "the record count stays while borrowing";
    ASSERT_TRUE(button("cmdRebuild")->isEnabled());
    button("cmdRebuild")->click();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(tutest::rowCount(tableDir + QStringLiteral("ORDERS.DB")), 40);
    // The library read every page of the rows, though the table's own
    // definition could not be: every row is accounted for.
    EXPECT_TRUE(boxes.texts()[0].startsWith(
        QStringLiteral("Table %1 successfully rebuilt.\n40 rows copied, 0 set aside, 0 lost.").arg(table)))
        << boxes.texts()[0].toStdString();

    // Escape closes the window like Close does, error table included.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QFileInfo::exists(workDir + QStringLiteral("__TUERR.DB")));
}

TEST_F(TuMainTest, LeavingTheFieldChoosesTheTypedTable)
{
    tutest::makeOrders(tableDir, QStringLiteral("ORDERS.DB"), 7);
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("edtTableName"));
    field->setFocus();
    // The path is typed into the field and confirmed with Return, so the table is chosen without
    // the Browse dialog.
    QTest::keyClicks(field, tableDir + QStringLiteral("ORDERS.DB"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(label("lblRecords"), QStringLiteral("7"));
    EXPECT_EQ(actions(), (std::vector<bool>{true, true, true, true}));

    // Leaving it again unchanged keeps the table as it is.
    tutest::makeOrders(tableDir, QStringLiteral("ORDERS2.DB"), 1);
    // The table file is deleted while the field still shows its path. Because the later exit shows
    // no "Table not found", an unchanged field does not cause the table to be opened again.
    QFile::remove(tableDir + QStringLiteral("ORDERS.DB"));
    window->edtTableNameExit();
    EXPECT_TRUE(boxes.texts().isEmpty());

    field->clear();
    // A missing table reports "Table not found." and turns every action off except Borrow.
    QTest::keyClicks(field, tableDir + QStringLiteral("MISSING.DB"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Table not found.")});
    EXPECT_EQ(actions(), (std::vector<bool>{true, false, false, false}));
}

} // namespace
