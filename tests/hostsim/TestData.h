/*
 * Supplies a fixed host data set as JSON text, writes it where the server can load it with --data,
 * and builds inquiry request records in the program's text format. The data set holds an ordinary
 * dealer, a dealer locked to one access string, one vehicle, one licence and a fault map keyed by
 * plate, so a tag inquiry on such a plate draws the staged result.
 */
#pragma once
// A small host data set for tests: one dealer, one vehicle, one licence and
// a plate value for every staged fault.
#include <QByteArray>
#include <QFile>
#include <QString>

inline const char* kTestHostData = R"({
  "dealers": [
    {"cmf": "TEST01", "stateId": "TN999001", "name": "TEST MOTORS",
     "users": [{"id": "TESTER", "password": "SECRET1"}, {"id": "PWUSER", "password": "OLDPW1"}],
     "messages": ["FIRST TEST MESSAGE", "SECOND TEST MESSAGE"]},
    {"cmf": "LOCKED", "stateId": "TN999002", "users": [{"id": "TESTER", "password": "SECRET1"}],
     "accessStrings": ["ONLY-THIS"]}
  ],
  "vehicles": [
    {"vin": "1ZA12345678901234", "plate": "ABC1234", "plateClass": "PASS", "titleNumber": "712345678",
     "titleDate": "20190315", "expirationDate": "20261130", "make": "ZEPHRA", "bodyStyle": "ZEPHRA SEDAN 4D",
     "modelYear": "2019", "color": "BLU", "fuel": "G", "county": "DAVIDSON", "odometer": "45678",
     "odometerBrand": "ACTUAL", "decal": "D1234567",
     "owners": [{"name": "TESTOWNER ALVEN", "dlNumber": "123456789", "dob": "01/02/1980", "type": "IND",
                 "street1": "100 SAMPLE ST", "cityStateZip": "NASHVILLE TN 37201"}],
     "liens": [{"date": "20190320", "holder": "1001 FIRST SAMPLE BANK", "line2": "PO BOX 1", "line3": "NASHVILLE TN 37201", "status": "ACTIVE"}],
     "previousTitleStates": ["KY", "GA"],
     "conditions": ["REBUILT"],
     "fields": {"S8Message1": "TEST VEHICLE"}}
  ],
  "licences": [
    {"number": "987654321", "name": "TESTDRIVER BRISA", "dob": "05/06/1990", "status": "VAL",
     "commercialStatus": "SUS", "conditions": ["CORRECTIVE LENSES"]}
  ],
  "faults": {
    "F2": "status=2", "FA": "status=A", "F9": "status=9", "F6": "status=6", "F3": "status=3",
    "FNONE": "status=", "FQ": "status=Q", "FMSG": "message=HOST IS BUSY. TRY LATER.",
    "FSLOW": "delay=10000", "FDROP": "drop", "FGARB": "garbage", "FOVER": "oversize"
  }
})";

// Overwrites folder/hostdata.json and returns its path even when the file could not be opened, so
// a failure shows only when the file is read.
inline QString writeTestHostData(const QString& folder) {
    const QString path = folder + QStringLiteral("/hostdata.json");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(kTestHostData);
    return path;
}

// A request record as the program formats it: VIN in group 2 item 5, a plate
// in item 2 (with its class in item 8), a licence number in item 7.
enum class InquiryKind { Vin, Tag, Licence };
// Items are separated by $, groups by ^, and % ends the record. A Tag inquiry on ABC1234 with the
// defaults gives TN02$TEST01$$$$TINQ$$$$V01$$TN999001^$ABC1234$$$$$$PASS^CTRL1$ABC1234%: group 1
// has TINQ in item 6 and TN999001 in item 12, group 2 has the plate in item 2 and PASS in item 8,
// and group 3 has the control in item 1 and the value again in item 2.
inline QByteArray requestRecord(InquiryKind kind, const QByteArray& value, const QByteArray& cmf = "TEST01",
                                const QByteArray& control = "CTRL1") {
    QByteArray g2;
    switch (kind) {
    case InquiryKind::Vin:
        g2 = "$$$$" + value;
        break;
    case InquiryKind::Tag:
        g2 = "$" + value + "$$$$$$PASS";
        break;
    case InquiryKind::Licence:
        g2 = "$$$$$$" + value;
        break;
    }
    return "TN02$" + cmf + "$$$$TINQ$$$$V01$$TN999001^" + g2 + "^" + control + "$" + value + "%";
}
