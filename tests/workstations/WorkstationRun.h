#pragma once
// A dealership's data folder and host for several workstation programs, and
// the run of those programs side by side: shared by the test and the
// benchmark. The programs (workstation, lum-hostsim) run from the folder of
// the program that uses this. With a database server given, the data tables
// live in a schema of their own there, which the workstations find in their
// settings (and this program reads through the same folder name).
#include "WorkstationPlan.h"

#include <HostSimProcess.h>

#include <CAppl.h>
#include <LumData.h>
#include <LumTbls.h>
#include <TableDb.h>
#include <cIniFiles.h>
#include <dmuLumMain.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <signal.h>
#include <stdexcept>
#include <vector>

inline QString userOf(int i) { return QStringLiteral("CLERK%1").arg(i + 1); }
inline QString passwordOf(int i) { return QStringLiteral("PASS%1").arg(i + 1); }
inline std::uint32_t serialOf(int i) { return 0x5EED0000u + std::uint32_t(i) * 0x01010101u; }

class WorkstationRun {
public:
    // A database server for the data tables: libpq's connection and a schema
    // no other run uses (both empty for the data folder's files).
    struct Server {
        QString connection;
        QString schema;
    };

    WorkstationRun(int workstations, int rounds, int perRound, int delayMs, const Server& server = {})
        : m_workstations(workstations), m_rounds(rounds), m_perRound(perRound), m_delayMs(delayMs),
          m_server(server) {
        if (!m_root.isValid())
            throw std::runtime_error("no temporary folder");
        // LUM_KEEP_RUN=1 keeps the folder (tables, reports) for a look afterwards.
        if (qEnvironmentVariableIsSet("LUM_KEEP_RUN")) {
            m_root.setAutoRemove(false);
            std::fprintf(stderr, "run folder kept: %s\n", qPrintable(m_root.path()));
        }
        m_common = m_root.filePath(QStringLiteral("common"));
        QDir().mkpath(m_common);
        QDir().mkpath(pdfFolder());
        prepareDataFolder();
        prepareHost();
    }

    QString dataDir() const { return m_dataDir; }
    QString pdfFolder() const { return m_root.filePath(QStringLiteral("pdf")); }

    ~WorkstationRun() {
        if (!m_server.connection.isEmpty() && !m_dataDir.isEmpty())
            tabledb::stopUsingServer(m_dataDir);
    }

    // Runs the workstations side by side; returns each one's lines (an
    // empty list for one that did not end within the time given). With
    // killAfter > 0, workstation `victim` is killed with SIGKILL as soon as it
    // has written that many lines starting with killAt (by default: once it
    // has said that it saved that many inquiries).
    std::vector<QStringList> runAll(int timeoutMs = 600000, int victim = -1, int killAfter = 0,
                                    const QString& killAt = QStringLiteral("SAVED ")) {
        std::vector<std::unique_ptr<QProcess>> programs;
        for (int i = 0; i < m_workstations; ++i) {
            const QString runtime = m_root.filePath(QStringLiteral("run%1").arg(i));
            QDir().mkpath(runtime);
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LUM_COMMON_APPDATA"), m_common);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationDirPath() + QStringLiteral("/workstation"),
                     {QString::number(i), QString::number(serialOf(i)), userOf(i), passwordOf(i),
                      QString::number(m_rounds), QString::number(m_perRound), pdfFolder()});
            programs.push_back(std::move(p));
        }
        QStringList victimLines;
        if (victim >= 0 && victim < m_workstations && killAfter > 0) {
            QProcess& p = *programs[size_t(victim)];
            int seen = 0; // lines that start with killAt
            while (seen < killAfter && p.state() != QProcess::NotRunning) {
                if (!p.canReadLine() && !p.waitForReadyRead(timeoutMs))
                    break;
                while (p.canReadLine()) {
                    const QString line = QString::fromUtf8(p.readLine()).trimmed();
                    victimLines << line;
                    if (line.startsWith(killAt))
                        ++seen;
                }
            }
            if (p.state() != QProcess::NotRunning)
                ::kill(pid_t(p.processId()), SIGKILL);
        }
        std::vector<QStringList> lines;
        for (size_t i = 0; i < programs.size(); ++i) {
            QProcess* p = programs[i].get();
            if (!p->waitForFinished(timeoutMs)) {
                p->kill();
                p->waitForFinished(5000);
                lines.emplace_back();
                continue;
            }
            QStringList out = QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (int(i) == victim)
                out = victimLines + out;
            lines.push_back(out);
        }
        return lines;
    }

private:
    // The dealership's folder as an installation leaves it: two companies,
    // their host codes, the inquiry and staging tables.
    void prepareDataFolder() {
        const QByteArray saved = qgetenv("LUM_COMMON_APPDATA");
        qputenv("LUM_COMMON_APPDATA", m_common.toLocal8Bit());
        {
            TdmLumMain main(nullptr, QCoreApplication::applicationDirPath() + QStringLiteral("/workstation"));
            main.tmLumMain.stop();
            if (!m_server.connection.isEmpty()) {
                // Every workstation's settings file (they share the root) names the server.
                TLumIniFile* ini = TLumIniFile::GetIniFile(QStringLiteral("TNOXA"));
                ini->WriteValue(QStringLiteral("Connection"), m_server.connection, QStringLiteral("DataServer"), vkText);
                ini->WriteValue(QStringLiteral("Schema"), m_server.schema, QStringLiteral("DataServer"), vkText);
                tabledb::useServer(LumApp->DataDir, m_server.connection, m_server.schema);
            }
            main.CreateCompanyTable();
            m_dataDir = LumApp->DataDir;
            m_nexaDir = LumApp->DataRoot + QStringLiteral("NEXA32");
            TdmTNLumData data(LumApp->DataDir, LumApp->TblsDir);
            data.EnsureInquiryTables();
            EnsureStagingTables(LumApp->DataDir);
            for (int id : {kAutoCompany, kTypedCompany}) {
                tabledb::Table company(m_dataDir, QStringLiteral("Company.DB"));
                company.open();
                company.append();
                company.fieldByName(QStringLiteral("CompanyId")).setAsInteger(id);
                company.fieldByName(QStringLiteral("Name1")).setAsString(QStringLiteral("DEALER %1").arg(id));
                company.fieldByName(QStringLiteral("UseAutoControl")).setAsBoolean(id == kAutoCompany);
                company.fieldByName(QStringLiteral("Control")).setAsString(QStringLiteral("1"));
                company.post();
                tabledb::Table codes(m_dataDir, QStringLiteral("LumCodes.DB"));
                codes.open();
                codes.append();
                codes.fieldByName(QStringLiteral("CompanyID")).setAsInteger(id);
                codes.fieldByName(QStringLiteral("StateCode")).setAsString(QStringLiteral("TN"));
                codes.fieldByName(QStringLiteral("LumCode")).setAsString(QStringLiteral("DEMO01"));
                codes.fieldByName(QStringLiteral("DMVCode")).setAsString(QStringLiteral("TN000101"));
                codes.post();
            }
        }
        TLumIniFile::ReleaseIniFile();
        delete LumApp;
        LumApp = nullptr;
        qputenv("LUM_COMMON_APPDATA", saved);
    }

    // The host knows every clerk of the run.
    void prepareHost() {
        hostsim::HostData host = hostsim::generateDemoData();
        for (int i = 0; i < m_workstations; ++i)
            host.dealers[0].users.append({userOf(i), passwordOf(i)});
        const QString file = m_root.filePath(QStringLiteral("host.json"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the host data");
        out.write(hostsim::hostDataToJson(host));
        out.close();
        QStringList args{QStringLiteral("--data"), file};
        if (m_delayMs > 0)
            args << QStringLiteral("--fault") << QStringLiteral("delay=%1").arg(m_delayMs);
        m_host = std::make_unique<HostSimProcess>(args);
        QDir().mkpath(m_nexaDir);
        QFile ini(m_nexaDir + QStringLiteral("/NEXA32.INI"));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write the host library's settings");
        ini.write(QStringLiteral("[Host]\nMode=Server\nAddress=127.0.0.1\nPort=%1\nConnectTimeout=5000\n"
                                 "ReplyTimeout=30000\n")
                      .arg(m_host->port())
                      .toLatin1());
    }

    int m_workstations;
    int m_rounds;
    int m_perRound;
    int m_delayMs;
    Server m_server;
    QTemporaryDir m_root;
    QString m_common;
    QString m_dataDir;
    QString m_nexaDir;
    std::unique_ptr<HostSimProcess> m_host;
};
