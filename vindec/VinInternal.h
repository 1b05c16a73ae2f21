// Internal interfaces of the VIN decoder library: process-wide state, data
// file access, the fixed-record search and the decoder's entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vindec.h"

namespace vindec {

constexpr int kRequestSize = 25;
constexpr int kRecordSize = 108;
constexpr int kPageSize = 480;
constexpr int kGroupTextSize = 48000;
constexpr int kMaxPath = 79;  // longest folder or file path, without terminator
constexpr int kWmiRecordSize = 27;
constexpr int kWmiMaxEntries = 1499;
constexpr int kMakeRecordSize = 16;
constexpr int kIndexRecordSize = 12;

// Result-record offsets.
enum RecordOffset {
  kRecType = 0,
  kRecMake = 1,
  kRecYear = 6,
  kRecVin = 8,
  kRecWmiFlag = 25,
  kRecMakeFlag = 26,
  kRecYearFlag = 27,
  kRecMask = 28,
  kRecDigit = 45,
  kRecTemplate = 46,
  kRecMode = 63,
  kRecAttributes = 64,
};

enum DataFile { kFileWmi, kFileMake, kFilePages, kFileIndex, kFileVincic, kFileSpell2nd, kFileCount };

// Names of the data files as the library spells them (leading separator).
extern const char *const kDataFileNames[kFileCount];

struct WmiEntry {
  char bytes[kWmiRecordSize];
};

struct State {
  char dataFolder[kMaxPath + 1] = {};  // empty before the first configuration read
  bool dataFolderUsable = true;        // false when the configured folder was too long
  int fds[kFileCount] = {-1, -1, -1, -1, -1, -1};
  bool indexCountRead = false;  // the page index header, read once per open
  int32_t indexCount = 0;
  void *module = nullptr;
  bool wmiLoaded = false;
  int wmiCount = 0;
  WmiEntry wmi[kWmiMaxEntries + 1];  // 1-based
  int clockYear = 0;                 // 0: system clock
};

State &state();

// Reads VINDEC.INI from the working folder into state().dataFolder.
void ReadConfiguration();

// Builds folder + name; false when the result would exceed kMaxPath.
bool DataFilePath(const char *name, char *out, std::size_t outSize);

// Opens a data file of the data folder for reading, whatever the letter case
// of its name on disk. Returns a file descriptor or -1.
int OpenDataFile(const char *name);

// Opens file `which` into state().fds; false when it failed.
bool OpenInto(DataFile which);

void CloseAllFiles();

// Reads exactly len bytes at offset; false on a failed seek or short read.
bool ReadExact(int fd, int64_t offset, void *buffer, int len);

enum SearchResult { kFound = 1, kAbsent = 2, kReadError = 28 };

// Binary search over fixed-size records 1..n (record 0 is a header).
// On kFound the record is copied into `record` (recordSize bytes).
SearchResult SearchFixed(int fd, int recordSize, int32_t count, const char *key, int equalLength,
                         int orderLength, char *record);

// Number of records in a text table's header record (first 7 characters).
int32_t TextHeaderCount(const char *header);

// Loads the WMI cache unless an earlier call loaded it. A read that fails or
// yields no entry leaves the cache empty and is tried again next time.
void LoadWmiCache(int fd);

// Current calendar year (the seam of vdc_SetCurrentYear).
int CurrentYear();

// One decode of a request (no model-year cycle choice).
void Decode(const char *request, char *result, char mode);

// Attribute reader: fills the attribute area from the group text.
struct AttributeContext {
  const char *text;  // kGroupTextSize bytes
  int terminator;    // parse position of the chosen pattern's terminator
  char *record;      // the result record being built
  char *workingVin;  // the decoder's working VIN (17)
  int *g2;
  int *g3;
};
void ReadAttributes(const AttributeContext &ctx);

inline bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace vindec
