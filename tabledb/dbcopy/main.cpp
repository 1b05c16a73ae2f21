// lum-dbcopy: copies the tables of a data folder to a schema of a database
// server, or back, and checks that every table arrived with all its rows.
#include "ServerStore.h"
#include "TableDb.h"

#include <SuitePaths.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

using namespace tabledb;

namespace {

// Printed in full on --help and after the message for a wrong command line.
const char* const kUsage =
    "Usage: lum-dbcopy [--force] --from-folder FOLDER --to-server CONNECTION [--schema NAME]\n"
    "       lum-dbcopy [--force] --from-server CONNECTION [--schema NAME] --to-folder FOLDER\n"
    "\n"
    "Copies every table of a workstation's data folder to a schema of a PostgreSQL\n"
    "server, or the tables of a schema back into a data folder, and checks that\n"
    "each table holds as many rows afterwards as its source.\n"
    "\n"
    "  --from-folder FOLDER    the data folder whose tables (files) are read\n"
    "  --to-folder FOLDER      the data folder the tables are written to\n"
    "  --from-server CONN      the server read from, in libpq's forms: a URI\n"
    "  --to-server CONN        (postgresql://host/dealer) or a service name\n"
    "                          (service=dealer); passwords from ~/.pgpass, the\n"
    "                          service file or the environment\n"
    "  --schema NAME           the data folder's schema on the server (default tnoxa)\n"
    "  --tables A,B            only these tables\n"
    "  --force                 replace tables that already hold rows\n"
    "  --help                  shows this text\n"
    "  --version               shows the version\n"
    "\n"
    "Exit status: 0 when every table was copied and counted, 1 when one was not,\n"
    "2 for a wrong command line.\n";

// The folder that stands for the server inside this program.
const QString kServerFolder = QStringLiteral("/nonexistent/lum-dbcopy/server");

QTextStream& out()
{
    // One stream per channel, made on first use and shared by every message; its buffer is written
    // out when the stream is destroyed at exit, which std::exit also does.
    static QTextStream s(stdout);
    return s;
}
QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

QStringList tablesOf(const QString& folder)
{
    // A folder that belongs to a server lists the server's tables; any other folder lists its
    // files.
    if (auto s = server::Server::forFolder(folder)) return server::listTables(*s);
    QStringList names;
    // Files are sorted by name; the ".db" ending matches in any case and names starting with a dot
    // are left out: "A.DB" is listed, ".x.db" and "notes.txt" are not. The names keep their
    // ending.
    for (const QString& f : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (f.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive) && !f.startsWith(QLatin1Char('.'))) names << f;
    return names;
}

// The statements that make a table of the same layout.
QStringList layoutStatements(const QString& name, const TableInfo& info)
{
    QStringList cols;
    // Each column is its quoted name followed by the type the field declares, in the order of the
    // source's fields.
    for (const FieldDef& f : info.fields) cols << QStringLiteral("\"%1\" %2").arg(f.name, f.declaredType());
    // The key's field names are joined unquoted into the table's own definition.
    if (const IndexDef* pk = info.primaryKey()) cols << QStringLiteral("PRIMARY KEY (%1)").arg(pk->fields.join(QStringLiteral(", ")));
    // CREATE TABLE comes first so the index statements after it find the table.
    QStringList sql{QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(name, cols.join(QStringLiteral(", ")))};
    for (const IndexDef& idx : info.indexes)
        if (!idx.primary)
            sql << QStringLiteral("CREATE %1INDEX \"%2\" ON \"%3\" (%4)")
                       .arg(idx.unique ? QStringLiteral("UNIQUE ") : QString(), idx.name, name, idx.fields.join(QStringLiteral(", ")));
    return sql;
}

// Copies one table; returns false (with a message) when it is not copied.
bool copyTable(const QString& from, const QString& to, const QString& name, bool force)
{
    // The layout is read from the source before anything in the destination is touched.
    const TableInfo info = describeTable(from, name);
    if (tableExists(to, name)) {
        const qint64 there = describeTable(to, name).recordCount;
        // A destination with rows is replaced only with --force; an empty one is always deleted
        // and made again with the source's layout.
        if (there > 0 && !force) {
            err() << name << ": the destination holds " << there << " rows already; nothing copied (--force replaces it)\n";
            return false;
        }
        deleteTable(to, name);
    }
    // A false result means the table was already there between the delete above and this call.
    if (!createTableIfMissing(to, name, layoutStatements(name, info))) {
        err() << name << ": another program created the table meanwhile; nothing copied\n";
        return false;
    }
    {
        // The braces end the tables and the transaction before the counts below are read.
        Table src(from, name);
        src.setReadOnly(true);
        src.open();
        Table dst(to, name);
        dst.open();
        // Every row is posted inside one transaction, committed only after the last row.
        Transaction tx(to, name);
        for (src.first(); !src.eof(); src.next()) {
            dst.append();
            // Fields are copied by position, which holds because the destination was made from the
            // source's own field list in the same order.
            for (int i = 0; i < src.fieldCount(); ++i) dst.field(i).setValue(src.field(i).value());
            dst.post();
        }
        tx.commit();
    }
    // Both counts are read anew after the copy, not taken from the layout read before it.
    const qint64 copied = describeTable(to, name).recordCount;
    const qint64 source = describeTable(from, name).recordCount;
    if (copied != source) {
        err() << name << ": " << source << " rows in the source, " << copied << " in the copy\n";
        return false;
    }
    out() << name << ": " << copied << " rows\n";
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) leaves out the program's own name.
    QStringList args = app.arguments().mid(1);
    QString fromFolder, toFolder, fromServer, toServer, schema = QStringLiteral("tnoxa");
    QStringList only;
    bool force = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // Takes the next argument as this option's value by moving i past it; an option at the end
        // with no value ends the program with status 2.
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                err() << "lum-dbcopy: " << a << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return args[++i];
        };
        // --help and --version stop at once, but only when reached: "--bogus --help" fails on the
        // unknown argument first.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out() << kUsage;
            return 0;
        }
        if (a == QLatin1String("--version")) {
            out() << "lum-dbcopy " LUM_VERSION "\n";
            return 0;
        }
        if (a == QLatin1String("--force")) force = true;
        else if (a == QLatin1String("--from-folder")) fromFolder = value();
        else if (a == QLatin1String("--to-folder")) toFolder = value();
        else if (a == QLatin1String("--from-server")) fromServer = value();
        else if (a == QLatin1String("--to-server")) toServer = value();
        else if (a == QLatin1String("--schema")) schema = value();
        else if (a == QLatin1String("--tables")) only = value().split(QLatin1Char(','), Qt::SkipEmptyParts);
        else {
            err() << "lum-dbcopy: unknown argument " << a << "\n" << kUsage;
            return 2;
        }
    }
    // Each direction needs exactly its own pair: giving --from-folder together with --from-server
    // leaves both false.
    const bool up = !fromFolder.isEmpty() && !toServer.isEmpty() && fromServer.isEmpty() && toFolder.isEmpty();
    const bool down = !fromServer.isEmpty() && !toFolder.isEmpty() && fromFolder.isEmpty() && toServer.isEmpty();
    if (!up && !down) {
        err() << "lum-dbcopy: give one folder and one server, one to read from and one to write to\n" << kUsage;
        return 2;
    }
    const QString folder = up ? fromFolder : toFolder;
    // The folder must exist in both directions; this is status 1, not a command-line error.
    if (!QFileInfo(folder).isDir()) {
        err() << "lum-dbcopy: no such folder: " << folder << "\n";
        return 1;
    }
    // Tables copied into a data folder that a group shares stay writable
    // for every member, as the workstation programs leave them.
    if (down) lum::ShareWritesWithFolderGroup(folder.toStdString());
    int failed = 0;
    try {
        // Any DatabaseError here or while listing tables ends the program with status 1 before any
        // table is copied.
        useServer(kServerFolder, up ? toServer : fromServer, schema);
        const QString from = up ? folder : kServerFolder;
        const QString to = up ? kServerFolder : folder;
        // Names given with --tables are used as written, without being checked against the
        // source's list.
        QStringList names = only.isEmpty() ? tablesOf(from) : only;
        // With no tables the program still exits with 0, since nothing failed.
        if (names.isEmpty()) err() << "lum-dbcopy: no tables to copy\n";
        for (const QString& name : names) {
            // Each table has its own try, so one table's DatabaseError is counted and the
            // remaining tables are still copied.
            try {
                if (!copyTable(from, to, name, force)) ++failed;
            } catch (const DatabaseError& e) {
                err() << name << ": " << e.message() << "\n";
                ++failed;
            }
        }
    } catch (const DatabaseError& e) {
        err() << "lum-dbcopy: " << e.message() << "\n";
        return 1;
    }
    if (failed) err() << failed << " table(s) not copied\n";
    return failed ? 1 : 0;
}
