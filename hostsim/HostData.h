#pragma once
// What the simulated state host knows: dealers with their users, vehicles and
// driver licences, plus the faults it is told to stage. All of it is
// synthetic: generated from a seed, or read from a readable JSON file.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace hostsim {

struct HostUser {
    QString id;
    QString password;
    bool openRefused = false;        // logons succeed, host sessions are refused
    bool messagesEveryLogon = false; // the dealer's messages come at every logon, not once
};

struct HostDealer {
    QString cmf;     // CMF number, the dealer's code at the host
    QString stateId; // the dealer's identifier at the state
    QString name;
    QList<HostUser> users;
    QStringList messages;      // host messages, delivered once to each user at logon
    QStringList accessStrings; // accepted access strings; empty: any
};

struct HostOwner {
    QString name;
    QString dlNumber;
    QString dob;  // mm/dd/yyyy
    QString type; // IND, BUS, LSE ...
    QString street1;
    QString street2;
    QString cityStateZip;
};

struct HostLien {
    QString date; // yyyymmdd
    QString holder;
    QString line2;
    QString line3;
    QString status;
};

struct HostVehicle {
    QString vin;
    QString plate;
    QString plateClass;
    QString titleNumber;
    QString titleDate;        // yyyymmdd
    QString statusChangeDate; // mm/dd/yyyy
    QString lastRenewalDate;  // mm/dd/yyyy
    QString expirationDate;   // yyyymmdd
    QString make;
    QString bodyStyle;
    QString modelYear;
    QString color; // colour code (BLU, WHI ...)
    QString fuel;  // G, D, E, K, P, O
    QString cylinders;
    QString weight;
    QString county;
    QString odometer;
    QString odometerPrevious;
    QString odometerBrand; // ACTUAL, NOT ACTUAL, EXEMPT
    QString decal;
    QString safetyInspectDate;
    QString emissionsDate;
    QString emissionsStatus;
    QString ownershipRights;
    QString companyVehicleNumber;
    QStringList previousTitleStates; // at most 5
    QList<HostOwner> owners;         // at most 2
    QList<HostLien> liens;           // at most 4
    QString insuranceCode;
    QString insuranceName;
    QString insurancePolicy;
    QString insuranceStatus;
    QStringList conditions;        // at most 10
    QStringList messages;          // at most 10
    QMap<QString, QString> fields; // any further reply item by its field name
};

struct HostLicence {
    QString number;
    QString name;
    QString dob;              // mm/dd/yyyy
    QString status;           // non-commercial status code
    QString commercialStatus; // commercial status code
    QString street;
    QString cityStateZip;
    QStringList conditions;
    QStringList messages;
    QMap<QString, QString> fields;
};

// A fault the host stages instead of, or around, its normal answer.
struct HostFault {
    enum class Kind { Status, HostMessage, Delay, Drop, Garbage, Oversize, Result, Record };
    Kind kind = Kind::Status;
    QString text;   // the status, the host message, or what the record is (see kRecordFaults)
    int ms = 0;     // the delay
    int result = 0; // the library result to give (0 to 255, not 1 or 2)

    // "status=2", "status=" (empty status), "message=TEXT", "delay=MS",
    // "drop", "garbage", "oversize", "result=N", "record=WHAT".
    static std::optional<HostFault> parse(const QString& text);
    QString toText() const;
};

// Records that come back as a reply (library result 1) but answer nothing:
// "record=" and one of these.
//   garbage     4,000 random bytes (the same for the same value asked)
//   separators  the layout of a reply with every item empty
//   other       the reply to another request (another VIN, control number OTHER)
//   echo        the reply, but group 3 carries another request back
//   cut         the first half of the reply, without its end mark
//   unreadable  the reply, but its processing date and time are no date or time
inline constexpr const char* kRecordFaults[] = {"garbage", "separators", "other", "echo", "cut", "unreadable"};

struct HostData {
    QList<HostDealer> dealers;
    QList<HostVehicle> vehicles;
    QList<HostLicence> licences;
    // Faults by inquiry value (VIN, plate or licence number as sent).
    QMap<QString, HostFault> faults;
};

// Reads a data set from JSON text; false with a reason when it is not one.
bool parseHostData(const QByteArray& json, HostData& out, QString* error);
bool loadHostData(const QString& path, HostData& out, QString* error);
QByteArray hostDataToJson(const HostData& data);

// The built-in data set: two demo dealers, vehicles and licences generated
// from the seed (the same seed always gives the same data), then the named
// cases of HostCases.h.
HostData generateDemoData(quint32 seed = 1, int vehicles = 400, int licences = 150);

// The licence status codes the host uses, with their descriptions.
const QList<QPair<QString, QString>>& licenceStatusCodes();

// The check digit (9th character) a VIN must carry; '?' when the VIN has a
// character no VIN may hold.
char vinCheckDigit(const QString& vin);

} // namespace hostsim
