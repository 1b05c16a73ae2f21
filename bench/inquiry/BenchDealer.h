#pragma once
// The data folder the inquiry benchmarks work on: the dealer (company 1,
// "DEMO MOTORS", CMF number DEMO01), the store's and the staging tables, and
// inquiry rows as the entry window writes them.
#include <LumData.h>
#include <LumTbls.h>

#include <QDate>
#include <QString>

// Company row, tables and code row; the company table must exist.
inline void StockBenchDealer(const QString& data, const QString& tbls) {
    tabledb::Table company(data, QString::fromLatin1(kCompanyTable));
    company.open();
    company.append();
    company.fieldByName(QStringLiteral("CompanyId")).setAsInteger(1);
    company.fieldByName(QStringLiteral("Name1")).setAsString(QStringLiteral("DEMO MOTORS"));
    company.post();
    EnsureStagingTables(data);
    TdmTNLumData(data, tbls).EnsureInquiryTables();
    tabledb::Table codes(data, QString::fromLatin1(kCodesTable));
    codes.open();
    codes.append();
    codes.fieldByName(QStringLiteral("CompanyID")).setAsInteger(1);
    codes.fieldByName(QStringLiteral("StateCode")).setAsString(QStringLiteral("TN"));
    codes.fieldByName(QStringLiteral("LumCode")).setAsString(QStringLiteral("DEMO01"));
    codes.fieldByName(QStringLiteral("DMVCode")).setAsString(QStringLiteral("TN000101"));
    codes.post();
}

// Appends an unmarked, unprinted inquiry of company 1 ("VIN:...", "LIC:..."
// or "DLN:...") to an open view of LumInquiry.DB.
inline void AppendBenchInquiry(tabledb::Table& t, const QString& inqId, const QString& control, const QString& user,
                               const QString& machine, const QDate& saved) {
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
    set("InqRecordPrinted", QStringLiteral("No"));
    t.fieldByName(QStringLiteral("InqRecordSelected")).setAsBoolean(false);
    t.fieldByName(QStringLiteral("InqRecordCreateDate")).setAsDate(saved);
    t.post();
}
