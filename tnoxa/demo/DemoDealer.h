#pragma once
// The demo dealer in a data folder: company 1 "DEMO MOTORS" (numbering its
// inquiries itself from 1001), the inquiry store's and the staging tables,
// and its "TN" code row with CMF number DEMO01 and state ID TN000101. Rows
// already there are left as they are. Also inquiry rows as the entry window
// writes them, for data folders stocked with a day's work.
#include <LumData.h>
#include <LumTbls.h>

#include <QDate>
#include <QString>

#include <utility>

// The company table must exist.
inline void StockDemoDealer(const QString& data, const QString& tbls) {
    tabledb::Table company(data, QString::fromLatin1(kCompanyTable));
    company.open();
    if (!company.locate({QStringLiteral("CompanyId")}, {1})) {
        company.append();
        const std::pair<const char*, const char*> fields[] = {
            {"Name1", "DEMO MOTORS"},  {"Address1", "100 MAIN STREET"}, {"City", "NASHVILLE"},
            {"County", "DAVIDSON"},    {"State", "TN"},                 {"Zip", "37201"},
            {"Contact", "DEMO CLERK"}, {"Phone", "6155550100"},         {"Version", "1"},
            {"Type", "D"}};
        company.fieldByName(QStringLiteral("CompanyId")).setAsInteger(1);
        for (const auto& [field, value] : fields)
            company.fieldByName(QString::fromLatin1(field)).setAsString(QString::fromLatin1(value));
        company.fieldByName(QStringLiteral("UseAutoControl")).setAsBoolean(true);
        company.fieldByName(QStringLiteral("Control")).setAsString(QStringLiteral("1001"));
        company.post();
    }

    EnsureStagingTables(data);
    TdmTNLumData(data, tbls).EnsureInquiryTables();
    tabledb::Table codes(data, QString::fromLatin1(kCodesTable));
    codes.open();
    if (!codes.locate({QStringLiteral("CompanyID"), QStringLiteral("StateCode")}, {1, QStringLiteral("TN")})) {
        codes.append();
        codes.fieldByName(QStringLiteral("CompanyID")).setAsInteger(1);
        codes.fieldByName(QStringLiteral("StateCode")).setAsString(QStringLiteral("TN"));
        codes.fieldByName(QStringLiteral("LumCode")).setAsString(QStringLiteral("DEMO01"));
        codes.fieldByName(QStringLiteral("DMVCode")).setAsString(QStringLiteral("TN000101"));
        codes.post();
    }
}

// Appends an inquiry of company 1 ("VIN:...", "LIC:..." or "DLN:...") to an
// open view of LumInquiry.DB, as the entry window saves it; marked and
// printed as given.
inline void AppendDemoInquiry(tabledb::Table& t, const QString& inqId, const QString& control, const QString& user,
                              const QString& machine, const QDate& saved, bool marked = false,
                              bool printed = false) {
    auto set = [&t](const char* f, const QString& v) { t.fieldByName(QString::fromLatin1(f)).setAsString(v); };
    const QString kind = inqId.left(3);
    const QString value = inqId.mid(4);
    t.append();
    set("CompanyCode", QStringLiteral("1"));
    set("StateCode", QStringLiteral("TN"));
    set("UserID", user);
    set("InqID", inqId);
    set("ControlNbr", control);
    set("MachineCode", machine);
    set("DisplayType", kind);
    set("S3ReferenceNumber", control);
    set("S3Request", value);
    set(kind == QLatin1String("VIN")   ? "S2VIN"
        : kind == QLatin1String("LIC") ? "S2PlateNumber"
                                       : "S2DLNumber",
        value);
    set("InqRecordPrinted", printed ? QStringLiteral("Yes") : QStringLiteral("No"));
    t.fieldByName(QStringLiteral("InqRecordSelected")).setAsBoolean(marked);
    t.fieldByName(QStringLiteral("InqRecordCreateDate")).setAsDate(saved);
    t.post();
}
