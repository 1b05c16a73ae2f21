// A second program for the settings tests: writes N integer keys, one
// read-modify-write each, into the section "Writers" of a settings file, or
// as values of the key "Software\Lum\TNOXA" of a legacy store.
// ini_writer settings|legacy FILE PREFIX N
#include "cIniFiles.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: ini_writer settings|legacy FILE PREFIX N\n");
        return 2;
    }
    const bool legacy = QByteArray(argv[1]) == "legacy";
    const QString file = QString::fromLocal8Bit(argv[2]);
    const QString prefix = QString::fromLocal8Bit(argv[3]);
    const int n = std::atoi(argv[4]);
    const QString keyPath = QStringLiteral("\\Software\\Lum\\TNOXA");
    try {
        TLumIniFile ini(file, QString(), keyPath);
        TLegacySettings store(file, keyPath);
        for (int i = 0; i < n; ++i) {
            const QString name = prefix + QString::number(i);
            if (legacy) store.writeInteger(name, i);
            else ini.WriteValue(name, i, QStringLiteral("Writers"), vkInteger);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
