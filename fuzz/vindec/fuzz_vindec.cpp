// Fuzz target: decodes requests against data files that are replaced by, or
// patched with, bytes of the input, then runs the other exports on the
// results.
//
// Input: byte 0 selects the files to change (bit 0 makyear.tab, 1 vin.idx,
// 2 pulldone.dne, 3 vincic.txt, 4 spell2nd.2nd, 5 SPELL.TAB), bit 6 calls
// csub instead of microvin, bit 7 patches the seed files instead of
// replacing them; bytes 1-25 the request, byte 26 the mode, byte 27 picks a
// seed VIN (high bit set) or keeps the request's, and with bit 6 set the
// configuration file is replaced too; then, for every selected file, a
// two-byte length and that many bytes (replacement text, or offset/value
// triples as patches).
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "VinFixture.h"
#include "vindec.h"

namespace {

const char *kSeed = R"(
wmi 1G1 1981 2039 CHEV
wmi 1GT 1981 2039 GMC
wmi 1HD 1981 2039 HD
wmi JH2 1981 2039 HOND at 4 A
wmi JH2 1981 2039 HOND
wmi SMT 1981 2039 TRIU
make CHEV CHV
make GMC GMC
make HD HAR
make HOND HON
make TRIU TRI
make ALFA ALF prefix ZA
group CHV 85 P 0: 1KKKMMMMECY7#1341117*1G11G0*AB12CD34*0-9*0-9X*F*A000001-Z999999# 4(3)*AB1CD3*V6 *SEDAN*4DR *AUTO  *LUXURY  {2}"10(1)*F*2L{3}"5(2)*B1*ABC*DE*F*G"
group CHV 85 P 1: 2KKK95$2395*1G1*AB1250FAA*0-9Z0-Z9$ 4(3)*ZZZ*X1#*AA0-AZ9*V8 *COUPE{2}"10(1)*F*2L"
group GMC 85 T 0: 1KKK95=1395*1GT*AB1250FAA*12345= 4(3)*AB1*AA*BB*C*D*EE{2}"10(1)*F*FFFF*GG*O{3}"5(2)*B1*HHH*III*JJJJJ*KK*LLLLL*MM*NNNNNNNN"
group HAR 85 M 0: 1KKK95$1395*1HD*AB1250FAA*12345$ 4(3)*AB1*AAA*BBBBB*CCCC*DDDD{2}"10(1)*F*EE*FF*G"
group HON 85 M 0: 1KKK95#1395*JH2*AB1250FAA*Q2345# 1(1)*J*M0*"
group HON 85 M A: 2KKK95$2395*JH2*AB1250FAA*12345$ 1(1)*J*MA*"
group TRI 85 P 0: 1KKK95=1395*SMT*AB1250FAA*Q2345= 1(1)*S*TP*"
group TRI 85 M 0: 1KKK95$1395*SMT*AB1250FAA*12345$ 1(1)*S*TM{2}"1(1)*S*XX"
group ALF 80 P 0 offsets 000001000000: 1K97$197*ZA1G1AB12*5XA1234$ 1(1)*Z*80A*"
spell2nd CHEV |CHVY
spell2nd GMC  |GMC
vincic PCHVYV6    |CHV0001
vincic TGMC HHHIII|TRK0001
spell PCHEVABCDEF|Camaro
)";

const char *kVins[] = {"1G1AB1250FA123456", "1GTAB1250FA123451", "1HDAB1250FA123451", "JH2AB1250FA123451",
                       "SMTAB1250FA123451", "1G0AB1250FA123456", "1GOAB125CFA123456", "1G1AB125"};

const char *kFiles[] = {"makyear.tab", "vin.idx", "pulldone.dne", "vincic.txt", "spell2nd.2nd", "SPELL.TAB",
                        "../VINDEC.INI"};

struct Env {
  std::filesystem::path root, data;
  std::map<std::string, std::string> seed;
  std::map<std::string, std::string> written;  // what each file holds now
  Env() {
    char tmpl[] = "/tmp/fuzz-vindec-XXXXXX";
    root = mkdtemp(tmpl);
    data = root / "data";
    vinfixture::DataSet d;
    d.Parse(kSeed);
    seed = d.Files();
    d.Write(data);
    vinfixture::WriteIni(root, data.string());
    std::ifstream ini(root / "VINDEC.INI", std::ios::binary);
    seed["../VINDEC.INI"] = std::string(std::istreambuf_iterator<char>(ini), {});
    written = seed;
    vdc_SetCurrentYear(2026);
  }
};

void Put(const std::filesystem::path &p, const std::string &bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t size) {
  static Env env;
  if (size < 28) return 0;
  const uint8_t sel = in[0];
  std::size_t at = 28;
  for (int f = 0; f < 7; ++f) {
    std::string bytes = env.seed[kFiles[f]];
    const bool chosen = f < 6 ? (sel & (1u << f)) != 0 : (in[27] & 0x40) != 0;
    if (chosen) {
      std::size_t len = 0;
      if (at + 2 <= size) {
        len = static_cast<std::size_t>(in[at]) | (static_cast<std::size_t>(in[at + 1]) << 8);
        at += 2;
      }
      len = std::min(len, size - std::min(at, size));
      std::string chunk(reinterpret_cast<const char *>(in) + at, len);
      at += len;
      if (sel & 0x80) {
        for (std::size_t i = 0; i + 3 <= chunk.size(); i += 3) {
          std::size_t off = static_cast<uint8_t>(chunk[i]) | (static_cast<std::size_t>(static_cast<uint8_t>(chunk[i + 1])) << 8);
          if (!bytes.empty()) bytes[off % bytes.size()] = chunk[i + 2];
        }
      } else {
        bytes = chunk;
      }
    }
    std::string &now = env.written[kFiles[f]];
    if (now != bytes) {
      Put(env.data / kFiles[f], bytes);
      now = bytes;
    }
  }

  // The library reads VINDEC.INI from the working folder; the fuzzing engine
  // needs its own working folder back for its corpus paths.
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(env.root);

  VinRequest req;
  std::memcpy(&req, in + 1, sizeof req);
  if (in[27] & 0x80) {
    const char *v = kVins[in[27] % (sizeof kVins / sizeof kVins[0])];
    std::memset(req.vin, ' ', 17);
    std::memcpy(req.vin, v, std::strlen(v));
  }
  VinRecord rec;
  std::memset(&rec, ' ', sizeof rec);
  if (sel & 0x40)
    csub(&req, &rec, in[26]);
  else
    microvin(&req, &rec, in[26]);

  char code[7];
  vincic(&rec, code);
  char name[80];
  GetVehName(req.vehicleType, req.makeCode, req.vin, req.vin + 3, name);
  static const char *kinds[] = {"TONS", "WEIGHT", "FUEL", "BODY", "CARB", "STATE", "KEBRAP", "KEBTHEFT"};
  char text[102];
  char two[3] = {static_cast<char>(in[1]), static_cast<char>(in[2]), 0};
  vdc_Translate(kinds[in[26] % 8], two, text);
  char buf[128];
  vdc_LoadString(11000u + static_cast<uint32_t>(in[3]) * 29u, buf, static_cast<int32_t>(in[4] % 129));
  std::filesystem::current_path(back);
  return 0;
}
