/*
 * Three wrappers build a lum::MsgRequest with a fixed set of buttons and pass back the button code
 * that lum::showMessage returns.
 */
#include "CMsgDlg.h"

namespace {
int box(const QString& msg, lum::MsgType type, int buttons, int helpContext)
{
    lum::MsgRequest r;
    r.type = type;
    r.text = msg;
    // Buttons are lum flags combined with bitwise OR. The help context is passed through
    // unchanged.
    r.buttons = buttons;
    r.helpContext = helpContext;
    return lum::showMessage(r);
}
} // namespace

int MsgOk(const QString& msg, lum::MsgType type, int helpContext)
{
    return box(msg, type, lum::btnOK, helpContext);
}

int MsgYesNo(const QString& msg, lum::MsgType type, int helpContext)
{
    return box(msg, type, lum::btnYes | lum::btnNo, helpContext);
}

int MsgYesNoCancel(const QString& msg, lum::MsgType type, int helpContext)
{
    return box(msg, type, lum::btnYes | lum::btnNo | lum::btnCancel, helpContext);
}
