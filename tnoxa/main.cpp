// TNOXA: the dealer's inquiry program.
#include "Application.h"
#include "CAppl.h"
#include "RERorMain.h"
#include "dmuLumMain.h"

int main(int argc, char* argv[])
{
    // A second copy ends at once and silently, before it touches anything.
    if (!AcquireSingleInstance()) return 0;

    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lum Vuzidedod Ozozivi"));

    TdmLumMain dm(&app);
    // A data folder where the tables would not be safe is refused with a box.
    if (!DataFolderUsable(LumApp->DataDir)) return 0;
    TfrmRERorMain window;
    if (window.ExitRequested()) return 0; // no company after the first logon
    window.show();
    app.exec();
    return 0;
}
