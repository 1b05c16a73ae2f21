// Finding items in a received record and the value conversions, without tables.
#include <_Cparse.h>

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include <cstring>

using tabledb::FieldType;

namespace {

// Runs FindItemSpan over the first length bytes, or over the whole record when length is negative,
// and copies out the half-open range [start, end). An absent item and an empty one both come back
// as "", so cases that must tell them apart compare spans directly.
std::string itemOf(const std::string& record, int group, int item, int length = -1)
{
    const int n = length < 0 ? int(record.size()) : length;
    const ItemSpan s = FindItemSpan(record.data(), n, group, item);
    return s.empty() ? std::string() : record.substr(size_t(s.start), size_t(s.end - s.start));
}

} // namespace

// Items are counted from 1 and split by '$', and groups are counted from 1 and split by '^'. The
// final byte of the scanned length is never part of a value, whether or not it is '%': "ABC" gives
// "AB", and "A$B%C$D%" keeps the inner '%' as data.
TEST(FindItem, PositionsInARecord)
{
    struct Case {
        std::string record;
        int group, item;
        std::string want;
    } cases[] = {
        {"A$B$C^D$E%", 1, 1, "A"},
        {"A$B$C^D$E%", 1, 3, "C"},
        {"A$B$C^D$E%", 2, 2, "E"}, // the last value stops before the '%'
        {"A$B$C^D$E%", 1, 4, ""},  // past the end of a group
        {"A$B$C^D$E%", 3, 1, ""},  // a group the record lacks
        {"A$$C^^F%", 1, 2, ""},    // adjacent separators: an empty item
        {"A$$C^^F%", 3, 1, "F"},   // an empty group in between
        {"A$B%C$D%", 1, 2, "B%C"}, // a '%' inside the length is data
        {"A$B$", 1, 2, "B"},       // separators at the end
        {"A$B$", 1, 3, ""},
        {"ABC", 1, 1, "AB"},       // no '%': the last byte is still cut off
        {"%", 1, 1, ""},
        {"", 1, 1, ""},
    };
    // The record and the group/item pair are streamed into each failure so the failing row of the
    // table can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(itemOf(c.record, c.group, c.item), c.want) << c.record << " " << c.group << "/" << c.item;
}

// With length 5 only "AB$CD" is scanned, and its last byte 'D' is dropped like a terminator, so
// item 2 is "C". Item 3 lies wholly past the length, and a length of 0 yields nothing at all.
TEST(FindItem, NeverLooksPastTheLength)
{
    const std::string record = "AB$CD$EF%";
    EXPECT_EQ(itemOf(record, 1, 2, 5), "C");  // length ends inside CD: its last byte is dropped
    EXPECT_EQ(itemOf(record, 1, 3, 5), "");
    EXPECT_EQ(itemOf(record, 1, 1, 0), "");
}

// FindItemSpans resolves a whole list of positions in one call. It must give exactly the spans
// that separate FindItemSpan calls give, here for 48 positions (groups 1 to 4, items 1 to 12 each)
// against records with empty groups, no terminator, no separators or more items than asked for.
TEST(FindItem, OnePassAgreesWithTheScanPerItem)
{
    const std::string records[] = {"TN02$CMF$$$$TINQ$$$$V$$REF^$$$$VIN^CTL$VIN%", "A^B^C^D^E^F^G^H^I%",
                                   "$$$^^^$$$%", "X", "", "A$B$C$D$E$F$G$H$I$J$K$L$M%"};
    std::vector<ItemPos> pos;
    // Positions are listed group by group with items ascending, the same order the layout tables
    // keep.
    for (int g = 1; g <= 4; ++g)
        for (int i = 1; i <= 12; ++i) pos.push_back({g, i});
    for (const std::string& r : records) {
        std::vector<ItemSpan> spans(pos.size());
        FindItemSpans(r.data(), int(r.size()), pos.data(), int(pos.size()), spans.data());
        for (size_t k = 0; k < pos.size(); ++k) {
            const ItemSpan one = FindItemSpan(r.data(), int(r.size()), pos[k].group, pos[k].item);
            // For an empty span only its emptiness is compared, since its start and end are not
            // checked against each other.
            EXPECT_EQ(spans[k].empty(), one.empty()) << r;
            if (!one.empty()) {
                EXPECT_EQ(spans[k].start, one.start) << r;
                EXPECT_EQ(spans[k].end, one.end) << r;
            }
        }
    }
}

// Char text is upper-cased unless asStored is set, and "0" stays as text. Integer and Money zero
// give empty text. Money goes out as whole cents without a point: 12.34 -> "1234", 0.5 -> "050".
// Large amounts are rounded to seven significant digits, so 123456.789 -> 123456.8 -> "12345680".
// Dates are MMDDYYYY for style 'L', and MMDDYY for 'S' or NUL. A Memo is never sent.
TEST(OutgoingValue, TextByFieldType)
{
    struct Case {
        FieldType type;
        QVariant value;
        bool asStored;
        char style;
        QByteArray want;
    } cases[] = {
        {FieldType::Char, QStringLiteral("abc Def"), false, 'L', "ABC DEF"},
        {FieldType::Char, QStringLiteral("abc Def"), true, 'L', "abc Def"}, // LumRef goes as stored
        {FieldType::Char, QString(), false, 'L', ""},
        {FieldType::Char, QStringLiteral("0"), false, 'L', "0"}, // text is never emptied
        {FieldType::Integer, 42, false, 'L', "42"},
        {FieldType::Integer, 0, false, 'L', ""},
        {FieldType::Integer, -7, false, 'L', "-7"},
        {FieldType::Money, 12.34, false, 'L', "1234"},
        {FieldType::Money, 0.5, false, 'L', "050"},
        {FieldType::Money, 0.0, false, 'L', ""},
        {FieldType::Money, 123456.789, false, 'L', "12345680"}, // seven significant digits
        {FieldType::Money, 123456789.0, false, 'L', "12345680000"}, // never in exponent form
        {FieldType::Date, QDate(2005, 1, 2), false, 'L', "01022005"},
        {FieldType::Date, QDate(2005, 1, 2), false, 'S', "010205"},
        {FieldType::Date, QDate(2005, 1, 2), false, '\0', "010205"},
        {FieldType::Date, QVariant(), false, 'L', ""},
        {FieldType::Memo, QByteArray("long text"), false, 'L', ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatValueText(c.type, c.value, c.asStored, c.style), c.want) << c.value.toString().toStdString();
}

// Before parsing, a date's text is rewritten in place into the slashed form shown as "prepared",
// and that form is checked even when the conversion fails. A six-digit year of 99 becomes 1999 and
// 05 becomes 2005. An eight-character YYYYMMDD value is reordered, as "ABCDEFGH" -> "EF/GH/ABCD"
// shows. A blank inside a part becomes a zero, as in "1/ 5/1999" -> "1/05/1999".
TEST(IncomingValue, DatesInEveryShape)
{
    struct Case {
        QByteArray text;
        QDate want; // invalid: the value does not convert
        QByteArray prepared;
    } cases[] = {
        {"010205", QDate(2005, 1, 2), "01/02/2005"},
        {"010299", QDate(1999, 1, 2), "01/02/1999"},
        {"20050102", QDate(2005, 1, 2), "01/02/2005"},
        {"01022005", QDate(2005, 1, 2), "01/02/2005"},
        {"12312005", QDate(2005, 12, 31), "12/31/2005"},
        {"1/ 5/1999", QDate(1999, 1, 5), "1/05/1999"},
        {"12/31/2005", QDate(2005, 12, 31), "12/31/2005"},
        {"02302005", QDate(), "02/30/2005"},  // no such day
        {"ABCDEFGH", QDate(), "EF/GH/ABCD"},
        {"2005", QDate(), "2005"},
        {"        ", QDate(), "  /  /    "},
    };
    for (const Case& c : cases) {
        // This is a copy, because ConvertIncomingValue takes the text by reference and rewrites
        // it, and the table's own value must stay intact for the failure messages.
        QByteArray text = c.text;
        const IncomingValue v = ConvertIncomingValue(FieldType::Date, 0, text);
        if (c.want.isValid()) {
            EXPECT_EQ(v.action, IncomingAction::Set) << c.text.constData();
            EXPECT_EQ(v.value.toDate(), c.want) << c.text.constData();
        } else {
            EXPECT_EQ(v.action, IncomingAction::Fail) << c.text.constData();
        }
        EXPECT_EQ(text, c.prepared) << c.text.constData();
    }
}

TEST(IncomingValue, AmountsIntegersTimesAndText)
{
    // The text is taken by value so string literals can be passed and each call's rewrite stays
    // local.
    auto convert = [](FieldType type, int width, QByteArray text) {
        return ConvertIncomingValue(type, width, text);
    };
    // Money arrives as whole cents: "7" -> 0.07 and "12345" -> 123.45. A decimal point or an
    // exponent makes the value fail instead of being read as a float.
    EXPECT_DOUBLE_EQ(convert(FieldType::Money, 0, "7").value.toDouble(), 0.07);
    EXPECT_DOUBLE_EQ(convert(FieldType::Money, 0, "50").value.toDouble(), 0.50);
    EXPECT_DOUBLE_EQ(convert(FieldType::Money, 0, "1999").value.toDouble(), 19.99);
    EXPECT_DOUBLE_EQ(convert(FieldType::Money, 0, "12345").value.toDouble(), 123.45);
    EXPECT_DOUBLE_EQ(convert(FieldType::Money, 0, "-125").value.toDouble(), -1.25);
    EXPECT_EQ(convert(FieldType::Money, 0, "12.34").action, IncomingAction::Fail);
    EXPECT_EQ(convert(FieldType::Money, 0, "1E5").action, IncomingAction::Fail);

    // Blanks around an integer are ignored, but trailing letters fail, and so do values outside
    // the field's range, such as 40000 for a SmallInt.
    EXPECT_EQ(convert(FieldType::Integer, 0, "123").value.toLongLong(), 123);
    EXPECT_EQ(convert(FieldType::Integer, 0, " -12 ").value.toLongLong(), -12);
    EXPECT_EQ(convert(FieldType::Integer, 0, "12A").action, IncomingAction::Fail);
    EXPECT_EQ(convert(FieldType::Integer, 0, "99999999999").action, IncomingAction::Fail);
    EXPECT_EQ(convert(FieldType::SmallInt, 0, "40000").action, IncomingAction::Fail);

    // Time takes HHMMSS or an H:M form with blanks, and an hour of 25 fails.
    EXPECT_EQ(convert(FieldType::Time, 0, "123456").value.toTime(), QTime(12, 34, 56));
    EXPECT_EQ(convert(FieldType::Time, 0, "9: 5").value.toTime(), QTime(9, 5));
    EXPECT_EQ(convert(FieldType::Time, 0, "256161").action, IncomingAction::Fail);

    // Char values are cut to the field's width (4 keeps "ABCD"), a zero byte becomes a blank, and
    // bytes above 127 are read as Latin-1. A Memo keeps its bytes, separators included.
    EXPECT_EQ(convert(FieldType::Char, 4, "ABCDEFG").value.toString(), QStringLiteral("ABCD"));
    EXPECT_EQ(convert(FieldType::Char, 10, QByteArray("A\0B", 3)).value.toString(), QStringLiteral("A B"));
    EXPECT_EQ(convert(FieldType::Char, 10, "\xC9T\xC9").value.toString(), QStringLiteral("\u00C9T\u00C9"));
    EXPECT_EQ(convert(FieldType::Memo, 0, "A%B").value.toByteArray(), QByteArray("A%B"));

    // An empty value clears every kind of field; types the host does not fill take nothing.
    for (FieldType t : {FieldType::Char, FieldType::Integer, FieldType::Money, FieldType::Date, FieldType::Boolean})
        EXPECT_EQ(convert(t, 5, "").action, IncomingAction::Clear);
    // Only an empty value clears a Boolean or Float field; any other value for these types is
    // skipped.
    EXPECT_EQ(convert(FieldType::Boolean, 0, "T").action, IncomingAction::Skip);
    EXPECT_EQ(convert(FieldType::Float, 0, "1").action, IncomingAction::Skip);
}
