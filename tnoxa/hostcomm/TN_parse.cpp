/*
 * Converts between staging table rows and host records made of groups of items. Each layout entry
 * gives an item's group and item number, whether its value lives in the header row ('H') or the
 * data row ('D'), and the field name. FormatLayout and ParseLayout pick a layout by selector.
 * FormatHostMessage walks a layout writing values and separators and closes the record;
 * ParseHostMessage finds each item's span and stores it in its field. CheckReplyShape and
 * CheckInquiryReply judge a reply record, and field positions are cached in the parser per row and
 * layout.
 */
#include "TN_parse.h"

#include <MessageBox.h>

#include <QLatin1StringView>

#include <algorithm>
#include <array>
#include <cstring>

using tabledb::DatabaseError;
using tabledb::ErrorKind;
using tabledb::Field;
using tabledb::Table;

namespace {

// Group 1 of a request and of an inquiry reply: item 11 stays empty.
#define LUM_REQUEST_HEADER                                                                                   \
    {1, 1, 'H', "StateCode"}, {1, 2, 'H', "CompCode"}, {1, 3, 'H', "ReqCode"}, {1, 4, 'H', "UserId"},          \
        {1, 5, 'H', "Passwd"}, {1, 6, 'H', "TranType"}, {1, 7, 'H', "Status"}, {1, 8, 'H', "ProcDate"},       \
        {1, 9, 'H', "TitleNum"}, {1, 10, 'H', "Version"}, {1, 12, 'H', "Reference"}

// Groups 2 and 3 are shared by request and reply, so CheckInquiryReply can look up group 3 of the
// request layout inside a reply.
#define LUM_REQUEST_GROUPS_2_3                                                                               \
    {2, 1, 'D', "S2ReasonCode"}, {2, 2, 'D', "S2PlateNumber"}, {2, 3, 'D', "S2TitleNumber"},                  \
        {2, 4, 'D', "S2VehicleMake"}, {2, 5, 'D', "S2VIN"}, {2, 6, 'D', "S2Name"}, {2, 7, 'D', "S2DLNumber"}, \
        {2, 8, 'D', "S2PlateTypeColor"}, {3, 1, 'D', "S3ReferenceNumber"}, {3, 2, 'D', "S3Request"},          \
        {3, 3, 'D', "S3RequestBy"}

// Unlike the request header, items 11 to 17 are filled here, with Reference at 11 instead of 12.
const TLayoutItem kReplyHeader[] = {
    {1, 1, 'H', "StateCode"}, {1, 2, 'H', "CompCode"},   {1, 3, 'H', "ReqCode"},       {1, 4, 'H', "UserId"},
    {1, 5, 'H', "Passwd"},    {1, 6, 'H', "TranType"},   {1, 7, 'H', "Status"},        {1, 8, 'H', "ProcDate"},
    {1, 9, 'H', "TitleNum"},  {1, 10, 'H', "Version"},   {1, 11, 'H', "Reference"},    {1, 12, 'H', "LumRef"},
    {1, 13, 'H', "EFTDate"},  {1, 14, 'H', "EFTAmt"},    {1, 15, 'H', "MiscProcDate"}, {1, 16, 'H', "MiscRef"},
    {1, 17, 'H', "ProcLevel"},
};

const TLayoutItem kInquiryRequest[] = {LUM_REQUEST_HEADER, LUM_REQUEST_GROUPS_2_3};

// Repeats the request's groups 1 to 3 in front of groups 4 to 8; ParseLayout returns it for
// LayoutInquiry.
const TLayoutItem kInquiryReply[] = {
    LUM_REQUEST_HEADER,
    LUM_REQUEST_GROUPS_2_3,
    {4, 1, 'D', "S4TitleNumber"},
    {4, 2, 'D', "S4DateTitleEstablished"},
    {4, 3, 'D', "S4DateStatusChange"},
    {4, 4, 'D', "S4LicenseNumber"},
    {4, 5, 'D', "S4LastIssueRenTranDate"},
    {4, 6, 'D', "S4RegFeeChange"},
    {4, 7, 'D', "S4DealerNumber"},
    {4, 8, 'D', "S4SellingPrice"},
    {4, 9, 'D', "S4SaleTax"},
    {4, 10, 'D', "S4Odometer"},
    {4, 11, 'D', "S4OdometerLastRenual"},
    {4, 12, 'D', "S4OdometerPreviousRenual"},
    {4, 13, 'D', "S4VehicleModelYear"},
    {4, 14, 'D', "S4VehicleMakeBodyStyle"},
    {4, 15, 'D', "S4VIN"},
    {4, 16, 'D', "S4EmptyGrossWeight"},
    {4, 17, 'D', "S4CityCounty"},
    {4, 18, 'D', "S4MotorPower"},
    {4, 19, 'D', "S4ExpirationDate"},
    {4, 20, 'D', "S4VehicleColor"},
    {4, 21, 'D', "S4VehicleDoorsSeats"},
    {4, 22, 'D', "S4EngineCylinders"},
    {4, 23, 'D', "S4SafetyInspectDate"},
    {4, 24, 'D', "S4SafetyInspectCode"},
    {4, 25, 'D', "S4EmisInspectionDate"},
    {4, 26, 'D', "S4EmisInspectionStatus"},
    {5, 1, 'D', "S5FirstOwnerDOB"},
    {5, 2, 'D', "S5SecondOwnerDOB"},
    {5, 3, 'D', "S5FirstOwnerType"},
    {5, 4, 'D', "S5SecondOwnerType"},
    {5, 5, 'D', "S5OwnerNameAndDL"},
    {5, 6, 'D', "S5OwnerStreet1"},
    {5, 7, 'D', "S5OwnerStreet2"},
    {5, 8, 'D', "S5OwnerCityStateZip"},
    {5, 9, 'D', "S5OwnerAdditionLine"},
    {5, 10, 'D', "S5OwnershipRights"},
    {5, 11, 'D', "S5CoOwnerNameAndDL"},
    {5, 12, 'D', "S5ResidStreet1"},
    {5, 13, 'D', "S5ResidStreet2"},
    {5, 14, 'D', "S5ResidCityStateZip"},
    {6, 1, 'D', "S6Date1stLien"},
    {6, 2, 'D', "S6CodeName1stLienholder"},
    {6, 3, 'D', "S62ndLine1stLienholder"},
    {6, 4, 'D', "S63rdLine1stLienholder"},
    {6, 5, 'D', "S6Date2ndlien"},
    {6, 6, 'D', "S6CodeName2ndLienholder"},
    {6, 7, 'D', "S62ndLine2ndLienholder"},
    {6, 8, 'D', "S63rdLine2ndLienholder"},
    {6, 9, 'D', "S6Date3rdLien"},
    {6, 10, 'D', "S61stLine3rdLienholder"},
    {6, 11, 'D', "S62ndLine3rdLienholder"},
    {6, 12, 'D', "S63rdLine3rdLienholder"},
    {6, 13, 'D', "S6Status1stlienholder"},
    {6, 14, 'D', "S6Status2ndLienholder"},
    {6, 15, 'D', "S6Status3rdLienholder"},
    {6, 16, 'D', "S6LesseName"},
    {6, 17, 'D', "S6LesseAddress"},
    {6, 18, 'D', "S6LesseCity"},
    {6, 19, 'D', "S6LesseCounty"},
    {6, 20, 'D', "S6LesseMailCode"},
    {6, 21, 'D', "S6LesseNameType"},
    {6, 22, 'D', "S6Date4thLien"},
    {6, 23, 'D', "S61stLine4thLienholder"},
    {6, 24, 'D', "S62ndLine4thLienholder"},
    {6, 25, 'D', "S63rdLine4thLienholder"},
    {6, 26, 'D', "S6Status4thLienHolder"},
    {6, 27, 'D', "S6Amount1stLien"},
    {6, 28, 'D', "S6Amount2ndLien"},
    {6, 29, 'D', "S6Amount3rdLien"},
    {6, 30, 'D', "S6Amount4thLien"},
    {6, 31, 'D', "S6AdditionalLiens"},
    {6, 32, 'D', "S6InsuranceCompanyCode"},
    {6, 33, 'D', "S6InsuranceCompanyName"},
    {6, 34, 'D', "S6InsurancePolicyNumber"},
    {6, 35, 'D', "S6InsuranceStatus"},
    {7, 1, 'D', "S7DescCondition1"},
    {7, 2, 'D', "S7DescCondition2"},
    {7, 3, 'D', "S7DescCondition3"},
    {7, 4, 'D', "S7DescCondition4"},
    {7, 5, 'D', "S7DescCondition5"},
    {7, 6, 'D', "S7DescCondition6"},
    {7, 7, 'D', "S7DescCondition7"},
    {7, 8, 'D', "S7DescCondition8"},
    {7, 9, 'D', "S7DescCondition9"},
    {7, 10, 'D', "S7DescCondition10"},
    {8, 1, 'D', "S8Message1"},
    {8, 2, 'D', "S8Message2"},
    {8, 3, 'D', "S8Message3"},
    {8, 4, 'D', "S8Message4"},
    {8, 5, 'D', "S8Message5"},
    {8, 6, 'D', "S8Message6"},
    {8, 7, 'D', "S8Message7"},
    {8, 8, 'D', "S8Message8"},
    {8, 9, 'D', "S8Message9"},
    {8, 10, 'D', "S8Message10"},
};

#undef LUM_REQUEST_HEADER
#undef LUM_REQUEST_GROUPS_2_3

// ParseHostMessage keeps item positions in fixed arrays of this size and skips any longer layout.
constexpr int kMaxLayoutItems = 255;

// Shows the field name and the offending bytes, marked Incoming when parsing and Outgoing when
// formatting. The caller goes on with the next item.
void parsingError(bool incoming, const char* fieldName, const QByteArray& data)
{
    lum::showMessage(lum::MsgType::Plain, QStringLiteral("%1 parsing error - field name = [%2], field data = [%3].")
                                              .arg(incoming ? QStringLiteral("Incoming") : QStringLiteral("Outgoing"),
                                                   QLatin1StringView(fieldName), QString::fromLatin1(data)));
}

// Positions of the layout's fields in the row (-1 for a name the row lacks),
// or null for a missing or closed row. Resolved once per row and layout.
const std::vector<int>* fieldsOf(const TParse& parser, Table* row, TLayout layout)
{
    if (!row || !row->isOpen()) return nullptr;
    TParse::FieldMap& map = parser.fieldCache(row, layout.data());
    const auto& defs = row->fieldDefs();
    // Positions are recomputed when any of these differs from the cached values: the address or
    // count of the row's field definitions, the layout's length, or the row's folder or table
    // name. This way a view reopened on another table or with other definitions gets fresh
    // positions.
    if (map.defs != defs.data() || map.count != defs.size() || map.index.size() != layout.size() ||
        map.folder != row->folder() || map.table != row->tableName()) {
        map.defs = defs.data();
        map.count = defs.size();
        map.folder = row->folder();
        map.table = row->tableName();
        map.index.resize(layout.size());
        for (size_t k = 0; k < layout.size(); ++k)
            map.index[k] = row->findFieldIndex(QString::fromLatin1(layout[k].FieldName));
    }
    return &map.index;
}

struct Rows {
    Table* header;
    Table* data;
    const std::vector<int>* headerFields;
    const std::vector<int>* dataFields;

    // Both rows are resolved once, when the Rows is built. A null or closed row leaves its list
    // null, and every item of that kind then gets position -1.
    Rows(const TParse& parser, TLayout layout, Table* h, Table* d)
        : header(h), data(d), headerFields(fieldsOf(parser, h, layout)), dataFields(fieldsOf(parser, d, layout))
    {
    }
    // The row of layout item k and its field's position there (-1: none).
    std::pair<Table*, int> of(TLayout layout, size_t k) const
    {
        const char kind = layout[k].Kind;
        const std::vector<int>* fields = kind == 'H' ? headerFields : kind == 'D' ? dataFields : nullptr;
        if (!fields) return {nullptr, -1};
        return {kind == 'H' ? header : data, (*fields)[k]};
    }
};

// The most separators a layout writes: value lengths are budgeted so that
// these and the closing '%' always fit.
int separatorBound(TLayout layout)
{
    // Counts the item ends before and after each item, plus one group end per group step, as if no
    // trailing end were ever dropped. Items (1,1), (1,2), (2,1) give 1 + 1 + 1 group end + 1 = 4.
    // A skipped item number adds one more end.
    int count = 0, g = 1, i = 1;
    for (const TLayoutItem& it : layout) {
        if (it.Group != g) {
            count += std::max(0, it.Group - g);
            g = it.Group;
            i = 1;
        }
        count += std::max(0, it.Item - i) + 1;
        i = std::max<int>(i, it.Item) + 1;
    }
    return count;
}

} // namespace

TLayout ReplyHeaderLayout() { return kReplyHeader; }
TLayout InquiryRequestLayout() { return kInquiryRequest; }
TLayout InquiryReplyLayout() { return kInquiryReply; }

TLayout FormatLayout(std::uint8_t selector)
{
    // Only LayoutInquiry has a request layout. Any other selector gives an empty layout, which
    // FormatHostMessage treats as nothing to write.
    return selector == LayoutInquiry ? InquiryRequestLayout() : TLayout();
}

TLayout ParseLayout(std::uint8_t selector)
{
    // Other selectors give an empty layout, which ParseHostMessage skips.
    switch (selector) {
    case LayoutReplyHeader: return ReplyHeaderLayout();
    case LayoutInquiry: return InquiryReplyLayout();
    default: return {};
    }
}

QByteArray FormatFieldValue(const TParse& parser, Field field)
{
    // Only a field named LumRef passes true as the third argument, and the parser's DateStyle is
    // handed on with every value.
    return FormatValueText(field.dataType(), field.value(), field.name() == QLatin1StringView("LumRef"),
                           parser.DateStyle);
}

bool StoreFieldValue(const TParse&, Field field, QByteArray& value)
{
    // The conversion picks the outcome. Clear empties the field and Skip leaves it untouched.
    // Fail, and a BadValue error from the table, return false; any other database error goes on to
    // the caller. Memo fields take the bytes as they are.
    const IncomingValue in = ConvertIncomingValue(field.dataType(), field.size(), value);
    switch (in.action) {
    case IncomingAction::Clear: field.clear(); return true;
    case IncomingAction::Skip: return true;
    case IncomingAction::Fail: return false;
    case IncomingAction::Set:
        try {
            if (field.dataType() == tabledb::FieldType::Memo) field.setAsBytes(in.value.toByteArray());
            else field.setValue(in.value);
        } catch (const DatabaseError& e) {
            if (e.kind() != ErrorKind::BadValue) throw;
            return false;
        }
        return true;
    }
    return false;
}

void FormatHostMessage(const TParse& parser, std::uint8_t selector, Table* headerRow, Table* dataRow,
                       HostBuffer& buffer, std::uint16_t& length)
{
    const TLayout layout = FormatLayout(selector);
    if (layout.empty()) return;

    char* const out = buffer.data();
    int n = 0;
    // put does no bounds checking of its own; the value budget below keeps every value, separator
    // and the record end inside the buffer.
    auto put = [&](char c) { out[n++] = c; };
    auto dropTrailing = [&](char c) {
        while (n > 0 && out[n - 1] == c) out[--n] = '\0';
    };
    // Value bytes may use what the separators and the '%' leave free.
    const int valueBudget = HostBufferSize - 1 - separatorBound(layout);
    int valueBytes = 0;

    const Rows rows(parser, layout, headerRow, dataRow);
    int g = 1, i = 1;
    for (size_t k = 0; k < layout.size(); ++k) {
        const TLayoutItem& item = layout[k];
        if (item.Group != g) {
            // All trailing item ends of the finished group are dropped before its group end, so
            // empty items at the end of a group leave no separators behind. A jump of more than
            // one group writes one group end per step.
            dropTrailing(HostItemEnd);
            for (; g < item.Group; ++g) put(HostGroupEnd);
            g = item.Group;
            i = 1;
        }
        // Missing item numbers, such as item 11 of the request header, are written as empty items.
        for (; i < item.Item; ++i) put(HostItemEnd);

        QByteArray text;
        bool ok = false;
        if (const auto [row, idx] = rows.of(layout, k); idx >= 0) {
            try {
                text = FormatFieldValue(parser, row->field(idx));
                ok = true;
            } catch (const DatabaseError&) {
            }
        }
        // A value that fails to format, or that would push the value bytes past the budget, is
        // reported and written as an empty item. Its separator still follows, so later items keep
        // their positions.
        if (ok && valueBytes + text.size() > valueBudget) ok = false;
        if (!ok) {
            parsingError(false, item.FieldName, text);
            text.clear();
        }
        std::copy(text.cbegin(), text.cend(), out + n);
        n += int(text.size());
        valueBytes += int(text.size());
        put(HostItemEnd);
        ++i;
    }
    // Dropped separators are overwritten with zeros. The length includes the single record end put
    // last.
    dropTrailing(HostItemEnd);
    dropTrailing(HostGroupEnd);
    put(HostRecordEnd);
    length = std::uint16_t(n);
}

void ParseHostMessage(const TParse& parser, std::uint8_t selector, Table* headerRow, Table* dataRow,
                      const HostBuffer& buffer, std::uint16_t length)
{
    const TLayout layout = ParseLayout(selector);
    // A layout too long for the position arrays is skipped whole, with no error shown.
    if (layout.empty() || layout.size() > size_t(kMaxLayoutItems)) return;

    const int recordSize = std::min<int>(length, HostBufferSize);
    std::array<ItemPos, kMaxLayoutItems> positions;
    std::array<ItemSpan, kMaxLayoutItems> spans;
    for (size_t k = 0; k < layout.size(); ++k) positions[k] = {layout[k].Group, layout[k].Item};
    FindItemSpans(buffer.data(), recordSize, positions.data(), int(layout.size()), spans.data());

    const Rows rows(parser, layout, headerRow, dataRow);
    for (size_t k = 0; k < layout.size(); ++k) {
        const TLayoutItem& item = layout[k];
        const char* start = buffer.data() + spans[k].start;
        const int size = std::max(0, spans[k].end - spans[k].start);
        const auto [row, idx] = rows.of(layout, k);
        if (idx >= 0 && size > 0) {
            // Text, the bulk of a reply, goes straight from the buffer into
            // the field: cut to its width, zero bytes as blanks.
            const tabledb::FieldDef& def = row->fieldDefs()[size_t(idx)];
            if (def.type == tabledb::FieldType::Char) {
                // With def.size 8, a 12-byte item stores its first 8 bytes. The replace runs only
                // when memchr finds a zero among them.
                const int n = def.size > 0 ? std::min(size, def.size) : size;
                QString text = QString::fromLatin1(start, n);
                if (std::memchr(start, '\0', size_t(n))) text.replace(QChar(u'\0'), QChar(u' '));
                row->field(idx).setValue(text);
                continue;
            }
        }
        QByteArray value(start, size);
        // Everything else, including empty items, goes through StoreFieldValue. An item whose row
        // or field is missing is reported even when it is empty.
        if (idx < 0 || !StoreFieldValue(parser, row->field(idx), value)) parsingError(true, item.FieldName, value);
    }
}

ReplyFault CheckReplyShape(const char* record, int length)
{
    // An empty record, or one longer than the buffer, counts as cut short.
    if (length <= 0 || length > HostBufferSize) return ReplyFault::Incomplete;
    // The most items each group of a reply may hold.
    std::array<int, 9> most{};
    // A group's limit is the highest item number either reply layout gives it: 17 for group 1, 8
    // for group 2, 3 for group 3 and 26 for group 4.
    for (TLayout layout : {ReplyHeaderLayout(), InquiryReplyLayout()})
        for (const TLayoutItem& item : layout) most[item.Group] = std::max<int>(most[item.Group], item.Item);
    int group = 1, item = 1;
    for (int k = 0; k < length; ++k) {
        const auto c = static_cast<unsigned char>(record[k]);
        if (c == HostRecordEnd && k < length - 1) return ReplyFault::NotLaidOut; // two records, or one of another kind
        // Zero bytes pass here. Any other byte below 0x20, and 0x7f, makes the record NotLaidOut.
        if ((c < 0x20 && c != 0) || c == 0x7f) return ReplyFault::NotLaidOut;
        if (c == HostGroupEnd) {
            // Each group end starts the next group and restarts item counting. A group number past
            // the limits table (beyond 8) is not a reply.
            if (++group >= int(most.size())) return ReplyFault::NotLaidOut;
            item = 1;
        } else if (c == HostItemEnd && ++item > most[group]) {
            return ReplyFault::NotLaidOut;
        }
    }
    // Every earlier record end was rejected, so a passing record holds exactly one, as its last
    // byte. A record without one is only cut short.
    return record[length - 1] == HostRecordEnd ? ReplyFault::None : ReplyFault::Incomplete;
}

ReplyFault CheckInquiryReply(const TParse& parser, Table* headerRow, Table* dataRow, const HostBuffer& buffer,
                             std::uint16_t length)
{
    const int size = std::min<int>(length, HostBufferSize);
    // Shape faults come first, so OtherRequest and Unreadable are only reported for a record that
    // is laid out as a reply.
    if (const ReplyFault shape = CheckReplyShape(buffer.data(), size); shape != ReplyFault::None) return shape;
    const TLayout request = InquiryRequestLayout();
    const Rows rows(parser, request, nullptr, dataRow);
    for (size_t k = 0; k < request.size(); ++k) {
        // Group 3 carries the request back: its control number and request
        // (group 2 comes back with the state's own data).
        const TLayoutItem& item = request[k];
        if (item.Kind != 'D' || item.Group != 3 || item.Item > 2) continue;
        QByteArray sent;
        if (const auto [row, idx] = rows.of(request, k); idx >= 0) sent = FormatFieldValue(parser, row->field(idx));
        const ItemSpan span = FindItemSpan(buffer.data(), size, item.Group, item.Item);
        QByteArray back(buffer.data() + span.start, std::max(0, span.end - span.start));
        back.replace('\0', ' ');
        // Both sides are trimmed and passed through AsciiUpper before comparing. Zero bytes in the
        // reply count as blanks, and a field the data row lacks is compared as empty.
        if (AsciiUpper(back.trimmed()) != AsciiUpper(sent.trimmed())) return ReplyFault::OtherRequest;
    }
    // Text takes any value (cut to its width); dates, times and numbers
    // must read as such.
    for (TLayout layout : {ReplyHeaderLayout(), InquiryReplyLayout()}) {
        const Rows typed(parser, layout, headerRow, dataRow);
        for (size_t k = 0; k < layout.size(); ++k) {
            const auto [row, idx] = typed.of(layout, k);
            if (idx < 0) continue;
            const tabledb::FieldDef& def = row->fieldDefs()[size_t(idx)];
            // Only the other types are checked, with the same conversion StoreFieldValue uses. A
            // Fail here is the Fail that parsing this value would meet.
            if (def.type == tabledb::FieldType::Char || def.type == tabledb::FieldType::Memo) continue;
            const ItemSpan span = FindItemSpan(buffer.data(), size, layout[k].Group, layout[k].Item);
            QByteArray value(buffer.data() + span.start, std::max(0, span.end - span.start));
            if (ConvertIncomingValue(def.type, def.size, value).action == IncomingAction::Fail)
                return ReplyFault::Unreadable;
        }
    }
    return ReplyFault::None;
}

QString ReplyFaultText(ReplyFault fault)
{
    switch (fault) {
    case ReplyFault::None: break;
    case ReplyFault::Incomplete: return QStringLiteral("the record is cut short");
    case ReplyFault::NotLaidOut: return QStringLiteral("the record is not laid out as a reply");
    case ReplyFault::OtherRequest: return QStringLiteral("the record answers another request");
    case ReplyFault::Unreadable: return QStringLiteral("the record holds values that do not read as their fields");
    }
    return {};
}
