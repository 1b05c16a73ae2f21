#pragma once
// The build's string-resource library: a shared library next to the program
// with a C entry point that copies a text by id. It is loaded once at start
// and never unloaded.
#include <QString>

class QLibrary;

// The library's C entry point: copies the text of an id into the buffer, cut
// to capacity - 1 bytes and NUL-terminated; returns the number of bytes
// copied, 0 when the library has no such text.
extern "C" {
typedef int (*TResLoadStringFn)(unsigned int id, char* buffer, int capacity);
}
inline constexpr const char* kResLoadStringEntry = "tnoxasr_load_string";

// The string-resource library's file name in ExeDir.
inline constexpr const char* kResLibFileName = "libtnoxasr.so";

// A loaded string-resource library.
struct TResModule {
    QLibrary* library = nullptr;
    TResLoadStringFn loadString = nullptr;
};

// Null when the library is not loaded.
using TResHandle = const TResModule*;

// The handle of the process, good or not, kept from start to end.
extern TResHandle ResLib;

// Loads folder + file name. A library that cannot be loaded (or lacks the
// entry point) is reported with an error box "Unable to load " followed by
// folder and file name, and gives a null handle.
TResHandle LoadResourceLibrary(const QString& folder, const QString& fileName);

// Reads a text of at most capacity - 1 characters. A null handle shows the
// plain box "String resource table not initialized."; an id the library
// lacks shows "String resource %d not found.". Both give 0 and an empty text.
int LoadResStr(TResHandle handle, int id, QString& text, int capacity);

// The text of an id from ResLib (empty after a failure, which is reported).
QString ResString(int id, int capacity);

// Ids of the build texts.
enum TResStringId : int {
    rsRelease = 19002,
    rsAccessString = 19003,
    rsNotice = 19004,
    rsMessageVersion = 19005,
    rsReleaseType = 19006,
    rsBuild = 19007,
};
