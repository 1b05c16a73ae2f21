// Entry points of the table utility library.
#include "tutil32.h"

#include <cstring>

extern "C" {

TUResult TUInit(hTUses* phSes)
{
    if (!phSes) return TUERR_INVALIDPARAM;
    *phSes = 1;
    return TUERR_NONE;
}

TUResult TUExit(hTUses) { return TUERR_NONE; }

TUResult TUFillCURProps(hTUses, const char*, TUCURProps*) { return TUERR_INTERNAL; }
TUResult TUGetExtTblProps(hTUses, const char*, TUCURProps*) { return TUERR_INTERNAL; }

TUResult TUVerifyTable(hTUses, const char*, const char*, const char*, const char*, int32_t, int32_t* level)
{
    if (level) *level = 0;
    return TUERR_INTERNAL;
}

TUResult TUGetCRTblDescCount(hTUses, const char*, uint16_t*, uint16_t*, uint16_t*, uint16_t*, uint16_t*,
                             uint16_t*, uint16_t*)
{
    return TUERR_INTERNAL;
}

TUResult TUFillCRTblDesc(hTUses, TUCRTblDesc*, const char*, const char*) { return TUERR_INTERNAL; }

TUResult TURebuildTable(hTUses, const char*, const char*, const char*, const char*, const char*, TUCRTblDesc*)
{
    return TUERR_INTERNAL;
}

TUResult TUGetErrorString(TUResult, char* msg)
{
    if (!msg) return TUERR_INVALIDPARAM;
    std::strcpy(msg, "Not available.");
    return TUERR_NONE;
}

TUResult TURegisterCallBack(TUCBType, uintptr_t, uint16_t, void*, pfTUCallBack) { return TUERR_NONE; }

TUResult TUGetIndexStatus(hTUses, const char*, TUIDXDesc*, uint16_t, uint16_t* count)
{
    if (count) *count = 0;
    return TUERR_INTERNAL;
}

TUResult TURegenIndex(hTUses, const char*, const char*) { return TUERR_INTERNAL; }
}
