// The decoder: character check, model year, check digit, make, and the walk
// over the vendor's pattern groups for make, year and type.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "VinInternal.h"
#include "VinYear.h"

namespace vindec {

namespace {

// Index makes that PatternStep turns into type 'T'. InList compares only the first three bytes,
// and this list is checked before the motorcycle list.
constexpr const char *kTruckMakes[] = {"INT", "GMC", "HUM", "JEE", "FWD", "IVE", "KEN",
                                       "FRT", "WHI", "MCK", "OSH", "PBT", "HIN", "WIN",
                                       "DIA", "WGM", "RAN", "ATC", "SPR"};
// Index makes that PatternStep turns into type 'M' when they are not in the truck list.
constexpr const char *kMotorcycleMakes[] = {"HAR", "KAW", "YAM", "CPI", "POL", "VCT", "HYO", "ZON"};
// Makes whose motorcycle groups, when a numbered page key is absent, are retried in GroupWalk with
// letter variants.
constexpr const char *kLetteredMakes[] = {"BMW", "HAR", "CPI", "HON", "KAW", "SUZ",
                                          "TRI", "YAM", "POL", "VCT", "HYO", "ZON"};
// Variant letters are tried in this order. kLetterCount leaves out the terminating NUL, so
// GroupWalk gives up with a Z mask once letterIndex_ reaches the count.
constexpr const char kLetterList[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZN";
constexpr int kLetterCount = sizeof(kLetterList) - 1;
// Bounds the continuation loop in ReadGroup, so appended page bodies stay inside text_. The
// static_assert there checks the arithmetic.
constexpr int kMaxContinuationPages = 100;  // 480 + 100 * 471 bytes fit the group text
// Caps the SwitchType calls in one decode, so type changes that keep failing end in a Z mask
// instead of cycling.
constexpr int kMaxTypeSwitches = 8;
// Caps the groups GroupWalk reads in one decode. Running out ends in a Z mask.
constexpr int kMaxGroupReads = 2000;

// Only the first three bytes of each entry and of make3 are compared, so longer entries would
// still match on their prefix.
template <std::size_t N>
bool InList(const char *const (&list)[N], const char *make3) {
  for (const char *m : list)
    if (std::memcmp(m, make3, 3) == 0) return true;
  return false;
}

// Characters that end a segment's alternative list. '*' separates segments, while '$', '=' and '#'
// end the pattern and choose what GroupWalk does next.
bool IsDelimiter(char c) { return c == '*' || c == '$' || c == '=' || c == '#'; }

// A make override applied after the WMI lookup. When the year test passes, the VIN starts with one
// of the prefixes, and the optional make and position tests hold, the result make becomes newMake.
struct MakeRule {
  const char *year;
  // '=' needs year4_ equal to year. '>' needs it strictly later. Both are four-byte text
  // comparisons, and a blank year4_ sorts before every digit year.
  char compare;  // '=' or '>'
  // Unused slots are null and end the scan. An empty prefix has strlen 0 and so matches every VIN.
  const char *prefixes[9];
  const char *make;      // required make, or nullptr
  int position;          // 1-based VIN position with a required character, or 0
  char positionChar;
  const char *newMake;
};

// Rules run in table order and every matching rule writes its make. A later match therefore
// overwrites an earlier one, and a rule's make test sees any make an earlier rule wrote.
const MakeRule kMakeRules[] = {
    {"2002", '=', {"1FVAAABV", "1FVAABBV", "1FVAADBV", "1FVAAEBV"}, "FRHT ", 11, 'D', "STRG "},
    {"2001", '=', {"1FVAABBV", "1FVAADBV"}, "FRHT ", 11, 'D', "STRG "},
    {"1995", '=', {"3FEYD"}, nullptr, 11, 'D', "FRHT "},
    {"2001", '>', {""}, "AUTO ", 0, 0, "AUTC "},
    {"2003", '>', {"WDBV"}, nullptr, 0, 0, "MAYB "},
    {"2006", '>', {"KNDMB"}, nullptr, 0, 0, "KIA  "},
    {"2006", '>', {"KNDMC"}, nullptr, 0, 0, "HYUN "},
    {"2003", '=', {"JKAKXXCC", "JKAKXTEC", "JKALXSB1", "JKBKXEBC"}, nullptr, 0, 0, "SUZI "},
    {"2003",
     '=',
     {"JS1DF43D", "JS1DF43E", "JS1DK43C", "JS1SK43B", "JSAAK47B", "LM1JA14C", "LM4AA12C", "LM4AC11C"},
     nullptr,
     0,
     0,
     "KAWK "},
    {"2004", '=', {"LM4AA12C", "LM4AC11C"}, nullptr, 0, 0, "KAWK "},
    {"2003", '>', {"JKSKXHCC", "JKSKXFEC"}, nullptr, 0, 0, "SUZI "},
    {"2003", '>', {"JSKDK43C", "JSKSK43B"}, nullptr, 0, 0, "KAWK "},
    {"2003", '>', {"JKSVNBC1", "JKSKXGBC", "JKSKXCPC", "JKSLXEB1"}, nullptr, 0, 0, "SUZI "},
    {"2003", '>', {"JSLAK47B", "RK6JA14C", "JSKDF43D", "JSKDF43E"}, nullptr, 0, 0, "KAWK "},
    {"2003", '>', {"JKSVFJC1"}, nullptr, 0, 0, "SUZI "},
    {"2004", '>', {"RK7AA12C", "RK7AC11C"}, nullptr, 0, 0, "KAWK "},
    {"2007", '=', {"KM4AG43A"}, nullptr, 0, 0, "SUZI "},
};

// Reads 16-byte make records in sequence, a block at a time.
bool FindMake(int fd, const char *make, char record[kMakeRecordSize]) {
  // Holds 512 records per read.
  char block[kMakeRecordSize * 512];
  int64_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, block, sizeof block, offset);
    // End of file or a read error both report the make as absent.
    if (n <= 0) return false;
    // A trailing partial record is not examined here. The offset advances by whole records only,
    // so the next read starts at that record.
    int whole = static_cast<int>(n) / kMakeRecordSize;
    for (int i = 0; i < whole; ++i) {
      // The key is the first five bytes of the record, compared with the five-byte make field of
      // the result.
      if (std::memcmp(block + i * kMakeRecordSize, make, 5) == 0) {
        std::memcpy(record, block + i * kMakeRecordSize, kMakeRecordSize);
        return true;
      }
    }
    // A read shorter than one record would make no progress, so it ends the search.
    if (whole == 0) return false;
    offset += static_cast<int64_t>(whole) * kMakeRecordSize;
  }
}

// Finish lets Run apply the pending check-digit mark to the mask. Stop skips it.
enum class End { Finish, Stop };

// A single static instance serves every call. Run resets the per-decode registers, but text_ and
// textDirty_ carry over, so ReadGroup blanks only what the previous read wrote.
class Decoder {
 public:
  void Run(const char *request, char *result, char mode);

 private:
  // Registers.
  char req_[kRequestSize];
  // The result record, built in place and copied out at the end of Run.
  char res_[kRecordSize];
  // Four-digit model year, or blanks when unknown. It is compared as text, so "1979" < "1980", and
  // blanks sort below every year.
  char year4_[4];
  char vin_[17];
  // One byte per VIN position: '0' matched, '1' mismatched, 'X' invalid character, 'E' extra
  // characters beyond a short pattern.
  char match_[17];
  // Set to '1' when the check character disagrees. Run then marks the mask, and GroupWalk refuses
  // to treat such a match as exact.
  char pendingCheck_;
  // The pattern's template expanded to 17 bytes: a digit n becomes n 'N's, and other characters
  // are copied.
  char template_[17];
  // Index make (3), two-digit year, type, variant, and two-digit page counter.
  char pageKey_[9];
  int pageCounter_;
  // Counter of the current group's first page, kept so that the best group can be read again
  // later.
  int firstPageCounter_;
  bool letterMode_;
  int letterIndex_;
  // Set after a '#' chain. A missing group while chaining ends in a Z mask rather than in type
  // switching.
  bool chain_;
  char reqType_;
  char variant_;
  int pos_;
  // 0 is the normal walk. 1 means the best group is being read again for its attributes. 2 means
  // the best group was already in text_ when attributes were read.
  int bestState_;
  bool templateFlag_;
  // Passed by pointer to the attribute reader, which changes them. Run zeroes both for each
  // decode, and GroupWalk reads them through the context.
  int g2_, g3_;
  char indexMake_[3];
  int typeSwitches_;
  // The best inexact pattern so far: fewest hard mismatches, then fewest soft ones. On ties the
  // earlier pattern wins.
  struct Best {
    bool has;
    char match[17];
    char type;
    char digit;
    char templ[17];
    char key[9];
    int counter;
    int pos;
    int hard, soft;
  } best_;

  // Group text: kGroupTextSize bytes, blank beyond what was read.
  char text_[kGroupTextSize + 1];
  // Starts at the full size, so the first ReadGroup blanks the whole buffer.
  int textDirty_ = kGroupTextSize;

  // Reads outside the buffer give NUL, which every parser here treats as the end of the text.
  char At(int i) const { return (i >= 0 && i < kGroupTextSize) ? text_[i] : '\0'; }

  End Decode();
  End MakeStep();
  End Short1980Step(int n);
  End PatternStep();
  End GroupWalk();
  End Finish() { return End::Finish; }
  End ZMask() {
    std::memset(res_ + kRecMask, 'Z', 17);
    return End::Finish;
  }
  End NoGroupYear() {
    res_[kRecYearFlag] = '1';
    res_[kRecType] = reqType_;
    return End::Finish;
  }
  // terminator is the index in text_ of the pattern's final delimiter. The attribute reader starts
  // two bytes after it.
  End AttributeStep(int terminator);

  void WmiLookup();
  void ApplyMakeRules();
  void CheckDigit(const char *v, int scheme);
  void Timing1980();
  bool SwitchType(char newType, bool full);

  enum class Group { Found, NotFound, ReadError };
  Group ReadGroup();
};

// Request layout: byte 0 type, bytes 1-5 make, bytes 6-7 two-digit year, bytes 8-24 VIN.
// Everything except the year bytes is upper-cased.
void Decoder::Run(const char *request, char *result, char mode) {
  std::memcpy(req_, request, kRequestSize);
  req_[0] = Upper(req_[0]);
  for (int i = 1; i < 6; ++i) req_[i] = Upper(req_[i]);
  for (int i = 8; i < 25; ++i) req_[i] = Upper(req_[i]);
  // A year that is not two digits leaves year4_ blank, which later comparisons treat as earlier
  // than any year.
  if (IsDigit(req_[6]) && IsDigit(req_[7]))
    PivotYear(req_ + 6, year4_);
  else
    std::memset(year4_, ' ', 4);
  std::memcpy(vin_, req_ + 8, 17);

  // The result starts blank with the request copied to its head. The WMI, make and year flags and
  // the digit byte start at '0'.
  std::memset(res_, ' ', kRecordSize);
  std::memcpy(res_, req_, kRequestSize);
  res_[kRecWmiFlag] = res_[kRecMakeFlag] = res_[kRecYearFlag] = res_[kRecDigit] = '0';
  res_[kRecMode] = mode;
  std::memset(match_, '0', 17);
  pendingCheck_ = '0';
  std::memset(template_, ' ', 17);
  std::memset(pageKey_, ' ', 9);
  pageCounter_ = firstPageCounter_ = 0;
  variant_ = '0';
  letterMode_ = false;
  letterIndex_ = -1;
  chain_ = false;
  pos_ = 0;
  bestState_ = 0;
  templateFlag_ = false;
  g2_ = g3_ = 0;
  typeSwitches_ = 0;
  best_.has = false;

  End end = Decode();
  // A check mismatch marks one mask byte: VIN position 4 for year "80" with make "SUB", otherwise
  // position 9. Stop endings skip this.
  if (end == End::Finish && pendingCheck_ == '1') {
    bool sub80 = std::memcmp(res_ + kRecYear, "80", 2) == 0 && std::memcmp(res_ + kRecMake, "SUB", 3) == 0;
    res_[kRecMask + (sub80 ? 3 : 8)] = '1';
  }
  std::memcpy(result, res_, kRecordSize);
}

End Decoder::Decode() {
  char t = req_[0];
  // An unknown type stays 'U' for the walk's type switching, but the result starts as 'P', so the
  // passenger groups are tried first.
  reqType_ = (t == 'P' || t == 'T' || t == 'M') ? t : 'U';
  if (reqType_ == 'U') res_[kRecType] = 'P';

  bool blank = true;
  for (char c : vin_) blank = blank && c == ' ';
  if (blank) {
    std::memset(res_ + kRecMask, 'X', 17);
    return Finish();
  }

  int n = 0;
  bool bad = false;
  // The scan stops at the first blank, so n counts characters before it and anything after a blank
  // is not checked. For example, "1AB 5..." gives n = 3.
  for (int i = 0; i < 17 && vin_[i] != ' '; ++i) {
    if (IsLetter(vin_[i]) || IsDigit(vin_[i])) {
      ++n;
    } else {
      // Marks the bad character in the mask. The decode ends with that mask and no make or pattern
      // work.
      match_[i] = 'X';
      bad = true;
    }
  }
  std::memcpy(res_ + kRecMask, match_, 17);
  if (bad) return Finish();

  bool makeBlank = std::memcmp(req_ + 1, "     ", 5) == 0;
  bool yearBlank = req_[6] == ' ' && req_[7] == ' ';
  // A short VIN carries no usable WMI, so the request must supply the make.
  if (n < 17 && makeBlank) {
    res_[kRecWmiFlag] = 'X';
    res_[kRecMakeFlag] = '1';
    res_[kRecType] = 'U';
    return Finish();
  }
  if (n < 17 && yearBlank) {
    res_[kRecYearFlag] = '1';
    res_[kRecType] = reqType_;
    return Finish();
  }
  // A full VIN takes its year from position 10 when the request gave none. If that fails, the year
  // flag is set and MakeStep stops before the pattern walk.
  if (n == 17) {
    if (year4_[0] == ' ') {
      if (CycleYear(1, vin_[9], year4_)) {
        std::memcpy(res_ + kRecYear, year4_ + 2, 2);
      } else {
        res_[kRecYearFlag] = '1';
      }
    }
    // Only years after 1980 are checked here. 1979 and 1980 are handled by Timing1980, and an
    // unknown year is never checked.
    if (std::memcmp(year4_, "1980", 4) > 0) CheckDigit(vin_, 9);
    return MakeStep();
  }
  // A short VIN for year "80" goes through prefix reconstruction before the pattern walk.
  if (req_[6] == '8' && req_[7] == '0') return Short1980Step(n);
  return PatternStep();
}

// The WMI lookup and the override rules run only when the request left the make blank. A make the
// request supplied is used as given.
End Decoder::MakeStep() {
  if (std::memcmp(res_ + kRecMake, "     ", 5) == 0) {
    WmiLookup();
    ApplyMakeRules();
  }
  if (res_[kRecMakeFlag] == '1') {
    res_[kRecType] = 'U';
    return Finish();
  }
  if (res_[kRecYearFlag] == '1') {
    res_[kRecType] = reqType_;
    return Finish();
  }
  // Years from 1979 on pass through Timing1980. It acts only on 1979 and 1980, because later years
  // were already checked in Decode.
  if (std::memcmp(year4_, "1979", 4) < 0) return PatternStep();
  Timing1980();
  return PatternStep();
}

void Decoder::Timing1980() {
  if (std::memcmp(year4_, "1980", 4) == 0) {
    const char *make = res_ + kRecMake;
    // Make "REN" gets no check in 1980.
    if (std::memcmp(make, "REN", 3) == 0) return;
    if (std::memcmp(make, "ALF", 3) == 0) {
      CheckDigit(vin_, 9);
    } else if (std::memcmp(make, "SUB", 3) == 0 && std::memcmp(vin_, "A69", 3) != 0) {
      CheckDigit(vin_, 4);
    }
  } else if (std::memcmp(year4_, "1979", 4) == 0) {
    CheckDigit(vin_, 9);
  }
}

// Weighted sum of the 16-character digest (the VIN without its check
// position); the remainder by 11 is the check character ("X" for 10).
void Decoder::CheckDigit(const char *v, int scheme) {
  // Weights for the 16 positions other than the check position, taken in order while checkIndex is
  // skipped.
  static const int kWeights[16] = {8, 7, 6, 5, 4, 3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  int checkIndex = scheme - 1;  // 8 (position 9) or 3 (position 4)
  int sum = 0, w = 0;
  for (int i = 0; i < 17; ++i) {
    if (i == checkIndex) continue;
    char c = v[i];
    int value = 0;
    // Letters map to A-I = 1-9, J-R = 1-9, S-Z = 2-9, so 'K' is 2 and 'T' is 3. Any other
    // character counts as 0.
    if (c >= 'A' && c <= 'I')
      value = c - 'A' + 1;
    else if (c >= 'J' && c <= 'R')
      value = c - 'J' + 1;
    else if (c >= 'S' && c <= 'Z')
      value = c - 'S' + 2;
    else if (IsDigit(c))
      value = c - '0';
    sum += value * kWeights[w++];
  }
  // For example, a sum of 153 leaves 10, giving 'X'. A sum of 100 leaves 1, giving '1'.
  int rem = sum % 11;
  char computed = rem == 10 ? 'X' : static_cast<char>('0' + rem);
  char own = v[checkIndex];

  // The 1980 scheme of these makes has its check character at position 4;
  // a "C" there takes the computed one. Under the standard scheme a "C" at
  // position 9 is filled in below, whatever the make.
  if (scheme == 4 && std::memcmp(year4_, "1980", 4) <= 0 && own == 'C' &&
      std::memcmp(res_ + kRecMake, "SUB", 3) == 0) {
    res_[kRecVin + 3] = computed;
    return;
  }
  if (own == computed) return;
  // The computed character replaces the 'C' in both the result and vin_, so the pattern walk
  // compares the filled-in VIN.
  if (own == 'C') {
    res_[kRecVin + 8] = computed;
    vin_[8] = computed;
    return;
  }
  // With result year "81", result VIN position 10 not 'B' and one of these prefixes, a mismatch is
  // tolerated.
  if (std::memcmp(res_ + kRecYear, "81", 2) == 0 && res_[kRecVin + 9] != 'B' &&
      (std::memcmp(v, "WDB", 3) == 0 || std::memcmp(v, "1MB", 3) == 0 || std::memcmp(v, "9DB", 3) == 0))
    return;
  pendingCheck_ = '1';
}

// Binary search over the cached WMI table, indexed 1..wmiCount and ordered by the first three
// bytes. A forward scan then picks the entry whose condition and year range fit.
void Decoder::WmiLookup() {
  State &s = state();
  LoadWmiCache(s.fds[kFileWmi]);
  const int c = s.wmiCount;
  auto notFound = [&] {
    res_[kRecWmiFlag] = '1';
    res_[kRecMakeFlag] = '1';
    res_[kRecType] = 'U';
  };
  if (c <= 0) return notFound();
  auto cmp = [&](int i) { return std::memcmp(s.wmi[i].bytes, vin_, 3); };
  // m is set to 0 after each probe, so the first probe uses (1 + 1 + c) / 2 and later probes use
  // the midpoint (lo + hi) / 2. For c = 10: 6, then 3 or 8.
  int lo = 1, hi = c, m = 1, found = 0;
  for (int guard = 0; guard < 64 && found == 0; ++guard) {
    m = (m + lo + hi) / 2;
    if (m < 1 || m > c) return notFound();
    int d = cmp(m);
    if (d == 0) {
      while (m > 1 && cmp(m - 1) == 0) --m;
      found = m;
      break;
    }
    if (hi == lo) return notFound();
    if (d > 0) {
      if (m - 1 == hi) return notFound();
      hi = m - 1;
    } else {
      if (m + 1 == lo) return notFound();
      lo = m + 1;
    }
    m = 0;
  }
  if (found == 0) return notFound();

  for (int i = found; i <= c; ++i) {
    const char *e = s.wmi[i].bytes;
    if (std::memcmp(e, vin_, 3) != 0) return notFound();
    // The last table entry skips the condition test and acts as a catch-all.
    if (std::memcmp(e + 11, "        ", 8) != 0 && i < c) {
      // Distinguishing value: VIN from position (bytes 11-12) for (byte 13)
      // characters. A condition that does not fit the VIN never matches.
      bool ok = IsDigit(e[11]) || e[11] == ' ';
      // A blank tens digit leaves units only. A non-digit units byte adds -100, which makes the
      // test fail. For example, bytes "04" "2" "AB" compare VIN positions 4-5 with "AB".
      int at = (e[11] == ' ' ? 0 : e[11] - '0') * 10 + (IsDigit(e[12]) ? e[12] - '0' : -100);
      int len = IsDigit(e[13]) ? e[13] - '0' : 0;
      ok = ok && at >= 1 && len >= 1 && len <= 5 && at + len - 1 <= 17;
      if (!ok || std::memcmp(vin_ + at - 1, e + 14, static_cast<std::size_t>(len)) != 0) continue;
    }
    // A year before the entry's start (bytes 3-6) ends the lookup unless this is the first entry.
    // A year after its end (bytes 7-10) moves on unless this is the last entry. The make comes
    // from bytes 19-23.
    if (std::memcmp(year4_, e + 3, 4) < 0 && i > 1) return notFound();
    if (std::memcmp(year4_, e + 7, 4) > 0 && i < c) continue;
    std::memcpy(res_ + kRecMake, e + 19, 5);
    return;
  }
  notFound();
}

void Decoder::ApplyMakeRules() {
  for (const MakeRule &r : kMakeRules) {
    int d = std::memcmp(year4_, r.year, 4);
    if (r.compare == '=' ? d != 0 : d <= 0) continue;
    bool prefix = false;
    for (const char *p : r.prefixes) {
      if (p == nullptr) break;
      if (std::memcmp(vin_, p, std::strlen(p)) == 0) {
        prefix = true;
        break;
      }
    }
    if (!prefix) continue;
    if (r.make != nullptr && std::memcmp(res_ + kRecMake, r.make, 5) != 0) continue;
    if (r.position != 0 && vin_[r.position - 1] != r.positionChar) continue;
    std::memcpy(res_ + kRecMake, r.newMake, 5);
  }
}

// Rebuilds a full VIN from the make record's prefix (bytes 9-10) when it is not blank. With n = 16
// one prefix character is added. Otherwise two are added, so n = 15 fills all 17 and n = 14 leaves
// the last blank.
End Decoder::Short1980Step(int n) {
  char rec[kMakeRecordSize];
  if (!FindMake(state().fds[kFileMake], res_ + kRecMake, rec)) {
    res_[kRecMakeFlag] = '1';
    // Stop ends without the check-digit mark.
    return End::Stop;
  }
  const char *prefix = rec + 9;
  if (n >= 14 && !(prefix[0] == ' ' && prefix[1] == ' ')) {
    char v[17];
    std::memset(v, ' ', 17);
    if (n == 16) {
      v[0] = prefix[0];
      std::memcpy(v + 1, req_ + 8, 16);
    } else {
      v[0] = prefix[0];
      v[1] = prefix[1];
      std::memcpy(v + 2, req_ + 8, static_cast<std::size_t>(n));
    }
    std::memcpy(res_ + kRecVin, v, 17);
    const char *make = res_ + kRecMake;
    if (std::memcmp(make, "ALF", 3) == 0)
      CheckDigit(v, 9);
    else if (std::memcmp(make, "SUB", 3) == 0 && std::memcmp(v, "A69", 3) != 0)
      CheckDigit(v, 4);
  }
  return PatternStep();
}

// Groups are keyed by a two-digit year, so a result without one ends with the year flag set.
End Decoder::PatternStep() {
  if (!IsDigit(res_[kRecYear]) || !IsDigit(res_[kRecYear + 1])) return NoGroupYear();
  char rec[kMakeRecordSize];
  if (!FindMake(state().fds[kFileMake], res_ + kRecMake, rec)) {
    res_[kRecMakeFlag] = '1';
    return End::Stop;
  }
  // Bytes 11-13 of the make record give the index make, which builds every page key and chooses
  // the truck or motorcycle type. Other makes keep the current type.
  std::memcpy(indexMake_, rec + 11, 3);
  if (InList(kTruckMakes, indexMake_))
    res_[kRecType] = 'T';
  else if (InList(kMotorcycleMakes, indexMake_))
    res_[kRecType] = 'M';
  return GroupWalk();
}

// Switches the walk to another vehicle type: a full switch also resets the
// match and template registers and the template flag.
bool Decoder::SwitchType(char newType, bool full) {
  if (++typeSwitches_ > kMaxTypeSwitches) return false;
  res_[kRecType] = newType;
  if (full) {
    std::memset(match_, '0', 17);
    std::memset(template_, ' ', 17);
    templateFlag_ = false;
  }
  // The counter restarts, so the next key built begins again at page 01 of the new type.
  pageCounter_ = 0;
  variant_ = '0';
  return true;
}

// Looks up the 9-byte page key in the index and reads the group's first page, then appends
// continuation pages. The index record count is read from the header once per State.
Decoder::Group Decoder::ReadGroup() {
  State &s = state();
  if (textDirty_ > 0) std::memset(text_, ' ', static_cast<std::size_t>(textDirty_));
  textDirty_ = 0;
  text_[kGroupTextSize] = '\0';

  if (!s.indexCountRead) {
    char header[kIndexRecordSize];
    if (!ReadExact(s.fds[kFileIndex], 0, header, kIndexRecordSize)) return Group::ReadError;
    std::memcpy(&s.indexCount, header + 8, 4);  // little-endian on every supported platform
    s.indexCountRead = true;
  }
  char rec[kIndexRecordSize];
  SearchResult r = SearchFixed(s.fds[kFileIndex], kIndexRecordSize, s.indexCount, pageKey_, 7, 8, rec);
  if (r == kReadError) return Group::ReadError;
  if (r == kAbsent) return Group::NotFound;
  int32_t offset;
  std::memcpy(&offset, rec + 8, 4);

  if (!ReadExact(s.fds[kFilePages], offset, text_, kPageSize)) return Group::ReadError;
  textDirty_ = kPageSize;
  // The pattern starts at byte 21 of the group text.
  pos_ = 21;
  chain_ = false;
  firstPageCounter_ = pageCounter_;
  char last = text_[kPageSize - 1];
  int pages = 1;
  char page[kPageSize];
  static_assert(kPageSize + kMaxContinuationPages * (kPageSize - 9) <= kGroupTextSize);
  // A page whose last byte is not blank continues on the next page.
  while (last != ' ' && pages <= kMaxContinuationPages) {
    ++pageCounter_;
    int64_t at = static_cast<int64_t>(offset) + static_cast<int64_t>(pages) * kPageSize;
    if (!ReadExact(s.fds[kFilePages], at, page, kPageSize)) return Group::ReadError;
    char expected[9];
    std::memcpy(expected, pageKey_, 7);
    // A page that does not carry the same 7-byte key and the next counter ends the group quietly.
    // What was read so far is still returned as found.
    if (pageCounter_ > 99 || std::memcmp(page, expected, 7) != 0 || page[7] != '0' + pageCounter_ / 10 ||
        page[8] != '0' + pageCounter_ % 10)
      break;
    // The 9-byte key of each continuation page is dropped, so the text runs on without a break.
    std::memcpy(text_ + textDirty_, page + 9, kPageSize - 9);
    textDirty_ += kPageSize - 9;
    last = page[kPageSize - 1];
    ++pages;
  }
  return Group::Found;
}

End Decoder::GroupWalk() {
  bool buildKey = true;
  for (int reads = 0; reads < kMaxGroupReads; ++reads) {
    if (buildKey) {
      // pageCounter_ starts at 0, so the first key uses page 01. For example, index make "ABC",
      // year "85", type 'P', variant '0', counter 1 gives "ABC85P001".
      ++pageCounter_;
      if (pageCounter_ > 99) return ZMask();
      std::memcpy(pageKey_, indexMake_, 3);
      std::memcpy(pageKey_ + 3, res_ + kRecYear, 2);
      pageKey_[5] = res_[kRecType];
      pageKey_[6] = variant_;
      pageKey_[7] = static_cast<char>('0' + pageCounter_ / 10);
      pageKey_[8] = static_cast<char>('0' + pageCounter_ % 10);
    }
    buildKey = true;

    // Vehicles of one make built as 2009 models but coded as 2008.
    if (std::memcmp(indexMake_, "KIA", 3) == 0 && std::memcmp(pageKey_ + 3, "08", 2) == 0 &&
        (std::memcmp(vin_ + 3, "JH", 2) == 0 || std::memcmp(vin_ + 3, "JJ", 2) == 0)) {
      // The year is rewritten in the key, the request, the result and year4_, so the later steps
      // and the output agree.
      std::memcpy(pageKey_ + 3, "09", 2);
      std::memcpy(req_ + 6, "09", 2);
      std::memcpy(res_ + kRecYear, "09", 2);
      std::memcpy(year4_, "2009", 4);
    }

    Group g = ReadGroup();
    if (g == Group::ReadError) {
      // The mask says so too: flags and mask alone must never read as a
      // clean decode when the data could not be read.
      std::memcpy(res_ + kRecVin, "READ ERROR       ", 17);
      std::memset(res_ + kRecMask, 'Z', 17);
      return End::Stop;
    }
    if (g == Group::NotFound) {
      // If the best group cannot be found again, the decode ends with the year flag set.
      if (bestState_ == 1 || bestState_ == 2) return NoGroupYear();
      // The decrement undoes the increment in key building, so the letter variant is tried with
      // the same page number.
      if (pageKey_[5] == 'M' && InList(kLetteredMakes, indexMake_) && !IsLetter(variant_)) {
        letterMode_ = true;
        --pageCounter_;
        if (++letterIndex_ >= kLetterCount) return ZMask();
        variant_ = kLetterList[letterIndex_];
        continue;
      }
      if (chain_) return ZMask();
      // With the request type unknown, a missing group moves the walk to another type: 'P' to 'M'
      // for "TRI", 'T' to 'M' or 'P' to 'T' for "SUZ", "HON" and "BMW".
      if (reqType_ == 'U') {
        bool shb = std::memcmp(indexMake_, "SUZ", 3) == 0 || std::memcmp(indexMake_, "HON", 3) == 0 ||
                   std::memcmp(indexMake_, "BMW", 3) == 0;
        char cur = res_[kRecType];
        if (cur == 'P' && !shb && std::memcmp(indexMake_, "TRI", 3) == 0) {
          if (!SwitchType('M', false)) return ZMask();
          continue;
        }
        if (cur == 'T' && shb) {
          if (!SwitchType('M', false)) return ZMask();
          continue;
        }
        if (cur == 'P' && shb) {
          if (!SwitchType('T', true)) return ZMask();
          continue;
        }
      }
      return NoGroupYear();
    }

    // The best group has been read again. Its attributes start at the position saved with it.
    if (bestState_ == 1) return AttributeStep(best_.pos);

    // The VIN pattern at the start of the group.
    int p = pos_;
    char d = At(p++);
    std::memset(template_, ' ', 17);
    int tlen = 0;
    for (;;) {
      char c = At(p++);
      if (c == '\0') return ZMask();
      if (c == '#') {
        templateFlag_ = true;
        break;
      }
      if (c == '$') break;
      int k = IsDigit(c) ? c - '0' : 1;
      if (tlen + k > 17) return ZMask();
      for (int i = 0; i < k; ++i) template_[tlen++] = IsDigit(c) ? 'N' : c;
    }
    // The byte after the template must repeat the opening byte.
    if (At(p++) != d) return ZMask();
    int lengths[16];
    int segments = 0, total = 0;
    for (;;) {
      char c = At(p++);
      if (c == '*') break;
      if (!IsDigit(c) || segments == 16) return ZMask();
      lengths[segments++] = c - '0';
      total += c - '0';
    }
    if (segments == 0 || total > 17) return ZMask();

    std::memset(match_, '0', 17);
    int v = 0;  // 0-based VIN cursor
    char terminator = 0;
    // Each segment lists alternatives of len characters, or "low-high" ranges, up to a delimiter.
    // An unmatched segment marks its VIN positions '1'.
    for (int sgi = 0; sgi < segments; ++sgi) {
      const int len = lengths[sgi];
      bool matched = false;
      for (;;) {
        char c = At(p);
        if (c == '\0') return ZMask();
        if (IsDelimiter(c)) break;
        bool range = At(p + len) == '-';
        int next = range ? p + 2 * len + 1 : p + len;
        if (next > kGroupTextSize) return ZMask();
        const char *alt = text_ + p;
        const char *val = vin_ + v;
        if (!range) {
          matched = std::memcmp(alt, val, static_cast<std::size_t>(len)) == 0;
        } else {
          const char *low = alt;
          const char *high = alt + len + 1;
          bool blankIn = false;
          for (int i = 0; i < len; ++i) blankIn = blankIn || val[i] == ' ';
          if (!blankIn) {
            const std::size_t n = static_cast<unsigned>(len) & 15u;  // a length is one digit
            auto le = [n](const char *a, const char *b) { return std::memcmp(a, b, n) <= 0; };
            // When low > high the range wraps and is split in two. For example, low "X2", high
            // "B5" becomes "X2".."Z5" or "02".."B5", so both "Y0" and "A3" match.
            if (le(low, high)) {
              matched = le(low, val) && le(val, high);
            } else {
              char hz[9], l0[9];
              std::memcpy(hz, high, n);
              std::memcpy(l0, low, n);
              if (len > 0) {
                hz[0] = 'Z';
                l0[0] = '0';
              }
              matched = (le(low, val) && le(val, hz)) || (le(l0, val) && le(val, high));
            }
            // Each VIN character must also share its class (letter or digit) with low or high at
            // the same index.
            for (int i = 0; matched && i < len; ++i) {
              char vc = val[i];
              if (IsLetter(vc))
                matched = IsLetter(low[i]) || IsLetter(high[i]);
              else if (IsDigit(vc))
                matched = IsDigit(low[i]) || IsDigit(high[i]);
              else
                matched = false;
            }
          }
        }
        if (matched) {
          // After a match, the remaining alternatives up to the delimiter are skipped.
          p = next;
          while (At(p) != '\0' && !IsDelimiter(At(p))) ++p;
          if (At(p) == '\0') return ZMask();
          break;
        }
        p = next;
      }
      if (!matched) std::memset(match_ + v, '1', static_cast<std::size_t>(len));
      terminator = At(p++);
      // Every segment but the last must end with '*'. The last segment's delimiter decides what
      // happens next.
      if (sgi + 1 < segments && terminator != '*') return ZMask();
      v += len;
    }
    const int termPos = p - 1;

    // A pattern of 14 or fewer characters marks any further VIN characters 'E'. Patterns of 15 or
    // 16 leave the trailing positions at '0'.
    if (total <= 14) {
      for (int i = total; i < 17 && vin_[i] != ' '; ++i) match_[i] = 'E';
    }

    bool exact = pendingCheck_ == '0';
    for (char c : match_) exact = exact && c == '0';
    if (exact) {
      std::memcpy(res_ + kRecTemplate, template_, 17);
      std::memcpy(res_ + kRecMask, match_, 17);
      res_[kRecDigit] = d;
      return AttributeStep(termPos);
    }

    // Hard mismatches are at template positions that are not 'N'. Soft ones are at 'N' positions
    // or are 'E'.
    int hard = 0, soft = 0;
    for (int i = 0; i < 17; ++i) {
      if (match_[i] == '1') (template_[i] == 'N' ? soft : hard)++;
      if (match_[i] == 'E') ++soft;
    }
    if (!best_.has || hard < best_.hard || (hard == best_.hard && soft < best_.soft)) {
      best_.has = true;
      std::memcpy(best_.match, match_, 17);
      best_.type = res_[kRecType];
      best_.digit = d;
      std::memcpy(best_.templ, template_, 17);
      std::memcpy(best_.key, pageKey_, 9);
      best_.counter = firstPageCounter_;
      best_.pos = termPos;
      best_.hard = hard;
      best_.soft = soft;
    }

    // The '#' chain moves to the next variant (the next character or the next letter). The page
    // counter keeps counting up in the keys.
    if (terminator == '#' && templateFlag_) {
      std::memset(template_, ' ', 17);
      std::memset(match_, '0', 17);
      chain_ = true;
      if (letterMode_) {
        if (++letterIndex_ >= kLetterCount) return ZMask();
        variant_ = kLetterList[letterIndex_];
      } else {
        variant_ = static_cast<char>(variant_ + 1);
      }
      continue;
    }
    // '=' with an unknown request type retries the walk under type 'M' or 'T'.
    if (terminator == '=' && reqType_ == 'U') {
      char cur = res_[kRecType];
      bool toM = std::memcmp(indexMake_, "TRI", 3) == 0 ||
                 (cur == 'T' && (std::memcmp(indexMake_, "BMW", 3) == 0 || std::memcmp(indexMake_, "HON", 3) == 0 ||
                                 std::memcmp(indexMake_, "SUZ", 3) == 0));
      if (!SwitchType(toM ? 'M' : 'T', true)) return ZMask();
      continue;
    }
    // The pattern list is exhausted, so the best inexact match becomes the result. Attributes are
    // read only in mode 'B': at once if the best group is the one in text_ (same 7 key bytes),
    // otherwise after reading it again with its saved key and counter.
    if (terminator == '$' || terminator == '=') {
      std::memcpy(res_ + kRecTemplate, best_.templ, 17);
      std::memcpy(res_ + kRecMask, best_.match, 17);
      res_[kRecDigit] = best_.digit;
      res_[kRecType] = best_.type;
      if (res_[kRecMode] != 'B') return Finish();
      if (std::memcmp(best_.key, pageKey_, 7) == 0) {
        bestState_ = 2;
        return AttributeStep(best_.pos);
      }
      std::memcpy(pageKey_, best_.key, 9);
      pageCounter_ = best_.counter;
      bestState_ = 1;
      buildKey = false;
      continue;
    }
    return ZMask();
  }
  return ZMask();
}

// Mode 'N' reads no attributes. Mode 'X' reads them only when the mask is all '0'. Other modes
// always read them.
End Decoder::AttributeStep(int terminator) {
  char mode = res_[kRecMode];
  if (mode == 'N') return Finish();
  if (mode == 'X') {
    for (int i = 0; i < 17; ++i)
      if (res_[kRecMask + i] != '0') return Finish();
  }
  AttributeContext ctx{text_, terminator, res_, vin_, &g2_, &g3_};
  ReadAttributes(ctx);
  return Finish();
}

}  // namespace

// Every call shares this one Decoder, so calls must not overlap.
void Decode(const char *request, char *result, char mode) {
  static Decoder decoder;
  decoder.Run(request, result, mode);
}

}  // namespace vindec
