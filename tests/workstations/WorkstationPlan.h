#pragma once
// What each workstation of the several-workstation test records: the same
// plan in the program and in the test that checks the tables afterwards.
#include <HostCases.h>
#include <HostData.h>

#include <QSet>
#include <QString>
#include <QVector>

inline constexpr int kAutoCompany = 1;  // numbers its inquiries automatically
inline constexpr int kTypedCompany = 2; // its clerks type their numbers

struct PlannedInquiry {
    QString kind;    // VIN, LIC or DLN
    QString value;   // what the clerk enters
    QString control; // typed control number (company 2 only)
};

class WorkstationPlan {
public:
    WorkstationPlan(int index, int rounds, int perRound) : m_index(index), m_rounds(rounds), m_perRound(perRound) {}

    // The inquiries of one round in one company, in the order entered. Every
    // workstation enters values of its own, and typed numbers of its own.
    QVector<PlannedInquiry> round(int round, int company) const {
        const Ordinary& host = ordinary();
        QVector<PlannedInquiry> out;
        for (int j = 0; j < m_perRound; ++j) {
            const int n = ((m_index * m_rounds + round) * 2 + (company - 1)) * m_perRound + j;
            PlannedInquiry p;
            switch (n % 3) {
            case 0:
                p = {QStringLiteral("VIN"), host.vehicles.at(n % host.vehicles.size()).first, {}};
                break;
            case 1:
                p = {QStringLiteral("LIC"), host.vehicles.at(n % host.vehicles.size()).second, {}};
                break;
            default:
                p = {QStringLiteral("DLN"), host.licences.at(n % host.licences.size()), {}};
                break;
            }
            if (company == kTypedCompany)
                p.control = QString::number(10000 + n);
            out.append(p);
        }
        return out;
    }
    QVector<PlannedInquiry> all(int company) const {
        QVector<PlannedInquiry> out;
        for (int r = 0; r < m_rounds; ++r)
            out += round(r, company);
        return out;
    }

    // The host's ordinary vehicles (VIN, plate) and licence numbers: none of
    // the named cases, whose staged failures and odd replies are not what
    // this run is about.
    struct Ordinary {
        QVector<QPair<QString, QString>> vehicles;
        QStringList licences;
    };
    static const Ordinary& ordinary() {
        static const Ordinary data = [] {
            QSet<QString> named;
            for (const hostsim::NamedCase& c : hostsim::namedCases())
                named.insert(c.value);
            const hostsim::HostData host = hostsim::generateDemoData();
            Ordinary o;
            for (const hostsim::HostVehicle& v : host.vehicles)
                if (!named.contains(v.vin) && !named.contains(v.plate) && !host.faults.contains(v.vin) &&
                    !host.faults.contains(v.plate))
                    o.vehicles.append({v.vin, v.plate});
            for (const hostsim::HostLicence& l : host.licences)
                if (!named.contains(l.number) && !host.faults.contains(l.number))
                    o.licences.append(l.number);
            return o;
        }();
        return data;
    }

private:
    int m_index;
    int m_rounds;
    int m_perRound;
};
