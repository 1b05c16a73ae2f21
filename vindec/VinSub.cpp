// Exports csub (retry with easily confused letters and digits swapped) and
// GetVehName (vehicle names by type, make and model parts).
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "VinInternal.h"

namespace vindec {
namespace {

char SwapPartner(char c) {
  switch (c) {
    case '0': return 'O';
    case 'O': return '0';
    case '1': return 'I';
    case 'I': return '1';
    case '2': return 'Z';
    case 'Z': return '2';
    case '5': return 'S';
    case 'S': return '5';
    case '6': return 'G';
    case 'G': return '6';
    default: return 0;
  }
}

// Looks the 11-character key up in a line table; on a match copies the rest
// of the line from `keyLength` on (line feed included) into name.
bool FindLine(const char *fileName, const char *key, int keyLength, char *name) {
  int fd = OpenDataFile(fileName);
  if (fd < 0) return false;
  FILE *f = fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  char line[80];
  bool found = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::size_t len = std::strlen(line);
    if (len < static_cast<std::size_t>(keyLength) || std::memcmp(line, key, static_cast<std::size_t>(keyLength)) != 0)
      continue;
    std::memcpy(name, line + keyLength, len - static_cast<std::size_t>(keyLength) + 1);
    found = true;
    break;
  }
  std::fclose(f);
  return found;
}

}  // namespace
}  // namespace vindec

using namespace vindec;

extern "C" {

VINDEC_API VinRecord *VINDEC_STDCALL csub(VinRequest *request, VinRecord *result, int32_t mode) {
  if (request == nullptr || result == nullptr) return result;
  microvin(request, result, mode);
  char first[kRecordSize];
  std::memcpy(first, result, kRecordSize);
  const char *vin = first + kRecVin;
  const char *mask = first + kRecMask;
  const char *templ = first + kRecTemplate;

  if (std::memcmp(vin, "                 ", 17) == 0) return result;
  if (std::memcmp(vin, "READ ERROR       ", 17) == 0) return result;  // the data, not the VIN, is at fault
  bool allZero = true;
  for (int i = 0; i < 17; ++i) allZero = allZero && mask[i] == '0';
  if (allZero) return result;
  for (int i = 0; i < 17 && vin[i] != ' '; ++i)
    if (!IsLetter(vin[i]) && !IsDigit(vin[i])) return result;

  int swaps[4];
  int k = 0;
  for (int i = 0; i < 11 && k < 4; ++i)
    if (mask[i] != '0' && templ[i] != 'N' && SwapPartner(vin[i]) != 0) swaps[k++] = i;
  if (k == 0) return result;

  const int total = 1 << k;
  for (int j = 0; j < total; ++j) {
    const int bits = (j + 1) % total;
    char candidate[kRequestSize];
    std::memcpy(candidate, request, kRequestSize);
    candidate[0] = 'U';
    std::memcpy(candidate + 8, vin, 17);
    for (int i = 0; i < k; ++i)
      if (bits & (1 << i)) candidate[8 + swaps[i]] = SwapPartner(vin[swaps[i]]);
    microvin(reinterpret_cast<VinRequest *>(candidate), result, mode);
    const char *r = reinterpret_cast<const char *>(result);
    bool clean = r[kRecWmiFlag] == '0' && r[kRecMakeFlag] == '0' && r[kRecYearFlag] == '0';
    for (int i = 0; clean && i < 17; ++i) clean = r[kRecMask + i] == '0';
    if (clean) return result;
  }
  std::memcpy(result, first, kRecordSize);
  return result;
}

VINDEC_API int32_t GetVehName(char type, const char *make, const char *partA, const char *partB, char *name) {
  if (make == nullptr || partA == nullptr || partB == nullptr || name == nullptr) return 0;
  // The key is copied byte by byte, ends at its first NUL and is padded.
  char key[11];
  key[0] = type;
  std::memcpy(key + 1, make, 4);
  std::memcpy(key + 5, partA, 3);
  std::memcpy(key + 8, partB, 3);
  bool ended = false;
  for (char &c : key) {
    ended = ended || c == '\0';
    if (ended) c = ' ';
  }
  if (FindLine("\\SPELL.TAB", key, 11, name)) return 1;

  char rest[80];
  if (!FindLine("\\SPELL2ND.2ND", key + 1, 5, rest)) return 0;
  std::memcpy(name, rest, std::strlen(rest) + 1);
  // The line's first four characters (up to its end) are the make as the
  // name table spells it.
  for (int i = 0; i < 4; ++i) {
    char c = rest[i];
    bool end = c == '\0' || c == '\n' || c == '\r';
    key[1 + i] = end ? ' ' : c;
    if (end) {
      for (int j = i + 1; j < 4; ++j) key[1 + j] = ' ';
      break;
    }
  }
  return FindLine("\\SPELL.TAB", key, 11, name) ? 1 : 0;
}

}  // extern "C"
