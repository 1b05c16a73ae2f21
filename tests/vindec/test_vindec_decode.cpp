// Decoding: model year, check digit, WMI and make rules, short VINs and the
// walk over pattern groups.
#include "VinTestSupport.h"

using namespace vintest;

namespace {

// A passenger group for make CHEV, 1985: WMI "1G1" or "1G0", positions 4-7
// "AB12" or "CD34", a digit at 8, the check character, year "F" and a serial.
const char *kChev = R"(
make CHEV CHV
make MBZ MBZ
group CHV 85 P 0: 1KKKMMMMECY7$1341117*1G11G0*AB12CD34*0-9*0-9X*F*A000001-Z999999$ 4(3)*AB1CD3*V6 *SEDAN*4DR *AUTO  *LUXURY  {2}"10(1)*F*2L{3}"5(2)*B1*ABC*DE*F*G"
)";

const std::string kChevVin = WithCheck("1G1AB125?FA123456");
const std::string kChevAttr = "V6 SEDAN4DR AUTO  LUXURY  2LABCDEFG" + std::string(9, ' ');

}  // namespace

TEST_F(VinTest, CleanDecodeFillsEveryField) {
  Build(kChev);
  std::string r = Decode(kChevVin);
  EXPECT_EQ(Type(r), "P");
  EXPECT_EQ(Make(r), "CHEV ");
  EXPECT_EQ(Year(r), "85");
  EXPECT_EQ(RVin(r), kChevVin);
  EXPECT_EQ(Flags(r), "000");
  EXPECT_EQ(Mask(r), std::string(17, '0'));
  EXPECT_EQ(Digit(r), "1");
  EXPECT_EQ(Template(r), "KKKMMMMECYNNNNNNN");
  EXPECT_EQ(Mode(r), "B");
  EXPECT_EQ(Attr(r), kChevAttr);
  // Lower-case input decodes alike.
  std::string lower = kChevVin;
  for (char &c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(Decode(lower), r);
}

TEST_F(VinTest, DecodeModeDecidesAttributesOfPartialMatch) {
  Build(kChev);
  const std::string vin = WithCheck("1G1ZZ995?FA123456");
  const std::string partialAttr = std::string(26, ' ') + "2L" + std::string(16, ' ');
  struct Case {
    char mode;
    const char *storedMode;
    std::string attr;
  } cases[] = {
      {'X', "X", std::string(44, ' ')},
      {'x', "X", std::string(44, ' ')},
      {'N', "N", std::string(44, ' ')},
      {'B', "B", partialAttr},
      {'Q', "B", partialAttr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    std::string r = Decode(vin, ' ', "", "", c.mode);
    EXPECT_EQ(Mask(r), "00011110000000000");
    EXPECT_EQ(Mode(r), c.storedMode);
    EXPECT_EQ(Attr(r), c.attr);
    EXPECT_EQ(Template(r), "KKKMMMMECYNNNNNNN");
  }
  // Exact matches get attributes in mode X, never in mode N.
  EXPECT_EQ(Attr(Decode(kChevVin, ' ', "", "", 'X')), kChevAttr);
  EXPECT_EQ(Attr(Decode(kChevVin, ' ', "", "", 'N')), std::string(44, ' '));
}

TEST_F(VinTest, CheckDigitOutcomes) {
  Build(kChev);
  std::string wrong = kChevVin;
  wrong[8] = wrong[8] == '7' ? '8' : '7';
  std::string r = Decode(wrong, ' ', "", "", 'X');
  EXPECT_EQ(Mask(r), "00000000100000000");
  EXPECT_EQ(Attr(r), std::string(44, ' ')) << "a check-digit error is never an exact match";

  std::string placeholder = kChevVin;
  placeholder[8] = 'C';
  r = Decode(placeholder);
  EXPECT_EQ(RVin(r), kChevVin) << "the computed check digit replaces C";
  EXPECT_TRUE(Clean(r));

  // Seventeen ones: sum 89, remainder 1, the ninth character is right.
  r = Decode("11111111111111111", ' ', "CHEV", "85");
  EXPECT_EQ(Mask(r).substr(8, 1), "0");

  // 1981 with a wrong check digit: excused for WDB when position 10 is not B.
  std::string wdb = WithCheck("WDBAB125?CA123456");
  wdb[8] = wdb[8] == '3' ? '4' : '3';
  EXPECT_EQ(Mask(Decode(wdb, ' ', "", "81")).substr(8, 1), "0");
  std::string g1 = WithCheck("1G1AB125?CA123456");
  g1[8] = g1[8] == '3' ? '4' : '3';
  EXPECT_EQ(Mask(Decode(g1, ' ', "", "81")).substr(8, 1), "1");
}

TEST_F(VinTest, ModelYearFromRequestOrVin) {
  Build(kChev + std::string("make ZZC ZZC\n"));
  // "60" is 2060 and "61" is 1961. ZZC (2050-2055) is the table's last
  // entry, which serves any later year too, but no earlier one.
  std::string zzc = WithCheck("ZZCAB125?FA123456");
  EXPECT_EQ(Make(Decode(zzc, ' ', "", "52")), "ZZC  ");
  EXPECT_EQ(Make(Decode(zzc, ' ', "", "60")), "ZZC  ");
  std::string r = Decode(zzc, ' ', "", "61");
  EXPECT_EQ(Flags(r), "110");
  EXPECT_EQ(Type(r), "U");
  // A tenth character in neither cycle: no year.
  r = Decode(WithCheck("1G1AB125?UA123456"));
  EXPECT_EQ(Flags(r).substr(2), "1");
  EXPECT_EQ(Year(r), "  ");
}

TEST_F(VinTest, SecondCycleYearWhenItDecodesBest) {
  Build(kChev + std::string(R"(
group CHV 10 P 0 offsets 000001000000: 1KKKMMMMECY7$1341117*1G1*AB12*0-9*0-9X*A*A000001-Z999999$ 4(3)*AB1*NEW*"
group CHV 80 P 0 offsets 000001000000: 1KKKMMMMECY7$1341117*1G1*AB12*0-9*0-9X*A*A000001-Z999999$ 4(3)*AB1*OLD*"
)"));
  const std::string vin = WithCheck("1G1AB125?AA123456");
  VinRequest req = Request(vin);
  VinRecord rec;
  // In 2008 the year 2010 lies ahead: the first cycle's 1980 is taken.
  vdc_SetCurrentYear(2008);
  microvin(&req, &rec, 'B');
  EXPECT_EQ(Year(Bytes(rec)), "80");
  EXPECT_EQ(std::string(req.modelYear, 2), "  ");
  // From 2009 on (2010 is next year) the decode with 2010 is clean and the
  // request keeps "10".
  vdc_SetCurrentYear(2009);
  req = Request(vin);
  microvin(&req, &rec, 'B');
  EXPECT_EQ(Year(Bytes(rec)), "10");
  vdc_SetCurrentYear(2012);
  req = Request(vin);
  microvin(&req, &rec, 'B');
  EXPECT_EQ(Year(Bytes(rec)), "10");
  EXPECT_EQ(Attr(Bytes(rec)).substr(0, 3), "NEW");
  EXPECT_EQ(std::string(req.modelYear, 2), "10");
  // A second-cycle year without pattern data loses to a clean first cycle,
  // and the request's year is blank again.
  req = Request(kChevVin);
  vdc_SetCurrentYear(2026);
  microvin(&req, &rec, 'B');
  EXPECT_EQ(Year(Bytes(rec)), "85");
  EXPECT_TRUE(Clean(Bytes(rec)));
  EXPECT_EQ(std::string(req.modelYear, 2), "  ");
}

TEST_F(VinTest, WmiEntriesByValueAndYear) {
  Build("make OLDA OLD\nmake NEWA NEW\n");
  struct Case {
    std::string vin, year, make, flags;
  } cases[] = {
      {"ZZAAB125?FA123456", "85", "OLDA ", "001"},
      {"ZZAAB125?FA123456", "95", "NEWA ", "001"},
      {"ZZBXB125?FA123456", "85", "ZZB1 ", "010"},  // ZZB1 is not in the make table
      {"ZZBYB125?FA123456", "85", "ZZB2 ", "010"},
      {"ZZBQB125?FA123456", "85", "ZZB3 ", "010"},
      {"ZZQAB125?FA123456", "85", "     ", "110"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.vin + " " + c.year);
    std::string r = Decode(WithCheck(c.vin), ' ', "", c.year);
    EXPECT_EQ(Make(r), c.make);
    EXPECT_EQ(Flags(r), c.flags);
  }
  EXPECT_EQ(Type(Decode(WithCheck("ZZQAB125?FA123456"), 'P', "", "85")), "U");
}

TEST_F(VinTest, MakeRulesReplaceTheWmiMake) {
  Build("");
  struct Case {
    std::string vin, year, make;
  } cases[] = {
      {"1FVAABBV?2D123456", "02", "STRG "},  // FRHT with D at 11, 2002
      {"1FVAABBV?2C123456", "02", "FRHT "},
      {"1FVAABBV?1D123456", "01", "STRG "},
      {"1FVAAABV?1D123456", "01", "FRHT "},  // that prefix only in 2002
      {"3FEYD123?SD123456", "95", "FRHT "},
      {"WDBVA123?5A123456", "05", "MAYB "},
      {"WDBVA123?3A123456", "03", "MBZ  "},
      {"KNDMB123?8A123456", "08", "KIA  "},
      {"KNDMC123?8A123456", "08", "HYUN "},
      {"KNDMC123?6A123456", "06", "HYUN "},  // HYUN from the WMI table itself
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.vin);
    EXPECT_EQ(Make(Decode(WithCheck(c.vin), ' ', "", c.year)), c.make);
  }
}

TEST_F(VinTest, BlankAndInvalidCharacters) {
  Build(kChev);
  std::string r = Decode("");
  EXPECT_EQ(Mask(r), std::string(17, 'X'));
  EXPECT_EQ(Type(r), "P");
  r = Decode("1G1-AB12!5");
  EXPECT_EQ(Mask(r), "000X0000X00000000");
  EXPECT_EQ(Flags(r), "000");
}

TEST_F(VinTest, ShortVins) {
  Build(kChev + std::string(R"(
make ALFA ALF prefix ZA
group ALF 80 P 0 offsets 000001000000: 1K97$197*ZZZZZZZZZ*ZZZZZZZ$ 1(1)*Z*80A*"
)"));
  // 16 characters with make and year: no WMI lookup and no check digit.
  std::string r = Decode("1G1AB1250FA12345", ' ', "CHEV", "85");
  EXPECT_EQ(Flags(r), "000");
  EXPECT_EQ(Make(r), "CHEV ");
  EXPECT_EQ(Mask(r), "00000000001111111");

  r = Decode("1G1AB1250FA12345");
  EXPECT_EQ(Flags(r), "X10");
  EXPECT_EQ(Type(r), "U");

  r = Decode("1G1AB1250FA12345", 'T', "CHEV");
  EXPECT_EQ(Flags(r), "001");
  EXPECT_EQ(Type(r), "T");
  EXPECT_EQ(Type(Decode("1G1AB1250FA12345", ' ', "CHEV")), "U");

  // 1980: the make table's prefix completes a 16- or 15-character VIN.
  r = Decode("A1G1AB125XA12345", ' ', "ALFA", "80");
  EXPECT_EQ(RVin(r), "ZA1G1AB125XA12345");
  r = Decode("1G1AB125XA12345", ' ', "ALFA", "80");
  EXPECT_EQ(RVin(r), "ZA1G1AB125XA12345");
  EXPECT_EQ(Attr(r).substr(0, 3), "80A");
  r = Decode("1G1AB125XA12345", ' ', "NONE", "80");
  EXPECT_EQ(Flags(r), "010");
}

namespace {

// CHEV 1986 in three variants chained by "#"; seg3 of variants 1 and 2 as given.
std::string Variants(const std::string &vin, const std::string &seg3v1, const std::string &seg3v2) {
  auto group = [&](int v, const std::string &seg2, const std::string &seg3, char end) {
    std::string d = std::to_string(v + 1);
    return "group CHV 86 P " + std::to_string(v) + " offsets 000001000000: " + d + "KKK95" + end + d + "395*1G1*" +
           seg2 + "*" + seg3 + end + " 1(1)*1*V" + std::to_string(v) + "*\"\n";
  };
  return "make CHEV CHV\n" + group(0, "ZZZZZZZZZ", vin.substr(12, 5), '#') +
         group(1, vin.substr(3, 9), seg3v1, '#') + group(2, vin.substr(3, 9), seg3v2, '$');
}

}  // namespace

TEST_F(VinTest, VariantChainAndBestPartial) {
  const std::string vin = WithCheck("1G1AB125?GA000123");
  Build(Variants(vin, "Q0123", vin.substr(12, 5)));
  std::string r = Decode(vin);
  EXPECT_TRUE(Clean(r));
  EXPECT_EQ(Digit(r), "3");
  EXPECT_EQ(Attr(r).substr(0, 3), "V2 ");

  // Variants 1 and 2 both miss positions 13-17 (a tie): the earlier stays,
  // and mode B re-reads its group for the attributes.
  Build(Variants(vin, "Q0123", "Q0123"));
  r = Decode(vin, ' ', "", "", 'B');
  EXPECT_EQ(Mask(r), "00000000000011111");
  EXPECT_EQ(Digit(r), "2");
  EXPECT_EQ(Attr(r).substr(0, 3), "V1 ");
  EXPECT_EQ(Attr(Decode(vin, ' ', "", "", 'X')), std::string(44, ' '));
}

TEST_F(VinTest, PositionsAfterShortPatterns) {
  // Lengths 9+4+1 = 14 mark the VIN's further characters "E"; lengths
  // summing to 15 leave positions 16 and 17 "0".
  const std::string v87 = WithCheck("1G1AB125?H1A23456");
  const std::string v88 = WithCheck("1G1AB125?J1A23456");
  Build("make CHEV CHV\n"
        "group CHV 87 P 0: 1K97$1941*" + v87.substr(0, 9) + "*" + v87.substr(9, 4) + "*Q$\n" +
        "group CHV 88 P 0: 1K97$19411*" + v88.substr(0, 9) + "*" + v88.substr(9, 4) + "*Q*" + v88.substr(14, 1) + "$\n");
  EXPECT_EQ(Mask(Decode(v87, ' ', "", "", 'X')), "00000000000001EEE");
  EXPECT_EQ(Mask(Decode(v88, ' ', "", "", 'X')), "00000000000001000");
  EXPECT_EQ(Mask(Decode(v87.substr(0, 15), ' ', "CHEV", "87", 'X')), "00000000000001E00")
      << "E stops at the first blank";
}

TEST_F(VinTest, KiaJhAndJjVinsOf2008DecodeAs2009) {
  const std::string vin = WithCheck("KNDJH125?8A123456");
  const std::string other = WithCheck("KNDAB125?8A123456");
  auto group = [](const std::string &yy, const std::string &v, const std::string &value) {
    return "group KIA " + yy + " P 0 offsets 000001000000: 1KKK95$1395*KND*" + v.substr(3, 9) + "*" + v.substr(12, 5) +
           "$ 1(1)*K*" + value + "*\"\n";
  };
  Build("make HYUN KIA\n" + group("09", vin, "Y09") + group("08", other, "Y08"));
  std::string r = Decode(vin, ' ', "", "08");
  EXPECT_EQ(Year(r), "09");
  EXPECT_EQ(Attr(r).substr(0, 3), "Y09");
  r = Decode(other, ' ', "", "08");
  EXPECT_EQ(Year(r), "08");
  EXPECT_EQ(Attr(r).substr(0, 3), "Y08");
}

namespace {

// A VIN with the character at `position` (1-based) changed, so that a right
// check character becomes wrong.
std::string Spoil(std::string vin, int position) {
  char &c = vin[static_cast<std::size_t>(position - 1)];
  c = c == '3' ? '4' : '3';
  return vin;
}

std::string WithChar(std::string vin, int position, char c) {
  vin[static_cast<std::size_t>(position - 1)] = c;
  return vin;
}

// A mask of "0" with "1" at the given positions.
std::string MaskOf(std::initializer_list<int> ones) {
  std::string m(17, '0');
  for (int p : ones) m[static_cast<std::size_t>(p - 1)] = '1';
  return m;
}

// A CHEV group for year yy whose pattern matches `vin` except at the given
// positions. Template KKKPMMMECYNNNNNNM; the segments cover positions 1,
// 2-3, 4, 5, 6-7, 8, 9, 10, 11, 12, 13-15, 16 and 17.
std::string ChevGroup(const std::string &yy, const std::string &vin, std::initializer_list<int> miss) {
  static const int kSegments[][2] = {{1, 1},  {2, 2},  {4, 1},  {5, 1},  {6, 2},  {8, 1}, {9, 1},
                                     {10, 1}, {11, 1}, {12, 1}, {13, 3}, {16, 1}, {17, 1}};
  std::string segs;
  for (const auto &s : kSegments) {
    bool missed = false;
    for (int p : miss) missed = missed || (p >= s[0] && p < s[0] + s[1]);
    segs += "*" + (missed ? std::string(static_cast<std::size_t>(s[1]), 'Q')
                          : vin.substr(static_cast<std::size_t>(s[0] - 1), static_cast<std::size_t>(s[1])));
  }
  return "group CHV " + yy + " P 0 offsets 000001000000: 1KKKPMMMECY6M$11211211111311" + segs + "$ 1(1)*" +
         vin.substr(0, 1) + "*Y" + yy + "*\"\n";
}

}  // namespace

TEST_F(VinTest, SecondCycleChoiceBetweenTheTwoDecodes) {
  // In 2026 a tenth character "B" reads as 2011 or, in the first cycle,
  // 1981; "A" as 2010 or 1980; "L" as 2020 or 1990.
  const std::string base = "make CHEV CHV\nmake HYUN HYN\nmake OLDA OLD\n";
  const std::string car = WithCheck("1G1AB125?BA123456");
  const std::string kia = WithCheck("KNDAB125?AA123456");  // KND from 2000 on
  const std::string zza = WithCheck("ZZAAB125?LA123456");  // ZZA up to 2000
  const std::string unknown = WithCheck("ZZQAB125?BA123456");
  std::string lowerCar = car;
  for (char &c : lowerCar) c = static_cast<char>(std::tolower(c));
  const std::string zeros(17, '0');
  struct Case {
    const char *name;
    std::string vin, groups, year, flags, mask, requestYear;
  } cases[] = {
      {"clean with the second cycle: final, the request keeps its year", lowerCar, ChevGroup("11", car, {}), "11",
       "000", zeros, "11"},
      {"flags clean only with the second cycle", car, ChevGroup("11", car, {5}), "11", "000", MaskOf({5}), "  "},
      {"flags clean only with the first cycle", car, ChevGroup("81", car, {5}), "81", "000", MaskOf({5}), "  "},
      {"first cycle without make, second without group", kia, "", "10", "001", zeros, "  "},
      {"second cycle without make, first without group", zza, "", "90", "001", zeros, "  "},
      {"neither has a make: second cycle, year blank", unknown, "", "  ", "110", zeros, "  "},
      {"neither has a group: second cycle, year blank", car, "", "  ", "001", zeros, "  "},
      {"misses at K, P and N positions weigh 1, others 10", car,
       ChevGroup("11", car, {5}) + ChevGroup("81", car, {1, 4, 11}), "81", "000", MaskOf({1, 4, 11}), "  "},
      {"position 17 is not scored", car, ChevGroup("11", car, {17}) + ChevGroup("81", car, {16}), "11", "000",
       MaskOf({17}), "  "},
      {"equal scores, first cycle misses position 10", car,
       ChevGroup("11", car, {8}) + ChevGroup("81", car, {10}), "11", "000", MaskOf({8}), "  "},
      {"equal scores, second cycle misses position 10", car,
       ChevGroup("11", car, {10}) + ChevGroup("81", car, {8}), "81", "000", MaskOf({8}), "  "},
      {"equal scores, both miss position 10", car, ChevGroup("11", car, {10}) + ChevGroup("81", car, {10}), "11",
       "000", MaskOf({10}), "  "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build(base + c.groups);
    VinRequest req = Request(c.vin);
    VinRecord rec;
    microvin(&req, &rec, 'B');
    const std::string r = Bytes(rec);
    EXPECT_EQ(Year(r), c.year);
    EXPECT_EQ(Flags(r), c.flags);
    EXPECT_EQ(Mask(r), c.mask);
    EXPECT_EQ(std::string(req.modelYear, 2), c.requestYear);
  }
  // No second cycle for a VIN shorter than 17 characters or a request
  // with a year: "B" stays unread and the year as given.
  Build(base + ChevGroup("11", car, {}));
  EXPECT_EQ(Flags(Decode(car.substr(0, 16), ' ', "CHEV")), "001");
  EXPECT_EQ(Year(Decode(car, ' ', "", "81")), "81");
}

TEST_F(VinTest, CheckDigitIn1979And1980ByMake) {
  Build("make SUBA SUB\nmake RENA REN\nmake ALFA ALF prefix ZA\nmake CHEV CHV\nmake SUBS SUB prefix JF\n");
  // Right check characters: at position 4 for the 1980 scheme, at 9 otherwise.
  const std::string at4 = WithCheck("JF1?B1257AA123456", 4);
  const std::string at9 = WithCheck("JF1AB125?AA123456");
  const std::string a69 = Spoil(Spoil(WithCheck("A69?B125?AA123456", 4), 9), 4);
  const std::string alf = WithCheck("ZAR12AB1?A1234567");
  struct Case {
    const char *name;
    std::string vin, make, year, resultVin, mask;
  } cases[] = {
      {"1980 SUB: position 4 right", at4, "SUBA", "80", at4, MaskOf({})},
      {"1980 SUB: position 4 wrong", Spoil(at4, 4), "SUBA", "80", Spoil(at4, 4), MaskOf({4})},
      {"1980 SUB: C at position 4 takes the check character", WithChar(at4, 4, 'C'), "SUBA", "80", at4,
       MaskOf({})},
      {"1980 SUB beginning A69: no check", a69, "SUBA", "80", a69, MaskOf({})},
      {"1980 REN: no check", Spoil(at9, 9), "RENA", "80", Spoil(at9, 9), MaskOf({})},
      {"1980 ALF: position 9", Spoil(at9, 9), "ALFA", "80", Spoil(at9, 9), MaskOf({9})},
      {"1980 ALF: C at position 9 takes the check character", WithChar(at9, 9, 'C'), "ALFA", "80", at9,
       MaskOf({})},
      {"1980 other makes: no check", Spoil(at9, 9), "CHEV", "80", Spoil(at9, 9), MaskOf({})},
      {"1979 SUB: position 9", Spoil(at9, 9), "SUBA", "79", Spoil(at9, 9), MaskOf({9})},
      {"1979 SUB: C at position 9 takes the check character there", WithChar(at9, 9, 'C'), "SUBA", "79", at9,
       MaskOf({})},
      {"1979 other makes: position 9", Spoil(at9, 9), "CHEV", "79", Spoil(at9, 9), MaskOf({9})},
      {"1978: no check", Spoil(at9, 9), "CHEV", "78", Spoil(at9, 9), MaskOf({})},
      // Short 1980 VINs are checked once the make's prefix completes them.
      {"short 1980 SUB: position 4 of the completed VIN", Spoil(at4, 4).substr(2), "SUBS", "80", Spoil(at4, 4),
       MaskOf({4})},
      {"short 1980 SUB: right", at4.substr(2), "SUBS", "80", at4, MaskOf({})},
      {"short 1980 ALF: position 9 of the completed VIN", Spoil(alf, 9).substr(1), "ALFA", "80", Spoil(alf, 9),
       MaskOf({9})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string r = Decode(c.vin, ' ', c.make, c.year);
    EXPECT_EQ(RVin(r), c.resultVin);
    EXPECT_EQ(Mask(r), c.mask);
  }
}
