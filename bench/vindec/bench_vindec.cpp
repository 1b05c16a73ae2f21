// Decoding throughput of microvin and csub against a generated data set of
// realistic size (300 makes, 40 model years, 3 vehicle types, about 50,000
// pattern groups with variants and continuation pages), on a mix of clean,
// partial and unknown VINs; and the cost of the same file opens, seeks and
// reads alone, which every decode pays because the data files are opened
// and closed on each call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "VinFixture.h"
#include "vindec.h"

namespace {

constexpr int kMakes = 300;
constexpr int kYears = 40;  // 1981-2020
const char kTypes[] = {'P', 'T', 'M'};
const char *kYearChars = "BCDEFGHJKLMNPRSTVWXY123456789ABCDEFGHJKL";  // 1981..2020
const char *kBodies[] = {"AB1", "AC2", "BD3", "CE4", "DF5", "EG6", "FH7", "GJ8", "HK9", "JL0"};

std::string Base36(int v, int width) {
  const char *d = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, v /= 36) s[static_cast<std::size_t>(i)] = d[v % 36];
  return s;
}

using vinfixture::WithCheck;

// One, two or three variants per make, year and type: about 50,000 groups.
int Variants(int make, int year, int type) {
  int r = (make * 7 + year * 13 + type * 5) % 18;
  return r < 12 ? 1 : r < 17 ? 2 : 3;
}

std::string Yy(int year) { return Base36(0, 0) + std::to_string((1981 + year) % 100 + 100).substr(1); }

std::string ModelCode(int variant) { return std::string(1, static_cast<char>('A' + variant)) + "1"; }

// One group's text: the VIN pattern, then three attribute groups whose first
// clauses miss. Every fourth group carries a long alternative list, which
// spreads it over several pages.
std::string GroupText(int make, int year, int type, int variant, int variants) {
  const bool last = variant == variants - 1;
  const std::string wmi = std::string("Q") + Base36(make, 2);
  std::string t = "1KKKPPMMMCYP6" + std::string(last ? "$" : "#") + "13231116*" + wmi + "*" + ModelCode(variant) +
                  "Z9*";
  for (const char *b : kBodies) t += b;
  t += "*0-9X*";
  t += kYearChars[year];
  t += "*A-Z*000000-999999";
  t += last ? "$" : "#";
  t += " 6(3)*ZZZYYY*X*X*X*X*X#6(3)*";
  if ((make + year + variant) % 4 == 0)
    for (int i = 0; i < 150 + (make % 5) * 100; ++i) t += std::string("Z") + Base36(i, 2);
  for (const char *b : kBodies) t += b;
  const char ty = kTypes[type];
  if (ty == 'P') t += "*V6 *SEDAN*4DR *AUTO  *LUXURY  {2}\"10(1)*ZZ*2L{3}\"11(1)*A-M*ABC*DE*F*G\"";
  if (ty == 'T') t += "*AA*BB*C*D*EE{2}\"10(1)*F*FFFF*GG*O{3}\"11(1)*A-Z*HHH*III*JJJJJ*KK*LLLLL*MM*NNNNNNNN\"";
  if (ty == 'M') t += "*AAA*BBBBB*CCCC*DDDD{2}\"10(1)*Z*EE*FF*G\"";
  return t;
}

struct Data {
  std::filesystem::path root, data;
  std::size_t groups = 0, pagesBytes = 0;
  std::vector<VinRequest> yearGiven, yearBlank;
  std::vector<VinRequest> csubMix;
  struct Meta {
    int make, year, type, variant, variants, kind;
  };
  std::vector<Meta> meta;

  Data() {
    char tmpl[] = "/tmp/vindec-bench-XXXXXX";
    root = mkdtemp(tmpl);
    data = root / "data";
    vinfixture::DataSet d;
    for (int m = 0; m < kMakes; ++m) {
      std::string make = std::string("M") + Base36(m, 3);
      d.AddWmi({std::string("Q") + Base36(m, 2), 1981, 2039, 0, "", make});
      d.AddMake({make, std::string("Q") + Base36(m, 2), ""});
      for (int y = 0; y < kYears; ++y)
        for (int t = 0; t < 3; ++t) {
          int k = Variants(m, y, t);
          for (int v = 0; v < k; ++v) {
            vinfixture::GroupDef g;
            g.indexMake = std::string("Q") + Base36(m, 2);
            g.year = Yy(y);
            g.type = kTypes[t];
            g.variant = static_cast<char>('0' + v);
            g.text = GroupText(m, y, t, v, k);
            d.AddGroup(g);
            ++groups;
          }
        }
    }
    d.Write(data);
    pagesBytes = std::filesystem::file_size(data / "pulldone.dne");
    vinfixture::WriteIni(root, data.string());

    // Unique VINs: 60 % clean, 30 % partial (an unlisted body code), 10 %
    // unknown WMI.
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
      int m = static_cast<int>(rng() % kMakes), y = static_cast<int>(rng() % kYears);
      int t = static_cast<int>(rng() % 3);
      int v = static_cast<int>(rng() % static_cast<unsigned>(Variants(m, y, t)));
      int kind = static_cast<int>(rng() % 10);
      std::string body = kBodies[rng() % 10];
      if (kind >= 6 && kind < 9) body = std::string("QQ") + Base36(static_cast<int>(rng() % 10), 1);
      std::string wmi = kind == 9 ? std::string("9Z") + Base36(static_cast<int>(rng() % 36), 1)
                                  : std::string("Q") + Base36(m, 2);
      char serial[8];
      std::snprintf(serial, sizeof serial, "%06d", i % 1000000);
      std::string vin = WithCheck(wmi + ModelCode(v) + body + "?" + kYearChars[y] + "A" + serial);
      meta.push_back({m, y, t, v, Variants(m, y, t), kind});
      std::string yy = Yy(y);
      std::string req = std::string(1, kTypes[t]) + "     " + yy + vin;
      VinRequest r;
      std::memcpy(&r, req.data(), sizeof r);
      yearGiven.push_back(r);
      std::memcpy(r.modelYear, "  ", 2);
      yearBlank.push_back(r);
      // For csub: a clean VIN typed with a swappable character in its WMI.
      std::string typed = vin;
      if (kind < 3) typed[3] = 'I';  // model code "A1" -> "AI": its partner is "1"
      std::memcpy(r.vin, typed.data(), 17);
      std::memcpy(r.modelYear, yy.data(), 2);
      csubMix.push_back(r);
    }
  }
  ~Data() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Data &Shared() {
  static Data d;
  return d;
}

void Prepare(benchmark::State &state) {
  Data &d = Shared();
  std::filesystem::current_path(d.root);
  vdc_SetCurrentYear(2026);
  state.counters["groups"] = static_cast<double>(d.groups);
  state.counters["pages_MB"] = static_cast<double>(d.pagesBytes) / 1e6;
}

void RunMicrovin(benchmark::State &state, const std::vector<VinRequest> &requests) {
  Prepare(state);
  VinRecord rec;
  std::size_t i = 0, clean = 0, calls = 0;
  for (auto _ : state) {
    VinRequest r = requests[i++ % requests.size()];
    microvin(&r, &rec, 'B');
    const char *b = reinterpret_cast<const char *>(&rec);
    clean += std::memcmp(b + 25, "00000000000000000000", 20) == 0;
    ++calls;
    benchmark::DoNotOptimize(rec);
  }
  state.counters["decodes_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["clean_share"] = calls ? static_cast<double>(clean) / static_cast<double>(calls) : 0;
}

void BM_Microvin_YearGiven(benchmark::State &state) { RunMicrovin(state, Shared().yearGiven); }
void BM_Microvin_YearBlank(benchmark::State &state) { RunMicrovin(state, Shared().yearBlank); }

void BM_Csub(benchmark::State &state) {
  Prepare(state);
  const auto &requests = Shared().csubMix;
  VinRecord rec;
  std::size_t i = 0, calls = 0;
  for (auto _ : state) {
    VinRequest r = requests[i++ % requests.size()];
    csub(&r, &rec, 'B');
    ++calls;
    benchmark::DoNotOptimize(rec);
  }
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}

// The library's search over fixed records, as file reads only: probes of
// one record each until the rest fits a 64 KiB block, which is read at once.
int64_t SearchReads(int fd, const char *key, int32_t count, char *buf) {
  const int64_t r = 12;
  int64_t low = r, high = r * count, sum = low;
  static char window[65536];
  int64_t winStart = 0, winEnd = 0;
  char rec[12];
  for (int probes = 0; probes < 80; ++probes) {
    int64_t p = r * (((sum + high + low) / r) / 2);
    if (winEnd == 0 && high + r - low <= static_cast<int64_t>(sizeof window)) {
      ssize_t n = ::pread(fd, window, static_cast<std::size_t>(high + r - low), low);
      winStart = low;
      winEnd = low + (n > 0 ? n : 0);
    }
    if (winEnd != 0 && p >= winStart && p + r <= winEnd)
      std::memcpy(rec, window + (p - winStart), 12);
    else if (::pread(fd, rec, 12, p) != 12)
      return -1;
    if (std::memcmp(rec, key, 7) == 0) {
      int32_t off;
      std::memcpy(&off, rec + 8, 4);
      return off;
    }
    if (high == low) return -1;
    if (std::memcmp(rec, key, 8) < 0) {
      if (p + r == low) return -1;
      low = p + r;
    } else {
      if (p - r == high) return -1;
      high = p - r;
    }
    sum = 0;
  }
  (void)buf;
  return -1;
}

// The file work of each decode without the decoding: the configuration
// file, the four opens, the make table, the page index
// header, and for every group the decode reads (the variants it walks, and
// the best group again when a partial match came from an earlier variant)
// the index search and the group's pages; then the four closes.
void BM_FileAccessFloor(benchmark::State &state) {
  Prepare(state);
  Data &d = Shared();
  const std::string dataDir = d.data.string();
  std::size_t i = 0, calls = 0;
  char buf[8192];
  const auto &requests = d.yearGiven;
  const int32_t n = static_cast<int32_t>((std::filesystem::file_size(d.data / "vin.idx") / 12) - 1);
  for (auto _ : state) {
    const std::size_t at = i++ % requests.size();
    const VinRequest &r = requests[at];
    const Data::Meta &m = d.meta[at];
    int ini = ::open("VINDEC.INI", O_RDONLY);
    benchmark::DoNotOptimize(::read(ini, buf, sizeof buf));
    ::close(ini);
    int fds[4];
    const char *names[4] = {"/wmitable.tab", "/makyear.tab", "/pulldone.dne", "/vin.idx"};
    for (int f = 0; f < 4; ++f) fds[f] = ::open((dataDir + names[f]).c_str(), O_RDONLY);
    if (m.kind != 9) {
      benchmark::DoNotOptimize(::pread(fds[1], buf, sizeof buf, 0));
      benchmark::DoNotOptimize(::pread(fds[3], buf, 12, 0));
      std::vector<int> walk;
      const bool partial = m.kind >= 6;
      for (int v = 0; v <= (partial ? m.variants - 1 : m.variant); ++v) walk.push_back(v);
      if (partial && m.variant != m.variants - 1) walk.push_back(m.variant);
      int counter = 0;
      for (int v : walk) {
        char key[9];
        key[0] = 'Q';
        std::memcpy(key + 1, r.vin + 1, 2);
        std::memcpy(key + 3, r.modelYear, 2);
        key[5] = r.vehicleType;
        key[6] = static_cast<char>('0' + v);
        ++counter;
        key[7] = static_cast<char>('0' + counter / 10);
        int64_t off = SearchReads(fds[3], key, n, buf);
        if (off < 0) continue;
        for (int pg = 0; pg < 100; ++pg) {
          if (::pread(fds[2], buf, 480, off + 480 * pg) != 480 || buf[479] == ' ') break;
          ++counter;
        }
      }
    }
    for (int fd : fds) ::close(fd);
    ++calls;
  }
  state.counters["decodes_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Microvin_YearGiven)->MinTime(3.0);
BENCHMARK(BM_Microvin_YearBlank)->MinTime(3.0);
BENCHMARK(BM_Csub)->MinTime(3.0);
BENCHMARK(BM_FileAccessFloor)->MinTime(3.0);

BENCHMARK_MAIN();
