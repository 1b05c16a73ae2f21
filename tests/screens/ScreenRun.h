#pragma once
// What the programs that take pictures of TNOXA's windows share: their start
// (a fresh folder for the common application data, the application object,
// the output folder), the picture of the screen, and the demo clerk's logon.
#include "Application.h"

#include <functional>
#include <memory>

class TfrmRERorMain;

namespace screens {

// Makes the application and the output folder (argv[1]) and runs body;
// without an output folder prints "usage: USAGE" and returns 2.
int run(int argc, char* argv[], const char* usage, const std::function<int(TApplication&)>& body);

// Saves a picture of the whole screen as NAME.png in the output folder, as
// the display shows it (window manager's frames included where `import` is
// installed), and prints its path.
void shoot(const char* name);

// TNOXA's main window with the demo clerk logged on to DEMO01, shown and
// made active; null when the program did not start.
std::unique_ptr<TfrmRERorMain> logOnDemoClerk();

} // namespace screens
