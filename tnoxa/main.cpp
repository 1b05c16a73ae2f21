// TNOXA: the dealer's inquiry program.
#include "Application.h"
#include "CAppl.h"
#include "RERorMain.h"
#include "dmuLumMain.h"

#include <SuiteIcon.h>
#include <SuitePaths.h>

#include <cstdio>
#include <cstring>

namespace {
const char kUsage[] =
    "Usage: tnoxa\n"
    "Starts TNOXA, the dealer's inquiry program (Lum Vuzidedod Ozozivi): log on,\n"
    "record vehicle, tag and driver licence inquiries, transmit them to the state\n"
    "host and print the replies. The program reads no other command line; its\n"
    "data live below the common data folder ($LUM_COMMON_APPDATA, else\n"
    "/var/lib/lum when writable, else ~/.local/share/lum).\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";
} // namespace

int main(int argc, char* argv[])
{
    // The program takes no arguments; these two answer and end at once.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tnoxa %s\n", LUM_VERSION);
            return 0;
        }
    }

    // A second copy ends at once and silently, before it touches anything.
    if (!AcquireSingleInstance()) return 0;

    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lum Vuzidedod Ozozivi"));
    lum::UseSuiteIcon(QStringLiteral("com.lum.tnoxa"));

    // The workstation's data folder is shared by the clerks' group: what the
    // program writes there stays writable for the other clerks.
    lum::ShareWritesWithFolderGroup(CommonAppDataFolder().toStdString());

    TdmLumMain dm(&app);
    // A data folder where the tables would not be safe is refused with a box.
    if (!DataFolderUsable(LumApp->DataDir)) return 0;
    TfrmRERorMain window;
    if (window.ExitRequested()) return 0; // no company after the first logon
    window.show();
    app.exec();
    return 0;
}
