#include "cIniFiles.h"

#include "CAppl.h"
#include "CFileUtl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <limits>
#include <unistd.h>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace {

const QString kDefaultSection = QStringLiteral("APPLICATION");

using Ini = CSimpleIniA; // sections and keys without regard to case

enum class LoadResult { Missing, Loaded, Unreadable };

void prepare(Ini& ini)
{
    ini.SetUnicode(true);
    // Duplicate keys are kept as they are: the first one is the one read, as
    // with the profile functions; a write replaces them all by one.
    ini.SetMultiKey(true);
    ini.SetMultiLine(false);
    ini.SetSpaces(false); // "key=value", as the profile functions write it
}

LoadResult loadIni(const QString& path, Ini& ini)
{
    prepare(ini);
    QFile f(path);
    if (!f.exists()) return LoadResult::Missing;
    if (!f.open(QIODevice::ReadOnly)) return LoadResult::Unreadable;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) return LoadResult::Unreadable;
    if (ini.LoadData(data.constData(), static_cast<size_t>(data.size())) < 0) return LoadResult::Unreadable;
    return LoadResult::Loaded;
}

// Loads a file for an update; a file that exists but cannot be read is not
// overwritten.
void loadForUpdate(const QString& path, Ini& ini)
{
    if (loadIni(path, ini) == LoadResult::Unreadable)
        throw EIniFileError(QStringLiteral("Unable to write to %1").arg(path).toStdString());
}

// Writes the whole file through a temporary file renamed over the old one,
// so that a failed write leaves the old file as it was.
void saveIni(const QString& path, Ini& ini)
{
    const auto fail = [&] { throw EIniFileError(QStringLiteral("Unable to write to %1").arg(path).toStdString()); };
    const QFileInfo info(path);
    if (info.exists() && (!info.isFile() || !info.isWritable())) fail();
    std::string text;
    if (ini.Save(text, false) < 0) fail();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) fail();
    if (out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        out.cancelWriting();
        fail();
    }
    if (!out.commit()) fail();
}

QByteArray u8(const QString& s) { return s.toUtf8(); }

// Sets a value, replacing every duplicate of the key by one line that keeps
// the key as the file spells it.
void set(Ini& ini, const QString& section, const QString& key, const QString& value)
{
    QByteArray name = u8(key);
    if (const Ini::TKeyVal* keys = ini.GetSection(u8(section).constData())) {
        const auto it = keys->find(Ini::Entry(name.constData()));
        if (it != keys->end()) name = QByteArray(it->first.pItem);
    }
    ini.SetValue(u8(section).constData(), name.constData(), u8(value).constData(), nullptr, true);
}

QString get(const Ini& ini, const QString& section, const QString& key, bool* found = nullptr)
{
    const char* v = ini.GetValue(u8(section).constData(), u8(key).constData(), nullptr);
    if (found) *found = v != nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

// A value as the profile functions give it: one pair of surrounding quotes
// (double or single) is dropped.
QString unquoted(const QString& v)
{
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

QString sectionOrDefault(const QString& section) { return section.isEmpty() ? kDefaultSection : section; }

std::optional<qint64> parseInteger(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) v = t.mid(2).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive)) v = -t.mid(3).toLongLong(&ok, 16);
    else v = t.toLongLong(&ok, 10);
    // Settings are 32-bit integers: a value out of that range does not convert.
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()) return std::nullopt;
    return v;
}

QString dateTimeFormat() { return LocalShortDateFormat() + QLatin1Char(' ') + LocalLongTimeFormat(); }

} // namespace

// ---------------------------------------------------------------------------
// Local formats

QString LocalShortDateFormat()
{
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    // A two-digit year would not read back into the same century.
    static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
    f.replace(shortYear, QStringLiteral("yyyy"));
    return f;
}

QString LocalLongTimeFormat()
{
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    f.replace(zone, QStringLiteral(" "));
    return f.trimmed();
}

QChar LocalDateSeparator()
{
    // The first mark between the fields of the short date format; formats
    // without one (the C locale's "d MMM yyyy") get the slash.
    for (QChar c : QLocale().dateFormat(QLocale::ShortFormat))
        if (!c.isLetterOrNumber() && !c.isSpace() && c != QLatin1Char('\'')) return c;
    return QLatin1Char('/');
}

// ---------------------------------------------------------------------------
// TIniReader

struct TIniReader::Impl {
    Ini ini;
    bool loaded = false;
};

TIniReader::TIniReader(const QString& fileName) : d(std::make_unique<Impl>())
{
    d->loaded = loadIni(fileName, d->ini) == LoadResult::Loaded;
}

TIniReader::~TIniReader() = default;

bool TIniReader::loaded() const { return d->loaded; }

bool TIniReader::hasValue(const QString& section, const QString& key) const
{
    bool found = false;
    get(d->ini, section, key, &found);
    return found;
}

QString TIniReader::readString(const QString& section, const QString& key, const QString& def) const
{
    bool found = false;
    const QString v = get(d->ini, section, key, &found);
    return found ? unquoted(v) : def;
}

// ---------------------------------------------------------------------------
// TLegacySettings

namespace {
const QString kDword = QStringLiteral("dword:");

struct LegacyValue {
    bool isInteger = false;
    qint64 integer = 0;
    QString text;
};

std::optional<LegacyValue> parseLegacy(const QString& raw)
{
    LegacyValue v;
    if (raw.startsWith(kDword, Qt::CaseInsensitive)) {
        bool ok = false;
        v.integer = static_cast<qint32>(raw.mid(kDword.size()).trimmed().toUInt(&ok, 16));
        if (!ok) return std::nullopt;
        v.isInteger = true;
        return v;
    }
    v.text = raw;
    if (v.text.size() >= 2 && v.text.startsWith(QLatin1Char('"')) && v.text.endsWith(QLatin1Char('"')))
        v.text = v.text.mid(1, v.text.size() - 2);
    return v;
}
} // namespace

TLegacySettings::TLegacySettings(const QString& fileName, const QString& keyPath)
    : m_fileName(fileName), m_keyPath(keyPath)
{
}

QString TLegacySettings::keySection() const
{
    QString s = m_keyPath;
    while (s.startsWith(QLatin1Char('\\'))) s.remove(0, 1);
    return s;
}

bool TLegacySettings::valueExists(const QString& name) const
{
    Ini ini;
    if (loadIni(m_fileName, ini) != LoadResult::Loaded) return false;
    bool found = false;
    get(ini, keySection(), name, &found);
    return found;
}

QVariant TLegacySettings::readValue(const QString& name, TValueKind kind) const
{
    Ini ini;
    loadIni(m_fileName, ini);
    bool found = false;
    const QString raw = get(ini, keySection(), name, &found);
    const auto wrongType = [&] {
        return ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name).toStdString());
    };
    if (!found) throw ERegistryException(QStringLiteral("Unable to read value '%1'").arg(name).toStdString());
    const auto v = parseLegacy(raw);
    if (!v) throw wrongType();

    if (kind == vkBoolean) {
        if (!v->isInteger) throw wrongType();
        return QVariant(v->integer != 0);
    }
    if (v->isInteger) throw wrongType(); // every other kind is stored as text
    if (kind == vkText) return QVariant(v->text);
    const auto converted = TLumIniFile::fromIniText(v->text, kind);
    if (!converted)
        throw ERegistryException(QStringLiteral("'%1' is not a valid value for '%2'").arg(v->text, name).toStdString());
    return *converted;
}

void TLegacySettings::deleteValue(const QString& name)
{
    const TIniFileLock lock(m_fileName);
    Ini ini;
    loadForUpdate(m_fileName, ini);
    if (!ini.Delete(u8(keySection()).constData(), u8(name).constData(), true)) return;
    saveIni(m_fileName, ini);
}

void TLegacySettings::writeText(const QString& name, const QString& value)
{
    const TIniFileLock lock(m_fileName);
    Ini ini;
    loadForUpdate(m_fileName, ini);
    set(ini, keySection(), name, QLatin1Char('"') + value + QLatin1Char('"'));
    saveIni(m_fileName, ini);
}

void TLegacySettings::writeInteger(const QString& name, qint64 value)
{
    const TIniFileLock lock(m_fileName);
    Ini ini;
    loadForUpdate(m_fileName, ini);
    const QString text = kDword + QStringLiteral("%1").arg(static_cast<quint32>(value), 8, 16, QLatin1Char('0'));
    set(ini, keySection(), name, text);
    saveIni(m_fileName, ini);
}

// ---------------------------------------------------------------------------
// TLumIniFile

namespace {
std::unique_ptr<TLumIniFile>& instance()
{
    static std::unique_ptr<TLumIniFile> p;
    return p;
}
} // namespace

QString IniFileNameFor(const QString& dataRoot, const QString& programFileName)
{
    // Only the file name is upper case: the folders keep their case, which
    // matters on this system.
    const QString root = dataRoot.isEmpty() ? QString() : AddTrailingBackslash(dataRoot);
    return root + (programFileName.left(2) + QStringLiteral("CONFIG.INI")).toUpper();
}

TLumIniFile::TLumIniFile(const QString& iniFileName, const QString& legacyFileName, const QString& keyPath)
    : IniFileName(iniFileName), RegKeyPath(keyPath), m_registry(legacyFileName, keyPath)
{
}

TLumIniFile* TLumIniFile::GetIniFile(const QString& registryName)
{
    auto& p = instance();
    if (!p) {
        if (!LumApp) throw std::logic_error("The settings store needs the folder layout object");
        const QString name = registryName.isEmpty() ? LumApp->ProgramName : registryName;
        const QString common = CommonAppDataFolder();
        const QString legacy = (common.isEmpty() ? QString() : AddTrailingBackslash(common)) + QStringLiteral("LUMREG.INI");
        p = std::make_unique<TLumIniFile>(IniFileNameFor(LumApp->DataRoot, LumApp->ProgramFileName), legacy,
                                          QStringLiteral("\\Software\\Lum\\") + name);
    }
    return p.get();
}

void TLumIniFile::ReleaseIniFile() { instance().reset(); }

bool TLumIniFile::RegValueExists(const QString& key) const { return m_registry.valueExists(key); }

QString TLumIniFile::toIniText(const QVariant& value, TValueKind kind)
{
    switch (kind) {
    case vkInteger: return QString::number(value.toLongLong());
    case vkBoolean: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case vkText: return value.toString();
    case vkFloat:
    case vkCurrency: {
        QLocale loc;
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        return loc.toString(value.toDouble(), 'g', 15);
    }
    case vkDate: return QLocale().toString(value.toDate(), LocalShortDateFormat());
    case vkTime: return QLocale().toString(value.toTime(), LocalLongTimeFormat());
    case vkDateTime: return QLocale().toString(value.toDateTime(), dateTimeFormat());
    }
    return value.toString();
}

std::optional<QVariant> TLumIniFile::fromIniText(const QString& text, TValueKind kind)
{
    const QString t = text.trimmed();
    switch (kind) {
    case vkInteger:
        if (auto v = parseInteger(t)) return QVariant(*v);
        return std::nullopt;
    case vkBoolean:
        if (auto v = parseInteger(t)) return QVariant(*v != 0);
        return std::nullopt;
    case vkText: return QVariant(text);
    case vkFloat:
    case vkCurrency: {
        bool ok = false;
        const double d = QLocale().toDouble(t, &ok);
        if (!ok) return std::nullopt;
        return QVariant(d);
    }
    case vkDate: {
        const QDate d = QLocale().toDate(t, LocalShortDateFormat());
        if (!d.isValid()) return std::nullopt;
        return QVariant(d);
    }
    case vkTime: {
        const QTime tm = QLocale().toTime(t, LocalLongTimeFormat());
        if (!tm.isValid()) return std::nullopt;
        return QVariant(tm);
    }
    case vkDateTime: {
        const QDateTime dt = QLocale().toDateTime(t, dateTimeFormat());
        if (!dt.isValid()) return std::nullopt;
        return QVariant(dt);
    }
    }
    return std::nullopt;
}

QVariant TLumIniFile::ReadValue(const QString& key, TValueKind kind, const QVariant& def, const QString& section)
{
    if (RegValueExists(key)) {
        // Taken over from the legacy store: written here first, removed there
        // afterwards, so that a failure on the way loses nothing. Another
        // program taking the same value over waits for this one.
        const TIniFileLock lock(m_registry.fileName());
        if (!RegValueExists(key)) return ReadValue(key, kind, def, section);
        const QVariant v = m_registry.readValue(key, kind);
        WriteValue(key, v, section, kind);
        m_registry.deleteValue(key);
        return v;
    }
    Ini ini;
    loadIni(IniFileName, ini);
    bool found = false;
    const QString text = unquoted(get(ini, sectionOrDefault(section), key, &found));
    if (!found) return def;
    if (auto v = fromIniText(text, kind)) return *v;
    return def;
}

void TLumIniFile::WriteValue(const QString& key, const QVariant& value, const QString& section, TValueKind kind)
{
    // Read, change and write back as one step towards other programs that
    // write the same file, so that no other key is lost.
    const TIniFileLock lock(IniFileName);
    Ini ini;
    loadForUpdate(IniFileName, ini);
    set(ini, sectionOrDefault(section), key, toIniText(value, kind));
    saveIni(IniFileName, ini);
}
