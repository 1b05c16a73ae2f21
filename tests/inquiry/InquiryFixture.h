#pragma once
// A data root of its own per test: the folder layout object, the company
// table with one dealer, the inquiry store and the staging tables, and the
// program-wide company and user.
#include <CAppl.h>
#include <LumData.h>
#include <LumTbls.h>
#include <TN_GLob.h>
#include <cIniFiles.h>
#include <dmuLumMain.h>

#include <InquiryContext.h>
#include <PgCluster.h>
#include <TableDb.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class InquiryWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_savedRoot = qgetenv("LUM_COMMON_APPDATA");
        qputenv("LUM_COMMON_APPDATA", m_root.path().toLocal8Bit());
        TLumIniFile::ReleaseIniFile(); // the settings file of this root
        m_main = std::make_unique<TdmLumMain>();
        m_main->tmLumMain.stop();
        // The second run of these tests keeps the data tables on a database
        // server, named in the settings as a workstation names it.
        if (tablesOnServer()) {
            auto& cluster = lumtest::PgCluster::shared();
            auto* ini = TLumIniFile::GetIniFile(QStringLiteral("TNOXA"));
            ini->WriteValue(QStringLiteral("Connection"), cluster.connection(), QStringLiteral("DataServer"), vkText);
            m_schema = cluster.newSchema();
            ini->WriteValue(QStringLiteral("Schema"), m_schema, QStringLiteral("DataServer"), vkText);
            ConnectDataServer();
            // A run meant for the server never falls back to files unseen.
            ASSERT_TRUE(tabledb::onServer(LumApp->DataDir));
        }
        m_main->CreateCompanyTable();
        CurrentCompanyId = 1;
        CurrentUserId = QStringLiteral("CLERK");
        context = TInquiryContext::Current();
        addCompany(1, QStringLiteral("DEMO MOTORS"));
        EnsureStagingTables(LumApp->DataDir);
        data = std::make_unique<TdmTNLumData>();
        data->EnsureInquiryTables();
        data->LumCompanyTbl.open();
        data->LumCodesTbl.open();
    }

    void TearDown() override {
        data.reset();
        m_main.reset();
        if (LumApp) tabledb::stopUsingServer(LumApp->DataDir);
        TLumIniFile::ReleaseIniFile();
        delete LumApp;
        LumApp = nullptr;
        CurrentCompanyId = 0;
        CurrentUserId.clear();
        qputenv("LUM_COMMON_APPDATA", m_savedRoot);
    }

    QString dataDir() const { return LumApp->DataDir; }
    // Where this test keeps the data tables: files, or a private database
    // server when the run asks for it.
    virtual bool tablesOnServer() const { return lumtest::serverStoreWanted(); }
    const QString& schema() const { return m_schema; }

    // The worker program (transmit_worker) keeps its data under its own
    // program name: that folder is made this root, and its settings file,
    // named after it too, names the same data server.
    void shareRootWithWorker() const {
        QString root = LumApp->DataRoot;
        root.chop(1);
        ASSERT_TRUE(QFile::link(root, QFileInfo(root).path() + QStringLiteral("/TRANSMIT_WORKER")));
        if (lumtest::serverStoreWanted()) {
            ASSERT_TRUE(QFile::copy(root + QStringLiteral("/TNCONFIG.INI"), root + QStringLiteral("/TRCONFIG.INI")));
        }
    }

    // Another program takes a write lock on a table (readers go on) and holds
    // it until its input is closed; it writes a line once the lock is held.
    void lockTable(QProcess& locker, const QString& table) const {
        if (m_schema.isEmpty()) {
            locker.start(QStringLiteral("sqlite3"), {QDir(dataDir()).filePath(table)});
            ASSERT_TRUE(locker.waitForStarted());
            locker.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
            return;
        }
        auto& cluster = lumtest::PgCluster::shared();
        locker.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
                     {QStringLiteral("-h"), cluster.socketDir(), QStringLiteral("-U"), QStringLiteral("lum"),
                      QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-XAtq")});
        ASSERT_TRUE(locker.waitForStarted());
        locker.write(QStringLiteral("BEGIN;\nLOCK TABLE \"%1\".\"%2\" IN EXCLUSIVE MODE;\nSELECT 'locked';\n")
                         .arg(m_schema, table)
                         .toUtf8());
    }

    void addCompany(int id, const QString& name, bool autoControl = false, const QString& control = {}) {
        tabledb::Table t(LumApp->DataDir, QStringLiteral("Company.DB"));
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("CompanyId")).setAsInteger(id);
        t.fieldByName(QStringLiteral("Name1")).setAsString(name);
        t.fieldByName(QStringLiteral("UseAutoControl")).setAsBoolean(autoControl);
        t.fieldByName(QStringLiteral("Control")).setAsString(control);
        t.post();
        if (data && data->LumCompanyTbl.isOpen())
            data->LumCompanyTbl.refresh();
    }

    void addCodes(int id, const QString& cmf, const QString& dmv = QStringLiteral("TN000101")) {
        tabledb::Table t(LumApp->DataDir, QStringLiteral("LumCodes.DB"));
        t.open();
        t.append();
        t.fieldByName(QStringLiteral("CompanyID")).setAsInteger(id);
        t.fieldByName(QStringLiteral("StateCode")).setAsString(QStringLiteral("TN"));
        t.fieldByName(QStringLiteral("LumCode")).setAsString(cmf);
        t.fieldByName(QStringLiteral("DMVCode")).setAsString(dmv);
        t.post();
        if (data && data->LumCodesTbl.isOpen())
            data->LumCodesTbl.refresh();
    }

    // An inquiry row as the entry window writes it (kind from the prefix).
    void addInquiry(const QString& inqId, const QString& control, const QString& user = QStringLiteral("CLERK"),
                    const QString& machine = {}, const char* printed = "No", bool marked = false) {
        tabledb::Table t(LumApp->DataDir, QStringLiteral("LumInquiry.DB"));
        t.open();
        t.append();
        const QString value = inqId.mid(4);
        const QString kind = inqId.left(3);
        auto set = [&t](const char* f, const QString& v) { t.fieldByName(QString::fromLatin1(f)).setAsString(v); };
        set("CompanyCode", QStringLiteral("1"));
        set("StateCode", QStringLiteral("TN"));
        set("UserID", user);
        set("InqID", inqId);
        set("ControlNbr", control);
        set("MachineCode", machine.isEmpty() ? context.MachineCode : machine);
        set("DisplayType", kind);
        set("S3ReferenceNumber", control);
        set("S3Request", value);
        if (kind == QLatin1String("VIN"))
            set("S2VIN", value);
        else if (kind == QLatin1String("LIC"))
            set("S2PlateNumber", value);
        else
            set("S2DLNumber", value);
        set("InqRecordPrinted", QString::fromLatin1(printed));
        t.fieldByName(QStringLiteral("InqRecordSelected")).setAsBoolean(marked);
        t.fieldByName(QStringLiteral("InqRecordTransmitOK")).setAsBoolean(false);
        t.fieldByName(QStringLiteral("InqRecordCreateDate")).setAsDate(QDate::currentDate());
        t.post();
    }

    // One field of the inquiry row with that control number.
    QString inquiryField(const QString& control, const char* field) {
        const auto rows = tabledb::execSql(
            LumApp->DataDir,
            QStringLiteral("SELECT %1 FROM \"LumInquiry.DB\" WHERE ControlNbr = ?").arg(QString::fromLatin1(field)),
            {control});
        return rows.rows.empty() ? QStringLiteral("<none>") : rows.rows[0][0].toString();
    }

    qint64 inquiryCount() {
        return tabledb::execSql(LumApp->DataDir, QStringLiteral("SELECT COUNT(*) FROM \"LumInquiry.DB\""))
            .rows[0][0]
            .toLongLong();
    }

    // Every company numbers its inquiries itself, from `next` on.
    void numberAutomaticallyFrom(const QString& next) {
        tabledb::execSql(LumApp->DataDir, QStringLiteral("UPDATE \"Company.DB\" SET UseAutoControl = ?, Control = ?"),
                         {true, next});
        data->LumCompanyTbl.refresh();
    }

    QString companyControl(int id = 1) {
        return tabledb::execSql(LumApp->DataDir, QStringLiteral("SELECT Control FROM \"Company.DB\" WHERE CompanyId = ?"),
                                {id})
            .rows[0][0]
            .toString();
    }

    TInquiryContext context;
    std::unique_ptr<TdmTNLumData> data;

private:
    QTemporaryDir m_root{QString::fromLocal8Bit(qgetenv("LUM_COMMON_APPDATA")) + QStringLiteral("/w-XXXXXX")};
    QByteArray m_savedRoot;
    QString m_schema; // the data tables' schema on the server; empty for files
    std::unique_ptr<TdmLumMain> m_main;
};
