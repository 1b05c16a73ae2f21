// A program of the suite that logs on again and again, for the message store
// test: several of them at once against one host and one library folder.
//
//   logon_worker NEXA-FOLDER LOGONS CMF USER PASSWORD
//
// Writes "REFUSED n" for a logon the host refused, "DONE" at the end.
#include "Nexa32.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: logon_worker NEXA-FOLDER LOGONS CMF USER PASSWORD\n");
        return 2;
    }
    NexaSetDirectory(NexaShortString(argv[1]));
    const int logons = std::atoi(argv[2]);
    const NexaShortString empty("");
    for (int i = 0; i < logons; ++i)
        if (NexaPreAuthenticate(NexaShortString(argv[3]), NexaShortString(argv[4]), NexaShortString(argv[5]),
                                NexaShortString("ACCESS"), empty, empty, empty, empty) == 0)
            std::printf("REFUSED %d\n", i);
    std::printf("DONE\n");
    return 0;
}
