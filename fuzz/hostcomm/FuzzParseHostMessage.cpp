// Feeds arbitrary reply records to the parser, on real header and inquiry
// rows, and checks that the one-pass item search agrees with the scan per
// item, that a record taken for the inquiry's reply parses without a single
// error and carries the inquiry's control number and request back, and that
// a request formatted from whatever the rows then hold fits.
//
// Input: two bytes of length (little endian, may exceed the buffer), one
// byte choosing the layout, then the record bytes.
#include <LumData.h>
#include <LumTbls.h>
#include <TN_parse.h>

#include <MessageBox.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Rows {
    QTemporaryDir dir;
    tabledb::Table header;
    tabledb::Table inquiry;
    TParse parser;

    Rows()
    {
        const QString data = dir.path() + QStringLiteral("/DATA/");
        TdmTNLumData(data, dir.path() + QStringLiteral("/TBLS/")).EnsureInquiryTables();
        EnsureStagingTables(data);
        header.setFolder(data);
        header.setTableName(QString::fromLatin1(kCommHdrTable));
        inquiry.setFolder(data);
        inquiry.setTableName(QString::fromLatin1(kInquiryTable));
        header.open();
        header.append();
        inquiry.open();
        inquiry.append();
        parser.DateStyle = 'L';
        lum::setMessageResponder([this](const lum::MsgRequest&) {
            ++boxes;
            return int(lum::mrOk);
        });
    }
    int boxes = 0; // parsing errors reported
};

// The inquiry the records are checked against.
const QString kControl = QStringLiteral("CTL7");
const QString kRequest = QStringLiteral("1FAFP40634F172825");

QString field(tabledb::Table& row, const char* name)
{
    return row.fieldByName(QString::fromLatin1(name)).asString().trimmed().toUpper();
}

Rows& rows()
{
    static Rows* r = new Rows; // lives as long as the process
    return *r;
}

void checkSpans(const HostBuffer& buffer, int size, TLayout layout)
{
    ItemPos pos[255];
    ItemSpan spans[255];
    for (size_t k = 0; k < layout.size(); ++k) pos[k] = {layout[k].Group, layout[k].Item};
    FindItemSpans(buffer.data(), size, pos, int(layout.size()), spans);
    for (size_t k = 0; k < layout.size(); ++k) {
        const ItemSpan one = FindItemSpan(buffer.data(), size, pos[k].group, pos[k].item);
        if (one.empty() != spans[k].empty()) std::abort();
        if (!one.empty() && (one.start != spans[k].start || one.end != spans[k].end)) std::abort();
        if (!one.empty() && (one.start < 0 || one.end > size - 1)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    Rows& r = rows();
    const std::uint16_t length = std::uint16_t(data[0] | (data[1] << 8));
    const std::uint8_t selector = (data[2] & 1) ? LayoutInquiry : LayoutReplyHeader;
    data += 3;
    size -= 3;

    // Whatever the record, nothing beyond its buffer exists for the parser.
    auto buffer = std::make_unique<HostBuffer>();
    buffer->fill('\0');
    std::memcpy(buffer->data(), data, std::min<size_t>(size, HostBufferSize));

    checkSpans(*buffer, std::min<int>(length, HostBufferSize), ParseLayout(selector));
    r.inquiry.fieldByName(QStringLiteral("S3ReferenceNumber")).setAsString(kControl);
    r.inquiry.fieldByName(QStringLiteral("S3Request")).setAsString(kRequest);
    const ReplyFault fault = CheckInquiryReply(r.parser, &r.header, &r.inquiry, *buffer, length);
    r.boxes = 0;
    ParseHostMessage(r.parser, selector, &r.header, &r.inquiry, *buffer, length);
    if (fault == ReplyFault::None) {
        if (r.boxes != 0) std::abort();
        if (selector == LayoutInquiry &&
            (field(r.inquiry, "S3ReferenceNumber") != kControl || field(r.inquiry, "S3Request") != kRequest))
            std::abort();
    }

    std::uint16_t out = 0;
    buffer->fill('\0');
    FormatHostMessage(r.parser, LayoutInquiry, &r.header, &r.inquiry, *buffer, out);
    if (out == 0 || out > HostBufferSize || (*buffer)[out - 1] != '%') std::abort();
    return 0;
}
