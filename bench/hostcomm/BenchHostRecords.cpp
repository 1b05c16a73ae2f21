// Formatting request records from inquiry rows and parsing full reply
// records (every one of the 117 items filled) into rows.
#include <LumData.h>
#include <LumTbls.h>
#include <TN_parse.h>

#include <MessageBox.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstring>

namespace {

// Each iteration of the per-record benchmarks handles this many records, and reportPerRecord
// divides the iteration's time by the same count.
constexpr int kRecords = 10000;

// A temporary data folder holding the inquiry and staging tables under DATA/, with TBLS/ beside
// it; all of it is removed when the object is destroyed, so each benchmark starts from empty
// tables.
struct Folder {
    QTemporaryDir dir;
    QString data;
    Folder()
    {
        data = dir.path() + QStringLiteral("/DATA/");
        // The data module is built only to create the inquiry tables and is destroyed at the end
        // of the statement.
        TdmTNLumData(data, dir.path() + QStringLiteral("/TBLS/")).EnsureInquiryTables();
        EnsureStagingTables(data);
        // Any message box raised by the code under test is answered OK at once, so no benchmark
        // waits on a dialog.
        lum::setMessageResponder([](const lum::MsgRequest&) { return int(lum::mrOk); });
    }
};

// Leaves `header` in append state on one unposted row, with the values the formatter and parser
// read as the message header.
void openHeader(tabledb::Table& header, const QString& data)
{
    header.setFolder(data);
    header.setTableName(QString::fromLatin1(kCommHdrTable));
    header.open();
    header.append();
    header.fieldByName("ID").setAsInteger(12);
    header.fieldByName("MachineCode").setAsString("A1B2C3D4");
    header.fieldByName("StateCode").setAsString("TN02");
    header.fieldByName("CompCode").setAsString("CMF12345");
    header.fieldByName("TranType").setAsString("TINQ");
    header.fieldByName("Version").setAsString("0105");
    header.fieldByName("Reference").setAsString("DMV00001");
}

// A reply with a value in every item of the inquiry reply layout.
std::string fullReply(int n)
{
    // Builds a reply in which '^' starts the next group, '$' ends each item and the last '$'
    // becomes '%'. Items missing from the layout get empty '$' slots, assuming the layout runs in
    // group, then item, order. For example, items (1,1), (1,2), (2,1) with values A, B, C give
    // "A$B$^C$", which ends as "A$B$^C%".
    std::string r;
    int g = 1, i = 1;
    for (const TLayoutItem& it : InquiryReplyLayout()) {
        while (g < it.Group) {
            r += '^';
            ++g;
            i = 1;
        }
        while (i < it.Item) {
            r += '$';
            ++i;
        }
        const std::string name = it.FieldName;
        if (name == "ProcDate") r += "01022005";
        else if (name == "Status") r += "1";
        else if (name.find("Date") != std::string::npos) r += "20050102";
        else {
            r += 'V';
            r += std::to_string(n % 1000);
            // The value is 'V', then n % 1000, then up to the first six characters of the field
            // name; n=3 and "S2VIN" give "V3S2VIN".
            r.append(name, 0, 6);
        }
        r += '$';
        ++i;
    }
    r.back() = '%';
    return r;
}

// Each iteration handles kRecords records: report the time per record.
void reportPerRecord(benchmark::State& state)
{
    // kIsIterationInvariantRate turns the counter into records per second, and kInvert turns that
    // into seconds per record; the report prints it with a unit prefix. For example, 10,000
    // records in 20 ms gives 500,000 records per second, which prints as 2u (2 µs).
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["us_per_record"] =
        benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

void BM_FormatRequests(benchmark::State& state)
{
    Folder f;
    tabledb::Table header;
    openHeader(header, f.data);
    tabledb::Table inquiries(f.data, QString::fromLatin1(kInquiryTable));
    inquiries.open();
    {
        // The 10,000 appends run in one transaction and are committed once.
        tabledb::Transaction tx(f.data, QString::fromLatin1(kInquiryTable));
        for (int n = 0; n < kRecords; ++n) {
            inquiries.append();
            // For n=42 this gives the 17-character "1HGCM82633A000042".
            const QString vin = QStringLiteral("1HGCM82633A%1").arg(n, 6, 10, QLatin1Char('0'));
            inquiries.fieldByName("CompanyCode").setAsString("12");
            inquiries.fieldByName("StateCode").setAsString("TN");
            inquiries.fieldByName("InqID").setAsString("VIN:" + vin);
            inquiries.fieldByName("ControlNbr").setAsString(QString::number(n));
            inquiries.fieldByName("S2VIN").setAsString(vin);
            inquiries.fieldByName("S3ReferenceNumber").setAsString(QString::number(n));
            inquiries.fieldByName("S3Request").setAsString(vin);
            inquiries.post();
        }
        tx.commit();
    }
    TParse parser;
    parser.DateStyle = 'L';
    HostBuffer buffer;
    std::uint16_t length = 0;
    // Arg(1) formats each row and Arg(0) only walks the table, so the difference between the two
    // is the formatting cost.
    const bool format = state.range(0) != 0;
    // The field index is looked up once here, so the walk-only case pays for neither a name lookup
    // nor formatting.
    const int vin = inquiries.fieldByName("S2VIN").index();
    for (auto _ : state) {
        for (inquiries.first(); !inquiries.eof(); inquiries.next()) {
            if (format) {
                // Each row is formatted into a zeroed buffer, and the fill is part of the timed
                // cost.
                buffer.fill('\0');
                FormatHostMessage(parser, LayoutInquiry, &header, &inquiries, buffer, length);
                benchmark::DoNotOptimize(length);
            } else {
                // The walk alone, reading one field of each row: the table
                // engine's share of the figure.
                benchmark::DoNotOptimize(inquiries.field(vin).asString());
            }
        }
    }
    state.SetLabel(format ? "format each row" : "walk only");
    reportPerRecord(state);
}
BENCHMARK(BM_FormatRequests)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same request formatted again and again from one row: the engine's own
// share of the figure above, without moving the cursor.
void BM_FormatOneRow(benchmark::State& state)
{
    Folder f;
    tabledb::Table header;
    openHeader(header, f.data);
    tabledb::Table inquiry(f.data, QString::fromLatin1(kInquiryTable));
    inquiry.open();
    inquiry.append();
    inquiry.fieldByName("S2VIN").setAsString("1HGCM82633A004352");
    inquiry.fieldByName("S3ReferenceNumber").setAsString("CTL00001");
    inquiry.fieldByName("S3Request").setAsString("1HGCM82633A004352");
    TParse parser;
    parser.DateStyle = 'L';
    HostBuffer buffer;
    std::uint16_t length = 0;
    for (auto _ : state) {
        // The same unposted row is formatted each time, and the cursor never moves.
        FormatHostMessage(parser, LayoutInquiry, &header, &inquiry, buffer, length);
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_FormatOneRow);

void BM_ParseFullReplies(benchmark::State& state)
{
    Folder f;
    tabledb::Table header;
    openHeader(header, f.data);
    tabledb::Table inquiry(f.data, QString::fromLatin1(kInquiryTable));
    inquiry.open();
    inquiry.append();
    // Sixteen replies that differ in their 'V' values (k from 0 to 15) are used in turn by n % 16.
    std::vector<HostBuffer> replies(16);
    std::vector<std::uint16_t> lengths(replies.size());
    for (size_t k = 0; k < replies.size(); ++k) {
        const std::string r = fullReply(int(k));
        replies[k].fill('\0');
        std::memcpy(replies[k].data(), r.data(), r.size());
        // The stored length is the reply's own size, not the buffer's.
        lengths[k] = std::uint16_t(r.size());
    }
    TParse parser;
    parser.DateStyle = 'L';
    for (auto _ : state) {
        for (int n = 0; n < kRecords; ++n) {
            const size_t k = size_t(n) % replies.size();
            // Every reply is parsed into the same single appended inquiry row.
            ParseHostMessage(parser, LayoutInquiry, &header, &inquiry, replies[k], lengths[k]);
        }
    }
    reportPerRecord(state);
}
BENCHMARK(BM_ParseFullReplies)->Unit(benchmark::kMillisecond);

// Finding the 117 items of a full reply: one pass against one scan per item.
void BM_FindItems(benchmark::State& state)
{
    const bool onePass = state.range(0) != 0;
    const std::string r = fullReply(1);
    const TLayout layout = InquiryReplyLayout();
    std::vector<ItemPos> pos;
    // The group and item pairs are taken from the layout in order, so span k belongs to layout
    // item k.
    for (const TLayoutItem& it : layout) pos.push_back({it.Group, it.Item});
    std::vector<ItemSpan> spans(pos.size());
    for (auto _ : state) {
        if (onePass) {
            // One call locates all items, against the other branch's separate FindItemSpan call
            // over the whole reply for each item.
            FindItemSpans(r.data(), int(r.size()), pos.data(), int(pos.size()), spans.data());
        } else {
            for (size_t k = 0; k < pos.size(); ++k)
                spans[k] = FindItemSpan(r.data(), int(r.size()), pos[k].group, pos[k].item);
        }
        benchmark::DoNotOptimize(spans.data());
    }
    state.SetLabel(onePass ? "one pass" : "scan per item");
    // The reply length is reported so the time can be set against the size of the input.
    state.counters["bytes"] = double(r.size());
}
BENCHMARK(BM_FindItems)->Arg(1)->Arg(0);

} // namespace
