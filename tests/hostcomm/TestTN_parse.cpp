// The layout engine on real rows: the header row of COMMHDR.DB and the
// inquiry row of LumInquiry.DB.
#include "StagingFixture.h"

#include <TN_parse.h>

#include <HostEngine.h>

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

using tabledb::Table;

namespace {

// The fixture shares one parser, a header row (COMMHDR.DB) and an inquiry row (LumInquiry.DB),
// each opened for insert, plus one host buffer and its length. format() and load() move records
// into and out of the buffer.
class LayoutEngine : public StagingFixture {
protected:
    void SetUp() override
    {
        StagingFixture::SetUp();
        // 'L' makes outgoing dates eight digits; single tests switch to 'S' where noted.
        parser.DateStyle = 'L';
        openForInsert(header, dataDir(), kCommHdrTable);
        openForInsert(inquiry, dataDir(), kInquiryTable);
        // The buffer is zeroed so any byte after a formatted record reads as NUL.
        buffer.fill('\0');
    }

    // Fills the group 1 items of a TN02 TINQ request. The nine-character Reference is kept as its
    // first eight characters, so requests show "DMVID000".
    void fillRequestHeader()
    {
        set(header, "ID", 12);
        set(header, "MachineCode", "A1B2C3D4");
        set(header, "StateCode", "TN02");
        set(header, "CompCode", "cmf12345");
        set(header, "TranType", "TINQ");
        set(header, "Version", "0105");
        set(header, "Reference", "DMVID0001"); // nine characters into an eight-character field
    }

    // Length starts from zero so the returned string is exactly the bytes FormatHostMessage
    // reports.
    std::string format()
    {
        length = 0;
        FormatHostMessage(parser, LayoutInquiry, &header, &inquiry, buffer, length);
        return std::string(buffer.data(), length);
    }

    // Zeroing first keeps a longer earlier record from trailing the new one. The length is the
    // record's size with no terminator added.
    void load(const std::string& record)
    {
        buffer.fill('\0');
        std::memcpy(buffer.data(), record.data(), record.size());
        length = std::uint16_t(record.size());
    }

    TParse parser;
    Table header;
    Table inquiry;
    HostBuffer buffer;
    std::uint16_t length = 0;
};

} // namespace

// The reply header has 17 items, the request 22 and the inquiry reply 117. Within each table,
// (group, item) pairs strictly ascend, names fit 25 characters, and group 1 items go to the header
// row ('H') while all others go to the data row ('D'). The reply header is parse-only: it has no
// format layout and shares its parse table, and selector 7 has none.
TEST(Layouts, TablesAsTheHostExpectsThem)
{
    EXPECT_EQ(ReplyHeaderLayout().size(), 17u);
    EXPECT_EQ(InquiryRequestLayout().size(), 22u);
    EXPECT_EQ(InquiryReplyLayout().size(), 117u);
    for (TLayout layout : {ReplyHeaderLayout(), InquiryRequestLayout(), InquiryReplyLayout()}) {
        for (size_t k = 1; k < layout.size(); ++k) {
            const auto& a = layout[k - 1];
            const auto& b = layout[k];
            EXPECT_TRUE(a.Group < b.Group || (a.Group == b.Group && a.Item < b.Item)) << b.FieldName;
        }
        for (const TLayoutItem& it : layout) {
            EXPECT_LE(std::strlen(it.FieldName), 25u);
            EXPECT_EQ(it.Kind, it.Group == 1 ? 'H' : 'D') << it.FieldName;
        }
    }
    EXPECT_TRUE(FormatLayout(LayoutReplyHeader).empty());
    EXPECT_EQ(ParseLayout(LayoutReplyHeader).data(), ReplyHeaderLayout().data());
    EXPECT_TRUE(ParseLayout(7).empty());
}

// Each layout name must exist in the row its Kind selects. The reply's data items must also be the
// inquiry table's S2..S8 columns in table order, minus the three S3 request date, time and title
// columns that the reply does not carry, compared in lower case.
TEST_F(LayoutEngine, EveryLayoutNameIsAFieldOfItsRow)
{
    for (TLayout layout : {ReplyHeaderLayout(), InquiryRequestLayout(), InquiryReplyLayout()})
        for (const TLayoutItem& it : layout)
            EXPECT_TRUE((it.Kind == 'H' ? header : inquiry).hasField(QString::fromLatin1(it.FieldName)))
                << it.FieldName;
    // The reply's groups 2 to 8 are the inquiry table's S2..S8 fields in table order.
    std::vector<QString> replyFields, tableFields;
    for (const TLayoutItem& it : InquiryReplyLayout())
        if (it.Kind == 'D') replyFields.push_back(QString::fromLatin1(it.FieldName).toLower());
    for (const auto& f : inquiry.fieldDefs())
        if (f.name.size() > 2 && f.name[0] == 'S' && f.name[1] >= '2' && f.name[1] <= '8' &&
            !f.name.startsWith(QLatin1String("S3RequestDate")) && !f.name.startsWith(QLatin1String("S3RequestTime")) &&
            !f.name.startsWith(QLatin1String("S3ReportTitle")))
            tableFields.push_back(f.name.toLower());
    EXPECT_EQ(replyFields, tableFields);
}

// The VIN and the driver licence requests, byte for byte.
TEST_F(LayoutEngine, RequestsByteForByte)
{
    const struct {
        const char* field; // the request's group-2 field
        const char* value;
        const char* control;
        const char* expected;
    } cases[] = {
        {"S2VIN", "1hgcm82633a004352", "ctl001",
         "TN02$CMF12345$$$$TINQ$$$$0105$$DMVID000^$$$$1HGCM82633A004352^CTL001$1HGCM82633A004352%"},
        {"S2DLNumber", "d1234567", "ctl002", "TN02$CMF12345$$$$TINQ$$$$0105$$DMVID000^$$$$$$D1234567^CTL002$D1234567%"},
    };
    for (const auto& c : cases) {
        // cancel drops the previous case's unposted append, so each case starts from a fresh row.
        inquiry.cancel();
        inquiry.append();
        fillRequestHeader();
        set(inquiry, c.field, c.value);
        set(inquiry, "S3ReferenceNumber", c.control);
        set(inquiry, "S3Request", QString::fromLatin1(c.value).toUpper());
        EXPECT_EQ(format(), c.expected) << c.field;
        EXPECT_EQ(buffer[length], '\0');
    }
    EXPECT_TRUE(messages.boxes().empty());
}

// Every item of a reply lands on its own column: each item carries a value
// no other item has, and every column is checked against the host's list of
// items, written out here apart from the engine's layout tables.
TEST_F(LayoutEngine, EveryReplyItemLandsOnItsColumn)
{
    const QStringList headerItems = {"StateCode", "CompCode", "ReqCode", "UserId", "Passwd", "TranType",
                                     "Status",    "ProcDate", "TitleNum", "Version", "Reference", "LumRef",
                                     "EFTDate",   "EFTAmt",  "MiscProcDate", "MiscRef", "ProcLevel"};
    const std::vector<std::pair<int, const char*>> dataGroups = {
        {2, "S2ReasonCode S2PlateNumber S2TitleNumber S2VehicleMake S2VIN S2Name S2DLNumber S2PlateTypeColor"},
        {3, "S3ReferenceNumber S3Request S3RequestBy"},
        {4, "S4TitleNumber S4DateTitleEstablished S4DateStatusChange S4LicenseNumber S4LastIssueRenTranDate "
            "S4RegFeeChange S4DealerNumber S4SellingPrice S4SaleTax S4Odometer S4OdometerLastRenual "
            "S4OdometerPreviousRenual S4VehicleModelYear S4VehicleMakeBodyStyle S4VIN S4EmptyGrossWeight "
            "S4CityCounty S4MotorPower S4ExpirationDate S4VehicleColor S4VehicleDoorsSeats S4EngineCylinders "
            "S4SafetyInspectDate S4SafetyInspectCode S4EmisInspectionDate S4EmisInspectionStatus"},
        {5, "S5FirstOwnerDOB S5SecondOwnerDOB S5FirstOwnerType S5SecondOwnerType S5OwnerNameAndDL S5OwnerStreet1 "
            "S5OwnerStreet2 S5OwnerCityStateZip S5OwnerAdditionLine S5OwnershipRights S5CoOwnerNameAndDL "
            "S5ResidStreet1 S5ResidStreet2 S5ResidCityStateZip"},
        {6, "S6Date1stLien S6CodeName1stLienholder S62ndLine1stLienholder S63rdLine1stLienholder S6Date2ndlien "
            "S6CodeName2ndLienholder S62ndLine2ndLienholder S63rdLine2ndLienholder S6Date3rdLien "
            "S61stLine3rdLienholder S62ndLine3rdLienholder S63rdLine3rdLienholder S6Status1stlienholder "
            "S6Status2ndLienholder S6Status3rdLienholder S6LesseName S6LesseAddress S6LesseCity S6LesseCounty "
            "S6LesseMailCode S6LesseNameType S6Date4thLien S61stLine4thLienholder S62ndLine4thLienholder "
            "S63rdLine4thLienholder S6Status4thLienHolder S6Amount1stLien S6Amount2ndLien S6Amount3rdLien "
            "S6Amount4thLien S6AdditionalLiens S6InsuranceCompanyCode S6InsuranceCompanyName "
            "S6InsurancePolicyNumber S6InsuranceStatus"},
        {7, "S7DescCondition1 S7DescCondition2 S7DescCondition3 S7DescCondition4 S7DescCondition5 "
            "S7DescCondition6 S7DescCondition7 S7DescCondition8 S7DescCondition9 S7DescCondition10"},
        {8, "S8Message1 S8Message2 S8Message3 S8Message4 S8Message5 S8Message6 S8Message7 S8Message8 S8Message9 "
            "S8Message10"},
    };

    // Two characters per item that no other item has, filled up to the
    // column's width; the one-character column gets the only value that
    // starts with "Z". Date and time columns get the host's forms.
    const char* symbols = "ABCDEFGHIJKLMNOPQRSTUVWXY0123456789";
    // Each call gives a fresh code from symbols[n / 35] and symbols[n % 35], which stays unique
    // for up to 35*35 items, then adds "-n" and cuts the result to the column's width. For
    // example, n = 36 gives "BB-36".
    int serial = 0;
    const auto valueFor = [&](Table& row, const QString& column) -> QString {
        const tabledb::Field f = row.fieldByName(column);
        if (f.dataType() == tabledb::FieldType::Date) return QStringLiteral("03042005");
        if (f.dataType() == tabledb::FieldType::Time) return QStringLiteral("101112");
        if (f.size() == 1) return QStringLiteral("Z");
        const int n = serial++;
        const QString code = QString(QChar::fromLatin1(symbols[n / 35])) + QChar::fromLatin1(symbols[n % 35]);
        return (code + QStringLiteral("-%1").arg(n)).left(f.size());
    };
    // Each value is followed by '$'. The last '$' of each group is then turned into '^', and the
    // very last into '%', so there are no empty trailing items.
    std::map<QString, QString> expectHeader, expectData;
    std::string record;
    for (const QString& column : headerItems) {
        const QString v = valueFor(header, column);
        expectHeader[column] = v;
        record += v.toStdString() + "$";
    }
    record.back() = '^';
    for (const auto& [group, names] : dataGroups) {
        for (const QString& column : QString::fromLatin1(names).split(' ', Qt::SkipEmptyParts)) {
            const QString v = valueFor(inquiry, column);
            expectData[column] = v;
            record += v.toStdString() + "$";
        }
        record.back() = '^';
    }
    record.back() = '%';
    // The record has to fit the buffer, with room left over, for load to copy all of it.
    ASSERT_LT(record.size(), sizeof(HostBuffer));

    // Date and time columns are compared as converted values, since their text was the host form
    // "03042005" or "101112". Every other column is compared as text.
    const auto check = [&](Table& row, const std::map<QString, QString>& expected) {
        for (const auto& [column, value] : expected) {
            const tabledb::Field f = row.fieldByName(column);
            if (f.dataType() == tabledb::FieldType::Date) EXPECT_EQ(f.asDate(), QDate(2005, 3, 4)) << column.toStdString();
            else if (f.dataType() == tabledb::FieldType::Time) EXPECT_EQ(f.asTime(), QTime(10, 11, 12)) << column.toStdString();
            else EXPECT_EQ(f.asString(), value) << column.toStdString();
        }
    };

    // The reply header first: all seventeen items of group 1.
    load(record);
    // The reply header layout fills only the header row, so no data row is passed.
    ParseHostMessage(parser, LayoutReplyHeader, &header, nullptr, buffer, length);
    check(header, expectHeader);

    // Then the inquiry reply: group 1 again (item 12 into Reference as
    // well), groups 2 to 8 onto the inquiry row.
    ParseHostMessage(parser, LayoutInquiry, &header, &inquiry, buffer, length);
    // The inquiry layout also writes group 1 item 12 into Reference. LumRef is not in that layout,
    // so it keeps the value from the header parse.
    expectHeader["Reference"] = expectHeader["LumRef"];
    check(header, expectHeader);
    check(inquiry, expectData);
    // The 106 data items, together with the 11 header items of the inquiry layout, make up its
    // 117.
    EXPECT_EQ(expectData.size(), 106u);
    // Columns that no item names stay empty (names match without regard to case).
    std::set<QString> named;
    for (const auto& [column, value] : expectData) named.insert(column.toLower());
    for (const auto& f : inquiry.fieldDefs()) {
        if (!named.count(f.name.toLower()) && f.type != tabledb::FieldType::Boolean) {
            EXPECT_TRUE(inquiry.fieldByName(f.name).isNull()) << f.name.toStdString();
        }
    }
    EXPECT_TRUE(messages.boxes().empty()) << messages.texts().join('\n').toStdString();
}

// The plate goes in group 2 item 2 and the plate type and colour in item 8, with the column name
// matched regardless of case. When groups 2 and 3 are empty they are left out entirely, and '%'
// follows group 1. ProcDate, group 1 item 8, goes out in the style's digits.
TEST_F(LayoutEngine, TagRequestAndEmptyGroups)
{
    fillRequestHeader();
    set(inquiry, "S2PlateNumber", "abc123");
    set(inquiry, "S2PlatetypeColor", "PC01");
    set(inquiry, "S3ReferenceNumber", "7");
    set(inquiry, "S3Request", "ABC123");
    EXPECT_EQ(format(), "TN02$CMF12345$$$$TINQ$$$$0105$$DMVID000^$ABC123$$$$$$PC01^7$ABC123%");

    // Nothing in groups 2 and 3: the record closes right after group 1.
    for (const char* f : {"S2PlateNumber", "S2PlatetypeColor", "S3ReferenceNumber", "S3Request"})
        inquiry.fieldByName(QString::fromLatin1(f)).clear();
    EXPECT_EQ(format(), "TN02$CMF12345$$$$TINQ$$$$0105$$DMVID000%");
    // A date in the header goes out as eight digits, or six with another style.
    set(header, "ProcDate", QDate(2005, 1, 2));
    EXPECT_EQ(format(), "TN02$CMF12345$$$$TINQ$$01022005$$0105$$DMVID000%");
    parser.DateStyle = 'S';
    EXPECT_EQ(format(), "TN02$CMF12345$$$$TINQ$$010205$$0105$$DMVID000%");

    // Text goes out in upper case, except the field named LumRef.
    set(header, "LumRef", "ref-abc");
    set(header, "MiscRef", "ref-abc");
    // The name is looked up in lower case and still counts as LumRef, which is sent as stored;
    // every other text field, such as MiscRef, is upper-cased.
    EXPECT_EQ(FormatFieldValue(parser, header.fieldByName("lumref")), QByteArray("ref-abc"));
    EXPECT_EQ(FormatFieldValue(parser, header.fieldByName("MiscRef")), QByteArray("REF-ABC"));
}

// A COMM.DB row lacks every inquiry column, so each of the 11 group 2 and 3 items of the request
// fails. Each failure gives one Plain message box with the field name and empty data, and the
// record still closes after group 1.
TEST_F(LayoutEngine, UnreadableFieldIsReportedAndSentEmpty)
{
    fillRequestHeader();
    // A data row without the inquiry fields: every group 2 and 3 item fails.
    Table other;
    openForInsert(other, dataDir(), kCommTable);
    length = 0;
    FormatHostMessage(parser, LayoutInquiry, &header, &other, buffer, length);
    EXPECT_EQ(std::string(buffer.data(), length), "TN02$CMF12345$$$$TINQ$$$$0105$$DMVID000%");
    ASSERT_EQ(messages.boxes().size(), 11u);
    EXPECT_EQ(messages.boxes()[0].type, lum::MsgType::Plain);
    EXPECT_EQ(messages.boxes()[0].text, QStringLiteral("Outgoing parsing error - field name = [S2ReasonCode], field data = []."));
}

// The three 3000-character columns cannot all fit. The record must stay within HostBufferSize,
// still exceed 3000 bytes, and end in '%'. S2Name is reported with its upper-cased data and left
// out of the record.
TEST_F(LayoutEngine, RecordNeverOutgrowsTheBuffer)
{
    // Fields far wider than any host item: what does not fit is reported and left out.
    tabledb::execSql(dataDir(), QStringLiteral("CREATE TABLE \"Wide.DB\" (S2Name CHAR(3000), S2VIN CHAR(3000), "
                                               "S3Request CHAR(3000), PRIMARY KEY (S2Name))"));
    Table wide;
    openForInsert(wide, dataDir(), "Wide.DB");
    for (const char* f : {"S2Name", "S2VIN", "S3Request"}) set(wide, f, QString(3000, QLatin1Char('x')));
    fillRequestHeader();
    length = 0;
    FormatHostMessage(parser, LayoutInquiry, &header, &wide, buffer, length);
    ASSERT_LE(length, HostBufferSize);
    ASSERT_GT(length, 3000);
    EXPECT_EQ(buffer[length - 1], '%');
    const QStringList texts = messages.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Outgoing parsing error - field name = [S2Name], field data = [%1].")
                                   .arg(QString(3000, QLatin1Char('X')))));
}

// A selector without a format layout leaves both buffer and length untouched, and one without a
// parse layout (9) writes nothing into the rows.
TEST_F(LayoutEngine, SelectorWithoutLayoutTouchesNothing)
{
    buffer.fill('#');
    length = 77;
    FormatHostMessage(parser, LayoutReplyHeader, &header, &inquiry, buffer, length);
    EXPECT_EQ(length, 77);
    EXPECT_EQ(buffer[0], '#');
    set(inquiry, "S2VIN", "KEEP");
    load("X$Y%");
    ParseHostMessage(parser, 9, &header, &inquiry, buffer, length);
    EXPECT_EQ(str(inquiry, "S2VIN"), QStringLiteral("KEEP"));
}

// In the header reply, ProcDate arrives as YYYYMMDD and MiscProcDate as HHMMSS. The inquiry reply
// leaves item 8 empty, so ProcDate is cleared. Its data groups are padded with empty items, so
// each value lands on a known position.
TEST_F(LayoutEngine, ReplyHeaderAndInquiryReply)
{
    load("TN02$CMF12345$REQ$USER1$PW$TINQ$1R$20050102$T123$0105$REF11$lumref12$EFTD$EFTA$101530$MISC$P%");
    ParseHostMessage(parser, LayoutReplyHeader, &header, nullptr, buffer, length);
    EXPECT_TRUE(messages.boxes().empty()) << messages.texts().join('\n').toStdString();
    EXPECT_EQ(str(header, "Status"), QStringLiteral("1R"));
    EXPECT_EQ(header.fieldByName("ProcDate").asDate(), QDate(2005, 1, 2));
    EXPECT_EQ(str(header, "Reference"), QStringLiteral("REF11"));
    EXPECT_EQ(str(header, "LumRef"), QStringLiteral("lumref12"));
    EXPECT_EQ(header.fieldByName("MiscProcDate").asTime(), QTime(10, 15, 30));
    EXPECT_EQ(str(header, "ProcLevel"), QStringLiteral("P"));

    // The inquiry reply: group 1 item 12 goes into Reference as well.
    std::string reply = "TN02$CMF12345$$$$TINQ$0$$$0105$REF11$REF12^01$ABC123$$FORD$1FAFP40634F172825^CTL$ABC123^";
    reply += "T9999$20050102$$ABC123";
    // Items 1 to 4 of group 4 are given, and 22 separators add empty items 5 to 26, the group's
    // last.
    for (int i = 5; i <= 26; ++i) reply += "$";
    reply += "^$$$$JOHN Q PUBLIC^20040315";
    // After item 1 of group 6, 26 separators make "1999" item 27, which is S6Amount1stLien.
    for (int i = 2; i <= 27; ++i) reply += "$";
    reply += "1999^COND1^MSG1$MSG2%";
    load(reply);
    ParseHostMessage(parser, LayoutInquiry, &header, &inquiry, buffer, length);
    EXPECT_TRUE(messages.boxes().empty()) << messages.texts().join('\n').toStdString();
    EXPECT_EQ(str(header, "Reference"), QStringLiteral("REF12"));
    EXPECT_EQ(str(header, "LumRef"), QStringLiteral("lumref12")); // not in the inquiry reply layout
    EXPECT_EQ(str(header, "Status"), QStringLiteral("0"));
    EXPECT_TRUE(header.fieldByName("ProcDate").isNull());
    EXPECT_EQ(str(inquiry, "S2ReasonCode"), QStringLiteral("01"));
    EXPECT_EQ(str(inquiry, "S2PlatetypeColor"), QString());
    EXPECT_EQ(str(inquiry, "S2VIN"), QStringLiteral("1FAFP40634F172825"));
    EXPECT_EQ(str(inquiry, "S3Request"), QStringLiteral("ABC123"));
    // This is a text column, so the date-shaped value is stored exactly as received.
    EXPECT_EQ(str(inquiry, "S4DateTitleEstablished"), QStringLiteral("20050102")); // text: as received
    EXPECT_EQ(str(inquiry, "S5OwnerNameAndDL"), QStringLiteral("JOHN Q PUBLIC"));
    EXPECT_EQ(str(inquiry, "S6Date1stLien"), QStringLiteral("20040315"));
    EXPECT_EQ(str(inquiry, "S6Amount1stLien"), QStringLiteral("1999"));
    EXPECT_EQ(str(inquiry, "S7DescCondition1"), QStringLiteral("COND1"));
    EXPECT_EQ(str(inquiry, "S8Message2"), QStringLiteral("MSG2"));
}

// Items the short reply lacks are cleared rather than kept: header ProcDate and ProcLevel, and
// inquiry S2VIN and S8Message10 all end up null, without any message.
TEST_F(LayoutEngine, ShortReplyClearsWhatItLacks)
{
    set(inquiry, "S2VIN", "OLDVIN");
    set(inquiry, "S8Message10", "OLD MESSAGE");
    set(header, "ProcDate", QDate(2001, 1, 1));
    set(header, "ProcLevel", "X");
    load("TN02$CMF$$$$TINQ$2%");
    ParseHostMessage(parser, LayoutReplyHeader, &header, nullptr, buffer, length);
    ParseHostMessage(parser, LayoutInquiry, &header, &inquiry, buffer, length);
    EXPECT_EQ(str(header, "Status"), QStringLiteral("2"));
    EXPECT_TRUE(header.fieldByName("ProcDate").isNull());
    EXPECT_TRUE(header.fieldByName("ProcLevel").isNull());
    EXPECT_TRUE(inquiry.fieldByName("S2VIN").isNull());
    EXPECT_TRUE(inquiry.fieldByName("S8Message10").isNull());
    EXPECT_TRUE(messages.boxes().empty());
}

// Each type is stored from host text and then formatted back. Text is cut to the width of 6 and
// upper-cased, integer zero formats empty, money goes out as cents, and the date comes back as
// eight digits under style 'L'. Boolean, Float and Timestamp store nothing but still report
// success, and a Memo is stored raw but never formatted.
TEST_F(LayoutEngine, StoreAndFormatEveryFieldType)
{
    tabledb::execSql(dataDir(), QStringLiteral("CREATE TABLE \"Types.DB\" (T CHAR(6), I INTEGER, S SMALLINT, M MONEY, "
                                               "D DATE, H TIME, B BOOLEAN, F FLOAT, X TIMESTAMP, N MEMO, "
                                               "PRIMARY KEY (T))"));
    Table row;
    openForInsert(row, dataDir(), "Types.DB");
    struct Case {
        const char* field;
        QByteArray received;
        QVariant stored;     // invalid: the field stays null
        QByteArray sentBack; // what formatting the field gives afterwards
    } cases[] = {
        {"T", "abcdefgh", QStringLiteral("abcdef"), "ABCDEF"},
        {"I", "-42", qint64(-42), "-42"},
        {"I", "0", qint64(0), ""},
        {"S", "123", qint64(123), "123"},
        {"M", "12345", 123.45, "12345"},
        {"M", "7", 0.07, "007"},
        {"D", "010299", QDate(1999, 1, 2), "01021999"},
        {"H", "123456", QTime(12, 34, 56), "12:34:56"},
        {"B", "T", QVariant(), ""},
        {"F", "1.5", QVariant(), ""},
        {"X", "20050102", QVariant(), ""},
        {"N", "A%B^C$D", QByteArray("A%B^C$D"), ""},
    };
    for (const Case& c : cases) {
        tabledb::Field f = row.fieldByName(QString::fromLatin1(c.field));
        f.clear();
        QByteArray value = c.received;
        EXPECT_TRUE(StoreFieldValue(parser, f, value)) << c.field;
        if (c.stored.isValid()) EXPECT_EQ(f.value(), c.stored) << c.field;
        else EXPECT_TRUE(f.isNull()) << c.field;
        EXPECT_EQ(FormatFieldValue(parser, f), c.sentBack) << c.field;
    }
    // A value that does not convert leaves the field as it was.
    tabledb::Field money = row.fieldByName("M");
    QByteArray bad = "12.5";
    EXPECT_FALSE(StoreFieldValue(parser, money, bad));
    EXPECT_EQ(bad, QByteArray("12..5"));
    EXPECT_EQ(money.value(), QVariant(0.07));
}

// Without a data row, the header items are still parsed. Each of the 106 data items gets its own
// message; the one at index 1 names S2PlateNumber with its received value.
TEST_F(LayoutEngine, MissingDataRowIsReportedPerItem)
{
    load("TN02$CMF$$$$TINQ$1^01$ABC%");
    ParseHostMessage(parser, LayoutInquiry, &header, nullptr, buffer, length);
    EXPECT_EQ(str(header, "Status"), QStringLiteral("1"));
    ASSERT_EQ(messages.boxes().size(), 106u);
    EXPECT_EQ(messages.boxes()[1].text,
              QStringLiteral("Incoming parsing error - field name = [S2PlateNumber], field data = [ABC]."));
}

// Item 8 "12452005" becomes 12/45/2005, which is no date, and item 15 is no time. Both are
// reported with their prepared text, ProcDate keeps its old value, and the other items, such as
// Status at item 7, are still stored.
TEST_F(LayoutEngine, BadValueIsReportedAndFieldKept)
{
    set(header, "ProcDate", QDate(2001, 1, 1));
    load("TN02$$$$$$2$12452005$$$$$$$NOTATIME%");
    ParseHostMessage(parser, LayoutReplyHeader, &header, nullptr, buffer, length);
    EXPECT_EQ(messages.texts(),
              QStringList({QStringLiteral("Incoming parsing error - field name = [ProcDate], field data = [12/45/2005]."),
                           QStringLiteral("Incoming parsing error - field name = [MiscProcDate], field data = [NOTATIME].")}));
    EXPECT_EQ(header.fieldByName("ProcDate").asDate(), QDate(2001, 1, 1));
    EXPECT_EQ(str(header, "Status"), QStringLiteral("2"));
}

TEST_F(LayoutEngine, HostileRecordsStayInsideTheirBounds)
{
    // Wider than the fields, no '%', zero bytes, more groups and items than
    // any layout, a length beyond the buffer: each ends in a defined state.
    std::string wide(300, 'W');
    // The 300 W's go into an 8-character CompCode and are cut to its width, and surplus items and
    // groups are ignored.
    load("TN02$" + wide + "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$^^^^^^^^^^^^^^^^^^^^^^^^^^^^^");
    ParseHostMessage(parser, LayoutReplyHeader, &header, nullptr, buffer, length);
    EXPECT_EQ(str(header, "CompCode"), QString(8, QLatin1Char('W')));

    // Zero bytes within values are stored as blanks.
    load(std::string("TN\0\0$AB\0C%", 10));
    ParseHostMessage(parser, LayoutReplyHeader, &header, nullptr, buffer, length);
    EXPECT_EQ(str(header, "StateCode"), QStringLiteral("TN  "));
    EXPECT_EQ(str(header, "CompCode"), QStringLiteral("AB C"));

    buffer.fill('$');
    buffer[HostBufferSize - 1] = 'Z';
    // A buffer of separators only, with a length far beyond the buffer, must yield only empty
    // items, clear S2VIN and give no message.
    ParseHostMessage(parser, LayoutInquiry, &header, &inquiry, buffer, 65535);
    EXPECT_TRUE(inquiry.fieldByName("S2VIN").isNull());
    EXPECT_TRUE(messages.boxes().empty());
}

// A received record is taken for the reply to an inquiry only when it is
// whole, laid out as a reply, and carries that inquiry's request back.
TEST_F(LayoutEngine, RecordsThatDoNotAnswerTheInquiryAreRefused)
{
    fillRequestHeader();
    set(inquiry, "S2VIN", "1fafp40634f172825");
    set(inquiry, "S3ReferenceNumber", "ctl7");
    set(inquiry, "S3Request", "1FAFP40634F172825");
    // The echo holds groups 2 and 3 as the request carries them: the VIN as item 5, then the
    // control number and the request.
    const std::string echo = "^$$$$1FAFP40634F172825^CTL7$1FAFP40634F172825";
    const std::string head = "TN02$CMF12345$$$$TINQ$0$$$0105$$REF";
    // A fixed seed makes the bytes repeat from run to run. randomEnded swaps out every '%' and
    // ends in exactly one, while random's last byte is forced off '%'.
    std::string random(4000, '\0');
    unsigned seed = 7;
    for (char& c : random) c = char((seed = seed * 1103515245u + 12345u) >> 16);
    std::string randomEnded = random.substr(0, 3999);
    std::replace(randomEnded.begin(), randomEnded.end(), '%', 'x');
    randomEnded += '%';
    random.back() = 'x';
    // Group 4 gets 27 items, one more than the 26 a reply gives it.
    std::string wideGroup = head + echo + "^";
    for (int i = 0; i < 27; ++i) wideGroup += "X$";

    const struct {
        const char* what;
        std::string record;
        ReplyFault fault;
    } cases[] = {
        {"a proper reply", head + echo + "^T9999$20050102^^^COND1^MSG1%", ReplyFault::None},
        {"a status reply, groups 1 to 3 only", "TN02$CMF$$$$TINQ$2" + echo + "%", ReplyFault::None},
        {"echo in other letter case, blanks at its ends; group 2 with the state's data",
         head + "^$ABC123$T77$$1FAFP40634F172825^ ctl7 $1fafp40634f172825%", ReplyFault::None},
        {"random bytes", random, ReplyFault::NotLaidOut},
        {"random bytes ending in %", randomEnded, ReplyFault::NotLaidOut},
        {"separators only", "^^^^$$$$^^$$%", ReplyFault::OtherRequest},
        {"cut short", head + echo + "^T9999$2005", ReplyFault::Incomplete},
        {"two records run together", head + echo + "%" + head + echo + "%", ReplyFault::NotLaidOut},
        {"another inquiry's reply", head + "^$$$$2G1WF52E659341234^CTL7$2G1WF52E659341234%", ReplyFault::OtherRequest},
        {"same VIN, another control number", head + "^$$$$1FAFP40634F172825^CTL8$1FAFP40634F172825%",
         ReplyFault::OtherRequest},
        {"no echo at all", head + "%", ReplyFault::OtherRequest},
        {"more groups than a reply", head + echo + "^^^^^^%", ReplyFault::NotLaidOut},
        {"more items than group 4 has", wideGroup + "%", ReplyFault::NotLaidOut},
        {"a control byte", head + echo + "^T99\x01" "9%", ReplyFault::NotLaidOut},
        // The header's processing date (item 8) and time (item 15) are the
        // only values of a reply that are not text.
        {"processing date and time as the host writes them",
         "TN02$CMF12345$$$$TINQ$0$20051231$$0105$$REF$$$235959$R1$1" + echo + "%", ReplyFault::None},
        {"a processing date that is none", "TN02$CMF12345$$$$TINQ$0$99999999" + echo + "%",
         ReplyFault::Unreadable},
        {"a processing time that is none", "TN02$CMF12345$$$$TINQ$0$20051231$$0105$$REF$$$ABCDEF" + echo + "%",
         ReplyFault::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Records longer than the buffer are cut to HostBufferSize before loading.
        load(c.record.substr(0, HostBufferSize));
        EXPECT_EQ(CheckInquiryReply(parser, &header, &inquiry, buffer, length), c.fault);
        // What passes parses without a word of complaint.
        if (c.fault == ReplyFault::None) {
            ParseHostMessage(parser, LayoutReplyHeader, &header, nullptr, buffer, length);
            ParseHostMessage(parser, LayoutInquiry, &header, &inquiry, buffer, length);
        }
    }
    // A zero-length record, and a length past the buffer.
    load("");
    EXPECT_EQ(CheckInquiryReply(parser, &header, &inquiry, buffer, 0), ReplyFault::Incomplete);
    EXPECT_EQ(CheckReplyShape(buffer.data(), HostBufferSize + 1), ReplyFault::Incomplete);
    EXPECT_TRUE(messages.boxes().empty());
}

// Every record the demo host writes for its data set, in answer to a request
// formatted as a transmission formats it, is taken for that inquiry's reply
// and parses without a word; every record it is staged to send that answers
// nothing is refused.
TEST_F(LayoutEngine, TheDemoHostsRepliesAreTakenAndItsRecordsThatAnswerNothingRefused)
{
    const hostsim::HostData data = hostsim::generateDemoData();
    QList<QPair<QByteArray, QString>> asked; // field of the request, value
    // The list holds every demo vehicle by VIN and by plate and every licence number, plus fault
    // keys that match no value already asked, sent as plates.
    for (const hostsim::HostVehicle& v : data.vehicles) asked << qMakePair("S2VIN", v.vin) << qMakePair("S2PlateNumber", v.plate);
    for (const hostsim::HostLicence& l : data.licences) asked << qMakePair("S2DLNumber", l.number);
    for (auto it = data.faults.begin(); it != data.faults.end(); ++it) // the plates that are no vehicle
        if (std::none_of(asked.begin(), asked.end(), [&it](const auto& a) { return a.second == it.key(); }))
            asked << qMakePair("S2PlateNumber", it.key());
    hostsim::HostEngine host(data);
    // The company code set below must match the one this logon was accepted for.
    const hostsim::LogonOutcome logon = host.logon("DEMO01", "DEMO", "DEMO1", "");
    ASSERT_EQ(logon.kind, hostsim::LogonOutcome::Kind::Accepted);
    const std::optional<hostsim::SessionInfo> session = host.session(logon.token, "DEMO");
    ASSERT_TRUE(session);

    fillRequestHeader();
    set(header, "CompCode", "DEMO01");
    int taken = 0;
    QStringList refused;
    for (const auto& [field, value] : asked) {
        // The three identifying fields are cleared, so only the one field being asked is set in
        // the request.
        for (const char* f : {"S2VIN", "S2PlateNumber", "S2DLNumber"}) inquiry.fieldByName(f).clear();
        set(inquiry, field.constData(), value);
        set(inquiry, "S3ReferenceNumber", QStringLiteral("C%1").arg(taken + refused.size()));
        set(inquiry, "S3Request", value);
        const std::string request = format();
        const hostsim::HostAnswer answer = host.inquire(*session, "DEMO01", "T01 ", QByteArray::fromStdString(request));
        // Answers other than a record, and records too big for the buffer, are skipped without
        // being counted.
        if (answer.kind != hostsim::HostAnswer::Kind::Record || answer.data.size() > HostBufferSize) continue;
        load(answer.data.toStdString());
        const ReplyFault fault = CheckInquiryReply(parser, &header, &inquiry, buffer, length);
        // A value whose staged fault is a Record gets a record that answers nothing, so it must be
        // refused; every other record must pass and parse.
        const bool answersNothing = data.faults.value(value).kind == hostsim::HostFault::Kind::Record;
        if (answersNothing) {
            EXPECT_NE(fault, ReplyFault::None) << value.toStdString();
            refused << value;
            continue;
        }
        EXPECT_EQ(fault, ReplyFault::None) << value.toStdString() << ": " << answer.data.left(200).constData();
        ParseHostMessage(parser, LayoutReplyHeader, &header, nullptr, buffer, length);
        ParseHostMessage(parser, LayoutInquiry, &header, &inquiry, buffer, length);
        ++taken;
    }
    EXPECT_TRUE(messages.boxes().empty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_GT(taken, 0);
    // Each staged record, by plate, VIN and licence number.
    EXPECT_EQ(refused.size(), 3 * int(std::size(hostsim::kRecordFaults))) << refused.join(QLatin1Char(' ')).toStdString();
}
