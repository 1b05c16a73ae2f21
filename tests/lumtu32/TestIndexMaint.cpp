// The index window and its component over real tables.
#include "LumtuFixture.h"

#include <Tu.h>
#include <Tu_index.h>
#include <Tuidx.h>

#include <QListWidget>
#include <QPushButton>

namespace {

using IndexTest = LumtuTest;

// Gathers the status list's texts top to bottom so a test can compare the whole sequence in one
// expectation. An empty list gives an empty QStringList.
QStringList lines(TfrmIndexMaint& w)
{
    QStringList out;
    for (int i = 0; i < w.statusList()->count(); ++i)
        out << w.statusList()->item(i)->text();
    return out;
}

// After one index is broken, Check reports the healthy index in normal case and the broken one in
// capitals, and shows a single summary box. Answering No to the question about the up-to-date
// index skips only that one, and the out-of-date index is still regenerated.
TEST_F(IndexTest, OutOfDateIndexesAreReportedAndOnlyThoseRegeneratedWhenTheUserSaysNo)
{
    tutest::makeOrders(tableDir, QStringLiteral("ORDERS.DB"), 20);
    tutest::breakIndex(tableDir + QStringLiteral("ORDERS.DB"));
    TfrmIndexMaint w(tableDir + QStringLiteral("ORDERS.DB"));
    w.show();
    EXPECT_EQ(w.windowTitle(), QDir::toNativeSeparators(tableDir + QStringLiteral("ORDERS.DB")));

    w.findChild<QPushButton*>(QStringLiteral("cmdCheck"))->click();
    EXPECT_EQ(lines(w), (QStringList{"Index Primary is up to date.", "INDEX BYCUSTOMER IS OUT OF DATE."}));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Index(es) are out of date and should be regenerated.")});

    // Both the recorded boxes and the status lines are cleared, so the next expectations see only
    // what the Regen click adds.
    boxes.clear();
    w.statusList()->clear();
    boxes.answer(lum::mrNo);
    w.findChild<QPushButton*>(QStringLiteral("cmdRegen"))->click();
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("Primary is not out of date do you want to regenerate it anyway?")});
    EXPECT_EQ(lines(w), (QStringList{"Primary not out of date and not being regenerated.",
                                     "byCustomer is being regenerated."}));

    // A check afterwards sees the regenerated index.
    boxes.clear();
    w.statusList()->clear();
    w.findChild<QPushButton*>(QStringLiteral("cmdCheck"))->click();
    EXPECT_EQ(lines(w), (QStringList{"Index Primary is up to date.", "Index byCustomer is up to date."}));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(IndexTest, RegenAllWithoutAHandlerRegeneratesEveryIndex)
{
    tutest::makeOrders(tableDir, QStringLiteral("ORDERS.DB"), 5);
    TIdxUtl idx;
    // The name is given with a .TMP extension, and TableName() is expected to come back with .DB,
    // so the setter replaces whatever extension it is given.
    idx.setTableName(tableDir + QStringLiteral("ORDERS.TMP"));
    EXPECT_EQ(idx.TableName(), tableDir + QStringLiteral("ORDERS.DB"));
    // With RegenAll set, no question is asked, and every index is regenerated. CheckIndexes is
    // then expected to report them all current.
    idx.setRegenAll(true);
    idx.RegenIndexes();
    EXPECT_TRUE(idx.CheckIndexes());
}

TEST_F(IndexTest, AFolderWithADotKeepsItsNameAndAMissingTableFailsTheWindow)
{
    // The folder name "v1.5" contains a dot. Setting "v1.5/ORDERS" must still gain ".DB" rather
    // than have ".5/ORDERS" taken for an extension.
    QDir().mkpath(tableDir + QStringLiteral("v1.5"));
    tutest::makeOrders(tableDir + QStringLiteral("v1.5"), QStringLiteral("ORDERS.DB"), 1);
    TIdxUtl idx;
    idx.setTableName(tableDir + QStringLiteral("v1.5/ORDERS"));
    EXPECT_EQ(idx.TableName(), tableDir + QStringLiteral("v1.5/ORDERS.DB"));

    // The constructor is expected to throw ETUtilityError for a missing table. FAIL is reached
    // only if it returns normally.
    try {
        TfrmIndexMaint w(tableDir + QStringLiteral("GONE.DB"));
        FAIL() << "window made";
    } catch (const ETUtilityError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Table not found."));
    }
}

TEST_F(IndexTest, TheNewestStatusLineStaysInView)
{
    tutest::makeOrders(tableDir, QStringLiteral("ORDERS.DB"), 1);
    TfrmIndexMaint w(tableDir + QStringLiteral("ORDERS.DB"));
    w.show();
    // After thirty additions, the item at index 29 must lie wholly inside the viewport, so each
    // AddStatus call has to leave the list scrolled to its newest line.
    for (int i = 0; i < 30; ++i)
        w.AddStatus(QStringLiteral("line %1").arg(i));
    QListWidget* list = w.statusList();
    const QRect last = list->visualItemRect(list->item(29));
    EXPECT_TRUE(list->viewport()->rect().contains(last)) << "last line out of view";
}

} // namespace
