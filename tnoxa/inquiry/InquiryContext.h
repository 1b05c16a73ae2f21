#pragma once
// Who and where an inquiry window works for: the current company, the
// logged-on user and this workstation.
#include <QString>

struct TInquiryContext {
    int CompanyId = 0;
    QString UserId;
    QString MachineCode;

    // The program-wide values: CurrentCompanyId, CurrentUserId and the
    // machine code of the folder layout object.
    static TInquiryContext Current();
    QString CompanyCode() const { return QString::number(CompanyId); }
};
