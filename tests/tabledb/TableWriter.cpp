// A second program for the sharing tests: appends or updates rows of a table,
// or holds a write lock on it for a while.
#include "TableDb.h"

#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tabledb_writer append|bump|hold FOLDER TABLE [N|MS] [TAG]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString table = QString::fromLocal8Bit(argv[3]);
    const int n = argc > 4 ? std::atoi(argv[4]) : 100;
    const QString tag = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QStringLiteral("W");
    try {
        if (std::strcmp(argv[1], "append") == 0) {
            tabledb::Table t(folder, table);
            t.open();
            for (int i = 0; i < n; ++i) {
                t.append();
                t.fieldByName("Id").setAsInteger(i);
                t.fieldByName("Tag").setAsString(tag);
                t.post();
            }
        } else if (std::strcmp(argv[1], "bump") == 0) {
            // Adds 1 to the counter of row Id 0, n times, each a read-modify-write.
            tabledb::Table t(folder, table);
            t.open();
            for (int i = 0; i < n; ++i) {
                for (;;) {
                    try {
                        t.refresh();
                        if (!t.findKey({0, QStringLiteral("C")})) return 3;
                        t.edit();
                        t.fieldByName("Counter").setAsInteger(t.fieldByName("Counter").asInteger() + 1);
                        t.post();
                        break;
                    } catch (const tabledb::DatabaseError& e) {
                        if (e.kind() != tabledb::ErrorKind::RecordChanged && e.kind() != tabledb::ErrorKind::Busy) throw;
                        t.cancel();
                    }
                }
            }
        } else if (std::strcmp(argv[1], "hold") == 0) {
            tabledb::Transaction tx(folder, table);
            std::printf("locked\n");
            std::fflush(stdout);
            QThread::msleep(static_cast<unsigned long>(n));
        }
    } catch (const tabledb::DatabaseError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
