#pragma once
// The program's standard message boxes. Each returns the button pressed:
// OK 1, Cancel 2, Yes 6, No 7.
#include <MessageBox.h>
#include <QString>

int MsgOk(const QString& msg, lum::MsgType type, int helpContext = 0);
int MsgYesNo(const QString& msg, lum::MsgType type, int helpContext = 0);
int MsgYesNoCancel(const QString& msg, lum::MsgType type, int helpContext = 0);
