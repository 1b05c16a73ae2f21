// vindec: decodes VINs from the command line or standard input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "vindec.h"

namespace {

void Usage() {
  std::cerr << "usage: vindec [options] [VIN...]\n"
               "Decodes each VIN given, or one VIN per line of standard input.\n"
               "  -m MODE   decode mode: X (attributes on exact match), N (no attributes),\n"
               "            B (exact or best partial; default)\n"
               "  -d DIR    data folder (default: DataPath of VINDEC.INI in the working folder)\n"
               "  -t TYPE   vehicle type P, T or M (default: unknown)\n"
               "  -k MAKE   make code (default: from the WMI table)\n"
               "  -y YY     two-digit model year (default: from the VIN)\n"
               "  -s        retry with easily confused letters and digits swapped\n"
               "  -c        also print the vehicle code\n"
               "  -r        also print the raw 108-byte record\n";
}

std::string Field(const char *p, int n) { return std::string(p, static_cast<std::size_t>(n)); }

void Print(const VinRecord &r, bool raw, bool code) {
  const char *b = reinterpret_cast<const char *>(&r);
  bool clean = true;
  for (int i = 25; i < 45; ++i) clean = clean && b[i] == '0';
  std::cout << "VIN            " << Field(r.vin, 17) << "\n"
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
  while ((opt = getopt(argc, argv, "m:d:t:k:y:scrh")) != -1) {
    switch (opt) {
      case 'm': mode = optarg[0]; break;
      case 'd': dataDir = optarg; break;
      case 't': type = optarg[0]; break;
      case 'k': make = optarg; break;
      case 'y': year = optarg; break;
      case 's': sub = true; break;
      case 'c': code = true; break;
      case 'r': raw = true; break;
      default: Usage(); return opt == 'h' ? 0 : 2;
    }
  }
  if (make.size() > 5 || (!year.empty() && year.size() != 2)) {
    std::cerr << "vindec: the make has at most 5 characters and the year 2 digits\n";
    return 2;
  }

  // The library reads its data folder from VINDEC.INI in the working folder:
  // for -d, run from a private folder holding such a file.
  std::filesystem::path scratch;
  if (!dataDir.empty()) {
    std::error_code ec;
    std::string abs = std::filesystem::absolute(dataDir, ec).lexically_normal().string();
    if (abs.size() > 79) {
      std::cerr << "vindec: data folder path longer than 79 characters: " << abs << "\n";
      return 2;
    }
    char tmpl[] = "/tmp/vindec-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      std::perror("vindec: mkdtemp");
      return 1;
    }
    scratch = tmpl;
    std::ofstream(scratch / "VINDEC.INI") << "[VinDec]\nDataPath=" << abs << "\n";
    if (chdir(scratch.c_str()) != 0) {
      std::perror("vindec: chdir");
      return 1;
    }
  }

  std::vector<std::string> vins(argv + optind, argv + argc);
  bool fromStdin = vins.empty();
  int status = 0;
  auto decode = [&](const std::string &vin) {
    VinRequest req;
    std::memset(&req, ' ', sizeof req);
    req.vehicleType = type;
    std::memcpy(req.makeCode, make.data(), make.size());
    std::memcpy(req.modelYear, year.data(), year.size());
    std::memcpy(req.vin, vin.data(), std::min<std::size_t>(vin.size(), 17));
    VinRecord rec;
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
    if (vin.size() > 17) std::cerr << "vindec: " << vin << ": only the first 17 characters are decoded\n";
    Print(rec, raw, code);
    return true;
  };
  bool first = true;
  auto next = [&](const std::string &vin) {
    if (!first) std::cout << "\n";
    first = false;
    return decode(vin);
  };
  if (fromStdin) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (!next(line)) break;
    }
  } else {
    for (const std::string &v : vins)
      if (!next(v)) break;
  }
  if (!scratch.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  return status;
}
