/*
 * Wraps the table utility library so that one table's indexes can be listed, checked and
 * regenerated. setTableName or setTable finds the file and calls prepare, which rejects anything
 * the library does not report as a valid Paradox table. CheckIndexes and RegenIndexes both work
 * from indexList, which reads each index's state afresh. Every library call here opens its own
 * session, and engine errors are rethrown as ETUtilityError carrying the engine's message. The
 * password stays registered with tableutil while it is set and is withdrawn when it is replaced or
 * the object is destroyed.
 */
#include "Tuidx.h"

#include <Tu.h>
#include <TuSession.h>
#include <TableDb.h>

#include <TuLibrary.h>

#include <QDir>

#include <cstring>

#include <memory>

namespace {
ETUtilityError wrappedError(const EDBEngineError& e)
{
    return ETUtilityError(e.message());
}
QByteArray nativeName(const QString& path)
{
    // The library gets the path with native separators, encoded as UTF-8.
    return QDir::toNativeSeparators(path).toUtf8();
}
} // namespace

TIdxUtl::TIdxUtl(QObject* owner) : QObject(owner), m_lib(std::make_unique<TuLibrary>())
{
    // Both entry points must be present; if either is missing the constructor throws, so no object
    // exists without them.
    if (!m_lib->TUGetIndexStatus || !m_lib->TURegenIndex)
        throw EDLLLoadError(QStringLiteral("Unable to Load TUTIL32.DLL"));
}

TIdxUtl::~TIdxUtl()
{
    tableutil::removePassword(m_password);
}

void TIdxUtl::setPassword(const QString& password)
{
    // The previous password is withdrawn before the new one is added, so this object keeps only
    // one registered at a time.
    tableutil::removePassword(m_password);
    m_password = password;
    tableutil::addPassword(m_password);
}

void TIdxUtl::setTableName(const QString& name)
{
    if (name.isEmpty())
        return;
    // The previous Table pointer is dropped, so from here on the name alone identifies the table.
    m_table = nullptr;
    // Example: "data\\CUST.dbf" becomes "data/CUST.DB" before the lookup; m_tableName then takes
    // the path that existingFile returns.
    m_tableName = tableutil::withoutExtension(QDir::fromNativeSeparators(name)) + QStringLiteral(".DB");
    const QString existing = tableutil::existingFile(m_tableName);
    if (existing.isEmpty()) {
        // A failed lookup leaves no name behind, so a later RegenIndexes throws its "must be
        // specified" error.
        m_tableName.clear();
        throw ETUtilityError(QStringLiteral("Table not found."));
    }
    m_tableName = existing;
    prepare();
}

void TIdxUtl::setTable(tabledb::Table* table)
{
    m_table = table;
    if (!table)
        return;
    // The name comes from the table's path; if that file cannot be found, the old name stays and
    // prepare is not run.
    const QString existing = tableutil::existingFile(tableutil::pathOfTable(*table));
    if (existing.isEmpty())
        return;
    m_tableName = existing;
    prepare();
}

// Only tables whose structure the utility can read are handled.
void TIdxUtl::prepare()
{
    TUCURProps props;
    // Zeroed so that any field the call leaves unset reads as empty, and bValid reads as false.
    std::memset(&props, 0, sizeof props);
    try {
        TuSessionHandle session(*m_lib);
        m_lib->check(m_lib->TUFillCURProps(session.handle(), nativeName(m_tableName).constData(), &props));
    } catch (const EDBEngineError& e) {
        throw wrappedError(e);
    }
    // qstrnlen stops at the buffer's size even when the type field has no terminator.
    const QString type = QString::fromUtf8(props.szTableType, int(qstrnlen(props.szTableType, sizeof props.szTableType)));
    if (props.bValid == 0 || type.compare(QLatin1String("Paradox"), Qt::CaseInsensitive) != 0)
        throw ETUtilityError(QStringLiteral("TUtility only currently supports the ttParadox table type."));
}

std::vector<TIdxUtl::Index> TIdxUtl::indexList() const
{
    std::vector<Index> list;
    try {
        TuSessionHandle session(*m_lib);
        const QByteArray name = nativeName(m_tableName);
        std::uint16_t count = 0;
        // The first call passes no buffer and only asks for the count; the second fills a buffer
        // of that size and may lower count.
        m_lib->check(m_lib->TUGetIndexStatus(session.handle(), name.constData(), nullptr, 0, &count));
        std::vector<TUIDXDesc> rows(count);
        if (count)
            m_lib->check(m_lib->TUGetIndexStatus(session.handle(), name.constData(), rows.data(), count, &count));
        // Both bounds are needed because the second call may report fewer rows than the buffer
        // holds.
        for (std::size_t i = 0; i < rows.size() && i < count; ++i) {
            const TUIDXDesc& r = rows[i];
            list.push_back({QString::fromUtf8(r.szName, int(qstrnlen(r.szName, sizeof r.szName))), int(r.iIndexId),
                            r.bOutOfDate != 0});
        }
    } catch (const EDBEngineError& e) {
        throw wrappedError(e);
    }
    return list;
}

bool TIdxUtl::CheckIndexes()
{
    bool result = true;
    for (const Index& i : indexList()) {
        const bool upToDate = !i.outOfDate;
        // Every index is still reported to the handler after one has been found out of date.
        result = result && upToDate;
        if (onInfoIdxCheck)
            onInfoIdxCheck(this, i.name.isEmpty() ? QStringLiteral("Primary") : i.name, upToDate);
    }
    return result;
}

void TIdxUtl::RegenIndexes()
{
    // After a failed setTableName both are empty, and this stops the run before any library call.
    if (m_tableName.isEmpty() && !m_table)
        throw ETUtilityError(QStringLiteral("Either the TableName or Table must be specified"));
    // The list is read in its own session before the regeneration session below is opened.
    const std::vector<Index> list = indexList();
    try {
        TuSessionHandle session(*m_lib);
        const QByteArray name = nativeName(m_tableName);
        for (const Index& i : list) {
            // skip starts true for an up-to-date index, and the handler may change it through the
            // reference.
            bool skip = !i.outOfDate;
            if (onInfoIdxRegen)
                onInfoIdxRegen(this, i.name.isEmpty() ? QStringLiteral("Primary") : i.name, !i.outOfDate, skip);
            // With RegenAll set, every index is regenerated whatever skip holds.
            if (skip && !m_regenAll)
                continue;
            // The primary index is passed by its empty name.
            m_lib->check(m_lib->TURegenIndex(session.handle(), name.constData(), i.name.toUtf8().constData()));
        }
    } catch (const EDBEngineError& e) {
        throw wrappedError(e);
    }
}
