#pragma once
// The words of an SQL statement as the table engine reads them, and the
// levels of nested transactions: for table files and a database server alike.
#include "TableDb.h"

#include <QString>

#include <vector>

namespace tabledb {

struct SqlToken {
    enum Kind { Word, Quoted, String, Param, Punct } kind;
    int start; // where it stands in the statement
    int length;
    QString text; // the word; the name without its quotes; the parameter ("?" or ":name"); the character
};

// Splits a statement into its tokens, blanks left out: words (names,
// keywords, numbers, "schema.name"), quoted names ("...", [...], `...`),
// strings ('...'), parameters (? and :name) and single characters.
std::vector<SqlToken> tokenizeSql(const QString& sql);

// Nested transactions on one connection, in files and on a server alike: the
// outermost level is the transaction, each inner one a savepoint named after
// its depth. Rolls back the innermost level open; a level that the database
// has already ended on its own counts as rolled back.
template <typename Exec>
void rollbackLevel(int& depth, Exec&& exec)
{
    if (depth <= 0) return;
    --depth;
    try {
        if (depth == 0) {
            exec(QStringLiteral("ROLLBACK"));
        } else {
            exec(QStringLiteral("ROLLBACK TO SAVEPOINT sp%1").arg(depth));
            exec(QStringLiteral("RELEASE SAVEPOINT sp%1").arg(depth));
        }
    } catch (const DatabaseError&) {
    }
}

} // namespace tabledb
