// Code translation, string resources, vehicle codes, vehicle names, the
// letter-digit retry and the command-line programs.
#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "VinTestSupport.h"

using namespace vintest;
namespace fs = std::filesystem;

// vdc_Translate returns 0 with the description, or -2 with "Invalid Code!" when its table lacks
// the code. A TONS pair that is not listed ("AX") falls back to its first letter, while BODY keeps
// pairs like "TR" apart from the single "T".
TEST(VinTranslate, Tables) {
  struct Case {
    const char *kind, *code;
    int rc;
    std::string text;
  } cases[] = {
      {"TONS", "AB", 0, "1/4 to 1/2"},
      {"TONS", "A ", 0, "1/4 Ton"},
      {"TONS", "AX", 0, "1/4 Ton"},
      {"TONS", "A", 0, "1/4 Ton"},
      {"TONS", "GN", 0, "2 to 6"},
      {"TONS", "QR", 0, "9 to 10 and Over"},
      {"TONS", "R", 0, "10 Ton and Over"},
      {"TONS", "S", -2, "Invalid Code!"},
      {"WEIGHT", "31", 0, "10,001 - 14,000"},
      {"WEIGHT", "0", -2, "Invalid Code!"},
      {"FUEL", "B", 0, "Hybrid engine"},
      {"FUEL", "X", -2, "Invalid Code!"},
      {"BODY", "TX", 0, "Dirt"},
      {"BODY", "T", 0, "Dirt"},
      {"BODY", "TR", 0, "Tractor Truck"},
      {"BODY", "MW", 0, "Maxi Wagon "},
      {"BODY", "2D", 0, "Sedan 2 Dr."},
      {"BODY", "M", -2, "Invalid Code!"},
      {"BODY", "ZZ", -2, "Invalid Code!"},
      {"CARB", "4", 0, "4 Barrel"},
      {"CARB", "I", -2, "Invalid Code!"},
      {"STATE", "41", 0, "Tennessee"},
      {"STATE", "50", -2, "Invalid Code!"},
      {"STATE", "4", -2, "Invalid Code!"},
      {"KEBRAP", " ", 0, " "},
      {"KEBRAP", "N", -2, "Invalid Code!"},
      {"KEBRAP", "W",
       0,
       "Dual air bags front, head & sides / active belts with auto passenger sensor / rear dual side air bags"},
      {"KEBTHEFT", "M", 0, "Partial Match"},
      {"KEBTHEFT", " ", 0, " "},
      {"KEBTHEFT", "", -2, "Invalid Code!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " [" + c.code + "]");
    char text[102];
    // With the buffer filled with '#', any byte the function leaves unwritten before its
    // terminator shows up in the comparison.
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(vdc_Translate(c.kind, c.code, text), c.rc);
    EXPECT_EQ(std::string(text), c.text);
  }
  // Kind names must match exactly, case included: lower case or a trailing blank gives -1, and the
  // buffer keeps its '#' bytes.
  char text[4] = {'#', '#', '#', '\0'};
  EXPECT_EQ(vdc_Translate("tons", "A", text), -1);
  EXPECT_EQ(vdc_Translate("TONS ", "A", text), -1);
  EXPECT_STREQ(text, "###");
}

TEST(VinTranslate, PickListResources) {
  // Each block of string IDs has no gaps: every ID from first to last loads a non-empty string,
  // and the ID after the last loads nothing (0).
  const std::pair<uint32_t, uint32_t> blocks[] = {{11000, 11054}, {12000, 12008}, {13000, 13003},
                                                  {14000, 14116}, {15000, 15016}, {16000, 16051},
                                                  {17000, 17015}, {18000, 18004}};
  char buf[128];
  for (auto [first, last] : blocks) {
    for (uint32_t id = first; id <= last; ++id) EXPECT_GT(vdc_LoadString(id, buf, sizeof buf), 0) << id;
    EXPECT_EQ(vdc_LoadString(last + 1, buf, sizeof buf), 0) << last + 1;
  }
  const std::pair<uint32_t, const char *> entries[] = {
      {11000, "A  - 1/4 Ton"},          {11001, "AB - 1/4 to 1/2 "},        {11009, "CF - 3/4 to 1 3/4"},
      {11013, "EF - 1 1/2  to 1 3/4 "}, {11051, "PQ - 8 to 9 T"},           {11053, "QR - 9 to 10 and Over"},
      {11054, "R  - 10 Ton and Over"},  {12000, "1 - 6,000 and less"},      {12008, "9 - Unknown."},
      {13003, "P - Propane"},           {14000, "AM - Ambulance"},          {14001, "CB - Cab & Class"},
      {14070, "MW - Maxi wagon"},       {14103, "T  - Dirt"},               {14116, "TR - Trails"},
      {15000, "H - High performance"},  {15016, "4 - 4 Barrel"},            {16000, "01 - Alabama"},
      {16040, "41 - Tennessee"},        {16051, "99 - Country Wide"},       {17008, "X - Read error"},
      {17009, "      "},                {17015, "L - Dual air bags front, head and sides / manual belts"},
      {18003, "X - Read Error"},        {18004, "  -  "},
  };
  for (auto [id, text] : entries) {
    // The return value is the string's length without the terminator.
    EXPECT_EQ(vdc_LoadString(id, buf, sizeof buf), static_cast<int32_t>(std::strlen(text))) << id;
    EXPECT_STREQ(buf, text) << id;
  }
  // With a 5-byte buffer only 4 characters fit before the terminator, and 4 is returned.
  EXPECT_EQ(vdc_LoadString(11000, buf, 5), 4);
  EXPECT_STREQ(buf, "A  -");
  // A null buffer of size 0 still reports the full length, 12 for "A  - 1/4 Ton".
  EXPECT_EQ(vdc_LoadString(11000, nullptr, 0), 12);
}

namespace {

// spell2nd maps a make to its abbreviation. vincic maps a key of vehicle type, make or
// abbreviation and attribute bytes to a seven-character code. spell maps type, make and model to a
// vehicle name, and spell2ndline maps a make plus one character to a shortened make.
const char *kCodes = R"(
spell2nd CHEV |CHVY
spell2nd GMC  |GMC
vincic PNISSABC   |NIS0001
vincic PCHVYXYZ   |CHV0001
vincic TGMC HHHIII|TRK0001
spell PCHEVABCDEF|Camaro
spell PCHEVA     |Short
spell PNISXANB123|Sentra
spell2ndline NISSA|NISX
spell2ndline FORDA|FRD
)";

// A 108-byte record of blanks, with the type at byte 0, the make padded to 5 at bytes 1-5, and
// `attr` placed from byte `attrAt`.
std::string Record(char type, const std::string &make, int attrAt, const std::string &attr) {
  std::string r(108, ' ');
  r[0] = type;
  r.replace(1, 5, Pad(make, 5));
  r.replace(static_cast<std::size_t>(attrAt), attr.size(), attr);
  return r;
}

int Code(const std::string &record, std::string &code) {
  // The buffer is seeded with '?' and not NUL-terminated: all seven bytes are copied, so any byte
  // vincic leaves alone stays visible as '?'.
  char buf[7] = {'?', '?', '?', '?', '?', '?', '?'};
  int rc = vincic(reinterpret_cast<const VinRecord *>(record.data()), buf);
  code.assign(buf, 7);
  return rc;
}

}  // namespace

TEST_F(VinTest, VehicleCode) {
  Build(kCodes);
  // Cars key on attribute bytes 64-66 and trucks on 78-83. CHEV is looked up through its
  // abbreviation CHVY, while NISSA's key holds the make itself. A miss gives the abbreviation
  // followed by 999, and a make without an abbreviation gives seven blanks.
  struct Case {
    const char *name;
    std::string record;
    std::string code;
  } cases[] = {
      {"NISSA without abbreviation lookup", Record('P', "NISSA", 64, "ABC"), "NIS0001"},
      {"car: attribute bytes 64-66", Record('P', "CHEV", 64, "XYZ"), "CHV0001"},
      {"car absent from the code table", Record('P', "CHEV", 64, "QQQ"), "CHVY999"},
      {"truck: attribute bytes 78-83", Record('T', "GMC", 78, "HHHIII"), "TRK0001"},
      {"other type: blanks", Record('M', "GMC", 78, "HHHIII"), "GMC 999"},
      {"make without abbreviation", Record('P', "FORD", 64, "XYZ"), "       "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string code;
    EXPECT_EQ(Code(c.record, code), 0);
    EXPECT_EQ(code, c.code);
  }
  // A header promising more records than the file holds: a read error.
  std::string spell = "    900\r\n" + std::string("CHEV CHVY\r\n");
  // Replacing spell2nd.2nd with this header makes the abbreviation lookup for CHEV fail, and
  // vincic returns 1.
  std::ofstream(data / "spell2nd.2nd", std::ios::binary | std::ios::trunc) << spell;
  std::string code;
  EXPECT_EQ(Code(Record('P', "CHEV", 64, "XYZ"), code), 1);
  // With vincic.txt gone, even a make that needs no abbreviation fails, and the code buffer keeps
  // its '?' bytes.
  fs::remove(data / "vincic.txt");
  EXPECT_EQ(Code(Record('P', "NISSA", 64, "ABC"), code), 1);
  EXPECT_EQ(code, "???????");
}

TEST_F(VinTest, VehicleNames) {
  Build(kCodes);
  std::string code;
  Code(Record('P', "NISSA", 64, "ABC"), code);  // reads the data folder
  char name[80];
  // The name is found under the key of type, make and both model parts (P, CHEV, ABC, DEF), and a
  // newline follows it; 1 means found.
  EXPECT_EQ(GetVehName('P', "CHEV", "ABC", "DEF", name), 1);
  EXPECT_STREQ(name, "Camaro\n");
  // The first model part ends at a NUL: the rest of the key is blank.
  EXPECT_EQ(GetVehName('P', "CHEV", "A\0C", "DEF", name), 1);
  EXPECT_STREQ(name, "Short\n");
  // Through the make abbreviation lines: NISS+A becomes NISX.
  EXPECT_EQ(GetVehName('P', "NISS", "ANB", "123", name), 1);
  EXPECT_STREQ(name, "Sentra\n");
  // 0 means not found: FORD plus A becomes FRD through spell2ndline, but no spell entry has that
  // key, and OPEL has no abbreviation line at all.
  EXPECT_EQ(GetVehName('P', "FORD", "AZZ", "123", name), 0);
  EXPECT_STREQ(name, "FRD\n") << "the abbreviation line's rest stays in the buffer";
  EXPECT_EQ(GetVehName('P', "OPEL", "AZZ", "123", name), 0);
  // Without the separate line table, "spell2nd.2nd" serves (any letter case).
  fs::remove(data / "SPELL2ND.2ND");
  // GMC has no spell2ndline entry; the result is 0, and the buffer holds "GMC " followed by CR and
  // LF.
  EXPECT_EQ(GetVehName('P', "GMC ", " ZZ", "123", name), 0);
  EXPECT_STREQ(name, "GMC \r\n");
}

namespace {

// CHEV 1985 accepting "1G1" and "1G0"; the serial is a number.
const char *kSub = R"(
make CHEV CHV
group CHV 85 P 0 offsets 000001000000: 1KKKMMMMECY7$1341117*1G11G0*AB12CD34*0-9*0-9X*F*A000001-Z999999$ 1(1)*1*SUB*"
)";

}  // namespace

TEST_F(VinTest, LetterDigitRetry) {
  Build(kSub);
  // kSub accepts only "1G1" and "1G0" as WMI, so typing the letter O for the digit 0 breaks the
  // first three positions.
  const std::string real = WithCheck("1G0AB125?FA123456");
  std::string typed = real;
  typed[2] = 'O';
  // microvin alone reports the WMI mismatch as "111"; csub then tries letter-digit swaps and
  // returns the decode of the swapped VIN that comes out clean.
  std::string first = Decode(typed, 'P', "CHEV");
  EXPECT_EQ(Mask(first).substr(0, 3), "111");
  std::string r = Sub(typed, 'P', "CHEV");
  EXPECT_TRUE(Clean(r));
  EXPECT_EQ(RVin(r), real);
  EXPECT_EQ(Attr(r).substr(0, 3), "SUB");

  // Mismatches only at "N" positions get no retry, though a swap would fit.
  std::string serial = WithCheck("1G1AB125?FA123456");
  serial[12] = 'S';
  r = Sub(serial, 'P', "CHEV");
  EXPECT_EQ(r, Decode(serial, 'P', "CHEV"));
  EXPECT_FALSE(Clean(r));

  // A clean first result is final; files missing leave the result as it was.
  EXPECT_EQ(Sub(real, 'P', "CHEV"), Decode(real, 'P', "CHEV"));
  // Without vin.idx the retry cannot decode, yet csub still returns its record argument and writes
  // nothing into it.
  fs::remove(data / "vin.idx");
  VinRequest req = Request(typed, 'P', "CHEV");
  VinRecord rec;
  std::memset(&rec, '?', sizeof rec);
  EXPECT_EQ(csub(&req, &rec, 'B'), &rec);
  EXPECT_EQ(Bytes(rec), std::string(108, '?'));
}

TEST_F(VinTest, LetterDigitRetryTakesTheFirstCleanCandidate) {
  // 1978: no check digit. Both "1GO" and "IG0" fit; the candidates swap the
  // first swap position alone first, so "1GO" wins.
  const std::string typed = "IGOAB1250FA123456";
  // The 1978 group lists both "1GO" and "IG0" as WMIs, and its other segments copy `typed`, so
  // only the first three characters decide the match.
  Build("make CHEV CHV\ngroup CHV 78 P 0: 1KKK95$1395*1GOIG0*" + typed.substr(3, 9) + "*" + typed.substr(12, 5) +
        "$\n");
  // Plain decoding finds "IGO" in neither list.
  EXPECT_EQ(Mask(Decode(typed, ' ', "CHEV", "78")).substr(0, 3), "111");
  std::string r = Sub(typed, ' ', "CHEV", "78");
  EXPECT_TRUE(Clean(r));
  EXPECT_EQ(RVin(r).substr(0, 3), "1GO");
}

namespace {

// Runs a shell command and captures only its standard output. Returns the exit status, or -1 when
// popen fails or the child did not exit normally.
int RunCommand(const std::string &command, std::string &out) {
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  out.clear();
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(VinTest, CommandLinePrograms) {
  const std::string vin = WithCheck("1G1AB125?FA123456");
  std::ofstream(root / "desc.txt") << kCommonWmi << kSub;
  std::string out;
  // VINDEC_MKDATA turns a description file into a data folder, and the loop checks that each of
  // these files was written.
  ASSERT_EQ(RunCommand(std::string(VINDEC_MKDATA) + " desc.txt built", out), 0);
  for (const char *f : {"wmitable.tab", "makyear.tab", "vin.idx", "pulldone.dne", "vincic.txt", "spell2nd.2nd"})
    EXPECT_TRUE(fs::exists(root / "built" / f)) << f;

  // -r adds the raw result record, which begins with type, make, year, the VIN and flags 000.
  ASSERT_EQ(RunCommand(std::string(VINDEC_CLI) + " -d built -r " + vin, out), 0);
  EXPECT_NE(out.find("Match mask     00000000000000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Clean          yes\n"), std::string::npos);
  EXPECT_NE(out.find("Record         [PCHEV 85" + vin + "000"), std::string::npos);

  // VINs come from standard input with mode, make, year and type given; the three-character line
  // "1G1" is accepted because make and year are set, and is shown padded with blanks to 17.
  ASSERT_EQ(RunCommand("printf '" + vin + "\\n\\n1G1\\n' | " + VINDEC_CLI + " -d built -m N -k CHEV -y 85 -t T", out), 0);
  EXPECT_NE(out.find("Decode mode    N\n"), std::string::npos) << out;
  EXPECT_NE(out.find("VIN            1G1              \n"), std::string::npos) << out;

  // A data folder that does not exist gives exit status 1; stderr is discarded.
  EXPECT_EQ(RunCommand(std::string(VINDEC_CLI) + " -d nowhere " + vin + " 2>/dev/null", out), 1);
  // A group head without its variant number makes the data builder exit with 1.
  std::ofstream(root / "bad.txt") << "group CHV 85 P: no variant\n";
  EXPECT_EQ(RunCommand(std::string(VINDEC_MKDATA) + " bad.txt built 2>/dev/null", out), 1);
}

TEST_F(VinTest, CommandLineRefusesVinsOfTheWrongLength) {
  const std::string vin = WithCheck("1G1AB125?FA123456");
  std::ofstream(root / "desc.txt") << kCommonWmi << kSub;
  std::string out;
  ASSERT_EQ(RunCommand(std::string(VINDEC_MKDATA) + " desc.txt built", out), 0);
  // 17 characters in 18 bytes: an E with an acute accent at position 9.
  const std::string accented = vin.substr(0, 8) + "\xC3\x89" + vin.substr(9);
  // The second line has 18 characters, the third is surrounded by blanks and ends in CR before LF,
  // and an empty line follows.
  std::ofstream(root / "vins.txt") << vin << "\n" << vin << "Q\n  " << vin << " \r\n\n";
  const std::string shortVin = "1G1AB1250FA12345";
  // Exit status 3 means some VIN was refused: it is reported on stderr, and the other VINs are
  // still decoded.
  struct Case {
    const char *name;
    std::string args;
    int status;
    int decoded;  // result blocks printed
    std::vector<std::string> out;
    std::string err;
  } cases[] = {
      {"17 characters", vin, 0, 1, {"Clean          yes\n"}, ""},
      {"18 characters refused, the others decoded", vin + " " + vin + "7 " + vin, 3, 2, {"VIN            " + vin + "\n"},
       "vindec: VIN \"" + vin + "7\" has 18 characters; a VIN has 17\n"},
      {"a character outside ASCII counts once", accented, 0, 1,
       {"VIN            " + accented + "\n", "Match mask     00000000X00000000\n"}, ""},
      {"shorter without make and year", shortVin + " " + vin, 3, 1, {"Clean          yes\n"},
       "vindec: VIN \"" + shortVin +
           "\" has 16 characters; a VIN of fewer than 17 characters is decoded only with -k MAKE and -y YY\n"},
      {"shorter with make and year", "-k CHEV -y 85 " + shortVin, 0, 1, {"VIN            " + shortVin + " \n"}, ""},
      {"standard input: blanks around a line are not part of the VIN", "< vins.txt", 3, 2,
       {"VIN            " + vin + "\n"}, "\"" + vin + "Q\" has 18 characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // stderr goes to err.txt in the working folder so that the refusal messages can be compared.
    EXPECT_EQ(RunCommand(std::string(VINDEC_CLI) + " -d built " + c.args + " 2>err.txt", out), c.status);
    std::ifstream in(root / "err.txt");
    const std::string err(std::istreambuf_iterator<char>(in), {});
    // Each result block prints one "VIN" line, so counting those lines counts the decoded VINs.
    int blocks = 0;
    for (std::size_t at = out.find("VIN            "); at != std::string::npos; at = out.find("VIN            ", at + 1))
      ++blocks;
    EXPECT_EQ(blocks, c.decoded) << out;
    for (const std::string &want : c.out) EXPECT_NE(out.find(want), std::string::npos) << out;
    // An empty expected message means stderr must stay empty.
    if (c.err.empty())
      EXPECT_EQ(err, "");
    else
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
}

// Each description must fail with FixtureError, either while parsing or while writing the files.
TEST(VinFixture, RejectsDescriptionsItCannotWrite) {
  const std::string bad[] = {
      "wmi 1G1 1981\n",
      "make CHEV\n",
      "group CHV 85 P 0 no colon\n",
      "group CHV 85 P 0 offsets 12: x\n",
      "+continuation without a group\n",
      "vincic no bar\n",
      "frobnicate\n",
      "group CHV 85 P 0: a\ngroup CHV 85 P 0: b\n",                        // two groups, one key
      "group CHV 85 P 0: " + std::string(458, 'x') + " " + std::string(10, 'y') + "\n",  // blank at 479
  };
  for (const std::string &d : bad) {
    vinfixture::DataSet set;
    EXPECT_THROW(
        {
          set.Parse(d);
          set.Files();
        },
        vinfixture::FixtureError)
        << d;
  }
}

TEST(VinExports, EveryEntryPointResolvesByName) {
  // RTLD_LOCAL keeps the library's symbols out of the global namespace, so each dlsym below sees
  // only what this handle exports.
  void *lib = dlopen(VINDEC_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Two of the names come from macros defined for the test build, not from literals.
  for (const char *name : {"microvin", "csub", "vincic", "GetVehName", "vdc_Translate", VINDEC_SYM_CLOSEALLFILES,
                           VINDEC_SYM_DLLENTRYPOINT, "vdc_LoadString", "vdc_SetCurrentYear"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  using Close = int32_t (*)();
  // The close entry point is then looked up by its literal name and called; it returns 0 here.
  auto close = reinterpret_cast<Close>(dlsym(lib, "_VDC_CloseAllFiles_0"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close(), 0);
  // Nothing internal leaks out.
  EXPECT_EQ(dlsym(lib, "_ZN6vindec6DecodeEPKcPcc"), nullptr);
  dlclose(lib);
}
