// Builds the suite's read-only reference tables from the readable sources of
// this folder: mkrefdata <source folder> <output folder>.
//
// Every table is written into a staging folder first and moved into the
// output folder only when all of them are complete, so a failed build never
// leaves a half-filled table behind.
#include <TableDb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <stdexcept>

namespace {

struct RefTable {
    const char* source; // CSV file with a header line naming the columns
    const char* table;
    const char* create;
};

const RefTable kTables[] = {
    {"statecodes.csv", "StateCds.db",
     "CREATE TABLE \"StateCds.db\" (stateCode CHAR(10), StateName CHAR(40), PRIMARY KEY(stateCode))"},
    {"zipcodes.csv", "Zipcodes.db",
     "CREATE TABLE \"Zipcodes.db\" (ZipCode CHAR(5), State CHAR(2), City CHAR(28), County CHAR(22), "
     "PRIMARY KEY(ZipCode))"},
    {"tagclasses.csv", "TNTagClass.DB",
     "CREATE TABLE \"TNTagClass.DB\" (Classification CHAR(4), Description CHAR(50))"},
    {"dlstatus.csv", "TNDLStatus.DB",
     "CREATE TABLE \"TNDLStatus.DB\" (Code CHAR(3), Description CHAR(50), PRIMARY KEY(Code))"},
};

// Files copied as they are.
const char* const kPlainFiles[] = {"TNLookUp.TAB"};

[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// One CSV line: fields separated by commas, optionally in double quotes with
// doubled quotes inside.
QStringList splitCsv(const QString& line, bool* ok)
{
    QStringList out;
    QString field;
    bool quoted = false;
    *ok = true;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            out << field;
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted) *ok = false;
    out << field;
    return out;
}

int build(const RefTable& t, const QDir& src, const QString& staging)
{
    QFile in(src.filePath(QString::fromLatin1(t.source)));
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) fail(QStringLiteral("Cannot read %1").arg(in.fileName()));
    QTextStream text(&in);
    text.setEncoding(QStringConverter::Utf8);

    bool ok = true;
    const QStringList columns = splitCsv(text.readLine(), &ok);
    if (!ok || columns.isEmpty() || columns.first().isEmpty())
        fail(QStringLiteral("%1: no header line").arg(in.fileName()));

    tabledb::execSql(staging, QString::fromLatin1(t.create));
    tabledb::Table view(staging, QString::fromLatin1(t.table));
    view.open();
    std::vector<tabledb::Field> fields;
    for (const QString& c : columns) fields.push_back(view.fieldByName(c));

    int rows = 0;
    tabledb::Transaction tx(staging, QString::fromLatin1(t.table));
    for (int lineNo = 2; !text.atEnd(); ++lineNo) {
        const QString line = text.readLine();
        if (line.trimmed().isEmpty()) continue;
        const QStringList values = splitCsv(line, &ok);
        if (!ok || values.size() != columns.size())
            fail(QStringLiteral("%1, line %2: expected %3 fields").arg(in.fileName()).arg(lineNo).arg(columns.size()));
        view.append();
        for (size_t i = 0; i < fields.size(); ++i) {
            const QString v = values[static_cast<int>(i)].trimmed();
            if (v.size() > fields[i].size() && fields[i].size() > 0)
                fail(QStringLiteral("%1, line %2: %3 is longer than %4 characters")
                         .arg(in.fileName()).arg(lineNo).arg(columns[static_cast<int>(i)]).arg(fields[i].size()));
            fields[i].setAsString(v);
        }
        view.post();
        ++rows;
    }
    tx.commit();
    view.close();
    return rows;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkrefdata <source folder> <output folder>\n");
        return 2;
    }
    const QDir src(QString::fromLocal8Bit(argv[1]));
    const QString outDir = QDir::cleanPath(QString::fromLocal8Bit(argv[2]));
    const QString staging = outDir + QStringLiteral(".staging");
    try {
        QDir(staging).removeRecursively();
        if (!QDir().mkpath(staging) || !QDir().mkpath(outDir)) fail(QStringLiteral("Cannot create %1").arg(staging));
        for (const RefTable& t : kTables) {
            const int rows = build(t, src, staging);
            // Shipped read-only: in rollback-journal mode it reads from a
            // read-only folder, and a reader never writes files beside it.
            tabledb::setRollbackJournal(staging, QString::fromLatin1(t.table));
            std::printf("%s: %d rows\n", t.table, rows);
        }
        for (const char* f : kPlainFiles)
            if (!QFile::copy(src.filePath(QString::fromLatin1(f)), QDir(staging).filePath(QString::fromLatin1(f))))
                fail(QStringLiteral("Cannot copy %1").arg(QString::fromLatin1(f)));
        // Everything is complete: move it into place.
        QDir stage(staging);
        for (const QString& name : stage.entryList(QDir::Files)) {
            const QString target = QDir(outDir).filePath(name);
            QFile::remove(target);
            if (!QFile::rename(stage.filePath(name), target)) fail(QStringLiteral("Cannot move %1").arg(target));
        }
        stage.removeRecursively();
    } catch (const std::exception& e) {
        QDir(staging).removeRecursively();
        std::fprintf(stderr, "mkrefdata: %s\n", e.what());
        return 1;
    }
    return 0;
}
