// Reads arbitrary bytes as a settings file, a legacy settings store and a
// company-type list: every read ends in a value, a default or the store's own
// error, never a crash.
#include "cIniFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("FUZZ.INI"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    static const char* const sections[] = {"APPLICATION", "Settings", "Company Types", "Software\\Lum\\TNOXA"};
    static const char* const keys[] = {"UserID", "Large Buttons", "Item1", "CurrCompany", "Menu Left"};
    TIniReader reader(path);
    for (const char* s : sections)
        for (const char* k : keys) {
            const QString text = reader.readString(QLatin1String(s), QLatin1String(k));
            for (int kind = vkInteger; kind <= vkDateTime; ++kind)
                (void)TLumIniFile::fromIniText(text, static_cast<TValueKind>(kind));
        }
    TLegacySettings legacy(path, QStringLiteral("\\Software\\Lum\\TNOXA"));
    for (const char* k : keys) {
        if (!legacy.valueExists(QLatin1String(k))) continue;
        for (int kind = vkInteger; kind <= vkDateTime; ++kind) {
            try {
                (void)legacy.readValue(QLatin1String(k), static_cast<TValueKind>(kind));
            } catch (const ERegistryException&) {
            }
        }
    }
    return 0;
}
