#pragma once
// The table utility's session: the private folder that holds its scratch
// tables, the passwords the user gave for protected tables, and where the
// utility library is found.
#include <QString>
#include <QStringList>

namespace tabledb {
class Table;
}

namespace tableutil {

// The private folder of the session (no trailing separator). A program sets
// it once at start; until then a folder of this process below the system's
// temporary folder is used (lum-tutil-<process number>-XXXXXX, made on first
// use, removed when the process ends).
QString privateDir();
void setPrivateDir(const QString& folder);
// Removes the lum-tutil-* folders in tempFolder that a process which has
// ended (killed, or crashed) left behind, and empty ones that name no
// process; returns how many went. privateDir() does this on first use.
int removeStalePrivateDirs(const QString& tempFolder);

void addPassword(const QString& password);
void removePassword(const QString& password);
QStringList passwords();

// The utility library: the path in $LUM_TUTIL32_PATH when set, else
// "libtutil32.so" beside the program (or the loading library), else found
// through the system's library search. A non-empty path set here comes before
// all of these (an empty one restores them).
QString utilityLibraryPath();
void setUtilityLibraryPath(const QString& path);

// Path helpers shared by the components of this folder. Paths use '/'.
bool hasFolderPart(const QString& path);
QString folderOf(const QString& path);       // with a trailing '/', empty when none
QString fileNameOf(const QString& path);
QString baseNameOf(const QString& path);     // file name without its extension
QString withoutExtension(const QString& path); // the file name's extension removed
QString withTrailingSeparator(const QString& folder);
// Folder plus file name of a table view.
QString pathOfTable(const tabledb::Table& table);
// The path of an existing file, matched without regard to case; empty when none.
QString existingFile(const QString& path);

} // namespace tableutil
