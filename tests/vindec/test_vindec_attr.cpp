// Attribute groups: field layouts by vehicle type, clause navigation and
// grammar failures.
#include "VinTestSupport.h"

using namespace vintest;

namespace {

// A group whose pattern matches `vin` exactly, followed by `attributes`
// (which may carry the {2} and {3} marks).
std::string Group(const std::string &head, const std::string &vin, const std::string &attributes,
                  const std::string &options = "") {
  // The pattern's three literal segments are the VIN's characters 1-3, 4-12 and 13-17, so it
  // accepts `vin` alone; options such as offsets sit between the head and the colon.
  return "group " + head + (options.empty() ? "" : " " + options) + ": 1KKK95$1395*" + vin.substr(0, 3) + "*" +
         vin.substr(3, 9) + "*" + vin.substr(12, 5) + "$ " + attributes + "\n";
}

// 1G1, 1GT and 1HD map to CHEV, GMC and HD in the common WMI table, and year character F gives 85,
// which matches the group heads used below.
const std::string kCar = WithCheck("1G1AB125?FA123456");
const std::string kTruck = WithCheck("1GTAB125?FA123456");
const std::string kBike = WithCheck("1HDAB125?FA123456");

}  // namespace

// A clause header gives a VIN position and length: "4(3)" compares characters 4-6 ("AB1" in kCar)
// with the starred list. In the first case V6, SEDAN, 4DR, AUTO and LUXURY fill 26 bytes, group
// 2's clause on position 10 adds 2L, and group 3's clause on positions 5-6 adds ABCDEFG.
TEST_F(VinTest, PassengerLayoutAndClauseNavigation) {
  struct Case {
    const char *name;
    std::string attributes;
    std::string expected;
  } cases[] = {
      {"first clause", R"(4(3)*AB1*V6 *SEDAN*4DR *AUTO  *LUXURY  {2}"10(1)*F*2L{3}"5(2)*B1*ABC*DE*F*G")",
       "V6 SEDAN4DR AUTO  LUXURY  2LABCDEFG" + std::string(9, ' ')},
      {"second clause with a header",
       R"(4(3)*ZZZ*X1*X2#4(3)*AB1*V6 *SEDAN{2}"10(1)*F*2L{3}"5(2)*B1*ABC")",
       "V6 SEDAN" + std::string(18, ' ') + "2LABC" + std::string(13, ' ')},
      {"second clause reusing position and length", R"(4(3)*ZZZ*X1#*AA0-AZ9*V6 *SEDAN{2}"10(1)*F*2L")",
       "V6 SEDAN" + std::string(18, ' ') + "2L" + std::string(16, ' ')},
      {"no clause matches: blanks, then the next group", R"(4(3)*ZZZ*X1*X2{2}"10(1)*F*2L")",
       std::string(26, ' ') + "2L" + std::string(16, ' ')},
      {"long value runs into the next field", R"(4(3)*AB1*ABCDEFGHIJ*KL)", "ABCIJ   KL  " + std::string(32, ' ')},
      {"no group 3", R"(4(3)*AB1*V6 {2}"10(1)*F*2L)", "V6 " + std::string(23, ' ') + "2L" + std::string(16, ' ')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build("make CHEV CHV\n" + Group("CHV 85 P 0", kCar, c.attributes, "offsets 000001000000"));
    // A case with the {2} mark is written a second time without the offsets option, and its decode
    // reads that second build.
    if (c.attributes.find("{2}") != std::string::npos)
      Build("make CHEV CHV\n" + Group("CHV 85 P 0", kCar, c.attributes));
    std::string r = Decode(kCar);
    EXPECT_EQ(Mask(r), std::string(17, '0'));
    // Group 2 starts at attribute byte 26 whatever group 1 wrote, so 2L lands there even when no
    // clause of group 1 matched.
    EXPECT_EQ(Attr(r), c.expected);
  }
}

TEST_F(VinTest, BothOffsetsZeroMeansNoAttributes) {
  // With no {2} or {3} mark and no offsets option, the matching clause writes nothing and the
  // result stays clean.
  Build("make CHEV CHV\n" + Group("CHV 85 P 0", kCar, "4(3)*AB1*V6 *SEDAN\""));
  std::string r = Decode(kCar);
  EXPECT_TRUE(Clean(r));
  EXPECT_EQ(Attr(r), std::string(44, ' '));
}

TEST_F(VinTest, TruckLayout) {
  // Truck fields interleave: group 2's FFFF and GG sit at attribute offsets 4-9, between group 1's
  // BB and C, and group 3 starts after EE.
  const std::string g1 = "4(3)*AB1*AA*BB*C*D*EE";
  const std::string g2 = "{2}\"10(1)*F*FFFF*GG*O";
  const std::string g3 = "{3}\"5(2)*B1*HHH*III*JJJJJ*KK*LLLLL*MM*NNNNNNNN\"";
  struct Case {
    const char *name;
    std::string attributes;
    std::string expected;
  } cases[] = {
      // Byte 74, filled by group 1, ends group 2 before its last field.
      {"all groups", g1 + g2 + g3, "AABBFFFFGGCDEEHHHIIIJJJJJKKLLLLLMMNNNNNNNN  "},
      {"byte 74 left blank by group 1", "4(3)*AB1*AA*BB**D*EE" + g2 + g3,
       "AABBFFFFGGODEEHHHIIIJJJJJKKLLLLLMMNNNNNNNN  "},
      // Without group 2 the cursor stays at 76: group 3 starts at 80.
      {"no group 2", g1 + "\"" + g3, "AABB      CDEE  HHHIIIJJJJJKKLLLLLMMNNNNNNNN"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build("make GMC GMC\n" + Group("GMC 85 T 0", kTruck, c.attributes));
    std::string r = Decode(kTruck);
    EXPECT_EQ(Type(r), "T");
    EXPECT_EQ(Mask(r), std::string(17, '0'));
    EXPECT_EQ(Attr(r), c.expected);
  }
}

TEST_F(VinTest, MotorcycleLayout) {
  // Group 2's EE, FF and G follow group 1's four values directly, and group 3's HHH is not
  // written.
  Build("make HD HAR\n" +
        Group("HAR 85 M 0", kBike, "4(3)*AB1*AAA*BBBBB*CCCC*DDDD{2}\"10(1)*F*EE*FF*G{3}\"5(2)*B1*HHH\""));
  std::string r = Decode(kBike);
  EXPECT_EQ(Type(r), "M");
  EXPECT_EQ(Attr(r), "AAABBBBBCCCCDDDDEEFFG" + std::string(23, ' ')) << "motorcycles have no group 3";
}

// A mask of seventeen Z marks attribute text that could not be parsed; attrStart shows whether
// group 1's first value was written before parsing stopped.
TEST_F(VinTest, AttributeGrammarFailuresMaskZ) {
  struct Case {
    const char *name;
    std::string attributes;
    std::string options;
    std::string attrStart;  // fields written before the failure stay
  } cases[] = {
      {"header without star", R"(4(3)XAB1*V6 ")", "offsets 000001000000", "   "},
      {"header without number", R"((3)*AB1*V6 ")", "offsets 000001000000", "   "},
      {"position beyond the VIN", R"(16(3)*AB1*V6 ")", "offsets 000001000000", "   "},
      {"list broken by a quote", R"(4(3)*ZZZ"AB1*V6 ")", "offsets 000001000000", "   "},
      {"matched clause without values", R"(4(3)*AB1")", "offsets 000001000000", "   "},
      {"later group broken", R"(4(3)*AB1*V6 {2}"10(1)F*2L")", "", "V6 "},
      {"offsets not numbers", R"(4(3)*AB1*V6 ")", "offsets 0000XY000000", "   "},
      {"offset beyond the text", R"(4(3)*AB1*V6 ")", "offsets 047990000000", "V6 "},
      {"offset into the pattern", R"(4(3)*AB1*V6 ")", "offsets 000021000000", "V6 "},
      {"offset into the page key", R"(4(3)*AB1*V6 ")", "offsets 000000000003", "V6 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build("make CHEV CHV\n" + Group("CHV 85 P 0", kCar, c.attributes, c.options));
    std::string r = Decode(kCar);
    EXPECT_EQ(Mask(r), std::string(17, 'Z'));
    EXPECT_EQ(Attr(r).substr(0, 3), c.attrStart);
  }
}
