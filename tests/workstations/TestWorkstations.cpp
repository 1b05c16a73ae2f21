// Several workstations on one data folder: N real programs (each its own
// machine code, clerk and runtime folder) record inquiries through the entry
// window, with automatic and with typed control numbers, transmit them to one
// real lum-hostsim and print every reply to a PDF file. Afterwards every
// table is read: no inquiry lost or doubled, no control number given twice
// within a company, every reply in its own row, every report printed once and
// by the workstation that owns the row, no message box anywhere.
#include "WorkstationRun.h"

#include <HostCases.h>
#include <PgCluster.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <tuple>

namespace {

struct RunCase {
    const char* name;
    int workstations;
    int rounds;
    int perRound;      // inquiries per round and company
    int delayMs;       // the host's delay before every answer
    bool server;       // the data tables on a database server
    int killAfter = 0; // the last workstation is killed (SIGKILL) once it wrote this many lines
    const char* killAt = "SAVED "; // starting with this: saves, or a step of its transmission
};
void PrintTo(const RunCase& r, std::ostream* out) { *out << r.name; }

class Workstations : public ::testing::TestWithParam<RunCase> {};

TEST_P(Workstations, NothingLostNothingDoubledNothingMixed) {
    const RunCase& run = GetParam();
    if (run.workstations > 4 && qEnvironmentVariableIsEmpty("LUM_LONG_TESTS"))
        GTEST_SKIP() << "a long run: set LUM_LONG_TESTS=1 to run it";
    WorkstationRun::Server server;
    if (run.server) {
        lumtest::PgCluster& cluster = lumtest::PgCluster::shared();
        server = {cluster.connection(), cluster.newSchema(QStringLiteral("ws"))};
    }
    WorkstationRun world(run.workstations, run.rounds, run.perRound, run.delayMs, server);
    const QString dataDir = world.dataDir();
    const int victim = run.killAfter > 0 ? run.workstations - 1 : -1;
    QElapsedTimer clock;
    clock.start();
    const std::vector<QStringList> lines = world.runAll(600000, victim, run.killAfter, QString::fromLatin1(run.killAt));
    const double seconds = double(clock.elapsed()) / 1000.0;

    int boxes = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Every workstation went through, but the one killed part way.
        EXPECT_EQ(lines[i].contains(QStringLiteral("DONE")), int(i) != victim)
            << i << ": " << lines[i].join(QLatin1Char('|')).toStdString();
        const QStringList shown = lines[i].filter(QRegularExpression(QStringLiteral("^BOX ")));
        boxes += int(shown.size());
        EXPECT_TRUE(shown.isEmpty()) << i << ": " << shown.join(QLatin1Char('|')).toStdString();
    }

    // What each workstation entered: (company, clerk, identity) -> machine code and typed number.
    struct Entered {
        QString machine;
        QString control;
        QString kind;
        QString value;
        bool saidSaved = true; // the killed workstation: it said so before it was killed
    };
    std::map<std::tuple<QString, QString, QString>, Entered> entered;
    for (int i = 0; i < run.workstations; ++i) {
        const WorkstationPlan plan(i, run.rounds, run.perRound);
        const QStringList saved = lines[size_t(i)].filter(QRegularExpression(QStringLiteral("^SAVED ")));
        for (int company : {kAutoCompany, kTypedCompany})
            for (const PlannedInquiry& p : plan.all(company)) {
                const QString identity = p.kind + QLatin1Char(':') + p.value;
                entered[{QString::number(company), userOf(i), identity}] = {
                    MachineCodeFromSerial(serialOf(i)), p.control, p.kind, p.value,
                    i != victim || saved.contains(QStringLiteral("SAVED %1 %2").arg(company).arg(identity))};
            }
    }
    const QString victimUser = victim >= 0 ? userOf(victim) : QString();

    const auto rows = tabledb::execSql(
        dataDir, QStringLiteral("SELECT CompanyCode, ControlNbr, UserID, MachineCode, InqID, S3ReferenceNumber, "
                                  "InqRecordTransmitOK, InqRecordPrinted, InqRecordSelected, S4VIN, "
                                  "S4LicenseNumber, S5OwnerNameAndDL FROM \"LumInquiry.DB\""));
    // The reply to this very inquiry is in its row.
    auto expectOwnReply = [](const std::vector<QVariant>& r, const Entered& e) {
        if (e.kind == QLatin1String("VIN"))
            EXPECT_EQ(r[9].toString(), e.value);
        else if (e.kind == QLatin1String("LIC"))
            EXPECT_EQ(r[10].toString(), e.value);
        else
            EXPECT_TRUE(r[11].toString().endsWith(QLatin1Char(':') + e.value)) << r[11].toString().toStdString();
    };
    std::map<std::tuple<QString, QString, QString>, int> seen;
    std::map<std::pair<QString, QString>, int> controls;
    std::map<std::pair<QString, QString>, QString> ownerOf; // (company, control) -> machine code
    int strangers = 0, unannounced = 0;
    for (const auto& r : rows.rows) {
        const QString company = r[0].toString(), control = r[1].toString(), machine = r[3].toString();
        const auto key = std::make_tuple(company, r[2].toString(), r[4].toString());
        SCOPED_TRACE((company + QLatin1Char('/') + control + QLatin1Char('/') + r[4].toString()).toStdString());
        ++seen[key];
        ++controls[{company, control}];
        ownerOf[{company, control}] = machine;
        const auto it = entered.find(key);
        if (it == entered.end()) {
            ++strangers;
            ADD_FAILURE() << "a row nobody entered";
            continue;
        }
        const Entered& e = it->second;
        EXPECT_EQ(machine, e.machine);
        if (company == QString::number(kTypedCompany)) {
            EXPECT_EQ(control, e.control);
        }
        EXPECT_EQ(r[5].toString(), control);
        if (r[2].toString() == victimUser) {
            // Killed part way: its row is whole, with its own reply or with none.
            if (!e.saidSaved)
                ++unannounced;
            const QString reply = r[9].toString() + r[10].toString() + r[11].toString();
            if (r[6].toBool())
                expectOwnReply(r, e);
            else
                EXPECT_TRUE(reply.isEmpty()) << "a reply in a row not transmitted: " << reply.toStdString();
            continue;
        }
        EXPECT_TRUE(r[6].toBool()) << "not transmitted";
        EXPECT_EQ(r[7].toString(), QStringLiteral("Yes")) << "not printed";
        EXPECT_FALSE(r[8].toBool()) << "still marked";
        expectOwnReply(r, e);
    }
    int lost = 0, doubled = 0;
    for (const auto& [key, e] : entered) {
        const auto it = seen.find(key);
        if (it == seen.end()) {
            if (e.saidSaved) {
                ++lost;
                ADD_FAILURE() << "lost: " << std::get<0>(key).toStdString() << '/' << std::get<1>(key).toStdString()
                              << '/' << std::get<2>(key).toStdString();
            }
        } else if (it->second > 1) {
            doubled += it->second - 1;
        }
    }
    int numbersTwice = 0;
    for (const auto& [key, count] : controls)
        if (count > 1)
            numbersTwice += count - 1;
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(strangers, 0);
    EXPECT_EQ(numbersTwice, 0) << "control numbers given twice within a company";
    // The save under way when the workstation was killed may have reached
    // the table before the program could say so; no other.
    EXPECT_LE(unannounced, 1);

    // Every report printed once, by the workstation that owns its row.
    std::map<std::pair<QString, QString>, int> reports;
    const QString victimMachine = victim >= 0 ? MachineCodeFromSerial(serialOf(victim)) : QString();
    for (const QString& f : QDir(world.pdfFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
        const QStringList parts = f.split(QLatin1Char('-'));
        ASSERT_GE(parts.size(), 3) << f.toStdString();
        const std::pair<QString, QString> row{parts[0], parts[1]};
        ++reports[row];
        const auto owner = ownerOf.find(row);
        ASSERT_NE(owner, ownerOf.end()) << "a report of no row: " << f.toStdString();
        EXPECT_EQ(parts[2], owner->second) << "printed by another workstation: " << f.toStdString();
    }
    for (const auto& [row, owner] : ownerOf) {
        if (owner != victimMachine) {
            EXPECT_EQ(reports[row], 1) << row.first.toStdString() << '/' << row.second.toStdString();
        }
    }

    // No reply left behind in the staging table (but the killed workstation's).
    EXPECT_EQ(tabledb::execSql(dataDir, QStringLiteral("SELECT COUNT(*) FROM \"COMM.DB\" WHERE MachineCode <> ?"),
                               {victimMachine})
                  .rows[0][0]
                  .toInt(),
              0);

    if (HasFailure())
        for (size_t i = 0; i < lines.size(); ++i)
            std::printf("workstation %zu: %s\n", i, qPrintable(lines[i].join(QLatin1Char('|'))));

    const int inquiries = int(entered.size());
    std::printf("RUN store=%s workstations=%d inquiries=%d lost=%d doubled=%d numbers-twice=%d boxes=%d delay=%dms "
                "killed=%s seconds=%.1f inquiries/s=%.1f\n",
                run.server ? "server" : "files", run.workstations, inquiries, lost, doubled, numbersTwice, boxes,
                run.delayMs, victim >= 0 ? "1" : "0", seconds, double(inquiries) / seconds);
}

// The count below rests on the plan: within one company each clerk enters
// each inquiry once (a repeat would be counted as one), and only the host's
// ordinary vehicles and licences, never a named case that stages a failure.
TEST(WorkstationPlanTest, EveryClerkEntersOrdinaryInquiriesOnce) {
    QSet<QString> named;
    for (const hostsim::NamedCase& c : hostsim::namedCases())
        named.insert(c.value);
    for (const auto& [workstations, rounds, perRound] : {std::tuple{8, 3, 5}, std::tuple{8, 2, 4}, std::tuple{16, 4, 8}}) {
        for (int i = 0; i < workstations; ++i) {
            const WorkstationPlan plan(i, rounds, perRound);
            for (int company : {kAutoCompany, kTypedCompany}) {
                QSet<QString> once;
                for (const PlannedInquiry& p : plan.all(company)) {
                    EXPECT_FALSE(named.contains(p.value)) << p.value.toStdString();
                    EXPECT_FALSE(p.value.isEmpty());
                    const QString key = p.kind + QLatin1Char(':') + p.value;
                    EXPECT_FALSE(once.contains(key)) << "entered twice by clerk " << i << ": " << key.toStdString();
                    once.insert(key);
                }
            }
        }
    }
}

// The ctest runs stay short; the eight-workstation runs need LUM_LONG_TESTS=1.
const RunCase kRuns[] = {
    {"Two", 2, 2, 3, 0, false},
    {"Four", 4, 2, 3, 0, false},
    {"FourSlowHost", 4, 1, 3, 100, false},
    {"FourOneKilled", 4, 2, 3, 0, false, 5},
};
INSTANTIATE_TEST_SUITE_P(Folder, Workstations, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Killed mid-transmission: once its second reply of a session is kept in the
// staging table (more requests to go, none applied), and once it is applying
// its second reply (inside the transaction that holds the inquiry table).
const RunCase kServerRuns[] = {
    {"Four", 4, 2, 3, 0, true},
    {"FourOneKilled", 4, 2, 3, 0, true, 5},
    {"FourOneKilledWhileSending", 4, 2, 3, 0, true, 2, "STEP reply kept"},
    {"FourOneKilledWhileApplying", 4, 2, 3, 0, true, 2, "STEP applying"},
};
INSTANTIATE_TEST_SUITE_P(Server, Workstations, ::testing::ValuesIn(kServerRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

const RunCase kLongRuns[] = {
    {"Eight", 8, 3, 5, 0, false},
    {"EightSlowHost", 8, 2, 4, 100, false},
    {"ServerEight", 8, 3, 5, 0, true},
    {"ServerEightSlowHost", 8, 2, 4, 100, true},
    {"ServerEightOneKilled", 8, 3, 5, 0, true, 12},
};
INSTANTIATE_TEST_SUITE_P(Long, Workstations, ::testing::ValuesIn(kLongRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

} // namespace
