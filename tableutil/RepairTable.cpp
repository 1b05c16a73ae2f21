/*
 * TTableRepair runs a TTUtility over each table file of a source folder, taking each table's
 * structure from the same-named file in an alternate folder, writing backups to a backup folder
 * and set-aside rows to a temp folder, and it records the totals of every table that was rebuilt.
 * FixAll stops at the first table that cannot be repaired. RepairReport turns those results into
 * the text of the closing message. RepairDataTables puts it together: it makes a run folder under
 * the data folder, points every directory at it, runs FixAll in the background, shows the report
 * and removes the run folder if nothing was written to it. Folders whose tables live on a database
 * server are checked by the server instead.
 */
#include "RepairTable.h"

#include "ServerStore.h"

#include "Rebdlg.h"
#include "Tu.h"
#include "TuSession.h"
#include "TuWorker.h"
#include "Verdlg.h"

#include <Clock.h>
#include <MessageBox.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <memory>

namespace {
// FixAll passes over these files; IsSkipped matches them regardless of case.
const char* const skippedTables[] = {"ZebGetDeal.db", "ZebGroups.db", "ZebWebSuite.db", "Import.db"};

// Forward slashes and one trailing separator, so file names can be appended straight on.
QString slashed(const QString& folder)
{
    return tableutil::withTrailingSeparator(QDir::fromNativeSeparators(folder));
}

// mkpath also succeeds when the folder already exists, so the error is raised only when it cannot
// be made.
void makeFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw EInOutError(QStringLiteral("Unable to create directory %1").arg(QDir::toNativeSeparators(folder)));
}

// A table file with its journal files.
void removeTableFiles(const QString& path)
{
    // The empty suffix removes the table file itself; journal files that are not there are simply
    // not removed.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}
} // namespace

TTableRepair::TTableRepair(QObject* owner) : QObject(owner)
{
    m_utility = new TTUtility(this);
    m_utility->setAltStructAlways(true);
    m_utility->setAlwaysRebuild(true);
}

TTableRepair::~TTableRepair()
{
    delete m_verifyDlg;
    delete m_rebuildDlg;
    delete m_utility;
}

bool TTableRepair::IsSkipped(const QString& fileName)
{
    for (const char* name : skippedTables) {
        if (fileName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The setter's name goes into the error message, so it shows which setting got the bad folder.
QString TTableRepair::checkedFolder(const QString& folder, const char* setter) const
{
    const QString f = slashed(folder);
    if (!QFileInfo(f).isDir())
        throw EAbort(QStringLiteral("Invalid directory %1 in %2").arg(QDir::toNativeSeparators(f), setter));
    return f;
}

void TTableRepair::setSourceDirectory(const QString& folder)
{
    if (folder.isEmpty())
        return;
    m_sourceDir = checkedFolder(folder, "SetSourceDirectory");
    // A source without a backup folder gets the default one, Repair/ under the source.
    if (m_backupDir.isEmpty())
        setBackupDirectory(QString());
}

void TTableRepair::setAltSourceDirectory(const QString& folder)
{
    if (folder.isEmpty())
        return;
    m_altSourceDir = checkedFolder(folder, "SetAltSourceDirectory");
}

void TTableRepair::setBackupDirectory(const QString& folder)
{
    // The backup folder is relative to the source, so without a source there is none.
    if (m_sourceDir.isEmpty()) {
        m_backupDir.clear();
        return;
    }
    // For source "/d/", an empty folder gives "/d/Repair/" and "Run" gives "/d/Run/"; either is
    // created at once.
    m_backupDir = folder.isEmpty() ? m_sourceDir + QStringLiteral("Repair/") : slashed(m_sourceDir + folder);
    makeFolder(m_backupDir);
}

// What the folder holds already stays: it may be the only copy of rows set
// aside by an earlier run.
void TTableRepair::setRepairTempPath(const QString& folder)
{
    // With no temp path the error, key-violation and problem tables get bare file names.
    m_repairTempPath = folder.isEmpty() ? QString() : slashed(folder);
    if (!m_repairTempPath.isEmpty() && !QFileInfo(m_repairTempPath).isDir())
        makeFolder(m_repairTempPath);
    m_utility->settErrTableName(m_repairTempPath + QStringLiteral("__TUERR.DB"));
    m_utility->settKeyVTableName(m_repairTempPath + QStringLiteral("KEYVIOL.DB"));
    m_utility->settProbTableName(m_repairTempPath + QStringLiteral("PROBLEMS.DB"));
}

QString TTableRepair::NewRunFolder(const QString& root)
{
    // Names are made to the second; a second run in the same second gets "-2", then "-3", and so
    // on.
    const QString base = slashed(root) + lum::now().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    makeFolder(slashed(root));
    QString folder = base;
    // mkdir fails when the folder is there: two runs never share one.
    for (int n = 2; !QDir().mkdir(folder); ++n) {
        // mkdir fails both when the folder exists and for other reasons; only the first case tries
        // the next name, and at most up to -1000.
        if (!QFileInfo::exists(folder) || n > 1000)
            throw EInOutError(QStringLiteral("Unable to create directory %1").arg(QDir::toNativeSeparators(folder)));
        folder = base + QLatin1Char('-') + QString::number(n);
    }
    return slashed(folder);
}

void TTableRepair::setVerifyDialog(bool on)
{
    // The dialog in use is deleted before a new one is made or the option is turned off.
    delete m_verifyDlg;
    m_verifyDlg = on ? new TVerifyDlg(this) : nullptr;
    if (on)
        m_utility->setCBVerifyDialog(m_verifyDlg);
}

void TTableRepair::setRebuildDialog(bool on)
{
    delete m_rebuildDlg;
    m_rebuildDlg = on ? new TRebuildDlg(this) : nullptr;
    if (on)
        m_utility->setCBRebuildDialog(m_rebuildDlg);
}

bool TTableRepair::FixAll()
{
    // Both folders are needed: the source is rebuilt and the alternate supplies each table's
    // structure.
    if (m_sourceDir.isEmpty() || m_altSourceDir.isEmpty())
        throw EAbort(QStringLiteral("Source or Alt Source Directory missing in FixAll"));
    // The list is taken before the first rebuild, so that the files a rebuild
    // writes are not met again.
    QDir source(m_sourceDir);
    source.setNameFilters({QStringLiteral("*.db")});
    // Hidden and system files are included, so no table file is missed.
    source.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    source.setSorting(QDir::Unsorted);
    const QStringList entries = source.entryList();

    m_results.clear();
    m_failedTable.clear();
    bool failed = false;
    for (const QString& entry : entries) {
        // Set before the skip test because RepairTable reads the table name from this member.
        m_tableName = entry;
        if (IsSkipped(entry))
            continue;
        if (!RepairTable()) {
            // A stop the user asked for is thrown as EAbort instead of being reported as a failed
            // table, so RepairDataTables ends without a report.
            if (m_utility->AbortRequested())
                throw EAbort(QStringLiteral("Table repair stopped"));
            failed = true;
            m_failedTable = entry;
            // The run stops at the first failure; RepairReport names this table and says the
            // tables after it were not looked at.
            break;
        }
    }
    // The error table is the run's scratch; after a failure it tells why.
    if (!failed && !m_repairTempPath.isEmpty())
        removeTableFiles(m_utility->tErrTableName());
    return !failed;
}

bool TTableRepair::RepairTable()
{
    try {
        const QString source = m_sourceDir + m_tableName;
        const QString alt = m_altSourceDir + m_tableName;
        // An empty result from existingFile means the file was not found in that folder.
        if (tableutil::existingFile(source).isEmpty() || tableutil::existingFile(alt).isEmpty())
            return false; // missing file
        // The alternate's structure must be readable; a damaged file header
        // (its format mark, page count or first page's kind) does not touch
        // it, and a rebuild sets such a header right.
        m_utility->setAltStructName(alt);
        // The alternate must be rebuildable and verify below level 3, or this table counts as
        // failed.
        if (!m_utility->AltStructInfo().Rebuildable || m_utility->VerifyErrorLevel() >= 3)
            return false; // bad structure
        m_utility->setTableName(source);
        // The backup is the table's file name with a leading underscore, in the backup folder.
        m_utility->settBkUpTableName(m_backupDir + QLatin1Char('_') + m_tableName);
        // A table that counts no rows is taken as repaired only when its pages
        // hold none either: damage above the rows makes the count fail.
        if (m_utility->TableInfo().Rebuildable && m_utility->TableInfo().RecordCount == 0
            && m_utility->VerifyErrorLevel() == 0) {
            m_utility->Verify();
            if (m_utility->VerifyErrorLevel() == 0)
                return true; // empty and healthy
        }
        // Each table sets its rows aside into tables of its own: a table of
        // other fields under the same name would replace them.
        if (!m_repairTempPath.isEmpty()) {
            const QString base = tableutil::baseNameOf(m_tableName);
            // For Orders.db these become KEYVIOL_Orders.DB and PROBLEMS_Orders.DB in the temp
            // folder.
            m_utility->settKeyVTableName(m_repairTempPath + QStringLiteral("KEYVIOL_") + base + QStringLiteral(".DB"));
            m_utility->settProbTableName(m_repairTempPath + QStringLiteral("PROBLEMS_") + base + QStringLiteral(".DB"));
        }
        // Clearing the last result first means an empty backup name afterwards tells that this
        // table was not rebuilt, so it is not recorded.
        m_utility->ForgetLastRebuild();
        m_utility->VerifyRebuild();
        if (!m_utility->LastRebuild().BackupName.isEmpty())
            m_results.append({m_tableName, m_utility->LastRebuild()});
        return true;
    } catch (...) {
        return false;
    }
}

namespace {
QString number(qint64 n)
{
    // The English locale groups thousands with commas: 12345 becomes "12,345".
    return QLocale(QLocale::English).toString(n);
}

QString rows(qint64 n)
{
    // 1 gives "1 row"; 2500 gives "2,500 rows".
    return n == 1 ? QStringLiteral("1 row") : number(n) + QStringLiteral(" rows");
}

// A table file in the run folder by its name alone; elsewhere in full.
QString shortName(const QString& path, const QString& runFolder)
{
    const QString p = QDir::fromNativeSeparators(path);
    // runFolder ends with a slash, so what is left is the file name within it.
    if (!runFolder.isEmpty() && p.startsWith(runFolder))
        return p.mid(runFolder.size());
    return QDir::toNativeSeparators(p);
}
} // namespace

QString RepairReport(bool ok, const TTableRepair& repair, const QString& runFolder, bool* warning)
{
    qint64 kept = 0, setAside = 0, lost = 0;
    QStringList missing, unknown, aside;
    for (const TTableRepair::Rebuilt& r : repair.Results()) {
        const TRebuildTotals& t = r.Totals;
        // Negative totals mean a count that could not be made; they add nothing to the sums.
        kept += qMax<qint64>(t.Copied, 0);
        setAside += qMax<qint64>(t.SetAside(), 0);
        if (t.Lost > 0) {
            lost += t.Lost;
            missing << QStringLiteral("%1: %2 missing; the table as it was is kept in %3.")
                           .arg(r.TableName, rows(t.Lost), shortName(t.BackupName, runFolder));
        } else if (t.Lost < 0) {
            unknown << QStringLiteral("%1: the rows the damaged table held could not be counted, so some may be "
                                      "missing; the table as it was is kept in %2.")
                           .arg(r.TableName, shortName(t.BackupName, runFolder));
        }
        QStringList where;
        if (t.KeyViolations > 0)
            where << QStringLiteral("%1 in %2").arg(number(t.KeyViolations), shortName(t.KeyViolName, runFolder));
        if (t.Problems > 0)
            where << QStringLiteral("%1 in %2").arg(number(t.Problems), shortName(t.ProblemName, runFolder));
        if (!where.isEmpty())
            aside << QStringLiteral("%1: set aside %2.").arg(r.TableName, where.join(QStringLiteral(" and ")));
    }
    // Uncounted rows also make the run short of a full success and turn the message into a
    // warning.
    const bool allKept = missing.isEmpty() && unknown.isEmpty();
    if (warning)
        *warning = !ok || !allKept;

    QStringList lines;
    if (!ok)
        lines << QStringLiteral("Table Repair Failed.");
    else if (allKept)
        lines << QStringLiteral("Table Repair Successful.");
    else if (!missing.isEmpty())
        lines << QStringLiteral("Table Repair could not recover every row: %1 missing.").arg(rows(lost));
    else
        lines << QStringLiteral("Table Repair could not tell whether every row was recovered.");
    // FixAll sets the failed table only when it stops at one, so other failures add no second
    // line.
    if (!ok && !repair.FailedTable().isEmpty())
        lines << QStringLiteral("%1 could not be repaired; the tables after it were not looked at.")
                     .arg(repair.FailedTable());
    // With nothing rebuilt and no run folder left, the headline is the whole report.
    if (repair.Results().isEmpty() && runFolder.isEmpty())
        return lines.join(QLatin1Char('\n'));

    lines << QString();
    if (!repair.Results().isEmpty()) {
        const qsizetype n = repair.Results().size();
        lines << QStringLiteral("%1 rebuilt: %2 kept, %3 set aside, %4 lost.")
                     .arg(n == 1 ? QStringLiteral("1 table") : QString::number(n) + QStringLiteral(" tables"),
                          rows(kept), number(setAside), allKept ? QStringLiteral("none") : number(lost));
    }
    lines << missing << unknown << aside;
    if (!runFolder.isEmpty())
        lines << QString() << QStringLiteral("Nothing is deleted. The backups and set-aside rows of this run:")
              << QDir::toNativeSeparators(runFolder);
    return lines.join(QLatin1Char('\n'));
}

void RepairDataTables(QObject* owner, const QString& dataDir)
{
    // Tables on a database server are checked and re-indexed by the server
    // itself; they are never rebuilt through table files.
    if (auto server = tabledb::server::Server::forFolder(dataDir)) {
        // With true passed to checkTables, each problem it finds becomes one line of the failure
        // message.
        QStringList problems;
        for (const auto& c : tabledb::server::checkTables(*server, true))
            for (const QString& p : c.problems) problems << c.table + QStringLiteral(": ") + p;
        lum::showMessage(lum::MsgType::Information,
                         problems.isEmpty() ? QStringLiteral("Table Repair Successful.")
                                            : QStringLiteral("Table Repair Failed.\n\n") + problems.join(QLatin1Char('\n')));
        return;
    }
    QString runFolder;
    // A folder the run wrote nothing into goes again.
    auto dropEmptyRunFolder = [&] {
        // Hidden entries count, so a folder holding only hidden files stays; after it is removed
        // runFolder is cleared and the report does not name it.
        if (!runFolder.isEmpty() && QDir(runFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            && QDir().rmdir(runFolder))
            runFolder.clear();
    };
    try {
        auto repair = std::make_unique<TTableRepair>(owner);
        repair->setVerifyDialog(true);
        repair->setRebuildDialog(true);
        // The same folder serves as source and alternate, so each table gets its structure from
        // its own file.
        repair->setAltSourceDirectory(dataDir);
        repair->setSourceDirectory(dataDir);
        runFolder = TTableRepair::NewRunFolder(slashed(dataDir) + QStringLiteral("Repair"));
        // The source prefix is cut off because setBackupDirectory adds the source folder back,
        // which puts the backups in the run folder.
        repair->setBackupDirectory(runFolder.mid(repair->SourceDirectory().size()));
        repair->setRepairTempPath(runFolder);
        bool ok = false;
        tableutil::runInBackground([&] { ok = repair->FixAll(); });
        dropEmptyRunFolder();
        bool warning = false;
        // The report is built while repair still holds the results it reads; repair is released
        // afterwards.
        const QString report = RepairReport(ok, *repair, runFolder, &warning);
        repair.reset();
        lum::showMessage(warning ? lum::MsgType::Warning : lum::MsgType::Information, report);
    } catch (const EAbort&) {
        dropEmptyRunFolder();
    } catch (...) {
        dropEmptyRunFolder();
        // Any other error is passed on to the caller, after an empty run folder is removed.
        throw;
    }
}
