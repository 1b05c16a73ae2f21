// Attribute reader: walks the clauses of up to three attribute groups after
// the chosen VIN pattern and places their values in the record's attribute
// area, laid out by vehicle type.
#include <cstring>

#include "VinInternal.h"

namespace vindec {

namespace {

struct FieldState {
  int move;
  int width;
  const char *endIfBlank;  // characters before the parse position that end the group on a blank field
  bool endOnHashAlways;    // "#" before the parse position ends the group whatever the field holds
};

// Indexed by state number (1-32); 0 unused.
const FieldState kStates[33] = {
    {0, 0, "", false},
    // Passenger car (and any type other than truck and motorcycle).
    {0, 3, "\"$", false},   // 1  64-66
    {3, 5, "\"$", false},   // 2  67-71
    {5, 4, "\"$", false},   // 3  72-75
    {4, 6, "\"$", true},    // 4  76-81
    {6, 8, "", false},      // 5  82-89, last of group 1
    {8, 2, "", false},      // 6  90-91, group 2
    {2, 3, "\"$", false},   // 7  92-94
    {3, 2, "\"$", false},   // 8  95-96
    {2, 1, "\"$", true},    // 9  97
    {1, 1, "", false},      // 10 98, last
    // Truck.
    {0, 2, "\"$", false},   // 11 64-65
    {2, 2, "\"$", false},   // 12 66-67
    {8, 1, "\"$", false},   // 13 74
    {1, 1, "\"$#", false},  // 14 75
    {1, 2, "", false},      // 15 76-77, last of group 1
    {-8, 4, "\"$", false},  // 16 68-71
    {4, 2, "\"$#", false},  // 17 72-73
    {2, 1, "", false},      // 18 74, last of group 2
    {4, 3, "\"$", false},   // 19 78-80
    {3, 3, "\"$", false},   // 20 81-83
    {3, 5, "\"$", false},   // 21 84-88
    {5, 2, "\"$", false},   // 22 89-90
    {2, 5, "\"$", false},   // 23 91-95
    {5, 2, "\"$#", false},  // 24 96-97
    {2, 8, "", false},      // 25 98-105, last
    // Motorcycle.
    {0, 3, "\"$", false},   // 26 64-66
    {3, 5, "\"$", false},   // 27 67-71
    {5, 4, "\"$#", false},  // 28 72-75
    {4, 4, "", false},      // 29 76-79, last of group 1
    {4, 2, "\"$", false},   // 30 80-81
    {2, 2, "\"$#", false},  // 31 82-83
    {2, 1, "", false},      // 32 84, last
};

constexpr int kMaxClauses = 4096;

class Reader {
 public:
  explicit Reader(const AttributeContext &c) : ctx_(c), text_(c.text), rec_(c.record) {}
  void Run();

 private:
  const AttributeContext &ctx_;
  const char *text_;
  char *rec_;
  int pos_ = 0;
  int cursor_ = kRecAttributes;
  char field_[17];
  int a_ = 0, b_ = 0;  // clause position (1-based) and length
  bool failed_ = false;

  char At(int i) const { return (i >= 0 && i < kGroupTextSize) ? text_[i] : '\0'; }
  void Fail() {
    failed_ = true;
    std::memset(rec_ + kRecMask, 'Z', 17);
  }
  bool Header();
  bool ReadNumber(int &value);
  void ReadValue();
  void RunStates(int first, int last, bool readFirst);
  bool Group(int headerPos, int first, int last);
  static int Offset(const char *six, bool &ok);
};

int Reader::Offset(const char *six, bool &ok) {
  int i = 0, v = 0;
  while (i < 6 && six[i] == ' ') ++i;
  while (i < 6 && IsDigit(six[i])) v = v * 10 + (six[i++] - '0');
  while (i < 6 && six[i] == ' ') ++i;
  if (i != 6) ok = false;
  return v;
}

bool Reader::ReadNumber(int &value) {
  int n = 0;
  value = 0;
  while (n < 2) {
    char c = At(pos_);
    if (c == '(' || c == ')') break;
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
    ++pos_;
    ++n;
  }
  return n > 0;
}

// Clause header "A(B)*": VIN position and length of the compared stretch.
bool Reader::Header() {
  int a, b;
  if (!ReadNumber(a)) return false;
  ++pos_;
  if (!ReadNumber(b)) return false;
  ++pos_;
  if (At(pos_) != '*') return false;
  // A stretch outside VIN positions 1 to 17 cannot be compared.
  if (a < 1 || b < 1 || a + b - 1 > 17) return false;
  a_ = a;
  b_ = b;
  return true;
}

void Reader::ReadValue() {
  std::memset(field_, ' ', sizeof field_);
  int n = 0;
  for (;;) {
    char c = At(pos_);
    if (c == '*') {
      ++pos_;
      return;
    }
    if (c == '$' || c == '#' || c == '"' || c == '\0') return;
    if (n == 8) return;
    field_[n++] = c;
    ++pos_;
  }
}

void Reader::RunStates(int first, int last, bool readFirst) {
  if (readFirst) ReadValue();
  for (int s = first;; ++s) {
    const FieldState &st = kStates[s];
    cursor_ += st.move;
    bool blank = true;
    for (int i = 0; i < st.width; ++i) {
      blank = blank && field_[i] == ' ';
      int at = cursor_ + i;
      // Writes stay inside the attribute area whatever order groups end in.
      if (at >= kRecAttributes && at < kRecordSize) rec_[at] = field_[i];
    }
    std::memset(field_, ' ', sizeof field_);
    if (s == last) return;
    char before = At(pos_ - 1);
    if (before != '\0' && ((blank && std::strchr(st.endIfBlank, before) != nullptr) ||
                           (st.endOnHashAlways && before == '#')))
      return;
    if (s == 17) {
      int at = cursor_ + 2;
      bool free = at >= kRecAttributes && at < kRecordSize ? rec_[at] == ' ' : false;
      if (!free) {
        cursor_ += 2;
        return;
      }
    }
    ReadValue();
  }
}

// One attribute group: clauses until one matches, then its values.
bool Reader::Group(int headerPos, int first, int last) {
  pos_ = headerPos;
  if (!Header()) return false;
  int p = pos_ + 1;
  std::memcpy(ctx_.workingVin, rec_ + kRecVin, 17);
  const char *vin = ctx_.workingVin;
  for (int clauses = 0; clauses < kMaxClauses; ++clauses) {
    // Alternatives, plain or "low-high", until "*".
    bool matched = false;
    for (;;) {
      char c = At(p);
      if (c == '*') break;
      if (c == '"' || c == '#' || c == '$' || c == '\0') return false;
      bool range = At(p + b_) == '-';
      int len = range ? 2 * b_ + 1 : b_;
      for (int i = 0; i < len; ++i) {
        char k = At(p + i);
        if (k == '*' || k == '"' || k == '#' || k == '$' || k == '\0') return false;
      }
      const char *val = vin + a_ - 1;
      if (range) {
        bool blank = false;
        for (int i = 0; i < b_; ++i) blank = blank || val[i] == ' ';
        matched = !blank && std::memcmp(text_ + p, val, static_cast<std::size_t>(b_)) <= 0 &&
                  std::memcmp(val, text_ + p + b_ + 1, static_cast<std::size_t>(b_)) <= 0;
      } else {
        matched = std::memcmp(text_ + p, val, static_cast<std::size_t>(b_)) == 0;
      }
      p += len;
      if (matched) break;
    }
    if (matched) {
      while (At(p) != '*' && At(p) != '#' && At(p) != '$' && At(p) != '\0') ++p;
      if (At(p) != '*') return false;
      pos_ = p + 1;
      RunStates(first, last, true);
      return true;
    }
    // No alternative matched: skip this clause's values.
    while (At(p) != '"' && At(p) != '#' && At(p) != '$' && At(p) != '\0') ++p;
    char c = At(p);
    if (c == '\0') return false;
    pos_ = p + 1;
    if (c == '"' || c == '$') {
      pos_ = p;
      std::memset(field_, ' ', sizeof field_);
      RunStates(first, last, false);
      return true;
    }
    // "#": another clause follows, with a header of its own or with the
    // position and length of the one before.
    int g2 = *ctx_.g2, g3 = *ctx_.g3;
    if (!(g3 != 0 && At(pos_ - 1) == '#' && At(pos_ + 1) == '(')) {
      if (g2 != 0 && At(pos_ - 1) == '#') --pos_;
      if (g3 != 0 && At(pos_ - 1) == '#') --pos_;
    }
    if (At(pos_) == '#' && At(pos_ + 3) == '(') ++pos_;
    if (At(pos_ + 1) == '(' || At(pos_ + 2) == '(') {
      if (!Header()) return false;
    }
    p = pos_ + 1;
  }
  return false;
}

void Reader::Run() {
  bool ok = true;
  int off2 = Offset(text_ + 9, ok);
  int off3 = Offset(text_ + 15, ok);
  if (!ok) return Fail();
  if (off2 == 0 && off3 == 0) return;
  bool has2 = off2 > 1, has3 = off3 > 1;
  std::memset(field_, ' ', sizeof field_);
  int &g2 = *ctx_.g2;
  int &g3 = *ctx_.g3;
  char type = rec_[kRecType];
  int start = ctx_.terminator + 2;

  if (type == 'T') {
    if (!Group(start, 11, 15)) return Fail();
    ++g2;
    if (has2 && !Group(off2 + 1, 16, 18)) return Fail();
    ++g3;
    if (has3 && !Group(off3 + 1, 19, 25)) return Fail();
  } else if (type == 'M') {
    if (!Group(start, 26, 29)) return Fail();
    if (has2) {
      ++g2;
      if (!Group(off2 + 1, 30, 32)) return Fail();
    }
  } else {
    if (!Group(start, 1, 5)) return Fail();
    if (has2) {
      ++g2;
      if (!Group(off2 + 1, 6, 6)) return Fail();
    }
    --g2;
    if (has3) {
      ++g3;
      if (!Group(off3 + 1, 7, 10)) return Fail();
    }
  }
}

}  // namespace

void ReadAttributes(const AttributeContext &ctx) {
  Reader r(ctx);
  r.Run();
}

}  // namespace vindec
