#include "dmuLumMain.h"

#include "CAppl.h"
#include "TN_GLob.h"
#include "cIniFiles.h"

#include <Clock.h>

#include <QFile>
#include <QFileInfo>
#include <QLocale>

using tabledb::DatabaseError;
using tabledb::ErrorKind;
using tabledb::Table;

TdmLumMain* dmLumMain = nullptr;

namespace {
const QString kCompanyTable = QStringLiteral("Company.db");
const QString kOldCompanyTable = QStringLiteral("OldCompany.DB");

QString createCompanySql(const QString& table)
{
    return QStringList{
        QStringLiteral("CREATE TABLE \"%1\" (").arg(table),
        QStringLiteral("CompanyId INTEGER,"),
        QStringLiteral("Version CHAR(4),"),
        QStringLiteral("Type CHAR(1),"),
        QStringLiteral("Name1 CHAR(30),"),
        QStringLiteral("Name2 CHAR(30),"),
        QStringLiteral("Address1 CHAR(30),"),
        QStringLiteral("Address2 CHAR(30),"),
        QStringLiteral("City CHAR(20),"),
        QStringLiteral("County CHAR(20),"),
        QStringLiteral("State CHAR(2),"),
        QStringLiteral("Zip CHAR(12),"),
        QStringLiteral("Contact CHAR(25),"),
        QStringLiteral("Phone CHAR(15),"),
        QStringLiteral("PhoneFax CHAR(15),"),
        QStringLiteral("UseAutoControl BOOLEAN,"),
        QStringLiteral("Control CHAR(8),"),
        QStringLiteral("PRIMARY KEY(CompanyId))"),
    }.join(QLatin1Char('\n'));
}
} // namespace

QStringList CompanyColumns()
{
    return {QStringLiteral("CompanyId"), QStringLiteral("Version"),  QStringLiteral("Type"),
            QStringLiteral("Name1"),     QStringLiteral("Name2"),    QStringLiteral("Address1"),
            QStringLiteral("Address2"),  QStringLiteral("City"),     QStringLiteral("County"),
            QStringLiteral("State"),     QStringLiteral("Zip"),      QStringLiteral("Contact"),
            QStringLiteral("Phone"),     QStringLiteral("PhoneFax"), QStringLiteral("UseAutoControl"),
            QStringLiteral("Control")};
}

// ---------------------------------------------------------------------------
// TLumQuery

void TLumQuery::open()
{
    close();
    m_result = tabledb::execSql(folder, sql, params);
    m_active = true;
}

void TLumQuery::close()
{
    m_active = false;
    m_result = {};
}

int TLumQuery::columnIndex(const QString& name) const
{
    for (int i = 0; i < m_result.columns.size(); ++i)
        if (m_result.columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QVariant TLumQuery::value(int row, int column) const
{
    if (!m_active || row < 0 || row >= rowCount() || column < 0 ||
        column >= static_cast<int>(m_result.rows[static_cast<size_t>(row)].size()))
        throw DatabaseError(ErrorKind::FieldNotFound, QStringLiteral("No such row or column in the query result"));
    return m_result.rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// ---------------------------------------------------------------------------
// TdmLumMain

TdmLumMain::TdmLumMain(QObject* parent, const QString& programFile) : QObject(parent)
{
    dmLumMain = this;
    delete LumApp;
    LumApp = new TLumApplication(programFile);
    InstallReferenceFiles(CompanionDir(QStringLiteral("TBLS"), lum::Companion::SharedFile) + QStringLiteral("TBLS/"),
                          LumApp->TblsDir);

    for (Table* t : {&LumCompanyTbl, &LumCompLUTbl, &LumCompIdxFindTbl}) {
        t->setFolder(LumApp->DataDir);
        t->setTableName(kCompanyTable);
        t->setIndexName(QStringLiteral("byName"));
    }
    StateTbl.setFolder(LumApp->TblsDir);
    StateTbl.setTableName(QStringLiteral("StateCds.db"));
    StateTbl.setImmutable(true); // shipped, read-only: nothing is written beside it
    ZipTbl.setFolder(LumApp->TblsDir);
    ZipTbl.setTableName(QStringLiteral("Zipcodes.db"));
    ZipTbl.setImmutable(true);

    tmLumMain.setInterval(1000);
    connect(&tmLumMain, &QTimer::timeout, this, &TdmLumMain::tmLumMainTimer);
    tmLumMain.start();
}

TdmLumMain::~TdmLumMain()
{
    if (dmLumMain == this) dmLumMain = nullptr;
}

QString TdmLumMain::ClockDateText(const QDate& date)
{
    const QString sep(LocalDateSeparator());
    return QLocale::c().toString(date, QStringLiteral("MM'%1'dd'%1'yyyy").arg(sep));
}

QString TdmLumMain::ClockTimeText(const QTime& time) { return QLocale().toString(time, LocalLongTimeFormat()); }

void TdmLumMain::tmLumMainTimer()
{
    const QDateTime now = lum::now();
    emit clockChanged(ClockDateText(now.date()), ClockTimeText(now.time()));
}

namespace {
bool hasCurrentLayout(const tabledb::TableInfo& info)
{
    return info.fieldIndex(QStringLiteral("UseAutoControl")) >= 0 && info.fieldIndex(QStringLiteral("Control")) >= 0;
}

// An upgrade that was cut short (the program ended while it copied the rows)
// leaves the old rows under the old-table name beside an empty new table, or
// alone. They get their name back, so that the upgrade runs again.
void recoverInterruptedUpgrade(const QString& folder)
{
    if (!tabledb::tableExists(folder, kOldCompanyTable)) return;
    tabledb::TableInfo old;
    try {
        old = tabledb::describeTable(folder, kOldCompanyTable);
    } catch (const DatabaseError&) {
        return; // a stray or damaged file, or one held elsewhere: nothing to recover, and no reason to stop
    }
    if (hasCurrentLayout(old) || old.fieldIndex(QStringLiteral("CompanyId")) < 0) return; // not ours to touch
    if (tabledb::tableExists(folder, kCompanyTable)) {
        const tabledb::TableInfo now = tabledb::describeTable(folder, kCompanyTable);
        if (!hasCurrentLayout(now) || now.recordCount > 0 || old.recordCount == 0) return;
        tabledb::deleteTable(folder, kCompanyTable);
    }
    tabledb::renameTable(folder, kOldCompanyTable, kCompanyTable);
}

// Creates the table when it is missing (true); an existing one is left as it
// is (false).
bool createCompanyTableIfMissing(const QString& folder)
{
    try {
        Table probe(folder, kCompanyTable);
        probe.open();
        probe.close();
        return false;
    } catch (const DatabaseError& e) {
        // Only a missing table is created; a damaged or locked one is the
        // caller's to report, never replaced.
        if (e.kind() != ErrorKind::NotFound) throw;
    }
    // The table appears whole, with its index, or not at all; another
    // program creating it at the same moment leaves one whole table.
    return tabledb::createTableIfMissing(
        folder, kCompanyTable,
        {createCompanySql(kCompanyTable), QStringLiteral("CREATE INDEX byName ON \"%1\" (Name1)").arg(kCompanyTable)});
}

// A file under the old-table name that is not a table (damaged, or left by
// something else) would stop every upgrade: it is set aside under a free
// name beside it. A real table there stops the upgrade, which is reported.
void setAsideIfNotATable(const QString& folder, const QString& name)
{
    if (!tabledb::tableExists(folder, name)) return;
    try {
        tabledb::describeTable(folder, name);
        return;
    } catch (const DatabaseError& e) {
        if (e.kind() != ErrorKind::NotATable) return;
    }
    const QString from = tabledb::tablePath(folder, name);
    for (int n = 1;; ++n) {
        const QString to = from + QStringLiteral(".damaged") + (n > 1 ? QString::number(n) : QString());
        if (QFileInfo::exists(to)) continue;
        QFile::rename(from, to);
        return;
    }
}

} // namespace

bool TdmLumMain::CreateCompanyTable()
{
    const QString folder = LumCompanyTbl.folder();
    recoverInterruptedUpgrade(folder);
    if (createCompanyTableIfMissing(folder)) return true;
    RebuildCompanyTbl(kCompanyTable, kOldCompanyTable, [folder] { return createCompanyTableIfMissing(folder); },
                      folder);
    return false;
}

void TdmLumMain::RebuildCompanyTbl(const QString& tableName, const QString& oldTableName,
                                   const std::function<bool()>& create, const QString& folder)
{
    {
        Table a(folder, tableName);
        a.open();
        const bool current = a.hasField(QStringLiteral("UseAutoControl")) && a.hasField(QStringLiteral("Control"));
        a.close();
        if (current) return;
    }

    // Fails (leaving the old table as it is) when the old-table name is taken
    // by a table or another program holds the table.
    setAsideIfNotATable(folder, oldTableName);
    tabledb::renameTable(folder, tableName, oldTableName);

    bool createdHere = true;
    try {
        createdHere = create();
        const QString version = TGlobal().VersionNumber();
        Table a(folder, oldTableName);
        Table b(folder, tableName);
        a.open();
        b.open();
        const bool hasAuto = a.hasField(QStringLiteral("UseAutoControl"));
        const bool hasControl = a.hasField(QStringLiteral("Control"));
        QStringList textColumns;
        for (const QString& c : {QStringLiteral("Type"), QStringLiteral("Name1"), QStringLiteral("Name2"),
                                 QStringLiteral("Address1"), QStringLiteral("Address2"), QStringLiteral("City"),
                                 QStringLiteral("County"), QStringLiteral("State"), QStringLiteral("Zip"),
                                 QStringLiteral("Contact"), QStringLiteral("Phone"), QStringLiteral("PhoneFax")})
            if (a.hasField(c)) textColumns << c;
        {
            tabledb::Transaction tx(folder, tableName);
            for (a.first(); !a.eof(); a.next()) {
                b.append();
                b.fieldByName(QStringLiteral("CompanyID")).setAsString(a.fieldByName(QStringLiteral("CompanyID")).asString());
                b.fieldByName(QStringLiteral("Version")).setAsString(version);
                for (const QString& c : textColumns) b.fieldByName(c).setAsString(a.fieldByName(c).asString());
                b.fieldByName(QStringLiteral("UseAutoControl"))
                    .setAsBoolean(hasAuto && a.fieldByName(QStringLiteral("UseAutoControl")).asBoolean());
                if (hasControl)
                    b.fieldByName(QStringLiteral("Control")).setAsString(a.fieldByName(QStringLiteral("Control")).asString());
                b.post();
            }
            tx.commit();
        }
        a.close();
        b.close();
    } catch (...) {
        // Back to where we started: the old rows under the table's own name.
        // A table that another program created meanwhile is not ours to delete.
        try {
            if (createdHere) tabledb::deleteTable(folder, tableName);
            tabledb::renameTable(folder, oldTableName, tableName);
        } catch (...) {
        }
        throw;
    }
    tabledb::deleteTable(folder, oldTableName);
}
