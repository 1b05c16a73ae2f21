#pragma once
// A private PostgreSQL cluster for the tests of one test program: made with
// initdb in a temporary folder, run by an unprivileged system user when the
// tests run as root, listening only on a socket in that folder. It is started
// on first use and stopped, and its folder removed, when the test program
// ends, however it ends (a watcher process waits for the program to go).
#include <QString>

namespace lumtest {

class PgCluster {
public:
    // The cluster of this test program, started on first use; throws
    // std::runtime_error when it cannot be started.
    static PgCluster& shared();
    // Called before the first use: the cluster keeps the server's own
    // settings for writing to disk (every commit flushed), as a dealer's
    // server has them, instead of the test settings that skip flushing.
    // The benchmarks measure with these.
    static void keepServerDurability();

    // The connection in libpq's form (host is the socket folder).
    QString connection() const;
    const QString& socketDir() const { return m_dir; }
    // A schema name no other test of this program has used.
    QString newSchema(const QString& prefix = QStringLiteral("t"));

    // Stops and starts the server (a server that goes away and comes back).
    void stop();
    void start();
    // Runs a command-line client statement as the cluster's owner (psql -c).
    QString psql(const QString& sql) const;

private:
    PgCluster();
    QString run(const QStringList& command, bool asOwner) const;
    QString templateCluster() const;

    QString m_dir;
    QString m_user;
    int m_serial = 0;
};

// True when this test run keeps the data tables on the server store
// (LUM_TEST_STORE=server), as the second run of the window tests does.
bool serverStoreWanted();
// Puts a data folder's tables on a fresh schema of the shared cluster when
// the run asks for the server store; returns the schema ("" for files).
QString useServerStoreIfWanted(const QString& dataDir);

} // namespace lumtest
