#pragma once
// Real table files for the table utility tests, healthy and damaged.
#include <QString>
#include <QStringList>

namespace tutest {

// A table with a key, a secondary index and `rows` rows.
void makeOrders(const QString& folder, const QString& fileName, int rows);
// Damages the stored definition of the table (the file still opens).
void breakStructure(const QString& path);
// Makes the secondary index disagree with the table's rows.
void breakIndex(const QString& path);
// A file that is not a table.
void writeJunk(const QString& path);
// Rows of a table that can be read (-1 when the table cannot be opened).
int rowCount(const QString& path);
// A digest of a table file's bytes that leaves out the header fields SQLite
// itself changes when it merely opens and locks a file (journal mode, change
// counter): equal digests mean the same table, rows and damage alike.
QByteArray tableDigest(const QString& path);
// Files of a folder, sorted.
QStringList filesIn(const QString& folder);

} // namespace tutest
