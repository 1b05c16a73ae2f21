// Stocks a data folder with the demo dealer, so that a new clerk logs on with
// the demo logon and transmits at once: its company row and its "TN" code
// row with CMF number DEMO01 and state ID TN000101. Rows already there are
// left as they are. The data root is the program's ($LUM_COMMON_APPDATA).
#include "DemoDealer.h"

#include <CAppl.h>
#include <LumData.h>
#include <LumTbls.h>
#include <dmuLumMain.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    try {
        // The folder layout of the inquiry program next to this one.
        TdmLumMain main(&app, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tnoxa")));
        main.tmLumMain.stop();
        main.CreateCompanyTable();
        StockDemoDealer(LumApp->DataDir, LumApp->TblsDir);
        delete LumApp;
        LumApp = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tnoxa-demo-data: %s\n", e.what());
        return 1;
    }
    return 0;
}
