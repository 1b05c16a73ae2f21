// Code translation (vdc_Translate) and the code pick lists carried as string
// resources (vdc_LoadString).
#include <cstring>
#include <string>
#include <vector>

#include "VinInternal.h"

namespace vindec {
namespace {

// Pairs a code with its text; codes are NUL-terminated strings of one or two characters, of which
// Find compares only the first one or two.
struct Entry {
  const char *code;
  const char *text;
};

// Weights for tonnage letters, indexed by letter minus 'A': 'A' is "1/4" and 'Q' is "9". The last
// slot is never reached because 'R' is answered before indexing.
const char *const kTonWeights[18] = {"1/4", "1/2", "3/4",     "1", "1 1/2", "1 3/4", "2", "2 1/2", "3",
                                     "3 1/2", "4", "4 1/2", "5", "6", "7",     "8",     "9", "10"};
// Two-letter tonnage codes that read as a range from the first letter's weight to the second's. A
// pair not listed here falls back to its first letter alone in Tons.
const char *const kTonPairs[] = {"AB", "BC", "BD", "BF", "CD", "CE", "CF", "DE", "EF", "EG", "EH", "EI", "EJ",
                                 "FG", "FH", "FI", "FJ", "GH", "GN", "HI", "HJ", "HK", "HL", "HM", "IJ", "IK",
                                 "IL", "JK", "KL", "KN", "LM", "LN", "MN", "NO", "OP", "PQ", "QR"};

// The caller guarantees c is in 'A'..'R'; for example, 'E' gives "1 1/2 Ton" and 'R' gives "10 Ton
// and Over".
std::string TonSingle(char c) {
  if (c == 'R') return "10 Ton and Over";
  return std::string(kTonWeights[c - 'A']) + " Ton";
}

// Same lookup without the " Ton" suffix, used for both ends of a range.
std::string TonWeight(char c) { return c == 'R' ? "10 and Over" : kTonWeights[c - 'A']; }

// Reads code[1] only when code[0] is not NUL, so an empty code is not read past its terminator.
// Example: "BD" matches a pair and gives "1/2 to 1"; "BZ" matches no pair, so only 'B' counts and
// the result is "1/2 Ton". A first letter outside 'A'..'R' returns false and leaves out untouched.
bool Tons(const char *code, std::string &out) {
  char c0 = code[0];
  char c1 = c0 != '\0' ? code[1] : '\0';
  for (const char *p : kTonPairs) {
    if (p[0] == c0 && p[1] == c1) {
      out = TonWeight(c0) + " to " + TonWeight(c1);
      return true;
    }
  }
  if (c0 < 'A' || c0 > 'R') return false;
  out = TonSingle(c0);
  return true;
}

// Single-character codes: Find is called with length 1 for this table and for fuel, carburetion,
// restraint and theft, so characters after the first are ignored.
const Entry kWeight[] = {{"1", "6,000 and less"},  {"2", "6,001 - 10,000"},  {"3", "10,001 - 14,000"},
                         {"4", "14,001 - 16,000"}, {"5", "16,001 - 19,500"}, {"6", "19,501 - 26,000"},
                         {"7", "26,001 - 33,000"}, {"8", "33,001 and up"},   {"9", "Unknown"}};

const Entry kFuel[] = {{"G", "Gas"},      {"D", "Diesel"},   {"E", "Electric"}, {"P", "Propane"},
                       {"C", "Convertd"}, {"F", "Flexible"}, {"H", "Ethanol"},  {"M", "Methanol"},
                       {"N", "Natural"},  {"B", "Hybrid engine"}};

const Entry kCarb[] = {{"A", "Lower HP"},         {"B", "HP of 1BBL"},    {"C", "Turbo of 1BBL"},
                       {"D", "Turbo Low HP"},     {"E", "Turbo High HP"}, {"F", "Fuel Injected"},
                       {"G", "EC of 1BBL"},       {"H", "High Performance"}, {"J", "Lower HP"},
                       {"K", "Higher HP"},        {"L", "Turbo of 2BBL"}, {"M", "Turbo Low HP"},
                       {"N", "Turbo High HP"},    {"P", "EC of 2BBL"},    {"Q", "Unknown EC"},
                       {"R", "EC of 4BBL"},       {"S", "Lower HP"},      {"T", "Fuel Injected Turbo"},
                       {"U", "HP of 4BBL"},       {"V", "Turbo of 4BBL"}, {"W", "Turbo Low HP"},
                       {"X", "Turbo High HP"},    {"Y", "Unknown Turbo"}, {"Z", "Super Charged"},
                       {"1", "1 Barrel"},         {"2", "2 Barrel"},      {"4", "4 Barrel"}};

const Entry kRestraint[] = {
    {"A", "Active (manual on both sides)"},
    {"P", "Passive (automatic on both sides)"},
    {"M", "Driver side air bag / passenger side manual belts"},
    {"D", "Driver side air bag / passenger side automatic belts"},
    {"B", "Driver side air bag / passenger side belts unknown"},
    {"E", "Air bags both sides / manual belt system"},
    {"F", "Air bags both sides / automatic belt system"},
    {"C", "Air bags both sides / belt system unknown"},
    {"Q", "Read error"},
    {" ", " "},
    {"G", "Dual air bags front and sides / belts unknown"},
    {"H", "Dual air bags front, head and sides / belts unknown"},
    {"I", "Dual air bags front, head and sides / automatic belts"},
    {"J", "Dual air bags front and sides / automatic belts"},
    {"K", "Dual air bags front and sides / manual belts"},
    {"L", "Dual air bags front, head and sides / manual belts"},
    {"R", "Dual front and side air bags / active belts with automatic passenger sensor"},
    {"S", "Dual air bags front, head and sides / active belts with automatic passenger sensor"},
    {"T", "Dual front and side air bags / active belts / rear passenge side air bag"},
    {"U", "Dual front air bags / active belts with passenge side deactivation / cutoff switch"},
    {"V", "Dual air bags front, head and sides / active belts / rear dual side air bags"},
    {"W", "Dual air bags front, head & sides / active belts with auto passenger sensor / rear dual side air "
          "bags"},
    {"X", "Dual front air bags / 'side' air bag-driver-side only / active belts"},
    {"Y", "Dual front and side air bags with passenger deactivation switch"},
    {"3", "Dual front and head air bags with passenger sensor / active belts"},
    {"4", "Dual front air bags with passenger sensor / active belts"},
    {"7", "Dual front, side and head air bags / rear head airbags / active belts"},
};

// A blank code has its own entry whose text is a single blank, so vdc_Translate accepts a blank
// code as valid.
const Entry kTheft[] = {
    {"Y", "Exact Match"}, {"N", "No Match"}, {"M", "Partial Match"}, {"X", "Read Error"}, {" ", " "}};

// Two-character codes compared in full; the order here is also the order of the STATE pick list
// built below.
const Entry kState[] = {
    {"01", "Alabama"},       {"02", "Arizona"},        {"03", "Arkansas"},      {"04", "California"},
    {"05", "Colorado"},      {"06", "Connecticut"},    {"07", "Delaware"},      {"08", "Dist. of Columbia"},
    {"09", "Florida"},       {"10", "Georgia"},        {"11", "Idaho"},         {"12", "Illinois"},
    {"13", "Indiana"},       {"14", "Iowa"},           {"15", "Kansas"},        {"16", "Kentucky"},
    {"17", "Louisiana"},     {"18", "Maine"},          {"19", "Maryland"},      {"20", "Massachusetts"},
    {"21", "Michigan"},      {"22", "Minnesota"},      {"23", "Mississippi"},   {"24", "Missouri"},
    {"25", "Montana"},       {"26", "Nebraska"},       {"27", "Nevada"},        {"28", "New Hampshire"},
    {"29", "New Jersey"},    {"30", "New Mexico"},     {"31", "New York"},      {"32", "North Carolina"},
    {"33", "North Dakota"},  {"34", "Ohio"},           {"35", "Oklahoma"},      {"36", "Oregon"},
    {"37", "Pennsylvania"},  {"38", "Rhode Island"},   {"39", "South Carolina"}, {"40", "South Dakota"},
    {"41", "Tennessee"},     {"42", "Texas"},          {"43", "Utah"},          {"44", "Vermont"},
    {"45", "Virginia"},      {"46", "Washington"},     {"47", "West Virginia"}, {"48", "Wisconsin"},
    {"49", "Wyoming"},       {"52", "Hawaii"},         {"54", "Alaska"},        {"99", "Country Wide"}};

// Looked up with both characters. "T" followed by anything but B, L, M, N or R never reaches this
// table; see Body.
const Entry kBody[] = {
    {"2D", "Sedan 2 Dr."},          {"2F", "Formal Hardtop 2 Dr."}, {"2H", "Hatchback 2 Dr."},
    {"2L", "Liftback 2 Dr."},       {"2P", "Pillard Hardtop 2 Dr."}, {"2T", "Hardtop 2 Dr."},
    {"2W", "Wagon 2 Dr."},          {"3B", "3 Dr Ext Cab/Chassis"}, {"3C", "3 Door Extended Cab"},
    {"3D", "Runabout 3 Dr."},       {"3P", "Coupe 3 Dr."},          {"4B", "4 Dr Ext Cab/Chassis"},
    {"4C", "4 Door Extended Cab"},  {"4D", "Sedan 4 Dr."},          {"4H", "Hatchback 4 Dr."},
    {"4L", "Liftback 4 Dr."},       {"4P", "Pillard Hardtop 4 Dr."}, {"4T", "Hardtop 4 Dr."},
    {"4W", "Wagon 4 Dr."},          {"5D", "Sedan 5 Dr."},          {"8V", "8 Passenger Van"},
    {"AC", "Auto Carrier"},         {"AM", "Ambulance"},            {"AR", "Armored Truck"},
    {"AT", "All Terrain"},          {"BU", "Bus"},                  {"C4", "Coupe 4 Dr."},
    {"CB", "Cab & Chasis"},         {"CC", "Conventional Cab"},     {"CG", "Cargo Van"},
    {"CH", "Crew Chasis"},          {"CL", "Club Chasis"},          {"CM", "Concrete Mixer"},
    {"CP", "Coupe"},                {"CR", "Crane"},                {"CS", "Super Cab"},
    {"CU", "Custom Pickup"},        {"CV", "Convertible"},          {"CW", "Crew Pickup"},
    {"CY", "Cargo Cutaway"},        {"DP", "Dump"},                 {"DS", "Tractor Truck"},
    {"EC", "Extended cargo van"},   {"EN", "Enduro"},               {"ES", "Extended sport van"},
    {"EV", "Extended Van"},         {"EW", "Ext. Window Van"},      {"FB", "Flatbed"},
    {"FC", "Forward control"},      {"FT", "Fire Truck"},           {"GG", "Garbage"},
    {"GL", "Gliders"},              {"GN", "Grain"},                {"HB", "Hatchback"},
    {"HO", "Hopper"},               {"HR", "Hearse"},               {"HT", "Hardtop"},
    {"IC", "Incomplete Chassis"},   {"IE", "Incomplete Ext. Van"},  {"IN", "Incomplete Passenger"},
    {"LB", "Liftback"},             {"LG", "Logger"},               {"LL", "Suburban"},
    {"LM", "Limousine"},            {"MH", "Motor home"},           {"MK", "Mini Bike"},
    {"MM", "Mini Moto Cross"},      {"MP", "Multi Purpose"},        {"MR", "Mini Road/Trail"},
    {"MS", "Motor Scooter"},        {"MV", "Maxi Van"},             {"MW", "Maxi Wagon "},
    {"MX", "Moto Cross"},           {"MY", "Motorized Cutaway"},    {"NB", "Notchback"},
    {"P2", "2 Passenger Low speed"}, {"P4", "4 Passenger Low speed"}, {"PC", "Club cab pickup"},
    {"PD", "Parcel delivery"},      {"PK", "Pickup"},               {"PM", "Pickup carrier"},
    {"PN", "Panel"},                {"PS", "Super king cab"},       {"RC", "Racer"},
    {"RD", "Roadster"},             {"RS", "Road/Street"},          {"RT", "Road/Trail"},
    {"S1", "One Seat"},             {"S2", "Two Seat"},             {"SB", "Sport Hatchback"},
    {"SC", "Sport Coupe"},          {"SD", "Sedan"},                {"SN", "Step Van"},
    {"SP", "Sport pickup"},         {"ST", "Stake"},                {"SV", "Sport Van"},
    {"SW", "Station Wagon"},        {"TB", "Tilt cab"},             {"TL", "Tilt Tandem"},
    {"TM", "Tandem"},               {"TN", "Tank"},                 {"TR", "Tractor Truck"},
    {"UT", "Utility"},              {"VC", "Van camper"},           {"VD", "Display van"},
    {"VN", "Van"},                  {"VT", "Vanette"},              {"VW", "Window Van"},
    {"WK", "Tow Truck"},            {"WW", "Wide Wheel Wagon"},     {"XT", "Travelall"},
    {"YY", "Cutaway"}};

// Linear scan that returns the first entry whose first character, and for length 2 also its
// second, matches; returns nullptr when none does. For length 2 the caller must supply two
// readable characters.
template <std::size_t N>
const char *Find(const Entry (&table)[N], const char *code, int length) {
  for (const Entry &e : table) {
    bool same = e.code[0] == code[0];
    if (same && length == 2) same = e.code[1] == code[1];
    if (same) return e.text;
  }
  return nullptr;
}

bool Body(const char *code, std::string &out) {
  char c0 = code[0];
  char c1 = c0 != '\0' ? code[1] : '\0';
  // The explicit NUL test is needed because strchr also finds the terminator, so strchr("BLMNR",
  // '\0') is not null. Examples: "T" and "TX" give "Dirt", while "TR" gives "Tractor Truck" from
  // the table.
  if (c0 == 'T' && (c1 == '\0' || std::strchr("BLMNR", c1) == nullptr)) {  // "T" and "T" + other: dirt bikes
    out = "Dirt";
    return true;
  }
  // Any other one-character code has no body text.
  if (c1 == '\0') return false;
  const char pair[2] = {c0, c1};
  const char *t = Find(kBody, pair, 2);
  if (t == nullptr) return false;
  out = t;
  return true;
}

// String resources: "code - text"; codes of TONS and BODY padded to two.
struct Resource {
  // Ids run consecutively from each block's first id, so a block must stay under 1000 items to
  // keep its ids apart from the next block's.
  uint32_t id;
  std::string text;
};

// Yields an empty string when the kind is unknown or the code has no text. The success flags of
// Tons and Body are dropped here, which relies on out staying empty when they fail.
std::string TextOf(const char *kind, const char *code) {
  std::string out;
  if (std::strcmp(kind, "TONS") == 0) {
    Tons(code, out);
  } else if (std::strcmp(kind, "BODY") == 0) {
    Body(code, out);
  } else {
    const char *t = nullptr;
    if (std::strcmp(kind, "WEIGHT") == 0) t = Find(kWeight, code, 1);
    if (std::strcmp(kind, "FUEL") == 0) t = Find(kFuel, code, 1);
    if (std::strcmp(kind, "CARB") == 0) t = Find(kCarb, code, 1);
    if (std::strcmp(kind, "STATE") == 0) t = Find(kState, code, 2);
    if (std::strcmp(kind, "KEBRAP") == 0) t = Find(kRestraint, code, 1);
    if (std::strcmp(kind, "KEBTHEFT") == 0) t = Find(kTheft, code, 1);
    if (t != nullptr) out = t;
  }
  return out;
}

// A list entry: either a whole line (contains " - " or is all blanks) or a
// code whose text comes from the translation tables.
std::vector<Resource> BuildResources() {
  // first is the id of the block's first item. pad widens a one-character code with a blank before
  // the " - " so that one- and two-character codes line up.
  struct Block {
    uint32_t first;
    const char *kind;
    bool pad;
    std::vector<const char *> items;
  };
  // Item order is id order, so inserting an item shifts the ids of every later item in its block.
  const std::vector<Block> blocks = {
      {11000, "TONS", true,
       {"A",  "AB - 1/4 to 1/2 ", "B", "BC - 1/2 to 3/4 ", "BD - 1/2 to 1 ", "BF - 1/2 to 1 3/4 ", "C",
        "CD - 3/4 to 1 ", "CE - 3/4 to 1 1/2 ", "CF", "D", "DE - 1 to 1 1/2 ", "E", "EF - 1 1/2  to 1 3/4 ",
        "EG - 1 1/2 to 2 ", "EH - 1 1/2  to 2 1/2 ", "EI - 1 1/2 to 3 ", "EJ - 1 1/2 to 3 1/2 ", "F",
        "FG - 1 3/4  to 2 ", "FH - 1 3/4 to 2 1/2 ", "FI - 1 3/4  to 3 ", "FJ - 1 3/4  to 3 1/2 ", "G",
        "GH - 2 to 2 1/2 ", "GN - 2  to 6 ", "H", "HI - 2 1/2 to 3 ", "HJ - 2 1/2 to 3 1/2 ",
        "HK - 2 1/2 to 4 ", "HL - 2 1/2 to 4 1/2 ", "HM - 2 1/2 to 5 ", "I", "IJ - 3 to 3 1/2 ", "IK - 3 to 4 ",
        "IL - 3 to 4 1/2 ", "J", "JK - 3 1/2 to 4 ", "K", "KL - 4 to 4 1/2 ", "KN - 4 to 6 ", "L",
        "LM - 4 1/2 to 5 ", "LN - 4 1/2 to 6 ", "M", "MN - 5 to 6 ", "N", "NO - 6 to 7 ", "O", "OP - 7 to 8 ",
        "P", "PQ - 8 to 9 T", "Q", "QR", "R"}},
      {12000, "WEIGHT", false, {"1", "2", "3", "4", "5", "6", "7", "8", "9 - Unknown."}},
      {13000, "FUEL", false, {"G", "D", "E", "P"}},
      {14000, "BODY", true,
       {"AM", "CB - Cab & Class", "CV", "CP", "HT", "HB", "HR", "LB", "LM", "NB", "PN", "PK", "RD", "SD", "SB",
        "SC", "SV", "SW", "UT", "WW", "2D", "2F", "2H", "2L", "2P", "2T", "2W", "3D", "4D", "4H",
        "4L - Liftback 5 Dr.", "4P", "4T", "4W", "5D", "AC", "AR", "BU", "CB - Chassis and Cab", "CC", "CG",
        "CH - Crew Chassis", "CL - Club Chassis", "CM", "CW", "CR", "CS", "CU", "CV", "CY", "DP", "DS", "EC",
        "ES", "EW", "EV", "FB", "FC", "FT", "GG", "GL", "GN", "HO", "IC", "IE", "LG", "LL", "MH", "MP", "MV",
        "MW - Maxi wagon", "MY", "PC", "PD", "PK", "PM - Pickup camper", "PN", "PS", "RD", "SN - Step van", "SP",
        "ST", "SV - Sport van", "SW", "S1", "S2 - Two seat", "TB", "TL", "TM", "TN", "TR", "UT", "VC", "VD",
        "VN", "VT", "VW", "WK", "XT", "YY", "4W - 4 Dr. wagon", "8V", "AT", "T", "EN", "MK", "MM", "MP - Moped",
        "MR", "MS", "MX", "MY - Mini Cycle", "RC", "RS", "RT", "TL - Trail/Dirt", "TR - Trails"}},
      {15000, "CARB", false,
       {"H - High performance", "F", "B", "U", "C", "L", "V", "Y", "T", "G", "P", "R", "Q", "Z", "1", "2",
        "4"}},
      {16000, "STATE", false, {}},
      {17000, "KEBRAP", false,
       {"A", "P", "M", "D", "B", "E", "F", "C", "X - Read error", "      ", "G", "H", "I", "J", "K", "L"}},
      {18000, "KEBTHEFT", false, {"Y", "N", "M", "X", "  -  "}},
  };
  std::vector<Resource> out;
  for (const Block &b : blocks) {
    std::vector<const char *> items = b.items;
    // The STATE list has no items of its own; it takes every kState code in table order, so id
    // 16000 becomes "01 - Alabama".
    if (std::strcmp(b.kind, "STATE") == 0)
      for (const Entry &e : kState) items.push_back(e.code);
    uint32_t id = b.first;
    for (const char *item : items) {
      std::string s = item;
      // Any hyphen makes the item a finished line, which already covers " - ". An all-blank item
      // is also kept as it is.
      bool whole = s.find(" - ") != std::string::npos || s.find_first_not_of(' ') == std::string::npos ||
                   s.find('-') != std::string::npos;
      if (!whole) {
        std::string code = s;
        // Example: the TONS item "A" becomes "A " and then "A  - 1/4 Ton", and "QR" becomes "QR -
        // 9 to 10 and Over". A code without text still gets the separator and ends in " - ".
        if (b.pad && code.size() < 2) code += ' ';
        s = code + " - " + TextOf(b.kind, item);
      }
      out.push_back({id++, s});
    }
  }
  return out;
}

const std::vector<Resource> &Resources() {
  // Built once on first use; the language guarantees that a function-local static is initialized
  // exactly once, even with concurrent callers.
  static const std::vector<Resource> r = BuildResources();
  return r;
}

}  // namespace
}  // namespace vindec

using namespace vindec;

extern "C" {

// Returns -1 for a null or unknown kind without touching text. Returns -2 with "Invalid Code!" in
// text when the code has no translation, and 0 with the translation otherwise.
VINDEC_API int32_t vdc_Translate(const char *kind, const char *code, char *text) {
  static const char *const kKinds[] = {"TONS", "WEIGHT", "FUEL", "BODY", "CARB", "STATE", "KEBRAP", "KEBTHEFT"};
  if (kind == nullptr) return -1;
  bool known = false;
  for (const char *k : kKinds) known = known || std::strcmp(kind, k) == 0;
  if (!known) return -1;
  std::string out;
  bool ok = false;
  if (code != nullptr) {
    if (std::strcmp(kind, "TONS") == 0) {
      ok = Tons(code, out);
    } else if (std::strcmp(kind, "BODY") == 0) {
      ok = Body(code, out);
    } else if (std::strcmp(kind, "STATE") == 0) {
      // The assignment sits inside the condition so that TextOf runs only after both characters
      // are seen to be non-NUL, because Find reads two characters for STATE.
      ok = code[0] != '\0' && code[1] != '\0' && !(out = TextOf(kind, code)).empty();
    } else {
      out = TextOf(kind, code);
      // One-character kinds compare only code[0], so "1X" under WEIGHT still yields "6,000 and
      // less"; an empty code is rejected.
      ok = code[0] != '\0' && !out.empty();
    }
  }
  if (!ok) out = "Invalid Code!";
  // Writes out.size() + 1 bytes with no length given, so the caller's buffer has to fit the
  // longest text of the kind plus the terminator.
  if (text != nullptr) std::memcpy(text, out.c_str(), out.size() + 1);
  return ok ? 0 : -2;
}

// When buffer is null or size is not positive, returns the full text length so a caller can size a
// buffer first. Otherwise copies at most size - 1 characters and returns the number copied.
// Example: size 5 on "A  - 1/4 Ton" stores "A  -" and returns 4.
VINDEC_API int32_t vdc_LoadString(uint32_t id, char *buffer, int32_t size) {
  for (const Resource &r : Resources()) {
    if (r.id != id) continue;
    int32_t len = static_cast<int32_t>(r.text.size());
    if (size <= 0 || buffer == nullptr) return len;
    int32_t n = len < size - 1 ? len : size - 1;
    std::memcpy(buffer, r.text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
  }
  // An unknown id yields an empty string and 0, which the return value alone cannot tell apart
  // from an empty text.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return 0;
}

}  // extern "C"
