// Opens arbitrary bytes as a table file: describing, walking and reading every
// field must end in a DatabaseError or succeed, never crash.
#include "TableDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString folder = dir.path();
    {
        QFile f(folder + QStringLiteral("/Fuzz.DB"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Side files an earlier input may have left are removed, so each run starts from the written
    // bytes alone.
    QFile::remove(folder + QStringLiteral("/Fuzz.DB-wal"));
    QFile::remove(folder + QStringLiteral("/Fuzz.DB-shm"));
    try {
        tabledb::describeTable(folder, QStringLiteral("Fuzz.DB"));
        tabledb::Table t(folder, QStringLiteral("Fuzz.DB"));
        t.open();
        int rows = 0;
        // At most 1000 rows are walked, so a file claiming a huge row count still ends quickly.
        for (t.first(); !t.eof() && rows < 1000; t.next(), ++rows)
            for (int i = 0; i < t.fieldCount(); ++i) {
                (void)t.field(i).asString();
                (void)t.field(i).isNull();
            }
        // A non-empty table also gets its first row edited and posted, which exercises the write
        // path; any DatabaseError raised along the way is caught below and counts as a pass.
        if (!t.isEmpty()) {
            t.first();
            t.edit();
            if (t.fieldCount() > 0) t.field(0).setAsString(QStringLiteral("x"));
            t.post();
        }
    } catch (const tabledb::DatabaseError&) {
    }
    return 0;
}
