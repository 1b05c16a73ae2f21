// TNOXA: the dealer's inquiry program.
#include "CAppl.h"
#include "RERorMain.h"
#include "dmuLumMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // A second copy ends at once and silently, before it touches anything.
    if (!AcquireSingleInstance()) return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lum Vuzidedod Ozozivi"));

    TdmLumMain dm(&app);
    TfrmRERorMain window;
    window.show();
    app.exec();
    return 0;
}
