#include "RepairTable.h"

#include "Rebdlg.h"
#include "Tu.h"
#include "TuSession.h"
#include "Verdlg.h"

#include <MessageBox.h>

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {
const char* const skippedTables[] = {"ZebGetDeal.db", "ZebGroups.db", "ZebWebSuite.db", "Import.db"};

QString slashed(const QString& folder)
{
    return tableutil::withTrailingSeparator(QDir::fromNativeSeparators(folder));
}

void makeFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw EInOutError(QStringLiteral("Unable to create directory %1").arg(QDir::toNativeSeparators(folder)));
}

void deleteFolderFiles(const QString& folder)
{
    QDir dir(folder);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& f : files)
        dir.remove(f);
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
    if (m_sourceDir.isEmpty()) {
        m_backupDir.clear();
        return;
    }
    m_backupDir = folder.isEmpty() ? m_sourceDir + QStringLiteral("Repair/") : slashed(m_sourceDir + folder);
    makeFolder(m_backupDir);
}

void TTableRepair::setRepairTempPath(const QString& folder)
{
    m_repairTempPath = folder.isEmpty() ? QString() : slashed(folder);
    if (!m_repairTempPath.isEmpty()) {
        if (QFileInfo(m_repairTempPath).isDir())
            deleteFolderFiles(m_repairTempPath);
        else
            makeFolder(m_repairTempPath);
    }
    m_utility->settErrTableName(m_repairTempPath + QStringLiteral("__TUERR.DB"));
    m_utility->settKeyVTableName(m_repairTempPath + QStringLiteral("KEYVIOL.DB"));
    m_utility->settProbTableName(m_repairTempPath + QStringLiteral("RPOBLEMS.DB"));
}

void TTableRepair::setVerifyDialog(bool on)
{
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
    if (m_sourceDir.isEmpty() || m_altSourceDir.isEmpty())
        throw EAbort(QStringLiteral("Source or Alt Source Directory missing in FixAll"));
    // The list is taken before the first rebuild, so that the files a rebuild
    // writes are not met again.
    QDir source(m_sourceDir);
    source.setNameFilters({QStringLiteral("*.db")});
    source.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    source.setSorting(QDir::Unsorted);
    const QStringList entries = source.entryList();

    bool failed = false;
    for (const QString& entry : entries) {
        m_tableName = entry;
        if (IsSkipped(entry))
            continue;
        if (!RepairTable()) {
            failed = true;
            break;
        }
    }
    if (!failed && !m_repairTempPath.isEmpty())
        deleteFolderFiles(m_repairTempPath);
    return !failed;
}

bool TTableRepair::RepairTable()
{
    try {
        const QString source = m_sourceDir + m_tableName;
        const QString alt = m_altSourceDir + m_tableName;
        if (tableutil::existingFile(source).isEmpty() || tableutil::existingFile(alt).isEmpty())
            return false; // missing file
        m_utility->setAltStructName(alt);
        if (!m_utility->AltStructInfo().Rebuildable)
            return false; // bad header
        if (m_utility->VerifyErrorLevel() != 0)
            return false; // bad structure
        m_utility->setTableName(source);
        m_utility->settBkUpTableName(m_backupDir + QLatin1Char('_') + m_tableName);
        if (m_utility->TableInfo().Rebuildable && m_utility->TableInfo().RecordCount == 0)
            return true; // empty and healthy
        m_utility->VerifyRebuild();
        return true;
    } catch (...) {
        return false;
    }
}

void RepairDataTables(QObject* owner, const QString& dataDir)
{
    try {
        auto repair = std::make_unique<TTableRepair>(owner);
        repair->setAltSourceDirectory(dataDir);
        repair->setSourceDirectory(dataDir);
        repair->setRepairTempPath(slashed(dataDir) + QStringLiteral("Repair"));
        const bool ok = repair->FixAll();
        repair.reset();
        lum::showMessage(lum::MsgType::Information,
                         ok ? QStringLiteral("Table Repair Successful.") : QStringLiteral("Table Repair Failed."));
    } catch (const EAbort&) {
    }
}
