// Shared helpers of the VIN decoder tests: a scratch working folder holding
// VINDEC.INI and a data folder built from a readable description, and
// decode calls that return the 108-byte result as a string.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "VinFixture.h"
#include "vindec.h"

namespace vintest {

// The WMI table is loaded once per process, so every test of a program
// decodes against this one table (on top of its own data).
inline const char *kCommonWmi = R"(
wmi 1FV 2000 2010 FRHT at 11 D
wmi 1FV 2000 2010 FRHT
wmi 1G1 1981 2039 CHEV
wmi 1GT 1981 2039 GMC
wmi 1HD 1981 2039 HD
wmi 3FE 1990 2000 FORD
wmi JH2 1981 2039 HOND
wmi KND 2000 2039 HYUN
wmi SMT 1981 2039 TRIU
wmi WDB 1981 2039 MBZ
wmi ZZA 1981 1990 OLDA
wmi ZZA 1991 2000 NEWA
wmi ZZB 1981 2039 ZZB1 at 4 X
wmi ZZB 1981 2039 ZZB2 at 4 Y
wmi ZZB 1981 2039 ZZB3
wmi ZZC 2050 2055 ZZC
)";

using vinfixture::WithCheck;

inline std::string Pad(const std::string &s, std::size_t n) {
  std::string r = s.substr(0, std::min(s.size(), n));
  r.resize(n, ' ');
  return r;
}

inline VinRequest Request(const std::string &vin, char type = ' ', const std::string &make = "",
                          const std::string &year = "") {
  VinRequest r;
  std::string s = std::string(1, type) + Pad(make, 5) + Pad(year, 2) + Pad(vin, 17);
  std::memcpy(&r, s.data(), sizeof r);
  return r;
}

inline std::string Bytes(const VinRecord &r) { return std::string(reinterpret_cast<const char *>(&r), sizeof r); }

// Decodes with microvin (or csub) and returns the result record. A result
// untouched by the library reads as 108 "?".
inline std::string DecodeWith(bool retry, const std::string &vin, char type, const std::string &make,
                              const std::string &year, char mode) {
  VinRequest req = Request(vin, type, make, year);
  VinRecord rec;
  std::memset(&rec, '?', sizeof rec);
  if (retry)
    csub(&req, &rec, mode);
  else
    microvin(&req, &rec, mode);
  return Bytes(rec);
}

inline std::string Decode(const std::string &vin, char type = ' ', const std::string &make = "",
                          const std::string &year = "", char mode = 'B') {
  return DecodeWith(false, vin, type, make, year, mode);
}

inline std::string Sub(const std::string &vin, char type = ' ', const std::string &make = "",
                       const std::string &year = "", char mode = 'B') {
  return DecodeWith(true, vin, type, make, year, mode);
}

// Record fields.
inline std::string Type(const std::string &r) { return r.substr(0, 1); }
inline std::string Make(const std::string &r) { return r.substr(1, 5); }
inline std::string Year(const std::string &r) { return r.substr(6, 2); }
inline std::string RVin(const std::string &r) { return r.substr(8, 17); }
inline std::string Flags(const std::string &r) { return r.substr(25, 3); }
inline std::string Mask(const std::string &r) { return r.substr(28, 17); }
inline std::string Digit(const std::string &r) { return r.substr(45, 1); }
inline std::string Template(const std::string &r) { return r.substr(46, 17); }
inline std::string Mode(const std::string &r) { return r.substr(63, 1); }
inline std::string Attr(const std::string &r) { return r.substr(64, 44); }
inline bool Clean(const std::string &r) { return r.substr(25, 20) == std::string(20, '0'); }

// A scratch working folder with VINDEC.INI pointing at its "data" folder;
// the process works inside it for the length of a test.
class VinTest : public ::testing::Test {
 protected:
  std::filesystem::path root, data, oldCwd;

  void SetUp() override {
    oldCwd = std::filesystem::current_path();
    char tmpl[] = "/tmp/vdt-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    data = root / "data";
    std::filesystem::create_directories(data);
    std::filesystem::current_path(root);
    vinfixture::WriteIni(root, data.string());
    vdc_SetCurrentYear(2026);
  }
  void TearDown() override {
    std::filesystem::current_path(oldCwd);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    vdc_SetCurrentYear(0);
  }
  // Writes the data files of a description (with the common WMI table).
  void Build(const std::string &description, const std::filesystem::path &folder = {}) {
    vinfixture::Build(std::string(kCommonWmi) + description, folder.empty() ? data : folder);
  }
};

}  // namespace vintest
