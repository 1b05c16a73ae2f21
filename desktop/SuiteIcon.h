#pragma once
// The suite's program icon, compiled into every program and library that
// opens windows.
#include <QIcon>

namespace lum {

// The program icon in every size the build carries (16 to 256 pixels).
QIcon SuiteIcon();

// Gives the running application the program icon (every window, the task
// bar) and names its desktop entry (`com.lum.tnoxa` and the like), so that a
// desktop matches the windows to the menu entry.
void UseSuiteIcon(const QString& desktopEntry);

} // namespace lum
