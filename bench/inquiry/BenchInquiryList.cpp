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
void BM_EntryWindowOpenAndSaveOne(benchmark::State& state) {
    world();
    tabledb::execSql(LumApp->DataDir, QStringLiteral("UPDATE \"Company.DB\" SET UseAutoControl = 1, Control = '100000'"));
    auto list = std::make_unique<TfrmTNInquiry>();
    list->show();
    QCoreApplication::processEvents();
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
    const auto saved = tabledb::execSql(LumApp->DataDir, QStringLiteral("SELECT COUNT(*) FROM \"LumInquiry.DB\" "
                                                                        "WHERE ControlNbr LIKE 'E%'"));
    if (saved.rows[0][0].toInt() != n)
        state.SkipWithError("not every inquiry saved");
    tabledb::execSql(LumApp->DataDir, QStringLiteral("DELETE FROM \"LumInquiry.DB\" WHERE ControlNbr LIKE 'E%'"));
}
BENCHMARK(BM_EntryWindowOpenAndSaveOne)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) { return runWidgetBenchmarks(argc, argv); }

