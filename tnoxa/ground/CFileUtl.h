#pragma once
// Small file, folder and table helpers that every window and module of the
// program uses.
#include <QString>
#include <QStringList>

namespace tabledb {
class Table;
}

// Creates the folder with every missing parent. A folder that cannot be
// created is reported with an error box ("Unable to create directory " and
// the path); the caller carries on. Returns whether the folder exists now.
bool EnsureDirectory(const QString& path);

// Strips one trailing separator, then cuts after the last remaining one
// (keeping it). A path without a further separator comes back unchanged.
QString ParentDirectory(const QString& path);

// Appends the platform separator unless the path already ends with one; the
// result is cut to 255 characters. An empty path gives the separator alone.
QString AddTrailingBackslash(const QString& path);

// Tries to delete every entry of the folder as a file; failures (sub-folders,
// files in use) are ignored. Not recursive.
void DeleteFolderFiles(const QString& folder);

// Puts a table view into append (0), edit (1) or insert (2) state; any other
// mode does nothing. Errors of the view reach the caller unchanged.
void SetDatasetMode(tabledb::Table& table, int mode);

// Fills a named database's connection parameters: cleared, then "PATH=" and
// the folder, "DEFAULT DRIVER=PARADOX" and "ENABLE BCD=FALSE", in that order.
// Nothing happens when no parameter list is given.
void SetParadoxParams(QStringList* params, const QString& folder);

// True for an empty text and for one made only of blanks and NUL characters.
bool IsBlank(const QString& text);
