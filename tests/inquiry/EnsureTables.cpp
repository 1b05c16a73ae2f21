// A second program for the sharing test of the inquiry store: waits for the
// file "go" in the data folder, then ensures the staging tables and the
// store's tables there, as the inquiry list window does, and names the
// tables it created. ensure_tables DATAFOLDER
#include <LumData.h>
#include <LumTbls.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ensure_tables DATAFOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    while (!QFileInfo::exists(folder + QStringLiteral("go"))) QThread::usleep(200);
    try {
        EnsureStagingTables(folder);
        TdmTNLumData dm(folder, folder);
        if (dm.EnsureInquiryTables()) std::printf("created LumInquiry.DB\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
