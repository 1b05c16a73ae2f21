/*
 * Tests the file and message helpers: finding a parent folder, adding the trailing separator,
 * blank checks, database parameter lists, creating folders, deleting files from a folder without
 * recursing, and which buttons each message box offers. Tests on the fixture run against a
 * temporary data root. They read back the boxes recorded by its scripted responder, so each box's
 * text, type and buttons are checked without a window.
 */
#include "FrameFixture.h"

#include "CMsgDlg.h"

#include <QFileInfo>

TEST(FileUtl, ParentDirectoryAndTrailingSeparator)
{
    struct Case {
        QString path, parent;
    };
    // A trailing separator is dropped before the cut, so "/a/b/" and "/a/b" both give "/a/"; a
    // path without an earlier separator, such as "abc" or "a/", comes back unchanged.
    const Case parents[] = {
        {"/a/b/", "/a/"}, {"/a/b", "/a/"}, {"/", "/"}, {"abc", "abc"}, {"a/", "a/"}, {"", ""},
    };
    for (const auto& c : parents) EXPECT_EQ(ParentDirectory(c.path), c.parent) << c.path.toStdString();

    EXPECT_EQ(AddTrailingBackslash("/a"), "/a/");
    EXPECT_EQ(AddTrailingBackslash("/a/"), "/a/");
    EXPECT_EQ(AddTrailingBackslash(""), "/");
    // The result is capped at 255 characters, even for a 300-character input.
    EXPECT_EQ(AddTrailingBackslash(QString(300, 'x')).size(), 255);
}

TEST(FileUtl, IsBlank)
{
    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank("   "));
    // A NUL character counts as blank, while a tab does not.
    EXPECT_TRUE(IsBlank(QString(" ") + QChar(0) + " "));
    EXPECT_FALSE(IsBlank(" a"));
    EXPECT_FALSE(IsBlank("\t"));
}

TEST(FileUtl, SetParadoxParamsFillsInOrderAndIgnoresNull)
{
    QStringList params{"OLD=1"};
    SetParadoxParams(&params, "/data/DATA/");
    // Earlier entries are replaced, not kept: "OLD=1" is gone, and the three settings come in this
    // order.
    EXPECT_EQ(params, QStringList({"PATH=/data/DATA/", "DEFAULT DRIVER=PARADOX", "ENABLE BCD=FALSE"}));
    SetParadoxParams(nullptr, "/x"); // nothing to fill, nothing happens
}

TEST_F(FrameTest, EnsureDirectoryCreatesParentsOrReportsOnce)
{
    const QString nested = common() + "a/b/c";
    EXPECT_TRUE(EnsureDirectory(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_TRUE(EnsureDirectory(nested)); // already there: silent
    EXPECT_TRUE(msgs.boxes().empty());

    writeFile(common() + "file", "x");
    const QString blocked = common() + "file/sub";
    EXPECT_FALSE(EnsureDirectory(blocked));
    // An empty path also fails and gets its own box, whose text ends right after the message.
    EXPECT_FALSE(EnsureDirectory(""));
    ASSERT_EQ(msgs.boxes().size(), 2u);
    EXPECT_EQ(msgs.boxes()[0].text, "Unable to create directory " + blocked);
    EXPECT_EQ(msgs.boxes()[0].type, lum::MsgType::Error);
    EXPECT_EQ(msgs.boxes()[0].buttons, lum::btnOK);
    EXPECT_EQ(msgs.boxes()[1].text, "Unable to create directory ");
}

TEST_F(FrameTest, DeleteFolderFilesRemovesFilesOnly)
{
    const QString dir = common() + "Repair";
    writeFile(dir + "/a.db", "1");
    writeFile(dir + "/.hidden", "2");
    writeFile(dir + "/sub/keep.db", "3");
    DeleteFolderFiles(dir);
    EXPECT_FALSE(QFile::exists(dir + "/a.db"));
    EXPECT_FALSE(QFile::exists(dir + "/.hidden"));
    EXPECT_TRUE(QFile::exists(dir + "/sub/keep.db")); // not recursive
    DeleteFolderFiles(common() + "missing"); // a missing folder is no error
}

TEST_F(FrameTest, MessageBoxesOfferTheirButtonsAndReturnTheAnswer)
{
    // Answers are queued and handed out in order, one per box shown.
    msgs.answer(lum::mrOk);
    msgs.answer(lum::mrNo);
    msgs.answer(lum::mrCancel);
    EXPECT_EQ(MsgOk("a", lum::MsgType::Warning, 12), lum::mrOk);
    EXPECT_EQ(MsgYesNo("b", lum::MsgType::Confirmation), lum::mrNo);
    EXPECT_EQ(MsgYesNoCancel("c", lum::MsgType::Information), lum::mrCancel);
    ASSERT_EQ(msgs.boxes().size(), 3u);
    EXPECT_EQ(msgs.boxes()[0].buttons, lum::btnOK);
    EXPECT_EQ(msgs.boxes()[0].helpContext, 12);
    EXPECT_EQ(msgs.boxes()[1].buttons, lum::btnYes | lum::btnNo);
    EXPECT_EQ(msgs.boxes()[2].buttons, lum::btnYes | lum::btnNo | lum::btnCancel);
    EXPECT_EQ(msgs.boxes()[2].type, lum::MsgType::Information);
}
