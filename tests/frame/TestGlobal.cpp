/*
 * Checks TGlobal's lookup helpers. They read a sectioned list file into "description<TAB>code"
 * entries and fill a combo box from it. LoadComboItems must raise its errors before it touches the
 * box. The shipped TNLookUp.TAB must load. GetLumCodes must collect the LumCode values of every
 * row of LumCodes.DB.
 */
#include "FrameFixture.h"

#include <QComboBox>

#include <TableDb.h>

TEST_F(FrameTest, ComboItemsFromAListFile)
{
    const QString list = common() + "TNLookUp.TAB";
    writeFile(list, "[Company Types]\r\nItem1=D,DEALER\r\nItem3=F,FLEET\r\n[Other]\r\nItem1=NOCOMMA\r\nItem2=X,A,B\r\n");
    // Each entry is the text after the first comma, then a tab, then the code before it:
    // "D,DEALER" gives "DEALER\tD".
    EXPECT_EQ(TGlobal::ComboItems(list, "Company Types"), QStringList{"DEALER\tD"}); // stops at the gap
    EXPECT_EQ(TGlobal::ComboItems(list, "company types"), QStringList{"DEALER\tD"});
    // A value without a comma gives an empty code after the tab. Only the first comma splits, so
    // "X,A,B" becomes "A,B\tX".
    EXPECT_EQ(TGlobal::ComboItems(list, "Other"), QStringList({"NOCOMMA\t", "A,B\tX"}));
    EXPECT_TRUE(TGlobal::ComboItems(list, "Missing").isEmpty());

    QComboBox combo;
    // The call returns false on this load even though the box gets one entry per list item.
    EXPECT_FALSE(TGlobal().LoadComboItems(list, "Company Types", &combo));
    ASSERT_EQ(combo.count(), 1);
    EXPECT_EQ(combo.itemText(0), "DEALER"); // shows the description
    EXPECT_EQ(combo.itemData(0).toString(), "D"); // stores the code
}

TEST_F(FrameTest, ComboItemsErrors)
{
    QComboBox combo;
    const QString missing = common() + "none.TAB";
    try {
        // A null box is checked before the file, so the missing file is not the error reported
        // here.
        TGlobal().LoadComboItems(missing, "Company Types", nullptr);
        FAIL();
    } catch (const EIniLoadError& e) {
        EXPECT_STREQ(e.what(), "Control not assigned.");
    }
    try {
        TGlobal().LoadComboItems(missing, "Company Types", &combo);
        FAIL();
    } catch (const EIniLoadError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "File not found: " + missing);
    }
    // Neither failure adds anything to the box.
    EXPECT_EQ(combo.count(), 0);
}

TEST_F(FrameTest, ShippedCompanyTypesLoad)
{
    const QStringList items = TGlobal::ComboItems(binDir() + "TBLS/TNLookUp.TAB", "Company Types");
    EXPECT_TRUE(items.contains("DEALER\tD"));
}

TEST_F(FrameTest, LumCodesOfEveryCompany)
{
    TdmLumMain dm(nullptr, programFile());
    QStringList codes{"stale"};
    // The list starts with "stale" to prove the call clears it even when it finds nothing to add.
    TGlobal().GetLumCodes(codes); // no table yet: nothing, no box
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_TRUE(msgs.boxes().empty());

    tabledb::execSql(LumApp->DataDir, "CREATE TABLE \"LumCodes.DB\" (CompanyID INTEGER, StateCode CHAR(2), "
                                      "LumCode CHAR(8), DMVCode CHAR(9), PRIMARY KEY(CompanyID, StateCode))");
    for (int i = 1; i <= 3; ++i)
        tabledb::execSql(LumApp->DataDir, "INSERT INTO \"LumCodes.DB\" VALUES (?, 'TN', ?, ?)",
                         {i, QString("CMF%1").arg(i), QString("DMV%1").arg(i)});
    TGlobal().GetLumCodes(codes);
    // Sorted so that the check does not depend on the order in which the rows come back.
    codes.sort();
    EXPECT_EQ(codes, QStringList({"CMF1", "CMF2", "CMF3"}));
    // The data module's query is left inactive after the codes are read.
    EXPECT_FALSE(dm.sqLumCode.active());
}
