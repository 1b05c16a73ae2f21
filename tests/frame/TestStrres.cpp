/*
 * Checks the string-resource lookup LoadResStr and the build texts that TGlobal derives from it.
 * It covers the lengths returned, cutting to capacity, the plain boxes for an unknown id or an
 * absent library, and loading a library file that is missing or not a library. ResLibScope
 * installs a library for its own lifetime, so the TGlobal getters read from that library.
 */
#include "FrameFixture.h"

#include <cstring>

TEST_F(FrameTest, ResourceLibraryGivesTheBuildTexts)
{
    TResHandle h = resourceLibrary();
    ASSERT_NE(h, nullptr);
    QString text;
    // Returns the number of characters written: 12 for "Release 4.20".
    EXPECT_EQ(LoadResStr(h, rsRelease, text, 16), 12);
    EXPECT_EQ(text, "Release 4.20");
    // Capacity 5 leaves one place for the terminator, so 4 characters are returned.
    EXPECT_EQ(LoadResStr(h, rsRelease, text, 5), 4); // cut to capacity - 1
    EXPECT_EQ(text, "Rele");
    for (int id = 19002; id <= 19007; ++id) {
        EXPECT_GT(LoadResStr(h, id, text, 255), 0) << id;
        EXPECT_FALSE(text.isEmpty()) << id;
    }
    EXPECT_TRUE(msgs.boxes().empty());

    ResLibScope scope(h);
    TGlobal g;
    EXPECT_EQ(g.ReleaseText(), "Release 4.20");
    EXPECT_EQ(g.VersionNumber(), "4.20");
    EXPECT_FALSE(g.AccessString().isEmpty());
    EXPECT_FALSE(g.MessageVersion().isEmpty());
    EXPECT_FALSE(g.BuildText().isEmpty());
}

namespace {
// A string library whose every text is longer than any capacity: 40
// characters, "0123456789ABCDEFGHIJ..." from the id's last digit on.
int longTexts(unsigned int id, char* buffer, int capacity)
{
    // Worked example: id 19003 gives id % 10 = 3, so the text starts "3456789AB…", gets '#'
    // padding and is cut to 40 characters.
    const QByteArray text = (QByteArray("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij").mid(int(id % 10)) +
                             QByteArray(40, '#')).left(40);
    // Capped at capacity - 1 so the terminator always fits.
    const int n = qMin(capacity - 1, int(text.size()));
    std::memcpy(buffer, text.constData(), size_t(n));
    buffer[n] = '\0';
    return n;
}
} // namespace

TEST_F(FrameTest, BuildTextsAreCutToTheirCapacities)
{
    // A module with no handle whose lookup is longTexts.
    const TResModule longLibrary{nullptr, &longTexts};
    ResLibScope scope(&longLibrary);
    TGlobal g;
    const struct {
        const char* what;
        QString text;
        QString expected;
    } cases[] = {
        {"ReleaseText (16)", g.ReleaseText(), "23456789ABCDEFG"},
        {"VersionNumber (from the ninth, 7)", g.VersionNumber(), "ABCDEFG"},
        {"AccessString (16)", g.AccessString(), "3456789ABCDEFGH"},
        {"MessageVersion (27)", g.MessageVersion(), "56789ABCDEFGHIJKLMNOPQRSTU"},
        {"BuildText (16)", g.BuildText(), "789ABCDEFGHIJKL"},
    };
    // Each expected text is one character shorter than the capacity in its label, e.g. 15
    // characters for 16.
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
    EXPECT_TRUE(msgs.boxes().empty());
}

TEST_F(FrameTest, UnknownIdAndMissingLibraryAreReportedAsPlainBoxes)
{
    QString text = "stale";
    // An unknown id returns 0 and clears the old text.
    EXPECT_EQ(LoadResStr(resourceLibrary(), 12345, text, 16), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(LoadResStr(nullptr, rsRelease, text, 16), 0);
    ASSERT_EQ(msgs.boxes().size(), 2u);
    EXPECT_EQ(msgs.boxes()[0].text, "String resource 12345 not found.");
    EXPECT_EQ(msgs.boxes()[1].text, "String resource table not initialized.");
    for (const auto& b : msgs.boxes()) {
        EXPECT_EQ(b.type, lum::MsgType::Plain);
        EXPECT_EQ(b.buttons, lum::btnOK);
    }

    // Without the library every build text is empty, one box per lookup.
    msgs.clear();
    // Installs no library at all.
    ResLibScope scope(nullptr);
    TGlobal g;
    EXPECT_EQ(g.ReleaseText(), "");
    EXPECT_EQ(g.VersionNumber(), "");
    EXPECT_EQ(g.AccessString(), "");
    // One box for each of the three lookups.
    EXPECT_EQ(msgs.boxes().size(), 3u);
}

TEST_F(FrameTest, LibraryThatCannotBeLoadedIsReported)
{
    const QString folder = common();
    // A missing file and a non-library file both give null and the same error text.
    EXPECT_EQ(LoadResourceLibrary(folder, "libtnoxasr.so"), nullptr); // missing
    writeFile(folder + "libtnoxasr.so", "this is no library");
    EXPECT_EQ(LoadResourceLibrary(folder, "libtnoxasr.so"), nullptr); // not loadable
    ASSERT_EQ(msgs.boxes().size(), 2u);
    for (const auto& b : msgs.boxes()) {
        EXPECT_EQ(b.text, "Unable to load " + folder + "libtnoxasr.so");
        EXPECT_EQ(b.type, lum::MsgType::Error);
    }
}
