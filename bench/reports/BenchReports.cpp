// Rendering one full vehicle reply report (every band filled, the notice
// included) to a PDF file, with the sample notice and with a notice of 4 MB,
// and, for comparison, one conversion of the notice that the reports keep
// instead of repeating per report. The first report of a run converts the
// notice: it is timed apart (first_ms), the loop times the reports after it.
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
#include <QElapsedTimer>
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

// A notice just under the largest the reports read: the sample's start,
// then paragraphs of text up to 4 MB.
void writeLargeNotice(const QString& path)
{
    QFile sample(QStringLiteral(LUM_SAMPLE_NOTICE));
    sample.open(QIODevice::ReadOnly);
    QByteArray rtf = sample.readAll().trimmed();
    rtf.chop(1); // its closing brace
    const QByteArray paragraph = "The notice goes on with more text than its box will ever show.\\par\n";
    while (rtf.size() + paragraph.size() < TRtfNotice::MaxFileBytes) rtf += paragraph;
    rtf += "}";
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(rtf);
}

// range(0): 0 the sample notice, 1 a notice of 4 MB.
void BM_VehicleReportToPdf(benchmark::State& state)
{
    Store store;
    if (state.range(0) == 1) writeLargeNotice(store.dir.path() + QStringLiteral("/TNNotice.rtf"));
    const QString pdf = store.dir.path() + QStringLiteral("/report.pdf");
    TRtfNotice::ClearCache();
    const int conversions = TRtfNotice::Conversions();
    QElapsedTimer first;
    first.start();
    if (!SaveInquiryReportPdf(TReportKind::Vehicle, *store.dm, pdf)) state.SkipWithError("no report written");
    state.counters["first_ms"] = double(first.nsecsElapsed()) / 1e6;
    for (auto _ : state)
        if (!SaveInquiryReportPdf(TReportKind::Vehicle, *store.dm, pdf)) state.SkipWithError("no report written");
    state.counters["notice_conversions"] = TRtfNotice::Conversions() - conversions;
    state.counters["pdf_bytes"] = double(QFileInfo(pdf).size());
}
BENCHMARK(BM_VehicleReportToPdf)->ArgName("notice4MB")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
