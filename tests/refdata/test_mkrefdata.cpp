// The build step that turns the readable sources into reference tables.
#include <gtest/gtest.h>

#include <TableDb.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
// Outcome of one run of the tool. exitCode stays -1 when the process did not end normally, so
// tests expecting 0 or 1 fail instead of reading a code that was never set.
struct ToolRun {
    int exitCode = -1;
    QString err;
};

ToolRun mkrefdata(const QString& src, const QString& out)
{
    QProcess p;
    // The arguments are the source folder, then the output folder; standard error is kept so
    // failed assertions can print it.
    p.start(QStringLiteral(MKREFDATA_PATH), {src, out});
    // Waits up to two minutes for the tool to finish.
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

// A copy of the shipped sources with one file replaced.
QString sourcesWith(const QTemporaryDir& tmp, const QString& file, const QByteArray& text)
{
    const QString src = tmp.filePath("src");
    QDir().mkpath(src);
    const QDir shipped(QStringLiteral(REFDATA_SOURCE_DIR));
    // Copies every regular file of the shipped source folder, so the tool sees the full set with
    // only the named file changed.
    for (const QString& f : shipped.entryList(QDir::Files)) QFile::copy(shipped.filePath(f), src + "/" + f);
    QFile::remove(src + "/" + file);
    QFile out(src + "/" + file);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    return src;
}
} // namespace

TEST(MkRefData, BuildsEveryTableFromTheSources)
{
    QTemporaryDir tmp;
    // The second data row quotes both columns and has a comma inside the description, so the
    // quoting is exercised. With two data rows, recordCount must be 2.
    const QString src = sourcesWith(tmp, "dlstatus.csv", "Code,Description\nVAL,Valid\n\"SUS\",\"Suspended, until further notice\"\n");
    const QString out = tmp.filePath("TBLS");
    const ToolRun r = mkrefdata(src, out);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* f : {"StateCds.db", "Zipcodes.db", "TNTagClass.DB", "TNDLStatus.DB", "TNLookUp.TAB"})
        EXPECT_TRUE(QFile::exists(out + "/" + f)) << f;
    // A successful build must leave no staging folder beside the output folder.
    EXPECT_FALSE(QFile::exists(out + ".staging"));

    tabledb::Table status(out, "TNDLStatus.DB");
    status.open();
    ASSERT_TRUE(status.findKey({"SUS"}));
    EXPECT_EQ(status.fieldByName("Description").asString(), "Suspended, until further notice");
    EXPECT_EQ(status.recordCount(), 2);

    const tabledb::TableInfo zips = tabledb::describeTable(out, "Zipcodes.db");
    // Asserted first so the next line never dereferences a null key.
    ASSERT_NE(zips.primaryKey(), nullptr);
    EXPECT_EQ(zips.primaryKey()->fields, QStringList{"ZipCode"});
}

TEST(MkRefData, BadSourceFailsTheBuildAndKeepsTheOldTables)
{
    const struct {
        const char* what;
        QByteArray text;
        QString message;
    } cases[] = {
        {"missing field", "Code,Description\nVAL\n", "line 2"},
        {"too long", "Code,Description\nVALID,Valid\n", "line 2"},
        {"open quote", "Code,Description\nVAL,\"Valid\n", "line 2"},
        {"no header", "", "no header"},
    };
    // Each case gets its own temporary folder with a TNDLStatus.DB holding marker text as the
    // previous build. After the failed run, that file must be the folder's only file and keep its
    // bytes unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString out = tmp.filePath("TBLS");
        QDir().mkpath(out);
        QFile old(out + "/TNDLStatus.DB");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous build");
        old.close();

        const ToolRun r = mkrefdata(sourcesWith(tmp, "dlstatus.csv", c.text), out);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"TNDLStatus.DB"}); // nothing half-built
        QFile check(out + "/TNDLStatus.DB");
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), "previous build");
        EXPECT_FALSE(QFile::exists(out + ".staging"));
    }
}
