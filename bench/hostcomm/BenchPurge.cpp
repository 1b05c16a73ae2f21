// The purge of old inquiries over a shared table of 100,000 rows of many
// users and workstations, 5,000 of the rows the list shows being due.
#include <LumData.h>

#include <Clock.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Of the 100,000 rows, 5,000 are old unprinted rows of CLERK1 on A1B2C3D4, 1,000 are recent rows
// of the same clerk, and 94,000 are others.
constexpr int kRows = 100000;
constexpr int kDue = 5000;
constexpr int kVisibleRecent = 1000;

void addRow(tabledb::Table& t, int n, const QString& user, const QString& machine, const QDate& saved,
            const char* printed)
{
    t.append();
    t.field(0).setAsString(QString::number(1 + n % 7)); // CompanyCode
    t.field(1).setAsString("TN");
    t.field(2).setAsString(user);
    t.field(3).setAsString(QStringLiteral("VIN:1HGCM82633A%1").arg(n, 6, 10, QLatin1Char('0')));
    t.field(4).setAsString(QString::number(n));
    t.field(5).setAsString(machine);
    t.field(6).setAsString("VIN");
    t.fieldByName("InqRecordCreateDate").setAsDate(saved);
    t.fieldByName("InqRecordPrinted").setAsString(QString::fromLatin1(printed));
    t.post();
}

void BM_RemoveOldInquiries(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/DATA/");
    const QString table = QString::fromLatin1(kInquiryTable);
    const QDate today(2026, 3, 10);
    {
        TdmTNLumData(data, dir.path()).EnsureInquiryTables();
        tabledb::Table t(data, table);
        t.open();
        tabledb::Transaction tx(data, table);
        int n = 0;
        // The ages run from 7 to 36 days back.
        for (; n < kDue; ++n) addRow(t, n, "CLERK1", "A1B2C3D4", today.addDays(-7 - n % 30), "No");
        // These rows are 0 to 6 days old, and the check after the purge expects exactly these
        // 1,000 rows to remain in the filtered view.
        for (; n < kDue + kVisibleRecent; ++n) addRow(t, n, "CLERK1", "A1B2C3D4", today.addDays(-(n % 7)), "No");
        for (; n < kRows; ++n) {
            // Other users, other workstations, printed rows: all of them old.
            const QString user = QStringLiteral("USER%1").arg(n % 40);
            // The machine codes are the hex of 0x10000000 + n % 25 in upper case; n=30 gives
            // "10000005".
            const QString machine = QStringLiteral("%1").arg(0x10000000 + n % 25, 8, 16).toUpper();
            // Every ninth row has the clerk's user and machine but is printed "Yes", so the
            // InqRecordPrinted filter keeps it out of the view.
            addRow(t, n, n % 9 == 0 ? QStringLiteral("CLERK1") : user, n % 9 == 0 ? QStringLiteral("A1B2C3D4") : machine,
                   today.addDays(-20), n % 9 == 0 ? "Yes" : "No");
        }
        tx.commit();
    }
    const QString path = tabledb::tablePath(data, table);
    const QString master = path + QStringLiteral(".master");
    // The filled table file is copied aside once, and each iteration restores it, because the
    // purge deletes rows.
    QFile::copy(path, master);

    // The clock is fixed at noon on `today`, the day the rows' dates count back from.
    lum::FixedClock clock(QDateTime(today, QTime(12, 0)));
    for (auto _ : state) {
        // Restoring the file and opening the filtered view are left out of the timing, so only
        // RemoveOldInquiries is measured.
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(master, path);
        auto dm = std::make_unique<TdmTNLumData>(data, dir.path());
        dm->LumInquiryTbl.setFilters(
            {{"UserID", "CLERK1"}, {"MachineCode", "A1B2C3D4"}, {"InqRecordPrinted", "No"}, {"StateCode", "TN"}});
        dm->LumInquiryTbl.open();
        state.ResumeTiming();

        dm->RemoveOldInquiries(7);

        state.PauseTiming();
        // The check runs outside the timing, and a mismatch marks the benchmark as failed.
        if (dm->LumInquiryTbl.recordCount() != kVisibleRecent) state.SkipWithError("wrong rows purged");
        dm.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveOldInquiries)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
