// Table engine figures on a table as wide as the inquiry table (130 columns):
// bulk append, a filtered index-ordered view walked over 500 rows, and a
// find by full primary key.
#include "TableDb.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace tabledb;

namespace {

// 100,000 rows over 200 groups gives 500 rows per group; rows with the same r % 200 share a group.
constexpr int kRows = 100000;
constexpr int kGroups = 200; // company/user pairs: 500 rows each

// Six key columns plus 124 filler columns make 130. The primary key spans the six, and ByInquiry
// indexes CompanyCode, UserID and InqID for the view benchmark.
QString createWideTable(const QString& folder, const QString& name)
{
    QString sql = QStringLiteral("CREATE TABLE \"%1\" (CompanyCode CHAR(8), StateCode CHAR(2), UserID CHAR(8), "
                                 "InqID CHAR(30), ControlNbr CHAR(25), MachineCode CHAR(10)")
                      .arg(name);
    for (int i = 1; i <= 124; ++i) sql += QStringLiteral(", C%1 CHAR(20)").arg(i);
    sql += QStringLiteral(", PRIMARY KEY(CompanyCode, StateCode, UserID, InqID, ControlNbr, MachineCode))");
    execSql(folder, sql);
    execSql(folder, QStringLiteral("CREATE INDEX ByInquiry ON \"%1\" (CompanyCode, UserID, InqID)").arg(name));
    return name;
}

// Every append happens inside one transaction, committed after the last row. For r = 345, g is
// 145, the company is "6" and the user is USER7. InqID carries r padded to six digits and
// ControlNbr carries r, so every primary key is distinct.
void appendRows(const QString& folder, const QString& name, int count)
{
    Transaction tx(folder, name);
    Table t(folder, name);
    t.open();
    const int n = t.fieldCount();
    QStringList filler;
    for (int i = 0; i < n; ++i) filler << QStringLiteral("value %1").arg(i);
    for (int r = 0; r < count; ++r) {
        const int g = r % kGroups;
        t.append();
        t.field(0).setAsString(QString::number(g % 20 + 1));
        t.field(1).setAsString(QStringLiteral("TN"));
        t.field(2).setAsString(QStringLiteral("USER%1").arg(g / 20));
        t.field(3).setAsString(QStringLiteral("VIN:1HGCM82633A%1").arg(r, 6, 10, QLatin1Char('0')));
        t.field(4).setAsString(QString::number(r));
        t.field(5).setAsString(QStringLiteral("0A1B2C3D"));
        for (int i = 6; i < n; ++i) t.field(i).setAsString(filler[i]);
        t.post();
    }
    tx.commit();
}

// Built once, on the first get() call, as a function-local static. That call comes before the
// timed loops, so the 100,000-row build is not timed.
struct Fixture {
    QTemporaryDir dir;
    QString table;
    Fixture()
    {
        table = createWideTable(dir.path(), QStringLiteral("Wide.DB"));
        appendRows(dir.path(), table, kRows);
    }
    static Fixture& get()
    {
        static Fixture f;
        return f;
    }
};

// Each iteration makes a fresh table in its own temporary directory, so every append run starts
// from an empty table.
void BM_Append100k(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        QString name = createWideTable(dir.path(), QStringLiteral("Append.DB"));
        appendRows(dir.path(), name, kRows);
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Append100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenFilteredViewWalk500(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    // With range(0) set, another view keeps the table open meanwhile, as the
    // program's other windows usually do.
    std::unique_ptr<Table> keeper;
    if (state.range(0)) {
        keeper = std::make_unique<Table>(f.dir.path(), f.table);
        keeper->open();
    }
    // View number u filters company u%20+1 and USER(u%10), which is group (u%10)*20 + u%20. For u
    // = 13 that is company 14 and USER3, group 73, which holds 500 rows.
    int user = 0;
    for (auto _ : state) {
        Table t(f.dir.path(), f.table);
        t.setIndexName(QStringLiteral("ByInquiry"));
        t.setFilters({{QStringLiteral("CompanyCode"), QString::number(user % 20 + 1)},
                      {QStringLiteral("UserID"), QStringLiteral("USER%1").arg(user % 10)},
                      {QStringLiteral("MachineCode"), QStringLiteral("0A1B2C3D")}});
        t.open();
        int rows = 0;
        for (t.first(); !t.eof(); t.next()) {
            benchmark::DoNotOptimize(t.fieldByName(QStringLiteral("InqID")).asString());
            benchmark::DoNotOptimize(t.fieldByName(QStringLiteral("C100")).asString());
            ++rows;
        }
        if (rows != 500) state.SkipWithError("expected 500 rows");
        ++user;
    }
}
BENCHMARK(BM_OpenFilteredViewWalk500)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindByFullPrimaryKey(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    Table t(f.dir.path(), f.table);
    t.open();
    int r = 0;
    for (auto _ : state) {
        // 7919 shares no factor with 100,000, so the first 100,000 lookups hit distinct rows
        // spread over the table.
        const int row = (r * 7919) % kRows;
        // Rebuilds the key appendRows wrote for this row. Row 7919 gives g = 119, company "20" and
        // USER5.
        const int g = row % kGroups;
        bool found = t.findKey({QString::number(g % 20 + 1), QStringLiteral("TN"), QStringLiteral("USER%1").arg(g / 20),
                                QStringLiteral("VIN:1HGCM82633A%1").arg(row, 6, 10, QLatin1Char('0')),
                                QString::number(row), QStringLiteral("0A1B2C3D")});
        if (!found) state.SkipWithError("row not found");
        ++r;
    }
}
BENCHMARK(BM_FindByFullPrimaryKey)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main, which runs the benchmarks named on the command line.
BENCHMARK_MAIN();
