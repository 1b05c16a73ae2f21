// vindec: decodes VINs from the command line or standard input.
#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "vindec.h"

#include <SuitePaths.h>

namespace {

void Usage(std::ostream &out) {
  out << "usage: vindec [options] [VIN...]\n"
               "Decodes each VIN given, or one VIN per line of standard input. A VIN has\n"
               "17 characters; a shorter one is decoded only with -k and -y.\n"
               "  -m MODE   decode mode: X (attributes on exact match), N (no attributes),\n"
               "            B (exact or best partial; default)\n"
               "  -d DIR    data folder (default: DataPath of VINDEC.INI in the working folder)\n"
               "  -t TYPE   vehicle type P, T or M (default: unknown)\n"
               "  -k MAKE   make code (default: from the WMI table)\n"
               "  -y YY     two-digit model year (default: from the VIN)\n"
               "  -s        retry with easily confused letters and digits swapped\n"
               "  -c        also print the vehicle code\n"
               "  -r        also print the raw 108-byte record\n"
               "  -h, --help     show this text and exit\n"
               "  --version      show the version and exit\n";
}

// Copies exactly n bytes, including blanks or NULs, because the record fields are fixed-width and
// unterminated.
std::string Field(const char *p, int n) { return std::string(p, static_cast<std::size_t>(n)); }

// The characters of a VIN as typed (UTF-8): one string per character. A
// byte that does not begin a well-formed sequence counts as one character.
std::vector<std::string> Characters(const std::string &s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the sequence length, so 0xC3 gives 2 and 0xE2 gives 3; a stray
    // continuation byte or an invalid lead counts as 1.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence cut off at the end of the string, or one with a byte that is not a continuation
    // byte (10xxxxxx), falls back to a single byte.
    if (i + len > s.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 1;
    out.push_back(s.substr(i, len));
    i += len;
  }
  return out;
}

bool IsAscii(const std::string &s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string Trimmed(const std::string &s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  // For "  ab \n", b is 2 and the last non-blank is 3, so the length is 2 and the result is "ab".
  return s.substr(b, s.find_last_not_of(" \t\r\n") + 1 - b);
}

// vin: the VIN field as the library returned it, with the characters it was
// not given (those outside ASCII) put back where they stood.
void Print(const VinRecord &r, const std::string &vin, bool raw, bool code) {
  const char *b = reinterpret_cast<const char *>(&r);
  bool clean = true;
  // Offsets 25 through 44 span wmiFlag, makeFlag, yearFlag and all 17 bytes of matchMask, so the
  // decode is clean only when all 20 bytes are '0'.
  for (int i = 25; i < 45; ++i) clean = clean && b[i] == '0';
  std::cout << "VIN            " << vin << "\n"
            << "Vehicle type   " << r.vehicleType << "\n"
            << "Make           " << Field(r.makeCode, 5) << "\n"
            << "Model year     " << Field(r.modelYear, 2) << "\n"
            << "WMI flag       " << r.wmiFlag << "\n"
            << "Make flag      " << r.makeFlag << "\n"
            << "Year flag      " << r.yearFlag << "\n"
            << "Match mask     " << Field(r.matchMask, 17) << "\n"
            << "Pattern digit  " << r.patternDigit << "\n"
            << "Template       " << Field(r.positionTemplate, 17) << "\n"
            << "Decode mode    " << r.decodeMode << "\n"
            << "Attributes     [" << Field(r.attributes, 44) << "]\n"
            << "Clean          " << (clean ? "yes" : "no") << "\n";
  if (code) {
    // Eight zeroed bytes leave room for a terminator after the 7-character code that vincic
    // writes.
    char vc[8] = {};
    if (vincic(&r, vc) == 0)
      std::cout << "Vehicle code   " << vc << "\n";
    else
      std::cout << "Vehicle code   (vehicle code tables not readable)\n";
  }
  if (raw) std::cout << "Record         [" << Field(b, 108) << "]\n";
}

}  // namespace

int main(int argc, char **argv) {
  char mode = 'B', type = ' ';
  std::string make, year, dataDir;
  bool sub = false, raw = false, code = false;
  int opt;
  static const option longOptions[] = {{"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, 'V'},
                                       {nullptr, 0, nullptr, 0}};
  while ((opt = getopt_long(argc, argv, "m:d:t:k:y:scrh", longOptions, nullptr)) != -1) {
    switch (opt) {
      // Only the first character of the argument is kept, so "-m Xyz" is read as mode X.
      case 'm': mode = optarg[0]; break;
      case 'd': dataDir = optarg; break;
      case 't': type = optarg[0]; break;
      case 'k': make = optarg; break;
      case 'y': year = optarg; break;
      case 's': sub = true; break;
      case 'c': code = true; break;
      case 'r': raw = true; break;
      case 'h': Usage(std::cout); return 0;
      case 'V': std::cout << "vindec " << LUM_VERSION << "\n"; return 0;
      // getopt_long returns '?' for an unknown option or a missing argument, which ends the run
      // with status 2.
      default: Usage(std::cerr); return 2;
    }
  }
  // The year is either absent or exactly two ASCII digits.
  const bool yearOk = year.empty() || (year.size() == 2 && std::isdigit(static_cast<unsigned char>(year[0])) &&
                                       std::isdigit(static_cast<unsigned char>(year[1])));
  // The make must fit the 5-byte makeCode field, and because it is ASCII its byte count equals its
  // character count.
  if (make.size() > 5 || !IsAscii(make) || !yearOk) {
    std::cerr << "vindec: the make has at most 5 characters and the year 2 digits\n";
    return 2;
  }

  // The library reads its data folder from VINDEC.INI in the working folder:
  // for -d, run from a private folder holding such a file.
  std::filesystem::path scratch;
  if (!dataDir.empty()) {
    std::error_code ec;
    std::string abs = std::filesystem::absolute(dataDir, ec).lexically_normal().string();
    // The library opens nothing when the configured folder exceeds 79 characters, so a longer path
    // is refused here instead.
    if (abs.size() > 79) {
      std::cerr << "vindec: data folder path longer than 79 characters: " << abs << "\n";
      return 2;
    }
    // mkdtemp replaces the XXXXXX in tmpl in place, and tmpl then names the new folder.
    char tmpl[] = "/tmp/vindec-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      std::perror("vindec: mkdtemp");
      return 1;
    }
    scratch = tmpl;
    // The INI file is written before chdir, so the library finds it in the working folder on its
    // first call.
    std::ofstream(scratch / "VINDEC.INI") << "[VinDec]\nDataPath=" << abs << "\n";
    if (chdir(scratch.c_str()) != 0) {
      std::perror("vindec: chdir");
      return 1;
    }
  }

  std::vector<std::string> vins(argv + optind, argv + argc);
  bool fromStdin = vins.empty();
  int status = 0;
  bool refused = false;
  bool first = true;
  // Decodes one VIN; false when the data files cannot be opened, which ends
  // the run. A VIN of the wrong length is refused and the run goes on.
  auto decode = [&](const std::string &typed) {
    const std::string vin = Trimmed(typed);
    const std::vector<std::string> chars = Characters(vin);
    const std::size_t n = chars.size();
    // An empty VIN or one longer than 17 characters is always refused; a shorter one is accepted
    // only when both -k and -y are given.
    if (n == 0 || n > 17 || (n < 17 && (make.empty() || year.empty()))) {
      std::cerr << "vindec: VIN \"" << vin << "\" has " << n << (n == 1 ? " character" : " characters")
                << (n > 17 ? "; a VIN has 17\n"
                           : "; a VIN of fewer than 17 characters is decoded only with -k MAKE and -y YY\n");
      refused = true;
      // Returning true keeps the run going, and the refusal later turns into exit status 3.
      return true;
    }
    // Characters outside ASCII reach the library as '?', which it marks as
    // not a letter or digit, position for position.
    std::string bytes;
    // Each non-ASCII character becomes a single '?', so bytes has exactly n bytes and every
    // position lines up with the typed VIN.
    for (const std::string &c : chars) bytes += c.size() == 1 ? c : "?";
    VinRequest req;
    // Blank-filling first leaves blanks in any field part that the shorter make, year or VIN does
    // not overwrite.
    std::memset(&req, ' ', sizeof req);
    req.vehicleType = type;
    std::memcpy(req.makeCode, make.data(), make.size());
    std::memcpy(req.modelYear, year.data(), year.size());
    std::memcpy(req.vin, bytes.data(), bytes.size());
    VinRecord rec;
    // The record is zeroed so that a vehicleType still '\0' after the call shows the library left
    // it untouched because its data files did not open.
    std::memset(&rec, 0, sizeof rec);
    if (sub)
      csub(&req, &rec, mode);
    else
      microvin(&req, &rec, mode);
    if (rec.vehicleType == '\0') {
      std::cerr << "vindec: the VIN data files cannot be opened\n";
      status = 1;
      return false;
    }
    std::string shown;
    for (std::size_t i = 0; i < 17; ++i)
      shown += i < n && chars[i].size() > 1 ? chars[i] : std::string(1, rec.vin[i]);
    // Successive records are separated by a blank line, with none before the first.
    if (!first) std::cout << "\n";
    first = false;
    Print(rec, shown, raw, code);
    return true;
  };
  if (fromStdin) {
    std::string line;
    while (std::getline(std::cin, line)) {
      // Blank lines in standard input are skipped without being counted as refusals.
      if (Trimmed(line).empty()) continue;
      if (!decode(line)) break;
    }
  } else {
    for (const std::string &v : vins)
      if (!decode(v)) break;
  }
  // An open failure (status 1) takes precedence over refusals, which give 3.
  if (refused && status == 0) status = 3;
  if (!scratch.empty()) {
    std::error_code ec;
    // Removal errors are captured in ec and do not change the exit status.
    std::filesystem::remove_all(scratch, ec);
  }
  return status;
}
