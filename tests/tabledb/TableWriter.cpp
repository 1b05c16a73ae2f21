// A second program for the sharing tests: appends or updates rows of a table,
// holds a write lock on it for a while, or creates it.
#include "TableDb.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: tabledb_writer append|bump|hold|record|create|createplain FOLDER TABLE [N|MS] [TAG]\n");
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
        } else if (std::strcmp(argv[1], "create") == 0 || std::strcmp(argv[1], "createplain") == 0) {
            // Waits for the file "go" in the folder, so that two programs
            // start creating at the same moment; says what it did.
            while (!QFileInfo::exists(folder + QStringLiteral("/go"))) QThread::usleep(200);
            const QString create = QStringLiteral("CREATE TABLE \"%1\" (Id INTEGER, Name CHAR(10), PRIMARY KEY(Id))").arg(table);
            const QString index = QStringLiteral("CREATE INDEX byName ON \"%1\" (Name)").arg(table);
            if (std::strcmp(argv[1], "create") == 0) {
                std::printf(tabledb::createTableIfMissing(folder, table, {create, index}) ? "created\n" : "exists\n");
            } else {
                tabledb::execSql(folder, create);
                std::printf("created\n");
            }
        } else if (std::strcmp(argv[1], "record") == 0) {
            // Saves one row after another for MS milliseconds, as a clerk's
            // program does, and prints the Id of each save that returned
            // without an error ("E" and the message for the others).
            tabledb::Table t(folder, table);
            t.open();
            QElapsedTimer clock;
            clock.start();
            for (int id = 1; clock.elapsed() < n; ++id) {
                try {
                    t.append();
                    t.fieldByName("Id").setAsInteger(id);
                    t.fieldByName("Tag").setAsString(tag);
                    t.post();
                    std::printf("%d\n", id);
                } catch (const tabledb::DatabaseError& e) {
                    t.cancel();
                    std::printf("E %s\n", e.what());
                }
                std::fflush(stdout);
                QThread::usleep(2000);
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
