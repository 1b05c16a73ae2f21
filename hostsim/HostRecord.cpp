/*
 * Reads and writes the host's text records, in which '^' separates groups, '$' separates items
 * within a group and '%' ends the record. RecordText::parse splits incoming bytes into groups of
 * items, read by 1-based group and item. RecordBuilder collects items by position or by reply
 * field name, strips separator and control characters, and joins them back with trailing empties
 * trimmed. replyLayout and findReplyItem map each reply field name to its group, item and width in
 * one static table, built on first use.
 */
#include "HostRecord.h"

#include <QHash>

#include <cstdio>

namespace hostsim {

// Reading stops at the first '%', which marks the record complete, so bytes after it are ignored.
// For example, "A$B^C%x" gives groups [[A,B],[C]]. Input without '%' still yields its groups but
// is not complete. Empty input gives one group holding one empty item.
RecordText RecordText::parse(const QByteArray& bytes) {
    RecordText r;
    QList<QByteArray> group;
    QByteArray value;
    for (char c : bytes) {
        if (c == '%') {
            r.m_complete = true;
            break;
        }
        if (c == '$') {
            group.append(value);
            value.clear();
        } else if (c == '^') {
            group.append(value);
            value.clear();
            r.m_groups.append(group);
            group.clear();
        } else {
            value.append(c);
        }
    }
    // The last value and group are appended even when empty, so every record has at least one
    // group, and a group ended by '^' is followed by a fresh empty one.
    group.append(value);
    r.m_groups.append(group);
    return r;
}

// Group and item are 1-based. Any position outside the parsed record yields an empty array, the
// same result as an item that is present but blank.
QByteArray RecordText::item(int group, int item) const {
    if (group < 1 || group > m_groups.size())
        return {};
    const auto& g = m_groups.at(group - 1);
    if (item < 1 || item > g.size())
        return {};
    return g.at(item - 1);
}

int RecordText::itemCount(int group) const {
    if (group < 1 || group > m_groups.size())
        return 0;
    return int(m_groups.at(group - 1).size());
}

// Positions outside 1..255 are dropped silently. Missing groups and items before the position are
// padded with empties, so items can be set in any order.
void RecordBuilder::set(int group, int item, const QByteArray& value) {
    if (group < 1 || item < 1 || group > 255 || item > 255)
        return;
    while (m_groups.size() < group)
        m_groups.append(QList<QByteArray>());
    auto& g = m_groups[group - 1];
    while (g.size() < item)
        g.append(QByteArray());
    // Separators and control bytes are removed so that a value can never split or end the record
    // it is placed in.
    QByteArray clean;
    clean.reserve(value.size());
    for (char c : value) {
        if (c == '^' || c == '$' || c == '%' || static_cast<unsigned char>(c) < 0x20)
            continue;
        clean.append(c);
    }
    g[item - 1] = clean;
}

// The name is matched case-insensitively, and false is returned for an unknown field. The value is
// cut to the field's width before cleaning, so the stored text may end up shorter than the width.
bool RecordBuilder::setField(const QString& fieldName, const QString& value) {
    const ReplyItem* it = findReplyItem(fieldName);
    if (!it)
        return false;
    set(it->group, it->item, value.left(it->width).toLatin1());
    return true;
}

// Trailing empty items and trailing empty groups are trimmed, but empty groups in between are kept
// as adjacent '^'. For example, [[A,"",""],[],[C]] becomes "A^^C%". An empty builder produces just
// "%".
QByteArray RecordBuilder::build() const {
    QList<QByteArray> groups;
    for (const auto& g : m_groups) {
        qsizetype n = g.size();
        while (n > 0 && g.at(n - 1).isEmpty())
            --n;
        QByteArray text;
        for (qsizetype i = 0; i < n; ++i) {
            if (i)
                text.append('$');
            text.append(g.at(i));
        }
        groups.append(text);
    }
    while (!groups.isEmpty() && groups.last().isEmpty())
        groups.removeLast();
    QByteArray out = groups.join('^');
    out.append('%');
    return out;
}

const QList<ReplyItem>& replyLayout() {
    // The table is built once, on first call. Each group call numbers its fields 1, 2, 3 and so on
    // in the order they are listed.
    static const QList<ReplyItem> items = [] {
        QList<ReplyItem> l;
        auto group = [&l](int g, std::initializer_list<std::pair<const char*, int>> fields) {
            int i = 1;
            for (const auto& [name, width] : fields)
                l.append({g, i++, name, width});
        };
        group(1, {{"StateCode", 4},
                  {"CompCode", 8},
                  {"ReqCode", 8},
                  {"UserId", 8},
                  {"Passwd", 8},
                  {"TranType", 4},
                  {"Status", 2},
                  {"ProcDate", 8},
                  {"TitleNum", 12},
                  {"Version", 5},
                  {"Reference", 8},
                  {"LumRef", 15},
                  {"EFTDate", 10},
                  {"EFTAmt", 8},
                  {"MiscProcDate", 6},
                  {"MiscRef", 15},
                  {"ProcLevel", 1}});
        group(2, {{"S2ReasonCode", 2},
                  {"S2PlateNumber", 10},
                  {"S2TitleNumber", 12},
                  {"S2VehicleMake", 20},
                  {"S2VIN", 22},
                  {"S2Name", 45},
                  {"S2DLNumber", 12},
                  {"S2PlateTypeColor", 5}});
        group(3, {{"S3ReferenceNumber", 25}, {"S3Request", 30}, {"S3RequestBy", 8}});
        group(4,
              {{"S4TitleNumber", 18},        {"S4DateTitleEstablished", 10}, {"S4DateStatusChange", 10},
               {"S4LicenseNumber", 15},      {"S4LastIssueRenTranDate", 10}, {"S4RegFeeChange", 10},
               {"S4DealerNumber", 50},       {"S4SellingPrice", 10},         {"S4SaleTax", 10},
               {"S4Odometer", 10},           {"S4OdometerLastRenual", 10},   {"S4OdometerPreviousRenual", 10},
               {"S4VehicleModelYear", 4},    {"S4VehicleMakeBodyStyle", 35}, {"S4VIN", 22},
               {"S4EmptyGrossWeight", 36},   {"S4CityCounty", 20},           {"S4MotorPower", 5},
               {"S4ExpirationDate", 10},     {"S4VehicleColor", 20},         {"S4VehicleDoorsSeats", 10},
               {"S4EngineCylinders", 5},     {"S4SafetyInspectDate", 10},    {"S4SafetyInspectCode", 20},
               {"S4EmisInspectionDate", 10}, {"S4EmisInspectionStatus", 30}});
        group(5, {{"S5FirstOwnerDOB", 12},
                  {"S5SecondOwnerDOB", 12},
                  {"S5FirstOwnerType", 3},
                  {"S5SecondOwnerType", 3},
                  {"S5OwnerNameAndDL", 60},
                  {"S5OwnerStreet1", 50},
                  {"S5OwnerStreet2", 50},
                  {"S5OwnerCityStateZip", 50},
                  {"S5OwnerAdditionLine", 50},
                  {"S5OwnershipRights", 25},
                  {"S5CoOwnerNameAndDL", 60},
                  {"S5ResidStreet1", 50},
                  {"S5ResidStreet2", 50},
                  {"S5ResidCityStateZip", 50}});
        group(6, {{"S6Date1stLien", 10},          {"S6CodeName1stLienholder", 60},
                  {"S62ndLine1stLienholder", 50}, {"S63rdLine1stLienholder", 60},
                  {"S6Date2ndLien", 10},          {"S6CodeName2ndLienholder", 60},
                  {"S62ndLine2ndLienholder", 50}, {"S63rdLine2ndLienholder", 50},
                  {"S6Date3rdLien", 10},          {"S61stLine3rdLienholder", 60},
                  {"S62ndLine3rdLienholder", 50}, {"S63rdLine3rdLienholder", 50},
                  {"S6Status1stLienholder", 20},  {"S6Status2ndLienholder", 20},
                  {"S6Status3rdLienholder", 20},  {"S6LesseName", 60},
                  {"S6LesseAddress", 50},         {"S6LesseCity", 50},
                  {"S6LesseCounty", 50},          {"S6LesseMailCode", 10},
                  {"S6LesseNameType", 5},         {"S6Date4thLien", 10},
                  {"S61stLine4thLienholder", 35}, {"S62ndLine4thLienholder", 25},
                  {"S63rdLine4thLienholder", 35}, {"S6Status4thLienHolder", 25},
                  {"S6Amount1stLien", 10},        {"S6Amount2ndLien", 10},
                  {"S6Amount3rdLien", 10},        {"S6Amount4thLien", 10},
                  {"S6AdditionalLiens", 5},       {"S6InsuranceCompanyCode", 10},
                  {"S6InsuranceCompanyName", 35}, {"S6InsurancePolicyNumber", 25},
                  {"S6InsuranceStatus", 25}});
        // Groups 7 and 8 each have ten numbered fields of widths 40 and 90. Their names are
        // formatted into static arrays so that the stored names last as long as the table, just as
        // the literal names of the other groups do.
        for (int i = 1; i <= 10; ++i) {
            static char names7[10][20];
            static char names8[10][20];
            std::snprintf(names7[i - 1], sizeof names7[0], "S7DescCondition%d", i);
            std::snprintf(names8[i - 1], sizeof names8[0], "S8Message%d", i);
            l.append({7, i, names7[i - 1], 40});
            l.append({8, i, names8[i - 1], 90});
        }
        return l;
    }();
    return items;
}

const ReplyItem* findReplyItem(const QString& fieldName) {
    // The keys are lowercased to give case-insensitive lookup. The stored pointers stay valid
    // because they point into the static list returned by replyLayout, which never changes after
    // it is built.
    static const QHash<QString, const ReplyItem*> index = [] {
        QHash<QString, const ReplyItem*> h;
        for (const ReplyItem& it : replyLayout())
            h.insert(QString::fromLatin1(it.field).toLower(), &it);
        return h;
    }();
    return index.value(fieldName.toLower(), nullptr);
}

} // namespace hostsim
