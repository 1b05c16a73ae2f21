/*
 * Checks the settings file behind TGlobal. The tests cover where TLumIniFile places it, the
 * defaults an empty file gives, and the section and key each setter writes. They also cover
 * profile-style reading: names that ignore case, hex, quotes, out-of-range integers and
 * duplicates. Other value kinds must use locale formats, and values must move once out of the
 * legacy store. Whole-file replacement must hold even under two concurrent writer processes.
 * IniTest builds a TLumApplication for every test so the file lands below the test's data root,
 * and LocaleScope puts the default locale back when a test that changed it ends.
 */
#include "FrameFixture.h"

#include <QLocale>
#include <QProcess>

#include <memory>
#include <vector>

namespace {
class IniTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // LumApp is set before any test body reads or writes a setting through g.
        LumApp = new TLumApplication(programFile());
    }
    QString iniPath() const { return dataRoot() + "TNCONFIG.INI"; }
    QString legacyPath() const { return common() + "LUMREG.INI"; }
    // The legacy store is a file at legacyPath, addressed by the same key path the settings file
    // reports as RegKeyPath.
    TLegacySettings legacy() const { return TLegacySettings(legacyPath(), "\\Software\\Lum\\TNOXA"); }
    TGlobal g;
};

class LocaleScope {
public:
    // m_old captures the current default before it is replaced, so the destructor restores it even
    // when an expectation in between fails.
    explicit LocaleScope(const QLocale& l) : m_old(QLocale()) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(m_old); }

private:
    QLocale m_old;
};
} // namespace

TEST_F(IniTest, StoreIsNamedAfterTheProgramBelowTheDataRoot)
{
    TLumIniFile* ini = TLumIniFile::GetIniFile("TNOXA");
    EXPECT_EQ(ini->IniFileName, iniPath());
    EXPECT_EQ(ini->RegKeyPath, "\\Software\\Lum\\TNOXA");
    EXPECT_EQ(TLumIniFile::GetIniFile("OTHER"), ini); // the first call decides
    // The result is the given root joined with TNCONFIG.INI, in upper case even for a lower-case
    // program name.
    EXPECT_EQ(IniFileNameFor("/d/r/", "tnoxa"), "/d/r/TNCONFIG.INI");
}

TEST_F(IniTest, EmptySettingsFileGivesTheDefaults)
{
    // The file exists but is empty, so every getter falls back to its built-in default.
    writeFile(iniPath(), "");
    EXPECT_EQ(g.InquiryPurgeDays(), 7);
    EXPECT_EQ(g.MenuLeft(), 11);
    EXPECT_EQ(g.MenuTop(), 2);
    EXPECT_EQ(g.SpeedButtonsLeft(), 11);
    EXPECT_EQ(g.SpeedButtonsTop(), 28);
    EXPECT_EQ(g.CompanyPanelLeft(), 94);
    EXPECT_EQ(g.CompanyPanelTop(), 28);
    EXPECT_EQ(g.CurrCompany(), 0);
    EXPECT_FALSE(g.LargeButtons());
    EXPECT_FALSE(g.ButtonCaptions());
    EXPECT_EQ(g.UserID(), "");
    EXPECT_EQ(g.CMF(), "");
    EXPECT_TRUE(g.HelpURL().endsWith("/TN"));
    EXPECT_TRUE(g.SupportURL().endsWith("/TN"));
    EXPECT_TRUE(g.ContactURL().endsWith("/contactus.asp"));
    EXPECT_EQ(readFile(iniPath()), ""); // reading writes nothing
}

TEST_F(IniTest, EverySetterLandsOnDiskUnderItsSectionAndKey)
{
    // With no file yet, the first write creates it with the Defaults section.
    g.SetCurrCompany(5);
    EXPECT_TRUE(readFile(iniPath()).contains("[Defaults]\nCurrCompany=5\n"));

    struct Case {
        std::function<void()> set;
        std::function<QVariant()> get;
        QVariant expected;
        QByteArray line;
    };
    // Each case sets a value, reads it back and looks for the exact key=value line. Keys differ
    // from the getter names; booleans are written as 1, and the company panel's top is stored
    // under "Company Panel" without "Top".
    const Case cases[] = {
        {[&] { g.SetUserID("CLERK1"); }, [&] { return g.UserID(); }, "CLERK1", "UserID=CLERK1"},
        {[&] { g.SetCMF("12345678"); }, [&] { return g.CMF(); }, "12345678", "CMF=12345678"},
        {[&] { g.SetInquiryPurgeDays(30); }, [&] { return g.InquiryPurgeDays(); }, 30, "InquiryPurgeDays=30"},
        {[&] { g.SetLargeButtons(true); }, [&] { return g.LargeButtons(); }, true, "Large Buttons=1"},
        {[&] { g.SetButtonCaptions(true); }, [&] { return g.ButtonCaptions(); }, true, "Button Captions=1"},
        {[&] { g.SetMenuLeft(21); }, [&] { return g.MenuLeft(); }, 21, "Menu Left=21"},
        {[&] { g.SetMenuTop(22); }, [&] { return g.MenuTop(); }, 22, "Menu Top=22"},
        {[&] { g.SetSpeedButtonsLeft(23); }, [&] { return g.SpeedButtonsLeft(); }, 23, "SpeedButtons Left=23"},
        {[&] { g.SetSpeedButtonsTop(24); }, [&] { return g.SpeedButtonsTop(); }, 24, "SpeedButtons Top=24"},
        {[&] { g.SetCompanyPanelLeft(25); }, [&] { return g.CompanyPanelLeft(); }, 25, "Company Panel Left=25"},
        {[&] { g.SetCompanyPanelTop(26); }, [&] { return g.CompanyPanelTop(); }, 26, "Company Panel=26"},
    };
    for (const auto& c : cases) {
        c.set();
        EXPECT_EQ(c.get(), c.expected) << c.line.toStdString();
        // Newlines on both sides make this a whole-line match, so a key that is only the tail of a
        // longer line does not count.
        EXPECT_TRUE(readFile(iniPath()).contains("\n" + c.line + "\n")) << c.line.toStdString();
    }
    const QByteArray text = readFile(iniPath());
    // The cases above also wrote into these two sections besides Defaults.
    EXPECT_TRUE(text.contains("[APPLICATION]\n"));
    EXPECT_TRUE(text.contains("[Settings]\n"));
}

TEST_F(IniTest, ReadsWithProfileSemantics)
{
    // Sections and keys without regard to case; hexadecimal integers; values
    // that do not convert give the default.
    writeFile(iniPath(), "[settings]\nmenu left=0x1F\nMenu Top=abc\nLarge Buttons=7\n"
                         "[DEFAULTS]\ncurrcompany=\n[APPLICATION]\nUserID=\"QUOTED\"\nCMF='1'\n");
    // "0x1F" is read as hexadecimal, 31. "abc" does not convert, so Menu Top gives its default 2,
    // and a nonzero 7 reads as true.
    EXPECT_EQ(g.MenuLeft(), 31);
    EXPECT_EQ(g.MenuTop(), 2);
    EXPECT_TRUE(g.LargeButtons());
    // An empty value counts as not converting and gives the default 0.
    EXPECT_EQ(g.CurrCompany(), 0);
    EXPECT_EQ(g.UserID(), "QUOTED"); // one pair of quotes is dropped
    // Single quotes are dropped as well as double ones.
    EXPECT_EQ(g.CMF(), "1");

    // A write keeps the key as the file spells it and everything else.
    g.SetMenuLeft(4);
    const QByteArray text = readFile(iniPath());
    EXPECT_TRUE(text.contains("menu left=4\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Menu Top=abc\n"));
}

TEST_F(IniTest, OtherKindsUseTheLocalFormats)
{
    // German gives a comma decimal separator and day.month.year dates, so the expectations below
    // hold only while this scope lives.
    LocaleScope de(QLocale(QLocale::German, QLocale::Germany));
    TLumIniFile* ini = TLumIniFile::GetIniFile();
    ini->WriteValue("Rate", 1.5, "Settings", vkFloat);
    ini->WriteValue("Since", QDate(2026, 12, 31), "Settings", vkDate);
    ini->WriteValue("At", QTime(13, 45, 10), "Settings", vkTime);
    ini->WriteValue("Stamp", QDateTime(QDate(1999, 1, 2), QTime(3, 4, 5)), "Settings", vkDateTime);
    const QByteArray text = readFile(iniPath());
    EXPECT_TRUE(text.contains("Rate=1,5\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Since=31.12.2026\n")) << text.toStdString(); // four-digit year
    // A vkCurrency read parses the text a vkFloat write produced, with the same locale separator.
    EXPECT_EQ(ini->ReadValue("Rate", vkCurrency, 0.0, "Settings").toDouble(), 1.5);
    EXPECT_EQ(ini->ReadValue("Since", vkDate, QDate(), "Settings").toDate(), QDate(2026, 12, 31));
    EXPECT_EQ(ini->ReadValue("At", vkTime, QTime(), "Settings").toTime(), QTime(13, 45, 10));
    EXPECT_EQ(ini->ReadValue("Stamp", vkDateTime, QDateTime(), "Settings").toDateTime(),
              QDateTime(QDate(1999, 1, 2), QTime(3, 4, 5)));
    // A missing key returns the given default unchanged.
    EXPECT_EQ(ini->ReadValue("Missing", vkDate, QDate(2000, 1, 1), "Settings").toDate(), QDate(2000, 1, 1));
}

TEST_F(IniTest, LegacyValueMovesIntoTheSettingsFileOnFirstRead)
{
    // Values are placed in the legacy store while no settings file exists yet.
    auto old = legacy();
    old.writeInteger("Large Buttons", 1);
    old.writeText("UserID", "OLDUSER");
    old.writeText("Menu Left", "44");

    // The read finds no key in the file, takes the legacy value, writes it under Settings and
    // deletes it from the legacy store.
    EXPECT_TRUE(g.LargeButtons());
    EXPECT_FALSE(old.valueExists("Large Buttons"));
    EXPECT_TRUE(readFile(iniPath()).contains("[Settings]\nLarge Buttons=1\n"));
    g.SetLargeButtons(false);
    EXPECT_FALSE(g.LargeButtons()); // from now on the file decides

    EXPECT_EQ(g.UserID(), "OLDUSER");
    // A legacy text that converts is accepted for an integer setting: "44" gives 44.
    EXPECT_EQ(g.MenuLeft(), 44);
    EXPECT_FALSE(old.valueExists("UserID"));
    EXPECT_FALSE(old.valueExists("Menu Left"));
    EXPECT_TRUE(readFile(iniPath()).contains("UserID=OLDUSER"));
}

TEST_F(IniTest, LegacyValueOfTheWrongTypeStaysWhereItIs)
{
    auto old = legacy();
    old.writeText("Large Buttons", "yes");  // booleans are integer values
    old.writeInteger("UserID", 3);          // texts are text values
    old.writeText("Menu Left", "eleven");   // does not convert
    // Each type mismatch throws ERegistryException; no legacy value is removed and no settings
    // file is created.
    EXPECT_THROW(g.LargeButtons(), ERegistryException);
    EXPECT_THROW(g.UserID(), ERegistryException);
    EXPECT_THROW(g.MenuLeft(), ERegistryException);
    EXPECT_TRUE(old.valueExists("Large Buttons"));
    EXPECT_TRUE(old.valueExists("UserID"));
    EXPECT_TRUE(old.valueExists("Menu Left"));
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(IniTest, UnwritableSettingsFileFailsAndKeepsTheLegacyValue)
{
    legacy().writeText("CMF", "777");
    // A directory at the file's path makes every write to the settings file fail.
    QDir().mkpath(iniPath()); // a folder where the file should be
    EXPECT_THROW(g.SetCurrCompany(3), EIniFileError);
    // Reading CMF would move the legacy value into the file, so the failed write surfaces on this
    // read as well.
    EXPECT_THROW(g.CMF(), EIniFileError);
    EXPECT_TRUE(legacy().valueExists("CMF")); // not lost on the way
}

TEST_F(IniTest, WriteReplacesTheFileWhole)
{
    // The new text goes through a temporary file renamed over the old one.
    writeFile(iniPath(), "[Defaults]\nCurrCompany=2\n");
    g.SetCurrCompany(9);
    // The old value line is replaced, not appended to, and nothing else is added.
    EXPECT_EQ(readFile(iniPath()), "[Defaults]\nCurrCompany=9\n");
    // QDir::Hidden is included so that a hidden temporary file would be counted too.
    QStringList leftovers = QDir(dataRoot()).entryList({"TNCONFIG.INI.*"}, QDir::Files | QDir::Hidden);
    leftovers.removeAll("TNCONFIG.INI.lock"); // the writers' lock stays, empty
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(',').toStdString();
}

TEST_F(IniTest, IntegersOutside32BitsGiveTheDefault)
{
    // Anything that does not fit a signed 32-bit int gives the default 0 rather than a wrapped
    // value, hex and a 20-digit number included. Both limits and 0x7FFFFFFF are kept, and
    // surrounding spaces are trimmed. The minimum is written as -2147483647 - 1 because 2147483648
    // is not an int literal.
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"4294967297", 0}, {"2147483648", 0},   {"-2147483649", 0},         {"0x100000001", 0},
        {"99999999999999999999", 0},          {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"0x7FFFFFFF", 2147483647},           {" 12 ", 12},
    };
    for (const auto& c : cases) {
        const QByteArray text = QByteArray("[Defaults]\nCurrCompany=") + c.text + "\n[Settings]\nLarge Buttons=" + c.text + "\n";
        writeFile(iniPath(), text);
        EXPECT_EQ(g.CurrCompany(), c.expected) << c.text;
        // The same text read as a boolean is true exactly when the integer result is nonzero, so
        // every out-of-range value reads false.
        EXPECT_EQ(g.LargeButtons(), c.expected != 0) << c.text;
        EXPECT_EQ(readFile(iniPath()), text); // reading changes nothing
    }
}

TEST_F(IniTest, DuplicateKeysReadTheFirstAndAWriteLeavesOne)
{
    // Two CurrCompany lines, and Menu Left twice in different case, which the reader treats as one
    // key.
    writeFile(iniPath(), "[Defaults]\nCurrCompany=5\nCurrCompany=7\n[Settings]\nMenu Left=3\nmenu left=4\n");
    EXPECT_EQ(g.CurrCompany(), 5);
    EXPECT_EQ(g.MenuLeft(), 3);
    g.SetMenuTop(9); // another key: the duplicates stay as they are
    EXPECT_EQ(g.CurrCompany(), 5);
    // Writing the duplicated key collapses it to a single line.
    g.SetCurrCompany(8);
    EXPECT_EQ(g.CurrCompany(), 8);
    EXPECT_EQ(readFile(iniPath()).count("CurrCompany="), 1);
}

// Two programs writing the same settings file, and the legacy store, at the
// same time: every key of both arrives.
TEST_F(IniTest, ConcurrentWritersLoseNoKey)
{
    // ini_writer is a helper program beside the tests. Each of the two runs gets a mode, the store
    // file, a prefix and a count of 300, and the check below expects keys named prefix plus
    // counter.
    const QString writer = binDir() + "ini_writer";
    ASSERT_TRUE(QFile::exists(writer));
    const struct {
        const char* mode;
        QString file;
        const char* section;
    } stores[] = {{"settings", iniPath(), "Writers"}, {"legacy", legacyPath(), "Software\\Lum\\TNOXA"}};
    for (const auto& [mode, file, section] : stores) {
        SCOPED_TRACE(mode);
        QDir().mkpath(QFileInfo(file).absolutePath());
        std::vector<std::unique_ptr<QProcess>> procs;
        for (const char* prefix : {"A", "B"}) {
            procs.emplace_back(new QProcess);
            // Both processes are started before either is waited on, so their writes overlap.
            procs.back()->start(writer, {mode, file, prefix, "300"});
            ASSERT_TRUE(procs.back()->waitForStarted());
        }
        for (auto& p : procs) {
            ASSERT_TRUE(p->waitForFinished(120000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        }
        // The file is read back only after both exit; any key lost when one process replaced the
        // file over the other's work is counted as missing.
        const TIniReader back(file);
        int missing = 0;
        for (const char* prefix : {"A", "B"})
            for (int i = 0; i < 300; ++i)
                if (!back.hasValue(section, QStringLiteral("%1%2").arg(prefix).arg(i))) ++missing;
        EXPECT_EQ(missing, 0);
    }
}
