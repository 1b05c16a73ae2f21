// Verification and rebuild of a damaged LumInquiry.DB of 100,000 rows (three
// data pages, the root page of the rows' tree and an index page damaged),
// beside the floor: copying the rows of the undamaged original into a new
// table file with SQLite's shell (INSERT INTO new SELECT * FROM old), and
// beside SQLite's own shell recovering the same file
// (`sqlite3 FILE .recover | sqlite3 NEW`) and, for reference, dumping it
// (`sqlite3 FILE .dump | sqlite3 NEW`, and the same keeping what the dump
// read although it ends with a rollback after errors). Counter "rows": rows
// in the result. The shell's .recover needs SQLite's page-reading table,
// which not every SQLite build carries; without it, it recovers nothing.
#include <tutil32.h>

#include <TableFixture.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kRows = 100000;

struct Damaged {
    QTemporaryDir dir;
    QString master, sound, table;
    std::vector<QString> schema;
    long long dataRoot = 0;
    int leavesHit = 0, rowsOnHitLeaves = 0;
    Damaged()
    {
        const QString build = dir.path() + "/build/";
        QDir().mkpath(build);
        const QString made = tufix::makeInquiries(build, kRows);
        sound = dir.path() + "/sound.db";
        QFile::copy(made, sound);
        {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(made).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type DESC", -1, &st,
                               nullptr);
            while (sqlite3_step(st) == SQLITE_ROW)
                schema.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
            sqlite3_finalize(st);
            long long root = 0;
            sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'data'", -1, &st, nullptr);
            if (sqlite3_step(st) == SQLITE_ROW) root = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
            sqlite3_close_v2(db);
            dataRoot = root;
        }
        // Three data pages and one index page, spread over the file.
        auto leaves = tufix::leafPages(made, "data");
        const int ps = tufix::pageSize(made);
        for (size_t i : {leaves.size() / 5, leaves.size() / 2, leaves.size() * 4 / 5}) {
            tufix::flipBytes(made, (leaves[i].number - 1) * ps, 1);
            ++leavesHit;
            rowsOnHitLeaves += leaves[i].cells;
        }
        auto idx = tufix::leafPages(made, "ByCompany");
        tufix::flipBytes(made, (idx[idx.size() / 2].number - 1) * ps, 1);
        // The root page of the rows (last: the page statistics need it): every row lies below it.
        tufix::flipBytes(made, (dataRoot - 1) * ps, 1);
        master = dir.path() + "/master.db";
        QFile::copy(made, master);
        QDir().mkpath(dir.path() + "/DATA");
        QDir().mkpath(dir.path() + "/WORK");
        table = dir.path() + "/DATA/LumInquiry.DB";
    }
    void fresh() const
    {
        for (const QString& f : QDir(dir.path() + "/DATA").entryList(QDir::Files)) QFile::remove(dir.path() + "/DATA/" + f);
        for (const QString& f : QDir(dir.path() + "/WORK").entryList(QDir::Files)) QFile::remove(dir.path() + "/WORK/" + f);
        QFile::copy(master, table);
    }
};

const Damaged& damaged()
{
    static Damaged d;
    return d;
}

// CPU milliseconds (user and system) of this process, every thread, or of
// the child processes that ended.
double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

long long countRows(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return n;
}

void BM_TutilVerifyRebuild(benchmark::State& state)
{
    const Damaged& d = damaged();
    const QString work = d.dir.path() + "/WORK/";
    const QByteArray name = (d.dir.path() + "/DATA/LumInquiry").toUtf8(), err = (work + "__TUERR.DB").toUtf8(),
                     bak = (work + "LumInquiry_").toUtf8(), kv = (work + "KEYVIOL").toUtf8(),
                     pr = (work + "PROBLEMS").toUtf8();
    long long rows = 0;
    int level = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d.fresh();
        state.ResumeTiming();
        const double cpuBefore = cpuMs(RUSAGE_SELF);
        hTUses ses = 0;
        TUInit(&ses);
        int32_t lvl = -1;
        if (TUVerifyTable(ses, name.constData(), "Paradox", err.constData(), nullptr, 0, &lvl) != TUERR_NONE)
            state.SkipWithError("verify failed");
        level = lvl;
        uint16_t c[7] = {};
        TUGetCRTblDescCount(ses, name.constData(), &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]);
        std::vector<TUFLDDesc> f(c[0]);
        std::vector<TUIDXDesc> ix(c[1]);
        std::vector<TUVCHKDesc> vc(c[3]);
        TUCRTblDesc desc{};
        desc.iFldCount = c[0];
        desc.pfldDesc = f.data();
        desc.iIdxCount = c[1];
        desc.pidxDesc = ix.data();
        desc.iValChkCount = c[3];
        desc.pvchkDesc = vc.data();
        if (TUFillCRTblDesc(ses, &desc, name.constData(), nullptr) != TUERR_NONE ||
            TURebuildTable(ses, name.constData(), "Paradox", bak.constData(), kv.constData(), pr.constData(), &desc) !=
                TUERR_NONE)
            state.SkipWithError("rebuild failed");
        TUExit(ses);
        cpu += cpuMs(RUSAGE_SELF) - cpuBefore;
        state.PauseTiming();
        rows = countRows(d.table, "SELECT count(*) FROM data");
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["level"] = level;
    state.counters["lost"] = double(kRows - rows);
    state.counters["damaged_page_rows"] = d.rowsOnHitLeaves;
    state.counters["intact_page_rows"] = kRows - d.rowsOnHitLeaves;
    // CPU milliseconds per run, every thread (the CPU column counts the main thread only).
    state.counters["cpu_ms"] = cpu / double(state.iterations());
}

// The floor: the same rows copied from the undamaged original into a new
// table file of the same structure, by SQLite's shell.
void BM_SqliteCopyFloor(benchmark::State& state)
{
    const Damaged& d = damaged();
    const QString out = d.dir.path() + "/WORK/floor.db";
    QString sql = QStringLiteral("ATTACH '%1' AS old; BEGIN; ").arg(d.sound);
    for (const QString& s : d.schema) sql += s + QStringLiteral("; ");
    sql += QStringLiteral("INSERT INTO main.data SELECT * FROM old.data; COMMIT;");
    QFile script(d.dir.path() + "/floor.sql");
    script.open(QIODevice::WriteOnly | QIODevice::Truncate);
    script.write(sql.toUtf8());
    script.close();
    const QByteArray cmd = QStringLiteral("sqlite3 '%1' < '%2' > /dev/null 2>&1").arg(out, script.fileName()).toUtf8();
    long long rows = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(out);
        state.ResumeTiming();
        const double before = cpuMs(RUSAGE_CHILDREN);
        if (std::system(cmd.constData()) != 0) state.SkipWithError("cannot run sqlite3");
        cpu += cpuMs(RUSAGE_CHILDREN) - before;
        state.PauseTiming();
        rows = countRows(out, "SELECT count(*) FROM data");
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["shell_cpu_ms"] = cpu / double(state.iterations());
}

void runShell(benchmark::State& state, const char* command, const char* filter = "")
{
    const Damaged& d = damaged();
    const QString out = d.dir.path() + "/WORK/new.db";
    const QByteArray cmd = QStringLiteral("sqlite3 '%1' %2 2>/dev/null %3| sqlite3 '%4' > /dev/null 2>&1")
                               .arg(d.table, QString::fromLatin1(command), QString::fromLatin1(filter), out)
                               .toUtf8();
    long long rows = 0;
    double childCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d.fresh();
        state.ResumeTiming();
        rusage before{}, after{};
        getrusage(RUSAGE_CHILDREN, &before);
        if (std::system(cmd.constData()) == -1) state.SkipWithError("cannot run sqlite3");
        getrusage(RUSAGE_CHILDREN, &after);
        auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
        childCpu += ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) - ms(before.ru_stime);
        state.PauseTiming();
        rows = countRows(out, "SELECT count(*) FROM data");
        if (rows < 0) rows = 0; // the shell left no table of the rows
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["lost"] = double(kRows - rows);
    // The shell's processes: CPU milliseconds per run (the CPU column counts this process only).
    state.counters["shell_cpu_ms"] = childCpu / double(state.iterations());
}

void BM_SqliteShellRecover(benchmark::State& state) { runShell(state, ".recover"); }
void BM_SqliteShellDump(benchmark::State& state) { runShell(state, ".dump"); }
void BM_SqliteShellDumpKeepingRows(benchmark::State& state)
{
    runShell(state, ".dump", "| sed 's/^ROLLBACK; -- due to errors/COMMIT;/' ");
}

} // namespace

BENCHMARK(BM_SqliteCopyFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TutilVerifyRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SqliteShellRecover)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteShellDump)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteShellDumpKeepingRows)->Unit(benchmark::kMillisecond)->Iterations(3);
