// Library frame: configuration lookup, data files, the fixed-record search
// and the decoder's behaviour on damaged or hostile data.
#include <fstream>

#include "VinTestSupport.h"

using namespace vintest;
namespace fs = std::filesystem;

namespace {

const std::string kCar = WithCheck("1G1AB125?FA123456");

// One exact group for kCar with a group-1 value "OK".
std::string CarData(const std::string &value = "OK") {
  return "make CHEV CHV\ngroup CHV 85 P 0 offsets 000001000000: 1KKK95$1395*1G1*" + kCar.substr(3, 9) + "*" +
         kCar.substr(12, 5) + "$ 1(1)*1*" + value + "*\"\n";
}

bool Untouched(const std::string &r) { return r == std::string(108, '?'); }

void WriteFile(const fs::path &p, const std::string &bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Le32(int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

}  // namespace

TEST_F(VinTest, ConfigurationFile) {
  Build(CarData("CFG"));
  Build(CarData("DEF"), root / "c:" / "keb");  // the default folder, relative to the working folder
  struct Case {
    const char *name;
    std::string ini;
    const char *value;  // nullptr: no data folder found
  } cases[] = {
      {"plain", "[VinDec]\nDataPath=" + data.string() + "\n", "CFG"},
      {"any letter case, blanks", "[vindec]\n  datapath = " + data.string() + "  \n", "CFG"},
      {"quoted", "; comment\n[VINDEC]\r\nDATAPATH=\"" + data.string() + "\"\r\n", "CFG"},
      {"first section and key count",
       "[VinDec]\nDataPath=" + data.string() + "\nDataPath=/nowhere\n[VinDec]\nDataPath=/nowhere\n", "CFG"},
      {"relative with backslashes", "[VinDec]\nDataPath=.\\data\n", "CFG"},
      {"key missing", "[VinDec]\nOther=1\n", "DEF"},
      {"key in another section", "[Other]\nDataPath=" + data.string() + "\n", "DEF"},
      {"no such folder", "[VinDec]\nDataPath=" + (root / "nowhere").string() + "\n", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(root / "VINDEC.INI", c.ini);
    std::string r = Decode(kCar);
    if (c.value == nullptr) {
      EXPECT_TRUE(Untouched(r));
    } else {
      EXPECT_EQ(Attr(r).substr(0, 3), c.value);
    }
  }
  fs::rename(root / "VINDEC.INI", root / "vindec.ini");
  WriteFile(root / "vindec.ini", "[VinDec]\nDataPath=" + data.string() + "\n");
  EXPECT_EQ(Attr(Decode(kCar)).substr(0, 3), "CFG") << "the file's name in another letter case";
  fs::remove(root / "vindec.ini");
  EXPECT_EQ(Attr(Decode(kCar)).substr(0, 3), "DEF") << "no configuration file";
}

TEST_F(VinTest, OverlongPathsFailCleanly) {
  // Folder + "/pulldone.dne" may take 79 characters, not 80.
  const std::size_t base = root.string().size() + 1;
  fs::path fits = root / std::string(79 - 13 - base, 'f');
  fs::path over = root / std::string(80 - 13 - base, 'o');
  Build(CarData(), fits);
  Build(CarData(), over);
  Build("spell2nd CHEV |CHEV\nvincic PCHEVOK    |CODE001\nspell PCHEVABCDEF|Name\n", over);

  vinfixture::WriteIni(root, fits.string());
  EXPECT_EQ(Attr(Decode(kCar)).substr(0, 2), "OK");

  vinfixture::WriteIni(root, over.string());
  EXPECT_TRUE(Untouched(Decode(kCar)));
  VinRecord rec;
  std::memset(&rec, ' ', sizeof rec);
  char code[7] = {'?', '?', '?', '?', '?', '?', '?'};
  EXPECT_EQ(vincic(&rec, code), 1);
  EXPECT_EQ(std::string(code, 7), "???????");
  char name[80];
  EXPECT_EQ(GetVehName('P', "CHEV", "ABC", "DEF", name), 1) << "\"/SPELL.TAB\" still fits";

  // A configured folder longer than 79 characters is not truncated into a
  // different folder: nothing opens.
  vinfixture::WriteIni(root, data.string() + "/" + std::string(90, 'x') + "/..");
  Build(CarData());
  EXPECT_TRUE(Untouched(Decode(kCar)));
  EXPECT_EQ(GetVehName('P', "CHEV", "ABC", "DEF", name), 0);
}

TEST_F(VinTest, ConfigurationInALongWorkingFolder) {
  fs::path deep = root / std::string(80, 'w') / std::string(80, 'v');
  fs::create_directories(deep);
  vinfixture::WriteIni(deep, data.string());
  Build(CarData("CFG"));
  Build(CarData("DEF"), deep / "c:" / "keb");
  fs::current_path(deep);
  EXPECT_EQ(Attr(Decode(kCar)).substr(0, 3), "CFG");
}

TEST_F(VinTest, DataFileLookupAndLifecycle) {
  Build(CarData());
  // Names in another letter case on disk are found.
  for (const char *name : {"wmitable.tab", "makyear.tab", "pulldone.dne", "vin.idx"}) {
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(std::toupper(c));
    fs::rename(data / name, data / upper);
  }
  EXPECT_EQ(Attr(Decode(kCar)).substr(0, 2), "OK");

  // Any one of the four missing: result untouched.
  for (const char *name : {"WMITABLE.TAB", "MAKYEAR.TAB", "PULLDONE.DNE", "VIN.IDX"}) {
    SCOPED_TRACE(name);
    fs::rename(data / name, data / "aside");
    EXPECT_TRUE(Untouched(Decode(kCar)));
    fs::rename(data / "aside", data / name);
  }
  EXPECT_EQ(VDC_CloseAllFiles(), 0);
  EXPECT_EQ(VDC_CloseAllFiles(), 0);
  EXPECT_EQ(DllEntryPoint(nullptr, 1, nullptr), 1);
  EXPECT_EQ(Attr(Decode(kCar)).substr(0, 2), "OK");
}

TEST_F(VinTest, DataFolderChangeTakesEffectButWmiCacheStays) {
  Build(CarData("AAA"));
  EXPECT_EQ(Make(Decode(kCar)), "CHEV ");
  // Folder B maps 1G1 to another make; its WMI table is never read.
  fs::path b = root / "b";
  vinfixture::DataSet other;
  other.Parse("wmi 1G1 1981 2039 OTHR\nmake OTHR CHV\n" + CarData("BBB"));
  other.Write(b);
  vinfixture::WriteIni(root, b.string());
  std::string r = Decode(kCar);
  EXPECT_EQ(Make(r), "CHEV ");
  EXPECT_EQ(Attr(r).substr(0, 3), "BBB");
}

TEST_F(VinTest, PageIndexSearch) {
  // Groups for many years; each year's VIN finds its own group, including
  // the first and the last record of the index and absent keys on either side.
  std::string desc = "make CHEV CHV\n";
  const std::string years = "BCDEFGHJKLMNPRSTVWXY";  // 1981-2000
  for (std::size_t i = 1; i + 1 < years.size(); ++i) {
    std::string vin = WithCheck(kCar.substr(0, 9) + years[i] + kCar.substr(10));
    std::string yy = std::to_string(81 + i).substr(0, 2);
    if (81 + i >= 100) yy = "0" + std::to_string(81 + i - 100);
    desc += "group CHV " + yy + " P 0 offsets 000001000000: 1KKK95$1395*1G1*" + vin.substr(3, 9) + "*" +
            vin.substr(12, 5) + "$ 1(1)*1*Y" + yy + "*\"\n";
  }
  Build(desc);
  for (std::size_t i = 0; i < years.size(); ++i) {
    SCOPED_TRACE(years[i]);
    std::string vin = WithCheck(kCar.substr(0, 9) + years[i] + kCar.substr(10));
    std::string r = Decode(vin, ' ', "", "", 'B');
    bool present = i >= 1 && i + 1 < years.size();
    EXPECT_EQ(RVin(r), vin);
    EXPECT_EQ(Flags(r), present ? "000" : "001");
    if (present) {
      EXPECT_EQ(Attr(r).substr(0, 1), "Y");
    }
  }
  // A truck key sorts after every car key: absent, not a read error.
  std::string r = Decode(WithCheck(kCar.substr(0, 9) + "X" + kCar.substr(10)), 'T');  // 1999
  EXPECT_EQ(Flags(r), "001");
  EXPECT_EQ(Mask(r), std::string(17, '0'));
}

TEST_F(VinTest, SingleRecordPageIndexIsSearchable) {
  Build(CarData());
  ASSERT_EQ(ReadFile(data / "vin.idx").size(), 24u);
  std::string r = Decode(kCar);
  EXPECT_TRUE(Clean(r));
  EXPECT_EQ(RVin(r), kCar);
  // A read error is not retried with swapped letters and digits.
  std::string pages = ReadFile(data / "pulldone.dne");
  WriteFile(data / "pulldone.dne", pages.substr(0, 100));
  r = Sub(kCar);
  EXPECT_EQ(RVin(r), "READ ERROR       ");
  EXPECT_EQ(Mask(r), std::string(17, 'Z'));
}

TEST_F(VinTest, DamagedPageIndexAndPages) {
  Build(CarData());
  const std::string index = ReadFile(data / "vin.idx");
  const std::string pages = ReadFile(data / "pulldone.dne");
  const std::string key = index.substr(12, 8);
  struct Case {
    const char *name;
    std::string index, pages;
    const char *expect;  // "READ" (read error), "NOGROUP", "OK"
  } cases[] = {
      {"pages truncated", index, pages.substr(0, 100), "READ"},
      {"offset beyond the pages", index.substr(0, 12) + key + Le32(4800), pages, "READ"},
      {"negative offset", index.substr(0, 12) + key + Le32(-480), pages, "READ"},
      {"count beyond the records", "VINIDX  " + Le32(1000) + index.substr(12), pages, "READ"},
      {"count of zero", "VINIDX  " + Le32(0) + index.substr(12), pages, "NOGROUP"},
      {"negative count", "VINIDX  " + Le32(-5) + index.substr(12), pages, "NOGROUP"},
      {"header cut short", index.substr(0, 10), pages, "READ"},
      {"empty index", "", pages, "READ"},
      {"offset inside a page", index.substr(0, 12) + key + Le32(7), pages + std::string(480, ' '), "ZMASK"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(data / "vin.idx", c.index);
    WriteFile(data / "pulldone.dne", c.pages);
    std::string r = Decode(kCar);
    if (std::string(c.expect) == "READ") {
      EXPECT_EQ(RVin(r), "READ ERROR       ");
      EXPECT_EQ(Mask(r), std::string(17, 'Z'));
      EXPECT_FALSE(Clean(r));
    } else if (std::string(c.expect) == "NOGROUP") {
      EXPECT_EQ(Flags(r), "001");
      EXPECT_EQ(RVin(r), kCar);
    } else {
      EXPECT_EQ(Mask(r), std::string(17, 'Z'));
    }
  }
}

TEST_F(VinTest, BrokenPatternsMaskZ) {
  const std::string v = kCar.substr(3, 9), s = kCar.substr(12, 5);
  struct Case {
    const char *name;
    std::string groups;
  } cases[] = {
      {"template of 18 positions", "group CHV 85 P 0: 1KKK96$1395*1G1*" + v + "*" + s + "$\n"},
      {"lead digit not repeated", "group CHV 85 P 0: 1KKK95$2395*1G1*" + v + "*" + s + "$\n"},
      {"lengths past 17", "group CHV 85 P 0: 1KKK95$1396*1G1*" + v + "*" + s + "Q$\n"},
      {"a length that is no digit", "group CHV 85 P 0: 1KKK95$13X5*1G1*" + v + "*" + s + "$\n"},
      {"seventeen segments", "group CHV 85 P 0: 1KKK95$111111111111111111*1$\n"},
      {"no terminator before the end", "group CHV 85 P 0: 1KKK95$1395*1G1*" + v + "*" + s},
      {"# after a $ template", "group CHV 85 P 0: 1KKK95$1395*1G1*" + v + "*Q" + s.substr(1) + "#\n"},
      {"unknown terminator", "group CHV 85 P 0: 1KKK95$1395*1G1*" + v + "*Q" + s.substr(1) + "*\n"},
      {"early segment ended by $", "group CHV 85 P 0: 1KKK95$1395*1G1$" + v + "*" + s + "$\n"},
      {"chain to a missing variant", "group CHV 85 P 0: 1KKK95#1395*1G1*" + v + "*Q" + s.substr(1) + "#\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build("make CHEV CHV\n" + c.groups);
    EXPECT_EQ(Mask(Decode(kCar)), std::string(17, 'Z'));
  }
}

TEST_F(VinTest, ContinuationPages) {
  // Thirty non-matching alternatives push the values onto the second page.
  std::string alts;
  for (int i = 0; i < 200; ++i) alts += "ZZZ";
  const std::string v = kCar.substr(3, 9), s = kCar.substr(12, 5);
  const std::string text = "1KKK95$1395*1G1*" + v + "*" + s + "$ 4(3)*" + alts + "AB1*V8 *COUPE\"";
  Build("make CHEV CHV\ngroup CHV 85 P 0 offsets 000001000000: " + text + "\n");
  ASSERT_EQ(ReadFile(data / "pulldone.dne").size(), 960u);
  EXPECT_EQ(Attr(Decode(kCar)).substr(0, 8), "V8 COUPE");

  // A following page whose key does not continue the group ends it there.
  Build("make CHEV CHV\ngroup CHV 85 P 0 offsets 000001000000: " + text + "\n");
  std::string pages = ReadFile(data / "pulldone.dne");
  pages[480 + 8] = '7';
  WriteFile(data / "pulldone.dne", pages);
  EXPECT_EQ(Mask(Decode(kCar)), std::string(17, 'Z'));

  // A group whose pages never end is read up to the size of the group text.
  std::string endless;
  for (int i = 0; i < 20000; ++i) endless += "ZZZ";
  Build("make CHEV CHV\ngroup CHV 85 P 0 offsets 000001000000: 1KKK95$1395*1G1*" + v + "*" + s + "$ 4(3)*" +
        endless + "\n");
  pages = ReadFile(data / "pulldone.dne");
  ASSERT_GT(pages.size(), 100u * 480u);
  EXPECT_EQ(Mask(Decode(kCar)), std::string(17, 'Z'));
}

TEST_F(VinTest, ContinuationPagesAddTheirTextWithoutTheirKeys) {
  // A list of four-character alternatives runs across the page end, and
  // attribute groups 2 and 3 lie on the second page: a page key read as
  // text would shift both the list and the two group offsets.
  std::string alts;
  for (int i = 0; i < 150; ++i) alts += "ZZZZ";
  Build("make CHEV CHV\ngroup CHV 85 P 0: 1KKK95$1395*1G1*" + kCar.substr(3, 9) + "*" + kCar.substr(12, 5) +
        "$ 4(4)*" + alts + "AB12*V6 *SEDAN*4DR *AUTO  *LUXURY  {2}\"10(1)*F*2L{3}\"5(2)*B1*ABC*DE*F*G\"\n");
  ASSERT_EQ(ReadFile(data / "pulldone.dne").size(), 960u);
  std::string r = Decode(kCar);
  EXPECT_EQ(Mask(r), std::string(17, '0'));
  EXPECT_EQ(Attr(r), "V6 SEDAN4DR AUTO  LUXURY  2LABCDEFG" + std::string(9, ' '));
}

TEST_F(VinTest, LetterVariantsAndTypeSwitches) {
  const std::string bike = WithCheck("JH2AB125?FA123456");
  const std::string v = bike.substr(3, 9), s = bike.substr(12, 5);
  auto group = [&](const std::string &head, const std::string &seg3, char end, const std::string &value,
                   bool chain = false) {
    return "group " + head + " offsets 000001000000: 1KKK95" + (chain ? "#" : "$") + "1395*JH2*" + v + "*" + seg3 +
           end + " 1(1)*J*" + value + "*\"\n";
  };
  const std::string miss = "Q" + s.substr(1);
  struct Case {
    const char *name;
    std::string make;  // make table line
    std::string groups;
    char type;
    std::string expectType, expectAttr;
  } cases[] = {
      {"numbered variants run out, letters follow", "make HOND HON",
       group("HON 85 M 0", miss, '#', "M0", true) + group("HON 85 M A", s, '$', "MA"), 'M', "M", "MA "},
      {"TRI without a car group is a motorcycle", "make HOND TRI", group("TRI 85 M 0", s, '$', "TM"), ' ', "M",
       "TM "},
      {"= switches TRI to motorcycles", "make HOND TRI",
       group("TRI 85 P 0", miss, '=', "TP") + group("TRI 85 M 0", s, '$', "TM"), ' ', "M", "TM "},
      {"= with a known type ends the walk", "make HOND TRI",
       group("TRI 85 P 0", miss, '=', "TP") + group("TRI 85 M 0", s, '$', "TM"), 'P', "P", "TP "},
      {"BMW car, then truck, then motorcycle", "make HOND BMW", group("BMW 85 M 0", s, '$', "BM"), ' ', "M", "BM "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.make + "\n" + c.groups);
    std::string r = Decode(bike, c.type);
    EXPECT_EQ(Type(r), c.expectType);
    EXPECT_EQ(Attr(r).substr(0, 3), c.expectAttr);
  }
}

TEST_F(VinTest, EndlessWalksEndInMaskZ) {
  const std::string truck = WithCheck("1GTAB125?FA123456");
  const std::string v = truck.substr(3, 9), miss = "Q" + truck.substr(13, 4);
  // A truck group ending "=" switches to trucks again, for ever.
  Build("make GMC GMC\ngroup GMC 85 T 0: 1KKK95$1395*1GT*" + v + "*" + miss + "=\n");
  EXPECT_EQ(Mask(Decode(truck)), std::string(17, 'Z'));

  // Lettered variants chained past the last letter of the list.
  const std::string bike = WithCheck("JH2AB125?FA123456");
  std::string desc = "make HOND HON\n";
  const std::string bv = bike.substr(3, 9), bmiss = "Q" + bike.substr(13, 4);
  for (char c : std::string("0ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    desc += std::string("group HON 85 M ") + c + ": 1KKK95#1395*JH2*" + bv + "*" + bmiss + "#\n";
  Build(desc);
  EXPECT_EQ(Mask(Decode(bike, 'M')), std::string(17, 'Z'));

  // Numbered variants of ten pages each, chained until the two-digit page
  // numbers run out.
  desc = "make CHEV CHV\n";
  for (int i = 0; i < 10; ++i)
    desc += std::string("group CHV 85 P ") + static_cast<char>('0' + i) + ": 1KKK95#1395*1G1*" + kCar.substr(3, 9) +
            "*Q" + kCar.substr(13, 4) + "#" + std::string(4500, 'F') + "\n";
  Build(desc);
  ASSERT_EQ(ReadFile(data / "pulldone.dne").size(), 10u * 10u * 480u);
  EXPECT_EQ(Mask(Decode(kCar)), std::string(17, 'Z'));
}

TEST_F(VinTest, GarbageWmiTable) {
  // The WMI table is cached once per process: check it in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        vinfixture::DataSet d;
        d.Parse(CarData());
        d.SetRaw("wmitable.tab", "1G1" + std::string(30, '9') + "\r\n1G1\n\x01\x02zz" + std::string(5000, '1'));
        d.Write(data);
        std::string r = Decode(kCar);
        std::exit(Flags(r).size() == 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        vinfixture::DataSet d;
        d.Parse(CarData());
        d.SetRaw("wmitable.tab", "");
        d.Write(data);
        std::string r = Decode(kCar);
        std::exit(Flags(r) == "110" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(VinTest, WmiTableThatCouldNotBeReadIsReadAgain) {
  // The cache lives as long as the process: check it in a fresh one. Each
  // step exits with its own code when it fails.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Build(CarData());
        fs::remove(data / "wmitable.tab");
        fs::create_directory(data / "wmitable.tab");  // opens, but every read fails
        if (Flags(Decode(kCar)) != "110") std::exit(1);
        fs::remove(data / "wmitable.tab");
        WriteFile(data / "wmitable.tab", "");
        if (Flags(Decode(kCar)) != "110") std::exit(2);
        Build(CarData());
        std::string r = Decode(kCar);
        if (Make(r) != "CHEV " || !Clean(r)) std::exit(3);
        // Once read, the table stays: an emptied file changes nothing.
        WriteFile(data / "wmitable.tab", "");
        std::exit(Make(Decode(kCar)) == "CHEV " ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}
