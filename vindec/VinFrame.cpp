// Library frame: configuration lookup, data file access, the fixed-record
// search, the WMI cache and the process-wide state.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "VinInternal.h"

namespace vindec {

const char *const kDataFileNames[kFileCount] = {"\\wmitable.tab", "\\makyear.tab", "\\pulldone.dne",
                                                "\\vin.idx",      "\\vincic.txt",  "\\spell2nd.2nd"};

State &state() {
  static State s;
  return s;
}

namespace {

constexpr const char *kDefaultFolder = "c:\\keb";

// Opens dir/base for reading; when no file has that exact name, the first
// whose name differs only in letter case.
std::string Join(const std::string &dir, const char *base) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += base;
  return path;
}

int OpenAnyCase(const std::string &dir, const char *base) {
  int fd = ::open(Join(dir, base).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  DIR *d = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (d == nullptr) return -1;
  std::string found;
  while (dirent *e = ::readdir(d)) {
    if (strcasecmp(e->d_name, base) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  if (found.empty()) return -1;
  return ::open(Join(dir, found.c_str()).c_str(), O_RDONLY | O_CLOEXEC);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text between b and e without surrounding blanks.
void TrimRange(const char *&b, const char *&e) {
  while (b < e && IsBlank(*b)) ++b;
  while (e > b && IsBlank(e[-1])) --e;
}

bool EqualNoCase(const char *b, const char *e, const char *word) {
  std::size_t n = std::strlen(word);
  return static_cast<std::size_t>(e - b) == n && strncasecmp(b, word, n) == 0;
}

// Reads a profile string with the usual INI rules: section and key without
// regard to case, the first section and key of the name count, a value in
// matching quotes loses them.
bool ReadProfileString(const char *file, const char *section, const char *key, std::string &value) {
  int fd = OpenAnyCase(".", file);
  if (fd < 0) return false;
  static std::string text;  // kept between calls: one call at a time
  text.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof buf) break;  // a short read of a file is its end
  }
  ::close(fd);
  const char *p = text.data();
  const char *end = p + text.size();
  bool inSection = false;
  while (p < end) {
    const char *eol = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (eol == nullptr) eol = end;
    const char *b = p, *e = eol;
    p = eol < end ? eol + 1 : end;
    TrimRange(b, e);
    if (b == e || *b == ';') continue;
    if (*b == '[') {
      if (inSection) return false;
      const char *close = static_cast<const char *>(std::memchr(b, ']', static_cast<std::size_t>(e - b)));
      const char *nb = b + 1, *ne = close != nullptr ? close : e;
      TrimRange(nb, ne);
      inSection = EqualNoCase(nb, ne, section);
      continue;
    }
    if (!inSection) continue;
    const char *eq = static_cast<const char *>(std::memchr(b, '=', static_cast<std::size_t>(e - b)));
    if (eq == nullptr) continue;
    const char *kb = b, *ke = eq;
    TrimRange(kb, ke);
    if (!EqualNoCase(kb, ke, key)) continue;
    const char *vb = eq + 1, *ve = e;
    TrimRange(vb, ve);
    if (ve - vb >= 2 && (*vb == '"' || *vb == '\'') && ve[-1] == *vb) {
      ++vb;
      --ve;
    }
    value.assign(vb, ve);
    return true;
  }
  return false;
}

}  // namespace

void ReadConfiguration() {
  State &s = state();
  std::string folder = kDefaultFolder;
  // VINDEC.INI in the working folder, opened relative to it, so that a
  // working folder of any length serves.
  std::string v;
  if (ReadProfileString("VINDEC.INI", "VinDec", "DataPath", v)) folder = v;
  if (folder.size() > static_cast<std::size_t>(kMaxPath)) {
    s.dataFolder[0] = '\0';
    s.dataFolderUsable = false;
    return;
  }
  for (char &c : folder)
    if (c == '\\') c = '/';
  std::memcpy(s.dataFolder, folder.c_str(), folder.size() + 1);
  s.dataFolderUsable = true;
}

bool DataFilePath(const char *name, char *out, std::size_t outSize) {
  const State &s = state();
  if (!s.dataFolderUsable) return false;
  std::size_t fl = std::strlen(s.dataFolder), nl = std::strlen(name);
  if (fl + nl > static_cast<std::size_t>(kMaxPath) || fl + nl + 1 > outSize) return false;
  std::memcpy(out, s.dataFolder, fl);
  for (std::size_t i = 0; i < nl; ++i) out[fl + i] = name[i] == '\\' ? '/' : name[i];
  out[fl + nl] = '\0';
  return true;
}

int OpenDataFile(const char *name) {
  char path[kMaxPath + 1];
  if (!DataFilePath(name, path, sizeof path)) return -1;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  const char *slash = std::strrchr(path, '/');
  std::string dir = slash == path ? std::string("/") : std::string(path, static_cast<std::size_t>(slash - path));
  return OpenAnyCase(dir, slash + 1);
}

bool OpenInto(DataFile which) {
  State &s = state();
  if (which == kFileIndex) s.indexCountRead = false;
  if (s.fds[which] >= 0) ::close(s.fds[which]);
  s.fds[which] = OpenDataFile(kDataFileNames[which]);
  return s.fds[which] >= 0;
}

void CloseAllFiles() {
  State &s = state();
  s.indexCountRead = false;
  for (int &fd : s.fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool ReadExact(int fd, int64_t offset, void *buffer, int len) {
  if (fd < 0 || offset < 0 || len < 0) return false;
  char *p = static_cast<char *>(buffer);
  int done = 0;
  while (done < len) {
    ssize_t n = ::pread(fd, p + done, static_cast<std::size_t>(len - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<int>(n);
  }
  return true;
}

SearchResult SearchFixed(int fd, int recordSize, int32_t count, const char *key, int equalLength,
                         int orderLength, char *record) {
  const int64_t r = recordSize;
  if (count <= 0) return kAbsent;
  // Records 1..count sit at offsets r..r*count.
  int64_t low = r;
  int64_t high = r * static_cast<int64_t>(count);
  int64_t sum = low;
  // Once the remaining records fit in one block they are read at once and
  // the last probes are served from memory.
  static char window[65536];
  int64_t winStart = 0, winEnd = 0;
  char buf[64];
  if (recordSize > static_cast<int>(sizeof buf)) return kReadError;
  // Each probe halves the range; the bound only guards against unsorted data.
  for (int probes = 0; probes < 80; ++probes) {
    int64_t p = r * (((sum + high + low) / r) / 2);
    if (p < r) return kAbsent;
    if (winEnd == 0 && low <= high && high + r - low <= static_cast<int64_t>(sizeof window)) {
      int64_t want = high + r - low, got = 0;
      while (got < want) {
        ssize_t n = ::pread(fd, window + got, static_cast<std::size_t>(want - got), low + got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
      }
      winStart = low;
      winEnd = low + got;
    }
    if (winEnd != 0 && p >= winStart && p + r <= winStart + static_cast<int64_t>(sizeof window)) {
      if (p + r > winEnd) return kReadError;  // beyond the end of the file
      std::memcpy(buf, window + (p - winStart), static_cast<std::size_t>(recordSize));
    } else if (!ReadExact(fd, p, buf, recordSize)) {
      return kReadError;
    }
    if (std::memcmp(buf, key, static_cast<std::size_t>(equalLength)) == 0) {
      std::memcpy(record, buf, static_cast<std::size_t>(recordSize));
      return kFound;
    }
    if (high == low) return kAbsent;
    if (std::memcmp(buf, key, static_cast<std::size_t>(orderLength)) < 0) {
      int64_t next = p + r;
      if (next == low) return kAbsent;
      low = next;
    } else {
      int64_t next = p - r;
      if (next == high) return kAbsent;
      high = next;
    }
    sum = 0;
  }
  return kAbsent;
}

int32_t TextHeaderCount(const char *header) {
  int i = 0;
  while (i < 7 && (header[i] == ' ' || header[i] == '\t')) ++i;
  int64_t n = 0;
  bool any = false;
  while (i < 7 && IsDigit(header[i])) {
    n = n * 10 + (header[i] - '0');
    any = true;
    ++i;
  }
  return any ? static_cast<int32_t>(n) : 0;
}

void LoadWmiCache(int fd) {
  State &s = state();
  if (s.wmiLoaded) return;
  s.wmiCount = 0;
  // Read the table in one go; it is small (at most 1,499 records).
  static char raw[kWmiRecordSize * kWmiMaxEntries];
  int64_t got = 0;
  while (got < static_cast<int64_t>(sizeof raw)) {
    ssize_t n = ::pread(fd, raw + got, sizeof raw - static_cast<std::size_t>(got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // unreadable: nothing is kept, the next decode reads again
    if (n == 0) break;
    got += n;
  }
  int records = static_cast<int>(got / kWmiRecordSize);
  for (int i = 0; i < records && s.wmiCount < kWmiMaxEntries; ++i) {
    WmiEntry e;
    std::memcpy(e.bytes, raw + i * kWmiRecordSize, kWmiRecordSize);
    // A line end inside the record ends its text; the rest reads as blanks.
    for (int k = 0; k < kWmiRecordSize; ++k) {
      if (e.bytes[k] == '\r' || e.bytes[k] == '\n') {
        std::memset(e.bytes + k, ' ', static_cast<std::size_t>(kWmiRecordSize - k));
        break;
      }
    }
    char second = e.bytes[1];
    if (!IsLetter(second) && !IsDigit(second)) break;
    s.wmi[++s.wmiCount] = e;
  }
  // A table without a single entry (empty, or still being copied in) is
  // not kept either: only a table that was read stays for the process.
  s.wmiLoaded = s.wmiCount > 0;
}

int CurrentYear() {
  const State &s = state();
  if (s.clockYear != 0) return s.clockYear;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace vindec

using namespace vindec;

extern "C" {

VINDEC_API int32_t VINDEC_STDCALL VDC_CloseAllFiles(void) {
  CloseAllFiles();
  return 0;
}

VINDEC_API int32_t VINDEC_STDCALL DllEntryPoint(void *module, uint32_t, void *) {
  state().module = module;
  return 1;
}

VINDEC_API void vdc_SetCurrentYear(int32_t year) { state().clockYear = year; }

}  // extern "C"
