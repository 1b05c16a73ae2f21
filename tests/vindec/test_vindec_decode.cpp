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
