#pragma once
// The named cases of the built-in data set: vehicles and licences whose
// replies fill every field the reply reports print, odd values the program
// must survive, and staged failures by plate, VIN and licence number, each a
// value a clerk, a test or a reviewer can type in. They come on top of the
// data generated from the seed, which they leave as it is.
#include "HostData.h"

namespace hostsim {

struct NamedCase {
    enum class By { Vin, Tag, Licence, Logon };
    By by = By::Tag;
    QString value;     // what to inquire about; for a logon "CMF / user / password"
    QString what;      // what the case shows
    int result = 1;    // NexaLumHostSendRcv's result (for a logon: NexaLumHostOpen's)
    QString status;    // the reply's host status, for result 1
    bool slow = false; // the answer comes late on purpose
    bool noReply = false; // result 1, but the record answers nothing (a "record=" fault)
};

// Adds the named cases to a data set (dealer DEMO01 must be in it for the
// logon cases).
void addNamedCases(HostData& data);

// The named cases, in the order of the documentation's table.
const QList<NamedCase>& namedCases();

// The table of named cases in Markdown, as PROTOCOL.md and the README show it.
QString namedCasesTable();

} // namespace hostsim
