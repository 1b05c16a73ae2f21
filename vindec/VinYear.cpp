/*
 * Maps a model-year character to a four-digit year by a linear search of one of two 30-entry
 * tables, and expands a two-digit year around a fixed pivot. Both functions write exactly four
 * characters into year4 and no terminator.
 */
#include "VinYear.h"

#include <cstring>

namespace vindec {

namespace {
// Thirty entries of five characters each: the character, then its year.
const char kFirstCycle[] =
    "A1980B1981C1982D1983E1984F1985G1986H1987J1988K1989L1990M1991N1992P1993R1994"
    "S1995T1996V1997W1998X1999Y200012001220023200342004520056200672007820089200"
    "9";
const char kSecondCycle[] =
    "A2010B2011C2012D2013E2014F2015G2016H2017J2018K2019L2020M2021N2022P2023R2024"
    "S2025T2026V2027W2028X2029Y203012031220323203342034520356203672037820389203"
    "9";
// Each table holds 30 entries of 5 bytes plus the string's closing NUL, so it is 151 bytes.
static_assert(sizeof(kFirstCycle) == 151 && sizeof(kSecondCycle) == 151);
}  // namespace

bool CycleYear(int cycle, char c, char year4[4]) {
  // Any cycle other than 2, including 0 or 3, falls back to the first table.
  const char *table = cycle == 2 ? kSecondCycle : kFirstCycle;
  for (int i = 0; i < 30; ++i) {
    // The loop steps by 5, so only each entry's leading character is compared with c.
    if (table[i * 5] == c) {
      std::memcpy(year4, table + i * 5 + 1, 4);
      return true;
    }
  }
  // On no match, year4 is left as the caller passed it.
  return false;
}

void PivotYear(const char yy[2], char year4[4]) {
  // memcmp compares bytes in order, so "60" gives 2060 and "61" gives 1961.
  bool before61 = std::memcmp(yy, "61", 2) < 0;
  year4[0] = before61 ? '2' : '1';
  year4[1] = before61 ? '0' : '9';
  year4[2] = yy[0];
  year4[3] = yy[1];
}

}  // namespace vindec
