// Stocks a data folder with the demo dealer, so that a new clerk logs on with
// the demo logon and transmits at once: its company row and its "TN" code
// row with CMF number DEMO01 and state ID TN000101. Rows already there are
// left as they are. The data root is the program's ($LUM_COMMON_APPDATA).
#include <CAppl.h>
#include <LumData.h>
#include <LumTbls.h>
#include <dmuLumMain.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    try {
        // The folder layout of the inquiry program next to this one.
        TdmLumMain main(&app, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tnoxa")));
        main.tmLumMain.stop();
        main.CreateCompanyTable();
        const QString data = LumApp->DataDir;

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
        TdmTNLumData store(data, LumApp->TblsDir);
        store.EnsureInquiryTables();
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
        delete LumApp;
        LumApp = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tnoxa-demo-data: %s\n", e.what());
        return 1;
    }
    return 0;
}
