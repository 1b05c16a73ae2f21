// Exports microvin (decode inside the model-year cycle choice) and vincic
// (vehicle code of a decoded record).
#include <cstring>
#include <initializer_list>

#include "VinInternal.h"
#include "VinYear.h"

namespace vindec {
namespace {

// True only when bytes 25 to 44, which are the three flags and all 17 mask positions, are '0'. A
// clean first decode makes the first-cycle decode unnecessary.
bool Clean(const char *rec) {
  for (int i = kRecWmiFlag; i < kRecMask + 17; ++i)
    if (rec[i] != '0') return false;
  return true;
}

// Sums over the first 16 mask positions. A flagged position adds 1 when its template character is
// K, P or N, and 10 otherwise; Choose prefers the lower score. Example: one flagged 'N' position
// and one flagged 'A' position give 11.
int Score(const char *rec) {
  int score = 0;
  for (int i = 0; i < 16; ++i) {
    if (rec[kRecMask + i] == '0') continue;
    char t = rec[kRecTemplate + i];
    score += (t == 'K' || t == 'P' || t == 'N') ? 1 : 10;
  }
  return score;
}

// Picks between the decode with the second-cycle year (a) and with the
// first-cycle year (b).
const char *Choose(char *a, const char *b) {
  const bool a000 = std::memcmp(a + kRecWmiFlag, "000", 3) == 0;
  const bool b000 = std::memcmp(b + kRecWmiFlag, "000", 3) == 0;
  if (a000 && !b000) return a;
  if (b000 && !a000) return b;
  // When the make and year flags disagree crosswise, the side flagged on make loses.
  if (std::memcmp(b + kRecMakeFlag, "10", 2) == 0 && std::memcmp(a + kRecMakeFlag, "01", 2) == 0) return a;
  if (std::memcmp(b + kRecMakeFlag, "01", 2) == 0 && std::memcmp(a + kRecMakeFlag, "10", 2) == 0) return b;
  if (a000 && b000) {
    int sa = Score(a), sb = Score(b);
    if (sa != sb) return sa < sb ? a : b;
    // On equal scores, the side whose mask position 9 is unflagged wins; a full tie keeps a.
    const bool a10 = a[kRecMask + 9] == '0', b10 = b[kRecMask + 9] == '0';
    if (!b10 && a10) return a;
    if (b10 && !a10) return b;
    return a;
  }
  // No rule decided, so the second-cycle record is returned with its year blanked; this is why a
  // is not const.
  a[kRecYear] = a[kRecYear + 1] = ' ';
  return a;
}

}  // namespace
}  // namespace vindec

using namespace vindec;

extern "C" {

VINDEC_API int32_t VINDEC_STDCALL microvin(VinRequest *request, VinRecord *result, int32_t mode) {
  if (request == nullptr || result == nullptr) return 0;
  ReadConfiguration();
  for (DataFile f : {kFileWmi, kFileMake, kFilePages, kFileIndex}) {
    if (!OpenInto(f)) {
      CloseAllFiles();
      return 0;
    }
  }
  char m = Upper(static_cast<char>(mode & 0xFF));
  if (m != 'N' && m != 'X') m = 'B';

  char *req = reinterpret_cast<char *>(request);
  bool second = false;
  // The second cycle is tried only when a 17th VIN character is present and no year was given. For
  // example, a cycle year of 2015 is kept only if it is not after next year, and its last two
  // digits are written into the caller's request.
  if (req[8 + 16] != ' ' && req[6] == ' ' && req[7] == ' ') {
    char y4[4];
    if (CycleYear(2, Upper(req[8 + 9]), y4)) {
      int year = (y4[0] - '0') * 1000 + (y4[1] - '0') * 100 + (y4[2] - '0') * 10 + (y4[3] - '0');
      if (year <= CurrentYear() + 1) {
        req[6] = y4[2];
        req[7] = y4[3];
        second = true;
      }
    }
  }
  char a[kRecordSize];
  Decode(req, a, m);
  const char *chosen = a;
  char b[kRecordSize];
  if (second && !Clean(a)) {
    // The year is blanked again here, so the caller's request keeps those digits only when the
    // first decode was clean.
    req[6] = req[7] = ' ';
    Decode(req, b, m);
    chosen = Choose(a, b);
  }
  std::memcpy(result, chosen, kRecordSize);
  CloseAllFiles();
  return 0;
}

// Returns 1 on a missing argument, file or read error, and 0 otherwise; code receives seven
// characters with no terminator.
VINDEC_API int32_t VINDEC_STDCALL vincic(const VinRecord *decoded, char *code) {
  if (decoded == nullptr || code == nullptr) return 1;
  ReadConfiguration();
  if (!OpenInto(kFileVincic) || !OpenInto(kFileSpell2nd)) {
    CloseAllFiles();
    return 1;
  }
  const State &s = state();
  const char *rec = reinterpret_cast<const char *>(decoded);
  int32_t result = 0;
  char abbreviation[4];
  const char *make = rec + kRecMake;
  if (std::memcmp(make, "NIS  ", 5) == 0 || std::memcmp(make, "NISS ", 5) == 0 ||
      std::memcmp(make, "NISSA", 5) == 0) {
    std::memcpy(abbreviation, "NISS", 4);
  } else {
    char header[11], found[11];
    if (!ReadExact(s.fds[kFileSpell2nd], 0, header, 11)) {
      CloseAllFiles();
      return 1;
    }
    // The table's record count comes from record 0, and the search matches the five-character
    // make. Bytes 5 to 8 of the hit are the abbreviation.
    SearchResult r = SearchFixed(s.fds[kFileSpell2nd], 11, TextHeaderCount(header), make, 5, 5, found);
    if (r == kReadError) {
      CloseAllFiles();
      return 1;
    }
    if (r == kAbsent) {
      std::memset(code, ' ', 7);
      CloseAllFiles();
      return 0;
    }
    std::memcpy(abbreviation, found + 5, 4);
  }
  char key[11];
  key[0] = rec[kRecType];
  std::memcpy(key + 1, abbreviation, 4);
  std::memset(key + 5, ' ', 6);
  if (rec[kRecType] == 'P')
    std::memcpy(key + 5, rec + 64, 3);
  else if (rec[kRecType] == 'T')
    std::memcpy(key + 5, rec + 78, 6);

  char header[20], found[20];
  if (!ReadExact(s.fds[kFileVincic], 0, header, 20)) {
    result = 1;
  } else {
    SearchResult r = SearchFixed(s.fds[kFileVincic], 20, TextHeaderCount(header), key, 11, 11, found);
    if (r == kReadError) {
      result = 1;
    } else if (r == kFound) {
      std::memcpy(code, found + 11, 7);
    } else {
      // An unlisted key gives the abbreviation followed by "999", for example "NISS999".
      std::memcpy(code, abbreviation, 4);
      std::memcpy(code + 4, "999", 3);
    }
  }
  CloseAllFiles();
  return result;
}

}  // extern "C"
