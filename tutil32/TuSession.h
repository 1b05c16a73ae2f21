#pragma once
// Utility sessions, the registered progress callback and the details of the
// last failure, kept for the process.
#include "tutil32.h"

#include <string>

namespace tu {

struct Callback {
    pfTUCallBack fn = nullptr;
    uintptr_t clientData = 0;
    void* buffer = nullptr;
};

hTUses openSession();          // 0 when all are taken
bool closeSession(hTUses h);
bool isSession(hTUses h);
bool anySessionOpen();

// What the last rebuild of a session did (cleared when the session opens).
void setRebuildInfo(hTUses h, const TURebuildInfo& info);
TURebuildInfo rebuildInfo(hTUses h);

void registerCallback(const Callback& cb);
Callback registeredCallback();

void setLastFailure(TUResult code, const std::string& detail);
// The detail of the last failure of this thread when it had this code.
std::string lastFailure(TUResult code);

} // namespace tu
