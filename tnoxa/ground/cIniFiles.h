#pragma once
// The settings store: one INI file below the data root, plus the legacy
// settings that older installations kept in a machine-wide store and that
// move into the INI file value by value as they are read.
//
// The legacy store is an INI-format file "LUMREG.INI" in the common
// application-data folder. Each section is a key path ("Software\Lum\TNOXA");
// each line a value of that key: Name=dword:0000000A for an integer value,
// Name="text" (or Name=text) for a text value.
#include <FileLock.h>

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

// Kinds of a setting's value (one byte, passed with every read and write).
enum TValueKind : quint8 {
    vkInteger = 0,
    vkBoolean = 1,
    vkText = 2,
    vkFloat = 3,
    vkCurrency = 4, // read and written as vkFloat
    vkDate = 5,
    vkTime = 6,
    vkDateTime = 7,
};

// The settings file (or the legacy store) cannot be written.
class EIniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A legacy value that cannot be read as the kind asked for (wrong type, or a
// text that does not convert). The value stays in the legacy store.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The local formats that settings and the status-bar clock use.
QString LocalShortDateFormat(); // the locale's short date format, always with a four-digit year
QString LocalLongTimeFormat();  // the locale's long time format without the time zone
QChar LocalDateSeparator();

// Serialises the read-modify-write of a settings file among the programs that
// share it (the suite's shared file lock on the file's name followed by
// ".lock"), held for the life of the object and taken again freely in this
// process. Readers need no lock: a file is always replaced whole.
class TIniFileLock {
public:
    explicit TIniFileLock(const QString& fileName) : m_lock(fileName) {}

private:
    lum::FileLock m_lock;
};

// A minimal reader of INI-format files with the profile semantics of the
// suite: sections and keys without regard to case, missing values empty.
class TIniReader {
public:
    explicit TIniReader(const QString& fileName); // a missing file reads empty
    ~TIniReader();
    bool loaded() const; // the file exists and could be read
    bool hasValue(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The legacy settings store (registry stand-in).
class TLegacySettings {
public:
    TLegacySettings(const QString& fileName, const QString& keyPath);
    const QString& fileName() const { return m_fileName; }
    const QString& keyPath() const { return m_keyPath; }

    bool valueExists(const QString& name) const;
    // Reads a value as the kind asked for; throws ERegistryException on a
    // wrong type or a text that does not convert.
    QVariant readValue(const QString& name, TValueKind kind) const;
    // Removes the value; throws EIniFileError when the store cannot be written.
    void deleteValue(const QString& name);

    // Used by tests and by import tools: stores a text or an integer value.
    void writeText(const QString& name, const QString& value);
    void writeInteger(const QString& name, qint64 value);

private:
    QString keySection() const; // the key path without a leading separator
    QString m_fileName;
    QString m_keyPath;
};

class TLumIniFile {
public:
    // iniFileName: the settings file; legacy: the legacy store; keyPath: the
    // legacy key, e.g. "\Software\Lum\TNOXA".
    TLumIniFile(const QString& iniFileName, const QString& legacyFileName, const QString& keyPath);

    // The instance of the process, created on first use from the folder layout
    // (LumApp must exist). Later calls return it whatever name they pass.
    static TLumIniFile* GetIniFile(const QString& registryName = {});
    // Frees the instance of the process (at the end, and between tests).
    static void ReleaseIniFile();

    const QString IniFileName;
    const QString RegKeyPath;
    TLegacySettings& Registry() { return m_registry; }

    // Reads a setting: a legacy value of that name is taken over (written to
    // the INI file, then removed from the legacy store) and returned;
    // otherwise the INI value, or the default when missing or unconvertible.
    // An empty section means "APPLICATION".
    QVariant ReadValue(const QString& key, TValueKind kind, const QVariant& def, const QString& section = {});
    // Writes the value with the kind's representation and flushes the file to
    // disk before returning. Throws EIniFileError when the file cannot be
    // written; the file then stays as it was.
    void WriteValue(const QString& key, const QVariant& value, const QString& section, TValueKind kind);
    bool RegValueExists(const QString& key) const;

    // The INI text of a value of a kind, and the way back (nothing when the
    // text does not convert).
    static QString toIniText(const QVariant& value, TValueKind kind);
    static std::optional<QVariant> fromIniText(const QString& text, TValueKind kind);

private:
    TLegacySettings m_registry;
};

// The settings file's name for a data root and program file name: the data
// root, the program file's first two characters upper case, "CONFIG.INI".
QString IniFileNameFor(const QString& dataRoot, const QString& programFileName);
