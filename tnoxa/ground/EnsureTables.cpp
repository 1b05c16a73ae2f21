#include "EnsureTables.h"

#include <TableDb.h>

namespace {

// True when the table opens; false when its file does not exist. Any other
// failure (a damaged or locked table) reaches the caller.
bool tableOpens(const QString& folder, const QString& name)
{
    try {
        tabledb::probeTable(folder, name);
        return true;
    } catch (const tabledb::DatabaseError& e) {
        if (e.kind() == tabledb::ErrorKind::NotFound) return false;
        throw;
    }
}

} // namespace

QStringList EnsureTables(const QString& folder, const std::vector<TTableCreation>& tables)
{
    std::vector<const TTableCreation*> missing;
    for (const TTableCreation& t : tables)
        if (!tableOpens(folder, t.TableName)) missing.push_back(&t);

    QStringList created;
    for (const TTableCreation* t : missing) {
        // Built whole, with its indexes, under a private name and moved into
        // place only while the name is free: another program ensuring the
        // same table at the same moment ends with the same whole table, and
        // nothing that this call did not build is ever deleted.
        if (tabledb::createTableIfMissing(folder, t->TableName, t->Statements)) created << t->TableName;
    }
    return created;
}
