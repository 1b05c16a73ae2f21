/*
 * File, folder and text helpers that work independently of each other; they share only the
 * platform separator and the 255-character path limit. Folder creation reports its own failures in
 * an error box, while deletion and the parameter, mode and blank helpers stay silent.
 */
#include "CFileUtl.h"

#include "CMsgDlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <TableDb.h>

namespace {
const QChar kSep = QDir::separator();
constexpr int kShortPathMax = 255;
} // namespace

bool EnsureDirectory(const QString& path)
{
    if (!path.isEmpty()) {
        QFileInfo info(path);
        if (info.isDir()) return true;
        // A name already held by a file is not a folder and does not exist as nothing, so it falls
        // through to the error box. The check after mkpath confirms that a folder is really there.
        if (!info.exists() && QDir().mkpath(path) && QFileInfo(path).isDir()) return true;
    }
    MsgOk(QStringLiteral("Unable to create directory ") + path, lum::MsgType::Error, 0);
    return false;
}

QString ParentDirectory(const QString& path)
{
    QString p = path;
    // Example: "/a/b/" is chopped to "/a/b", the last separator is at index 2, and the result is
    // "/a/". For "abc" there is no separator, so the input comes back as it was.
    if (p.endsWith(kSep)) p.chop(1);
    const int cut = p.lastIndexOf(kSep);
    if (cut < 0) return path;
    return p.left(cut + 1);
}

QString AddTrailingBackslash(const QString& path)
{
    QString p = path;
    if (!p.endsWith(kSep)) p += kSep;
    // The cut is applied after the separator is added, so every result is at most 255 characters
    // long.
    return p.left(kShortPathMax);
}

void DeleteFolderFiles(const QString& folder)
{
    QDir dir(folder);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString full = dir.filePath(name);
        // Sub-folders are skipped here instead of being left to fail in QFile::remove, so only
        // plain files are ever removed.
        if (QFileInfo(full).isDir()) continue; // only files are deleted
        QFile::remove(full);
    }
}

void SetDatasetMode(tabledb::Table& table, int mode)
{
    switch (mode) {
    case 0: table.append(); break;
    case 1: table.edit(); break;
    case 2: table.insert(); break;
    default: break;
    }
}

void SetParadoxParams(QStringList* params, const QString& folder)
{
    if (!params) return;
    params->clear();
    *params << QStringLiteral("PATH=%1").arg(folder) << QStringLiteral("DEFAULT DRIVER=PARADOX")
            << QStringLiteral("ENABLE BCD=FALSE");
}

bool IsBlank(const QString& text)
{
    // An empty text never enters the loop and so counts as blank.
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QChar(0)) return false;
    return true;
}
