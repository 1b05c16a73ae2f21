// A repair while another program records rows through the table engine:
// every save that returned without an error is in the table afterwards.
#include "TutilHelpers.h"

#include <TableDb.h>

#include <QProcess>
#include <QSet>

namespace {

using RepairWhileRecording = TutilTest;

TEST_F(RepairWhileRecording, EverySaveThatReturnedIsKept)
{
    tabledb::execSql(data, "CREATE TABLE \"Rec.DB\" (Id INTEGER, Tag CHAR(10), Counter INTEGER, PRIMARY KEY(Id, Tag))");
    // Recording time comes from LUM_RECORDING_SECONDS, or 12 seconds when it is unset or not above
    // zero.
    const int seconds = qEnvironmentVariableIntValue("LUM_RECORDING_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("LUM_RECORDING_SECONDS")
                            : 12;
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The writer records for the given milliseconds with tag W. Its output, read once it exits,
    // holds one Id per save that returned and a line starting "E " per save that failed.
    writer.start(QStringLiteral(TABLEDB_WRITER), {"record", data, "Rec.DB", QString::number(seconds * 1000), "W"});
    ASSERT_TRUE(writer.waitForStarted());

    int rebuilt = 0, busy = 0;
    // Rebuilds back to back while the writer runs. A busy table is only counted, and any other
    // error fails the test; the 300 ms wait paces the loop and ends it soon after the writer
    // exits.
    while (writer.state() != QProcess::NotRunning) {
        Descriptor d;
        if (descriptor(data + "Rec", d) == TUERR_NONE) {
            TUResult rc = TURebuildTable(ses, (data + "Rec").toUtf8().constData(), "Paradox",
                                         (work + "Rec_").toUtf8().constData(), (work + "KEYVIOL").toUtf8().constData(),
                                         (work + "PROBLEMS").toUtf8().constData(), &d.desc);
            if (rc == TUERR_NONE) ++rebuilt;
            else if (rc == TUERR_TABLEBUSY) ++busy;
            else ADD_FAILURE() << "rebuild failed with " << rc;
        }
        writer.waitForFinished(300);
    }
    ASSERT_EQ(writer.exitCode(), 0);
    QSet<int> saved;
    int failedSaves = 0;
    for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
        if (line.startsWith("E ")) ++failedSaves;
        else if (!line.isEmpty()) saved.insert(line.toInt());
    }
    QSet<int> inTable;
    for (const auto& row : tabledb::execSql(data, "SELECT Id FROM \"Rec.DB\"").rows) inTable.insert(row.at(0).toInt());
    RecordProperty("saves", int(saved.size()));
    RecordProperty("failed_saves", failedSaves);
    RecordProperty("rebuilds", rebuilt);
    RecordProperty("busy", busy);
    std::printf("%d saves returned, %d failed with a message, %d rebuilds, %d found the table busy\n",
                int(saved.size()), failedSaves, rebuilt, busy);
    // These floors make sure that rebuilds and saves both happened in numbers.
    EXPECT_GE(rebuilt, 3);
    EXPECT_GT(saved.size(), 100);
    // Only the saves that returned are required; extra rows and failed saves are not checked.
    const QSet<int> missing = saved - inTable;
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " saves that returned are not in the table";
}

} // namespace
