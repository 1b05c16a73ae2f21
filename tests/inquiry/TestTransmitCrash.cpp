// A transmission killed at any moment loses nothing and mixes nothing up.
// A real program (transmit_worker) transmits 20 inquiries to a real, slow
// lum-hostsim and is killed with SIGKILL at chosen steps: before the first
// exchange, while a request waits for its reply, between two exchanges, in
// the middle of storing a reply in its row, while a report is written and
// after it was written. After every kill the inquiry rows are checked; the
// program is then started again on the same data until a run goes through.
#include "InquiryFixture.h"

#include <HostData.h>
#include <HostSimProcess.h>

#include <TableDb.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <map>
#include <set>

namespace {

constexpr int kInquiries = 20;
// Columns of the row check's query.
constexpr int kS4VIN = 9, kS4LicenseNumber = 10, kS5OwnerNameAndDL = 11;

// How a run ends: held at a step and killed there, killed a while after a
// step was reached, or let run to its end.
struct Kill {
    QString holdAt;     // the worker stops right after this step
    QString afterStep;  // or: the step after which the clock starts
    int afterMs = 0;    // and how long after it the kill comes
    QString name() const { return holdAt.isEmpty() ? afterStep + QStringLiteral(" +%1 ms").arg(afterMs) : holdAt; }
};

struct KillCase {
    const char* name;
    std::vector<Kill> kills;
};
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

struct Expected {
    QString kind;     // VIN, LIC or DLN
    QString value;    // what was entered
    int replyKey;     // the column of the reply field that names the vehicle or licence
};

class TransmitCrash : public InquiryWorld, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override {
        InquiryWorld::SetUp();
        // Every reply comes a quarter of a second late, so that a run lasts.
        m_host = std::make_unique<HostSimProcess>(QStringList{QStringLiteral("--fault"), QStringLiteral("delay=250")});
        const QString nexaDir = LumApp->DataRoot + QStringLiteral("NEXA32");
        QDir().mkpath(nexaDir);
        QFile ini(nexaDir + QStringLiteral("/NEXA32.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Host]\nMode=Server\nAddress=127.0.0.1\nPort=%1\nConnectTimeout=5000\n"
                                 "ReplyTimeout=10000\n")
                      .arg(m_host->port())
                      .toLatin1());
        ini.close();
        addCodes(1, QStringLiteral("DEMO01"));
        ASSERT_NO_FATAL_FAILURE(shareRootWithWorker());

        // Vehicles and licences the host knows (its built-in data set).
        const hostsim::HostData hostData = hostsim::generateDemoData();
        for (int i = 0; i < kInquiries; ++i) {
            const QString control = QString::number(5001 + i);
            Expected e;
            switch (i % 3) {
            case 0:
                e = {QStringLiteral("VIN"), hostData.vehicles.at(i).vin, kS4VIN};
                break;
            case 1:
                e = {QStringLiteral("LIC"), hostData.vehicles.at(i).plate, kS4LicenseNumber};
                break;
            default:
                e = {QStringLiteral("DLN"), hostData.licences.at(i).number, kS5OwnerNameAndDL};
                break;
            }
            addInquiry(e.kind + QLatin1Char(':') + e.value, control);
            m_expected[control] = e;
        }
        ASSERT_TRUE(m_pdfs.isValid());
    }

    void TearDown() override {
        m_host.reset();
        InquiryWorld::TearDown();
    }

    // One run of the worker, ended by the kill (or by itself without one).
    // Returns the lines it wrote; `killed` tells whether the kill came.
    QStringList run(const Kill* kill, bool selectAll, bool* killed) {
        QProcess worker;
        worker.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/transmit_worker"));
        QStringList args{m_pdfs.path()};
        if (selectAll)
            args << QStringLiteral("--select-all");
        if (kill && !kill->holdAt.isEmpty())
            args << QStringLiteral("--hold-at") << kill->holdAt;
        worker.setArguments(args);
        worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        worker.start();
        EXPECT_TRUE(worker.waitForStarted(10000));
        QStringList lines;
        QElapsedTimer sinceStep;
        *killed = false;
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < 120000) {
            worker.waitForReadyRead(10);
            while (worker.canReadLine()) {
                const QString line = QString::fromUtf8(worker.readLine()).trimmed();
                lines << line;
                if (kill && !kill->afterStep.isEmpty() && !sinceStep.isValid() &&
                    line.startsWith(QStringLiteral("STEP ") + kill->afterStep))
                    sinceStep.start();
            }
            const bool due = kill && ((!kill->holdAt.isEmpty() && lines.contains(QStringLiteral("HELD"))) ||
                                      (sinceStep.isValid() && sinceStep.elapsed() >= kill->afterMs));
            if (due) {
                worker.kill(); // SIGKILL
                *killed = true;
                break;
            }
            if (worker.state() == QProcess::NotRunning && !worker.canReadLine())
                break;
        }
        if (worker.state() != QProcess::NotRunning && !worker.waitForFinished(10000)) {
            worker.kill();
            worker.waitForFinished(5000);
            ADD_FAILURE() << "the worker did not end";
        }
        lines << QString::fromUtf8(worker.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines;
    }

    // What must hold of the inquiry rows whenever the program stops.
    // Returns the number of rows replied and printed.
    int checkRows(const QString& when) {
        SCOPED_TRACE(when.toStdString());
        const auto rows = tabledb::execSql(
            dataDir(), QStringLiteral("SELECT ControlNbr, InqID, InqRecordSelected, InqRecordTransmitOK, "
                                      "InqRecordPrinted, S3Request, S3ReferenceNumber, S3ReportTitle, S3RequestDate, "
                                      "S4VIN, S4LicenseNumber, S5OwnerNameAndDL FROM \"LumInquiry.DB\""));
        EXPECT_EQ(int(rows.rows.size()), kInquiries);
        std::map<QString, int> seen;
        int done = 0;
        for (const auto& r : rows.rows) {
            const QString control = r[0].toString();
            SCOPED_TRACE(control.toStdString());
            ++seen[control];
            if (!m_expected.count(control)) {
                ADD_FAILURE() << "a row nobody entered";
                continue;
            }
            const Expected& e = m_expected.at(control);
            EXPECT_EQ(r[1].toString(), e.kind + QLatin1Char(':') + e.value);
            const bool marked = r[2].toBool();
            const bool replied = r[3].toBool();
            const bool printed = r[4].toString() == QLatin1String("Yes");
            const QString keyValue = r[size_t(e.replyKey)].toString();
            if (replied) {
                // The whole reply, and the reply to this very inquiry.
                EXPECT_EQ(r[5].toString(), e.value);
                EXPECT_EQ(r[6].toString(), control);
                EXPECT_TRUE(r[7].toString().startsWith(QStringLiteral("Tennessee "))) << r[7].toString().toStdString();
                EXPECT_FALSE(r[8].toString().isEmpty());
                if (e.kind == QLatin1String("DLN"))
                    EXPECT_TRUE(keyValue.endsWith(QLatin1Char(':') + e.value)) << keyValue.toStdString();
                else
                    EXPECT_EQ(keyValue, e.value);
            } else {
                // Unsent: no trace of any reply, still marked for the next run.
                EXPECT_TRUE(marked);
                EXPECT_FALSE(printed);
                for (int i = 7; i <= 11; ++i)
                    EXPECT_TRUE(r[i].toString().isEmpty()) << i << ' ' << r[i].toString().toStdString();
            }
            if (printed) {
                EXPECT_TRUE(replied);
                EXPECT_FALSE(marked);
                ++done;
            }
        }
        for (const auto& [control, count] : seen)
            EXPECT_EQ(count, 1) << control.toStdString();
        // Every report file is a whole PDF.
        for (QDirIterator it(m_pdfs.path(), {QStringLiteral("*.pdf")}, QDir::Files); it.hasNext();) {
            QFile pdf(it.next());
            EXPECT_TRUE(pdf.open(QIODevice::ReadOnly));
            const QByteArray bytes = pdf.readAll();
            EXPECT_TRUE(bytes.startsWith("%PDF") && bytes.trimmed().endsWith("%%EOF")) << pdf.fileName().toStdString();
        }
        return done;
    }

    // The controls that have at least one report file.
    std::set<QString> printedControls() const {
        std::set<QString> controls;
        for (const QString& f : QDir(m_pdfs.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files))
            controls.insert(f.section(QLatin1Char('-'), 0, 0));
        return controls;
    }

    // Kills the program at each step in turn, then lets it finish.
    void killAtEachThenFinish(const std::vector<Kill>& kills) {
        bool selectAll = true;
        for (const Kill& kill : kills) {
            bool killed = false;
            const QStringList lines = run(&kill, selectAll, &killed);
            ASSERT_TRUE(killed) << "never reached " << kill.name().toStdString() << ":\n"
                                << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(lines.filter(QStringLiteral("BOX ")).size())
                << lines.filter(QStringLiteral("BOX ")).join(QLatin1Char('|')).toStdString();
            checkRows(QStringLiteral("killed at ") + kill.name());
            if (::testing::Test::HasFailure())
                return;
            selectAll = false; // the marks of the killed run are still there
        }
        bool killed = false;
        const QStringList lines = run(nullptr, selectAll, &killed);
        ASSERT_TRUE(lines.contains(QStringLiteral("DONE"))) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.filter(QStringLiteral("BOX ")).isEmpty())
            << lines.filter(QStringLiteral("BOX ")).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(checkRows(QStringLiteral("the final run")), kInquiries);
        EXPECT_EQ(int(printedControls().size()), kInquiries);
    }

    std::unique_ptr<HostSimProcess> m_host;
    std::map<QString, Expected> m_expected;
    QTemporaryDir m_pdfs;
};

Kill held(const char* step) { return Kill{QString::fromLatin1(step), {}, 0}; }
Kill after(const char* step, int ms) { return Kill{{}, QString::fromLatin1(step), ms}; }

// One kill, then a run to the end; the last case kills one transmission
// again and again, each run picking up what the one before left marked.
const KillCase kCases[] = {
    {"BeforeFirstExchange", {held("session opened")}},
    {"DuringFirstExchange", {after("sending 1 ", 100)}},
    {"BetweenExchanges", {held("reply kept 7 ")}},
    {"DuringMiddleExchange", {after("sending 12 ", 150)}},
    {"BeforeReplyWritten", {held("applying 5003")}},
    {"ReplyWrittenNotCommitted", {held("applied 5010")}},
    {"WhileLastReplyCommits", {after("applied 5020", 0)}},
    {"BeforeReport", {held("printing 5004")}},
    {"WhileReportWritten", {after("printing 5008", 10)}},
    {"AfterReportBeforeMarkedPrinted", {held("printed 5013")}},
    {"FiveKillsInARow",
     {after("sending 3 ", 120), held("reply kept 6 "), held("applied 5016"), after("printing 5019", 20),
      held("printed 5007")}},
};

TEST_P(TransmitCrash, KilledThenFinished) { killAtEachThenFinish(GetParam().kills); }

INSTANTIATE_TEST_SUITE_P(Steps, TransmitCrash, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

} // namespace
