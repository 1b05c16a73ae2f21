// The inquiry list window over a LumInquiry.DB of 100,000 rows, 500 of them
// this clerk's on this workstation: opening it until its first rows are
// painted, and marking all 500 with Select All.
#include <DemoDealer.h>

#include <TNInquiryInput.h>
#include <TNInquiryUnit.h>
#include <InquiryGridModel.h>

#include <CAppl.h>
#include <LumData.h>
#include <LumTbls.h>
#include <TN_GLob.h>
#include <cIniFiles.h>
#include <dmuLumMain.h>
#include <PgCluster.h>

#include <BenchMain.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kRows = 100000;
constexpr int kOwn = 500;

// One data root for every benchmark of the run.
struct World {
    QTemporaryDir root;
    std::unique_ptr<TdmLumMain> main;

    World() {
        qputenv("LUM_COMMON_APPDATA", root.path().toLocal8Bit());
        main = std::make_unique<TdmLumMain>();
        main->tmLumMain.stop();
        // LUM_TEST_STORE=server: the data tables on a private database server.
        lumtest::useServerStoreIfWanted(LumApp->DataDir);
        main->CreateCompanyTable();
        const QString data = LumApp->DataDir;
        StockDemoDealer(data, LumApp->TblsDir);

        const QString table = QString::fromLatin1(kInquiryTable);
        tabledb::Table t(data, table);
        t.open();
        tabledb::Transaction tx(data, table);
        const QDate today = QDate::currentDate();
        for (int n = 0; n < kRows; ++n) {
            const bool own = n % (kRows / kOwn) == 0;
            AppendDemoInquiry(t, QStringLiteral("VIN:1HGCM82633A%1").arg(n, 6, 10, QLatin1Char('0')), QString::number(n),
                               own ? QStringLiteral("CLERK") : QStringLiteral("USER%1").arg(n % 40),
                               own ? LumApp->MachineCode
                                   : QStringLiteral("%1").arg(0x10000000 + n % 25, 8, 16).toUpper(),
                               today);
        }
        tx.commit();
        // A server gathers the statistics its planner goes by within a
        // minute of such a change (autovacuum); measured at once, the plans
        // would be those of an empty table.
        if (lumtest::serverStoreWanted())
            lumtest::PgCluster::shared().psql(QStringLiteral("ANALYZE"));
        CurrentCompanyId = 1;
        CurrentUserId = QStringLiteral("CLERK");
    }
};

World& world() {
    static World w;
    return w;
}

void BM_OpenListWindowToFirstPaintedRows(benchmark::State& state) {
    world();
    int rowsRead = 0;
    for (auto _ : state) {
        auto window = std::make_unique<TfrmTNInquiry>();
        window->resize(700, 500);
        window->show();
        window->grid()->viewport()->repaint();
        QCoreApplication::processEvents();
        state.PauseTiming();
        rowsRead = window->gridModel()->rowsRead();
        if (window->gridModel()->rowCount() != kOwn)
            state.SkipWithError("wrong rows listed");
        window.reset();
        state.ResumeTiming();
    }
    state.counters["rows_read"] = rowsRead;
}
BENCHMARK(BM_OpenListWindowToFirstPaintedRows)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SelectAll500(benchmark::State& state) {
    world();
    auto window = std::make_unique<TfrmTNInquiry>();
    window->show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        window->SelectAll();
        window->grid()->viewport()->repaint();
        state.PauseTiming();
        if (window->MarkedCount() != kOwn)
            state.SkipWithError("not every row marked");
        window->DeselectAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectAll500)->Unit(benchmark::kMillisecond)->Iterations(5);

// The entry window over the same table: opening it, and one inquiry as a
// clerk records it (control number, leaving its box, VIN, Save), with the
// company numbering its inquiries itself.
// The list window of a company that numbers its inquiries itself, from `control` on.
std::unique_ptr<TfrmTNInquiry> listOfAutoNumberingCompany(const char* control) {
    world();
    tabledb::execSql(LumApp->DataDir, QStringLiteral("UPDATE \"Company.DB\" SET UseAutoControl = 1, Control = ?"),
                     {QString::fromLatin1(control)});
    auto list = std::make_unique<TfrmTNInquiry>();
    list->show();
    QCoreApplication::processEvents();
    return list;
}

// Every inquiry a benchmark saved (`where` picks them) is on file; then they go.
void expectSavedAndRemove(benchmark::State& state, const char* where, int saved) {
    const QString rows = QStringLiteral(" FROM \"LumInquiry.DB\" WHERE ") + QString::fromLatin1(where);
    if (tabledb::execSql(LumApp->DataDir, QStringLiteral("SELECT COUNT(*)") + rows).rows[0][0].toInt() != saved)
        state.SkipWithError("not every inquiry saved");
    tabledb::execSql(LumApp->DataDir, QStringLiteral("DELETE") + rows);
}

void BM_EntryWindowOpenAndSaveOne(benchmark::State& state) {
    auto list = listOfAutoNumberingCompany("100000");
    int n = 0;
    for (auto _ : state) {
        TFrmTNInquiryInput entry(list->data(), TFrmTNInquiryInput::Mode::New, TInquiryContext::Current(), list.get());
        entry.show();
        QCoreApplication::processEvents();
        auto* control = entry.findChild<QLineEdit*>(QStringLiteral("txtControlNumber"));
        auto* vin = entry.findChild<QLineEdit*>(QStringLiteral("txtVINNumber"));
        control->setFocus();
        control->clear();
        QTest::keyClicks(control, QStringLiteral("E%1").arg(++n));
        vin->setFocus(); // leaving the control number box looks it up
        QCoreApplication::processEvents();
        QTest::keyClicks(vin, QStringLiteral("1ZKA6U5WXBE929328"));
        entry.sbSaveInquiryClick();
        QCoreApplication::processEvents();
    }
    expectSavedAndRemove(state, "ControlNbr LIKE 'E%'", n);
}
BENCHMARK(BM_EntryWindowOpenAndSaveOne)->Unit(benchmark::kMillisecond)->Iterations(10);

// Saving one inquiry alone, the entry window open and filled in: the clerk
// presses Save until the window stands ready for the next inquiry, with the
// company numbering its inquiries itself (its row locked, the number taken
// and the row written in one transaction).
void BM_SaveOneInquiry(benchmark::State& state) {
    auto list = listOfAutoNumberingCompany("200000");
    TFrmTNInquiryInput entry(list->data(), TFrmTNInquiryInput::Mode::New, TInquiryContext::Current(), list.get());
    entry.show();
    QCoreApplication::processEvents();
    auto* vin = entry.findChild<QLineEdit*>(QStringLiteral("txtVINNumber"));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vin->setFocus();
        QTest::keyClicks(vin, QStringLiteral("1ZKA6U5WXBE9%1").arg(++n, 5, 10, QLatin1Char('0')));
        state.ResumeTiming();
        entry.sbSaveInquiryClick();
    }
    expectSavedAndRemove(state, "InqID LIKE 'VIN:1ZKA6U5WXBE9%'", n);
}
BENCHMARK(BM_SaveOneInquiry)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv) {
    lumtest::PgCluster::keepServerDurability(); // every commit flushed, as on a dealer's server
    return runWidgetBenchmarks(argc, argv);
}

