// Rendering one full vehicle reply report (every band filled, the notice
// included) to a PDF file, and, for comparison, one conversion of the notice
// that the reports keep instead of repeating per report.
#include <FullReply.h>
#include <LumData.h>
#include <Lum_Print.h>
#include <RtfNotice.h>

#include <MessageBox.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<TdmTNLumData> dm;
    Store()
    {
        const QString data = dir.path() + QStringLiteral("/DATA/");
        dm = std::make_unique<TdmTNLumData>(data, dir.path() + QStringLiteral("/TBLS/"));
        dm->EnsureInquiryTables();
        tabledb::Table t(data, QString::fromLatin1(kInquiryTable));
        t.open();
        t.append();
        QMap<QString, QString> row = FullVehicleReply();
        row.insert("CompanyCode", "12");
        row.insert("StateCode", "TN");
        row.insert("UserID", "CLERK");
        row.insert("InqID", "VIN:1ZKA6U5WXBE929328");
        row.insert("ControlNbr", "C100");
        row.insert("MachineCode", "A1B2C3D4");
        for (auto it = row.begin(); it != row.end(); ++it) t.fieldByName(it.key()).setAsString(it.value());
        t.post();
        dm->LumInquiryFindTbl.open();
        dm->LumInquiryTbl.open();
        QFile::copy(QStringLiteral(LUM_SAMPLE_NOTICE), dir.path() + QStringLiteral("/TNNotice.rtf"));
        QDir::setCurrent(dir.path());
    }
};

void BM_VehicleReportToPdf(benchmark::State& state)
{
    Store store;
    const QString pdf = store.dir.path() + QStringLiteral("/report.pdf");
    TRtfNotice::ClearCache();
    const int conversions = TRtfNotice::Conversions();
    for (auto _ : state)
        if (!SaveInquiryReportPdf(TReportKind::Vehicle, *store.dm, pdf)) state.SkipWithError("no report written");
    state.counters["notice_conversions"] = TRtfNotice::Conversions() - conversions;
    state.counters["pdf_bytes"] = double(QFileInfo(pdf).size());
}
BENCHMARK(BM_VehicleReportToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoticeConversion(benchmark::State& state)
{
    for (auto _ : state)
        if (TRtfNotice::ConvertToHtml(QStringLiteral(LUM_SAMPLE_NOTICE)).isEmpty())
            state.SkipWithError("the notice did not convert");
}
// Wall time: the work happens in the converter process.
BENCHMARK(BM_NoticeConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The reports need fonts, hence an application; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    lum::setMessageResponder([](const lum::MsgRequest&) { return int(lum::mrOk); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
