/*
 * Builds the context from program-wide values; without LumApp the machine code is empty.
 */
#include "InquiryContext.h"

#include <CAppl.h>
#include <TN_GLob.h>

TInquiryContext TInquiryContext::Current() {
    return {CurrentCompanyId, CurrentUserId, LumApp ? LumApp->MachineCode : QString()};
}
